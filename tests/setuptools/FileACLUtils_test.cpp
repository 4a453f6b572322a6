/*
 * Checks that GrantAccess and ForceSharedDirectory turn Windows-style account and right names into
 * POSIX access list entries. The tests call them on files and folders in a temporary directory,
 * then read the lists back through libacl with Rights, or compare whole lists as text with
 * AclText. Bad names and unusable folders raise, whereas GrantAccess answers false for a missing
 * path or a link.
 */
#include "setuptools/_FileACLUtils.h"

#include <acl/libacl.h>
#include <grp.h>
#include <sys/acl.h>

#include <gtest/gtest.h>

#include "tests/fixtures/TempDir.h"
#include "tests/setuptools/AclText.h"
#include "platform/Exception.h"

namespace {

using testing_support::TempDir;
using testing_support::WriteFile;

// An unknown group gives -1 converted to gid_t, which the fixture checks compare against.
gid_t Gid(const char* name) {
  const struct group* g = getgrnam(name);
  return g ? g->gr_gid : static_cast<gid_t>(-1);
}

// The rights of one entry as "rwx" text, or "" when the list has no such entry.
std::string Rights(const std::string& path, acl_type_t type, acl_tag_t tag, id_t id = 0) {
  acl_t acl = acl_get_file(path.c_str(), type);
  // Kept apart from "", so an unreadable list cannot pass for one without the entry.
  if (!acl) return "error";
  std::string result;
  acl_entry_t e;
  // acl_get_entry returns 1 for an entry, 0 at the end and -1 on failure, so the loop ends on both
  // of the latter.
  for (int r = acl_get_entry(acl, ACL_FIRST_ENTRY, &e); r == 1;
       r = acl_get_entry(acl, ACL_NEXT_ENTRY, &e)) {
    acl_tag_t t;
    acl_get_tag_type(e, &t);
    if (t != tag) continue;
    // Only named users and groups carry an id. Owner, mask and other entries are told apart by
    // their tag alone.
    if (tag == ACL_USER || tag == ACL_GROUP) {
      // The id is a separate allocation that must be released with acl_free, also when it does not
      // match.
      void* q = acl_get_qualifier(e);
      const bool same = *static_cast<id_t*>(q) == id;
      acl_free(q);
      if (!same) continue;
    }
    acl_permset_t p;
    acl_get_permset(e, &p);
    // These are the bits of the entry itself; the mask may still limit them, so a test that cares
    // reads the mask as well.
    result = std::string(acl_get_perm(p, ACL_READ) ? "r" : "-") +
             (acl_get_perm(p, ACL_WRITE) ? "w" : "-") + (acl_get_perm(p, ACL_EXECUTE) ? "x" : "-");
  }
  acl_free(acl);
  return result;
}

bool AclsSupported(const std::string& path) {
  acl_t acl = acl_get_file(path.c_str(), ACL_TYPE_ACCESS);
  if (!acl) return false;
  // Sets the list just read, so the probe tries a write without changing any right.
  const bool ok = acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) == 0;
  acl_free(acl);
  return ok;
}

class FileACLUtils : public ::testing::Test {
 protected:
  // The tests need a temporary folder that takes access lists and a group named users on the
  // system.
  void SetUp() override {
    TESSARO_REQUIRE_FIXTURE(AclsSupported(dir.str()), "POSIX ACLs on the temporary folder");
    TESSARO_REQUIRE_FIXTURE(Gid("users") != static_cast<gid_t>(-1), "group users");
  }
  TempDir dir;
};

TEST_F(FileACLUtils, FolderGetsAnInheritedEntryNamesIgnoreCase) {
  const std::string folder = (dir / "data").string();
  std::filesystem::create_directory(folder);
  ASSERT_TRUE(GrantAccess(folder, "Users", "FULL"));
  EXPECT_EQ(Rights(folder, ACL_TYPE_ACCESS, ACL_GROUP, Gid("users")), "rwx");
  // A narrower mask would cut down the group's rights in effect, even with rwx in its entry.
  EXPECT_EQ(Rights(folder, ACL_TYPE_ACCESS, ACL_MASK), "rwx");
  // The default list is what new items inside the folder inherit.
  EXPECT_EQ(Rights(folder, ACL_TYPE_DEFAULT, ACL_GROUP, Gid("users")), "rwx");

  // What is made inside inherits the entry.
  const std::string inner = folder + "/new";
  std::filesystem::create_directory(inner);
  EXPECT_EQ(Rights(inner, ACL_TYPE_ACCESS, ACL_GROUP, Gid("users")), "rwx");
}

TEST_F(FileACLUtils, FileGetsAPlainEntry) {
  const std::string file = (dir / "f.txt").string();
  WriteFile(file, "x");
  std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                         std::filesystem::perms::owner_write);
  ASSERT_TRUE(GrantAccess(file, "everyone", "readexec"));
  // "everyone" maps to the other entry, which had no rights before, and "readexec" to r-x.
  EXPECT_EQ(Rights(file, ACL_TYPE_ACCESS, ACL_OTHER), "r-x");
  ASSERT_TRUE(GrantAccess(file, "system", "modify"));
  // "system" maps to a named entry for user id 0, and "modify" includes execute.
  EXPECT_EQ(Rights(file, ACL_TYPE_ACCESS, ACL_USER, 0), "rwx");
  ASSERT_TRUE(GrantAccess(file, "powerusers", "readexec"));
  // "powerusers" and "users" lead to the same group, so the later full grant raises this entry
  // from r-x to rwx.
  EXPECT_EQ(Rights(file, ACL_TYPE_ACCESS, ACL_GROUP, Gid("users")), "r-x");
  // A second grant adds to the same entry rather than making another.
  ASSERT_TRUE(GrantAccess(file, "users", "full"));
  EXPECT_EQ(Rights(file, ACL_TYPE_ACCESS, ACL_GROUP, Gid("users")), "rwx");
}

TEST_F(FileACLUtils, AdminsIsTheSudoGroup) {
  TESSARO_REQUIRE_FIXTURE(Gid("sudo") != static_cast<gid_t>(-1), "group sudo");
  const std::string file = (dir / "f").string();
  WriteFile(file, "");
  ASSERT_TRUE(GrantAccess(file, "admins", "readexec"));
  EXPECT_EQ(Rights(file, ACL_TYPE_ACCESS, ACL_GROUP, Gid("sudo")), "r-x");
}

TEST_F(FileACLUtils, UnknownNamesRaiseMissingPathsGiveFalse) {
  // The path does not exist either, yet the name is what gets reported: account and right are
  // checked before the path is touched.
  try {
    GrantAccess("/no/such/path", "guests", "full");
    FAIL();
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "Unknown SID + \"guests\"!");
  }
  try {
    GrantAccess("/no/such/path", "users", "write");
    FAIL();
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "Unknown AccessMask + \"write\"!");
  }
  // With both names known, a missing path is an ordinary false and no exception.
  EXPECT_FALSE(GrantAccess((dir / "missing").string(), "users", "full"));
}

TEST_F(FileACLUtils, ForceSharedDirectoryCreatesParentsOrOnlyGrants) {
  const std::string deep = (dir / "a" / "b" / "c").string();
  ASSERT_TRUE(ForceSharedDirectory(deep));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_EQ(Rights(deep, ACL_TYPE_DEFAULT, ACL_GROUP, Gid("users")), "rwx");
  // Parents are created but not shared; only the last folder gets the group entry.
  EXPECT_EQ(Rights((dir / "a").string(), ACL_TYPE_ACCESS, ACL_GROUP, Gid("users")), "");

  const std::string existing = (dir / "there").string();
  std::filesystem::create_directory(existing);
  WriteFile(existing + "/keep", "data");
  ASSERT_TRUE(ForceSharedDirectory(existing));
  // A folder that is already there keeps its contents and only has the rights added.
  EXPECT_EQ(testing_support::ReadFile(existing + "/keep"), "data");

  WriteFile(dir / "plainfile", "");
  // A file stands where a parent folder is needed, so the path cannot be created.
  EXPECT_THROW(ForceSharedDirectory((dir / "plainfile" / "sub").string()), platform::Exception);
}

// The rights go to the object at the path itself. A symbolic link there (also named with a
// closing "/" or "/.", which would make the system follow it) is refused, so one planted where
// others may write cannot open what it leads to; neither is a file given a folder's rights.
TEST_F(FileACLUtils, NothingIsGrantedThroughALinkNorOnAFileAsAFolder) {
  const std::string privateFolder = (dir / "private").string(), secret = (dir / "secret").string();
  std::filesystem::create_directory(privateFolder);
  std::filesystem::permissions(privateFolder, std::filesystem::perms::owner_all);
  WriteFile(secret, "secret\n");
  std::filesystem::permissions(secret, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::create_directory_symlink(privateFolder, dir / "linkdb");
  std::filesystem::create_symlink(secret, dir / "linkfile");
  // Taken before any call, so the comparison at the end covers the whole of both lists.
  const std::string folderBefore = AclText(privateFolder), fileBefore = AclText(secret);

  const std::string linkdb = (dir / "linkdb").string();
  // The last link leads to a file; the first three name the folder link with different endings.
  for (const std::string& link : {linkdb, linkdb + "/", linkdb + "/./", (dir / "linkfile").string()}) {
    SCOPED_TRACE(link);
    EXPECT_FALSE(GrantAccess(link, "users", "full"));
  }
  // ForceSharedDirectory raises where GrantAccess answers false, and its message repeats the path
  // as passed, closing slash included.
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {linkdb, "The folder \"" + linkdb + "\" is a symbolic link: its access rights are not changed"},
      {linkdb + "/", "The folder \"" + linkdb + "/\" is a symbolic link: its access rights are not changed"},
      {secret, "The folder \"" + secret + "\" cannot be created: Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      ForceSharedDirectory(c.path);
      // Does not leave the loop, so the remaining rows are still tried.
      ADD_FAILURE() << "no failure";
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
  EXPECT_EQ(AclText(privateFolder), folderBefore);
  EXPECT_EQ(AclText(secret), fileBefore);
  EXPECT_EQ(Rights(privateFolder, ACL_TYPE_DEFAULT, ACL_GROUP, Gid("users")), "");
  // The link must still be a link, not replaced by a new folder.
  EXPECT_TRUE(std::filesystem::is_symlink(linkdb));
}

}  // namespace
