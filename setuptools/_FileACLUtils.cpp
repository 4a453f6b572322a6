#include "setuptools/_FileACLUtils.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/acl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/Exception.h"
#include "platform/FileDescriptor.h"
#include "platform/UnicodeText.h"

namespace {

enum class Who { Group, Other, User };

struct TKnownSid {
  const char* name;
  Who who;
  const char* account;  // the group's or user's name
};

const TKnownSid kKnownSids[] = {
    {"admins", Who::Group, "sudo"},      {"authusers", Who::Other, nullptr},
    {"everyone", Who::Other, nullptr},   {"powerusers", Who::Group, "users"},
    {"system", Who::User, "root"},       {"users", Who::Group, "users"},
};

struct TNameAndAccessMask {
  const char* name;
  acl_perm_t perms[3];
};

const TNameAndAccessMask kAccessMasks[] = {
    {"full", {ACL_READ, ACL_WRITE, ACL_EXECUTE}},
    {"modify", {ACL_READ, ACL_WRITE, ACL_EXECUTE}},
    {"readexec", {ACL_READ, ACL_EXECUTE, 0}},
};

// The entry to add: its tag, its qualifier (for named users and groups) and its rights.
struct TSidAccess {
  acl_tag_t tag;
  id_t id;
  const acl_perm_t* perms;
};

bool SameAscii(const char* a, const std::string& b) {
  return platform::AsciiLower(a) == platform::AsciiLower(b);
}

const TKnownSid& LookupKnownSid(const std::string& name) {
  for (const TKnownSid& s : kKnownSids)
    if (SameAscii(s.name, name)) return s;
  throw platform::Exception("Unknown SID + \"" + name + "\"!");
}

const TNameAndAccessMask& LookupAccessMask(const std::string& name) {
  for (const TNameAndAccessMask& m : kAccessMasks)
    if (SameAscii(m.name, name)) return m;
  throw platform::Exception("Unknown AccessMask + \"" + name + "\"!");
}

bool ResolveAccount(const TKnownSid& sid, id_t& id) {
  if (sid.who == Who::Other) return true;
  if (sid.who == Who::User) {
    id = 0;  // root
    return true;
  }
  struct group g;
  struct group* found = nullptr;
  std::vector<char> buffer(16384);
  if (getgrnam_r(sid.account, &g, buffer.data(), buffer.size(), &found) != 0 || !found)
    return false;
  id = found->gr_gid;
  return true;
}

// Owns an acl_t.
struct Acl {
  acl_t acl = nullptr;
  explicit Acl(acl_t a) : acl(a) {}
  ~Acl() {
    if (acl) acl_free(acl);
  }
  Acl(const Acl&) = delete;
  Acl& operator=(const Acl&) = delete;
};

// The entry with the tag (and qualifier), if any.
bool FindEntry(acl_t acl, acl_tag_t tag, id_t id, acl_entry_t& found) {
  acl_entry_t entry;
  for (int r = acl_get_entry(acl, ACL_FIRST_ENTRY, &entry); r == 1;
       r = acl_get_entry(acl, ACL_NEXT_ENTRY, &entry)) {
    acl_tag_t t;
    if (acl_get_tag_type(entry, &t) != 0 || t != tag) continue;
    if (tag == ACL_USER || tag == ACL_GROUP) {
      void* q = acl_get_qualifier(entry);
      if (!q) continue;
      const id_t qid = *static_cast<id_t*>(q);
      acl_free(q);
      if (qid != id) continue;
    }
    found = entry;
    return true;
  }
  return false;
}

// Adds the rights to the entry (made when missing) and recomputes the mask.
bool AddEntry(acl_t& acl, const TSidAccess& access) {
  acl_entry_t entry;
  if (!FindEntry(acl, access.tag, access.id, entry)) {
    if (acl_create_entry(&acl, &entry) != 0 || acl_set_tag_type(entry, access.tag) != 0)
      return false;
    if ((access.tag == ACL_USER || access.tag == ACL_GROUP) &&
        acl_set_qualifier(entry, &access.id) != 0)
      return false;
    acl_permset_t empty;
    if (acl_get_permset(entry, &empty) != 0 || acl_clear_perms(empty) != 0) return false;
  }
  acl_permset_t permset;
  if (acl_get_permset(entry, &permset) != 0) return false;
  for (int i = 0; i < 3; ++i)
    if (access.perms[i] && acl_add_perm(permset, access.perms[i]) != 0) return false;
  if (acl_set_permset(entry, permset) != 0) return false;
  return acl_calc_mask(&acl) == 0 && acl_valid(acl) == 0;
}

bool IsEmpty(acl_t acl) {
  acl_entry_t entry;
  return acl_get_entry(acl, ACL_FIRST_ENTRY, &entry) != 1;
}

// The object at the path itself, without following a symbolic link at its last component (a
// closing "/" or "/." would make the kernel follow it, so they are dropped): the descriptor,
// and what it is. A link comes back as the link.
platform::FileDescriptor OpenItself(std::string path, struct stat& st) {
  for (;;) {
    if (path.size() > 1 && path.back() == '/') path.pop_back();
    else if (path.size() > 2 && path.compare(path.size() - 2, 2, "/.") == 0) path.resize(path.size() - 2);
    else break;
  }
  platform::FileDescriptor fd(open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (fd && fstat(fd.Get(), &st) != 0) fd.Reset();
  return fd;
}

// Changes the access list(s) of the object opened as fd, through its /proc name: the object
// checked is the object changed, whatever happens at its path meanwhile.
bool GrantAccessEntries(int fd, const TSidAccess& access, bool folder) {
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  Acl current(acl_get_file(path.c_str(), ACL_TYPE_ACCESS));
  if (!current.acl || !AddEntry(current.acl, access)) return false;
  if (folder) {
    Acl inherited(acl_get_file(path.c_str(), ACL_TYPE_DEFAULT));
    if (!inherited.acl) return false;
    if (IsEmpty(inherited.acl)) {
      acl_free(inherited.acl);
      inherited.acl = acl_dup(current.acl);
      if (!inherited.acl || acl_valid(inherited.acl) != 0) return false;
    } else if (!AddEntry(inherited.acl, access)) {
      return false;
    }
    if (acl_set_file(path.c_str(), ACL_TYPE_DEFAULT, inherited.acl) != 0) return false;
  }
  return acl_set_file(path.c_str(), ACL_TYPE_ACCESS, current.acl) == 0;
}

bool GrantAccessTo(int fd, bool folder, const TKnownSid& sid, const TNameAndAccessMask& mask) {
  try {
    TSidAccess access{sid.who == Who::Group ? ACL_GROUP
                      : sid.who == Who::User ? ACL_USER
                                             : ACL_OTHER,
                      0, mask.perms};
    if (!ResolveAccount(sid, access.id)) return false;
    return GrantAccessEntries(fd, access, folder);
  } catch (...) {
    return false;
  }
}

}  // namespace

bool GrantAccess(const std::string& path, const std::string& sidName, const std::string& maskName) {
  const TKnownSid& sid = LookupKnownSid(sidName);
  const TNameAndAccessMask& mask = LookupAccessMask(maskName);
  struct stat st {};
  const platform::FileDescriptor fd = OpenItself(path, st);
  // A link's rights are not the rights of what it leads to: it is never followed.
  if (!fd || S_ISLNK(st.st_mode)) return false;
  return GrantAccessTo(fd.Get(), S_ISDIR(st.st_mode), sid, mask);
}

bool ForceSharedDirectory(const std::string& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);  // what is there now is judged below
  struct stat st {};
  const platform::FileDescriptor fd = OpenItself(dir, st);
  if (fd && S_ISLNK(st.st_mode))
    throw platform::Exception("The folder \"" + dir + "\" is a symbolic link: its access rights are not changed");
  if (!fd || !S_ISDIR(st.st_mode)) {
    const std::string reason = fd ? std::strerror(ENOTDIR) : ec ? ec.message() : std::strerror(errno);
    throw platform::Exception("The folder \"" + dir + "\" cannot be created: " + reason);
  }
  return GrantAccessTo(fd.Get(), true, LookupKnownSid("users"), LookupAccessMask("full"));
}
