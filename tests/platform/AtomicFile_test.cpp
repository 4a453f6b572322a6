#include "platform/AtomicFile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"
#include "platform/Exception.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {
mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}
size_t EntriesIn(const std::filesystem::path& p) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(p), {}));
}
}  // namespace

TEST(AtomicFile, WritesNewAndReplacesOldLeavingNothingElse) {
  TempDir dir;
  auto path = dir / "a.txt";
  mode_t mask = umask(0);
  umask(mask);
  platform::WriteFileAtomic(path.string(), "first");
  EXPECT_EQ(ReadFile(path), "first");
  EXPECT_EQ(ModeOf(path), 0666 & ~mask);
  platform::WriteFileAtomic(path.string(), std::string("\0second", 7));
  EXPECT_EQ(platform::ReadWholeFile(path.string()), std::string("\0second", 7));
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(AtomicFile, KeepsTheModeOfTheOldFileUnlessOneIsGiven) {
  TempDir dir;
  auto path = dir / "secret";
  WriteFile(path, "x");
  chmod(path.c_str(), 0640);
  platform::WriteFileAtomic(path.string(), "y");
  EXPECT_EQ(ModeOf(path), 0640u);
  platform::WriteFileAtomic(path.string(), "z", 0600);
  EXPECT_EQ(ModeOf(path), 0600u);
  platform::WriteFileAtomic((dir / "new").string(), "z", 0600);
  EXPECT_EQ(ModeOf(dir / "new"), 0600u);
}

namespace {
// What the watched folder held while the temporary file was complete.
std::vector<std::string> entriesAtTempWritten;
std::filesystem::path watchedFolder;
}  // namespace

// A settings file the user made a link (to a file kept elsewhere, maybe through a second link)
// stays a link: the file at its end is replaced, atomically, in that file's own folder.
TEST(AtomicFile, ALinkStaysAndTheFileAtItsEndIsReplacedInItsOwnFolder) {
  namespace fs = std::filesystem;
  TempDir dir;
  fs::create_directories(dir / "conf");
  fs::create_directories(dir / "kept");
  WriteFile(dir / "kept" / "Tessaro.ini", "old");
  chmod((dir / "kept" / "Tessaro.ini").c_str(), 0640);
  fs::create_symlink("../kept/Tessaro.ini", dir / "conf" / "second");  // relative to its folder
  fs::create_symlink(dir / "conf" / "second", dir / "conf" / "Tessaro.ini");
  fs::create_symlink("../kept/new.xmlt", dir / "conf" / "new.xmlt");  // to a file not there yet

  watchedFolder = dir / "kept";
  platform::SetWriteObserver([](platform::TWriteStep step, const std::string&) {
    if (step != platform::TWriteStep::TempWritten) return;
    entriesAtTempWritten.clear();
    for (const auto& e : fs::directory_iterator(watchedFolder)) entriesAtTempWritten.push_back(e.path().filename());
  });
  platform::WriteFileAtomic((dir / "conf" / "Tessaro.ini").string(), "new");
  const std::vector<std::string> seen = entriesAtTempWritten;
  platform::WriteFileAtomic((dir / "conf" / "new.xmlt").string(), "made", 0600);
  platform::SetWriteObserver(nullptr);

  EXPECT_TRUE(fs::is_symlink(dir / "conf" / "Tessaro.ini"));
  EXPECT_TRUE(fs::is_symlink(dir / "conf" / "second"));
  EXPECT_EQ(ReadFile(dir / "kept" / "Tessaro.ini"), "new");
  EXPECT_EQ(ModeOf(dir / "kept" / "Tessaro.ini"), 0640u);
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::string& name) { return name.rfind(".Tessaro.ini.tmp.", 0) == 0; }),
            1)
      << "the temporary file lies beside the file it replaces";
  EXPECT_TRUE(fs::is_symlink(dir / "conf" / "new.xmlt"));
  EXPECT_EQ(ReadFile(dir / "kept" / "new.xmlt"), "made");
  EXPECT_EQ(ModeOf(dir / "kept" / "new.xmlt"), 0600u);
  EXPECT_EQ(EntriesIn(dir / "conf"), 3u);
  EXPECT_EQ(EntriesIn(dir / "kept"), 2u);

  fs::create_symlink("loop", dir / "conf" / "loop");
  EXPECT_THROW(platform::WriteFileAtomic((dir / "conf" / "loop").string(), "x"), platform::Exception);
  EXPECT_TRUE(fs::is_symlink(dir / "conf" / "loop"));
}

// A replaced file keeps its owner and group where the user may give them (root may), and its
// mode; where not (another user's file in the user's folder), it becomes the user's, mode kept.
TEST(AtomicFile, AReplacedFileKeepsItsOwnerWhereTheUserMayKeepIt) {
  TempDir dir;
  if (geteuid() != 0) GTEST_SKIP() << "files of another owner are made as root";
  const auto path = dir / "tunnel.xmlt";
  WriteFile(path, "old");
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(path.c_str(), 0604), 0);
  platform::WriteFileAtomic(path.string(), "new");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  platform::WriteFileAtomic(path.string(), "secret", 0600);
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // As "nobody" in a folder of its own, over a file of root's that it may write.
  ASSERT_EQ(chown(dir.path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(path.c_str(), 0, 0), 0);
  ASSERT_EQ(chmod(path.c_str(), 0666), 0);
  {
    testing_support::Unprivileged nobody;
    ASSERT_TRUE(nobody.Active());
    platform::WriteFileAtomic(path.string(), "by nobody");
  }
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  EXPECT_EQ(ReadFile(path), "by nobody");
}

// In a folder the user cannot write, a file the user can write is rewritten where it is; a new
// file, or one the user cannot write, is refused and nothing changes.
TEST(AtomicFile, InAFolderTheUserCannotWriteAWritableFileIsWrittenInPlace) {
  TempDir dir;
  if (geteuid() != 0) GTEST_SKIP() << "the folder of another owner is made as root";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // root's: nobody may not add files
  const auto path = dir / "Tessaro.ini";
  WriteFile(path, "[Global]\nLanguage=1\nPosLeft=100\n");
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  WriteFile(dir / "root.ini", "root's");
  struct stat before {};
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  {
    testing_support::Unprivileged nobody;
    ASSERT_TRUE(nobody.Active());
    platform::WriteFileAtomic(path.string(), "[Global]\n");  // shorter than before
    EXPECT_THROW(platform::WriteFileAtomic((dir / "new.ini").string(), "x"), platform::Exception);
    try {
      platform::WriteFileAtomic((dir / "root.ini").string(), "x");
      ADD_FAILURE() << "written";
    } catch (const platform::Exception& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot create file \"" + (dir / "root.ini").string() + "\". Permission denied");
    }
  }
  EXPECT_EQ(ReadFile(path), "[Global]\n");
  struct stat after {};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(dir / "root.ini"), "root's");
  EXPECT_EQ(EntriesIn(dir.path()), 2u);
}

// A rewrite in place that the disk has no room for (here: the file size limit) fails with the
// file as it was, not with the new bytes over the old ones.
TEST(AtomicFile, InPlaceWriteWithoutRoomLeavesTheFileAsItWas) {
  TempDir dir;
  if (geteuid() != 0) GTEST_SKIP() << "the folder of another owner is made as root";
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const auto path = dir / "web.xmlt";
  const std::string old = "<inifile><section name=\"web\"/></inifile>\r\n";
  WriteFile(path, old);
  ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  struct rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  {
    testing_support::Unprivileged nobody;
    ASSERT_TRUE(nobody.Active());
    struct rlimit small = before;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(platform::WriteFileAtomic(path.string(), std::string(8192, 'n')), platform::Exception);
    setrlimit(RLIMIT_FSIZE, &before);
  }
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(ReadFile(path), old);
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
}

TEST(AtomicFile, FailureRaisesAndLeavesTheFolderAsItWas) {
  TempDir dir;
  std::filesystem::create_directory(dir / "sub");
  WriteFile(dir / "sub" / "inner", "x");
  // A folder cannot be replaced by a file.
  try {
    platform::WriteFileAtomic((dir / "sub").string(), "data");
    FAIL();
  } catch (const platform::Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + (dir / "sub").string() + "\".", 0), 0u)
        << e.what();
  }
  EXPECT_EQ(ReadFile(dir / "sub" / "inner"), "x");
  EXPECT_EQ(EntriesIn(dir.path()), 1u);
  EXPECT_THROW(platform::WriteFileAtomic((dir / "missing" / "f").string(), "x"), platform::Exception);
  EXPECT_THROW(platform::ReadWholeFile((dir / "missing").string()), platform::Exception);
  EXPECT_THROW(platform::ReadWholeFile((dir / "sub").string()), platform::Exception);
}

// A file the user may not write is not replaced by the rename, though its folder would allow
// it: the write fails as writing the file itself would, and nothing changes.
TEST(AtomicFile, AFileTheUserMayNotWriteIsNotReplaced) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
  struct Row {
    const char* name;
    mode_t mode;
    bool asNobody;  // else as the suite's user (root in CI)
    bool nobodys;   // the file is nobody's, else the suite user's
    bool refused;
  } rows[] = {
      {"read-only", 0444, false, false, true},
      {"read-only, the user's own", 0444, true, true, true},
      {"root's, others may read", 0644, true, false, true},
      {"writable", 0644, false, false, false},
      {"anybody may write", 0666, true, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::filesystem::path file = dir / row.name;
    WriteFile(file, "old");
    if (row.nobodys) {
      ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(file.c_str(), row.mode), 0);
    std::optional<testing_support::Unprivileged> nobody;
    if (row.asNobody) {
      nobody.emplace();
      if (!nobody->Active()) {
        GTEST_SKIP() << "cannot drop root's rights";
      }
    }
    const size_t entries = EntriesIn(dir.path());
    try {
      platform::WriteFileAtomic(file.string(), "new");
      EXPECT_FALSE(row.refused) << "replaced";
    } catch (const platform::Exception& e) {
      EXPECT_TRUE(row.refused) << e.what();
      EXPECT_EQ(e.Message(), "Cannot create file \"" + file.string() + "\". " + std::strerror(EACCES));
    }
    nobody.reset();
    EXPECT_EQ(ReadFile(file), row.refused ? "old" : "new");
    EXPECT_EQ(ModeOf(file), row.mode);
    EXPECT_EQ(EntriesIn(dir.path()), entries);
  }
}

namespace {
// Runs the rest of a scope as another user (the effective user id), as root's tests may.
class AsUser {
 public:
  explicit AsUser(uid_t uid) : active_(uid != 0 && seteuid(uid) == 0) {}
  ~AsUser() {
    if (active_) (void)seteuid(0);
  }
  AsUser(const AsUser&) = delete;
  AsUser& operator=(const AsUser&) = delete;

 private:
  bool active_;
};
}  // namespace

// A link is followed by hand, so the kernel's rule for links in shared folders is kept there:
// in a sticky folder anyone may write, a link is followed only when it is the writer's own or
// the folder owner's. Another user's link there fails the write, which changes nothing; such a
// link elsewhere, or in a shared folder of that user's own, is followed as before.
TEST(AtomicFile, ALinkOfAnotherUserInASharedFolderIsNotFollowed) {
  namespace fs = std::filesystem;
  if (geteuid() != 0) GTEST_SKIP() << "links of other users are made as root";
  const struct passwd* account = getpwnam("tessarotest");
  TESSARO_REQUIRE_FIXTURE(account != nullptr, "the test user of scripts/setup-test-user.sh");
  const uid_t root = 0, user = account->pw_uid, nobody = 65534;
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  auto folder = [&](const char* name, uid_t owner, mode_t mode) {
    fs::create_directory(dir / name);
    ASSERT_EQ(chown((dir / name).c_str(), owner, owner == root ? 0 : account->pw_gid), 0);
    ASSERT_EQ(chmod((dir / name).c_str(), mode), 0);
  };
  folder("shared", root, 01777);
  folder("open", root, 0777);  // not sticky
  folder("usershared", user, 01777);
  folder("mine", user, 0755);
  const std::string rootFile = (dir / "root.txt").string(), userFile = (dir / "mine" / "v.txt").string();
  WriteFile(rootFile, "root's");
  WriteFile(userFile, "user's");
  ASSERT_EQ(chown(userFile.c_str(), user, account->pw_gid), 0);

  struct Row {
    const char* name;
    const char* folder;  // where the link lies
    uid_t linkOwner;
    std::string target;
    uid_t writer;
    bool followed;
  } rows[] = {
      {"another user's link, root writes", "shared", user, rootFile, root, false},
      {"a third user's link, the user writes", "shared", nobody, userFile, user, false},
      {"the folder owner's link", "shared", root, userFile, user, true},
      {"the writer's own link", "shared", user, userFile, user, true},
      {"a folder that is not sticky", "open", user, rootFile, root, true},
      {"the user's own shared folder", "usershared", user, rootFile, root, true},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string link = (dir / row.folder / ("link" + std::to_string(++n))).string();
    {
      AsUser owner(row.linkOwner);
      ASSERT_EQ(symlink(row.target.c_str(), link.c_str()), 0) << std::strerror(errno);
    }
    const std::string before = ReadFile(row.target), written = "written by row " + std::to_string(n);
    const size_t entries = EntriesIn(dir / row.folder);
    try {
      AsUser writer(row.writer);
      platform::WriteFileAtomic(link, written);
      EXPECT_TRUE(row.followed) << "followed";
    } catch (const platform::Exception& e) {
      EXPECT_FALSE(row.followed) << e.what();
      EXPECT_EQ(e.Message(), "Cannot create file \"" + link + "\". The symbolic link \"" + link +
                                 "\" in a shared folder belongs to another user and is not followed");
    }
    EXPECT_EQ(ReadFile(row.target), row.followed ? written : before);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(EntriesIn(dir / row.folder), entries);
  }

  // Each link on the way is judged: root's own link leading to another user's in the shared folder.
  const std::string shared = (dir / "shared" / "link1").string();
  fs::create_symlink(shared, dir / "chain");
  try {
    platform::WriteFileAtomic((dir / "chain").string(), "through the chain");
    ADD_FAILURE() << "followed";
  } catch (const platform::Exception& e) {
    EXPECT_NE(e.Message().find("The symbolic link \"" + shared + "\""), std::string::npos) << e.what();
  }
  EXPECT_EQ(ReadFile(rootFile), "written by row 6");
}

TEST(AtomicFile, ReadRefusesANamedPipeAtOnce) {
  TempDir dir;
  auto fifo = dir / "tunnel.xmlt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  alarm(30);  // a read that waited for a writer would otherwise hang here
  try {
    platform::ReadWholeFile(fifo.string());
    ADD_FAILURE() << "read";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + fifo.string() + "\". Not a regular file");
  }
  alarm(0);
}

// A bound is checked on the opened file before anything is read: a sparse file of 64 GiB would
// otherwise be read (or its buffer reserved) whole.
TEST(AtomicFile, ReadWithALimitRefusesALargerFileUnread) {
  TempDir dir;
  auto huge = dir / "huge.xmlt";
  WriteFile(huge, "");
  ASSERT_EQ(truncate(huge.c_str(), off_t{64} << 30), 0);
  try {
    platform::ReadWholeFileIfExists(huge.string(), 1024 * 1024);
    ADD_FAILURE() << "read";
  } catch (const platform::EFileTooLarge& e) {
    EXPECT_EQ(e.Path, huge.string());
    EXPECT_EQ(e.Limit, 1024u * 1024);
  }
  auto exact = dir / "exact.xmlt";
  WriteFile(exact, std::string(1000, 'x'));
  EXPECT_EQ(platform::ReadWholeFileIfExists(exact.string(), 1000)->size(), 1000u);
  EXPECT_THROW(platform::ReadWholeFileIfExists(exact.string(), 999), platform::EFileTooLarge);
  EXPECT_FALSE(platform::ReadWholeFileIfExists((dir / "missing").string(), 1));
}

// A file is read whole whatever its size, also where one read could not hold it.
TEST(AtomicFile, ReadReturnsTheWholeFileAtAnySize) {
  TempDir dir;
  for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{65536}, size_t{65537}, size_t{300001}}) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + i % 23);
    auto file = dir / ("file" + std::to_string(size));
    WriteFile(file, bytes);
    EXPECT_EQ(platform::ReadWholeFile(file.string()), bytes) << size;
    EXPECT_EQ(platform::ReadWholeFileIfExists(file.string(), size), bytes) << size;
  }
  // A file that tells no size (0) is read to its end, and its bound still holds.
  const std::string environment = ReadFile("/proc/self/environ");
  ASSERT_GT(environment.size(), 10u);
  EXPECT_EQ(platform::ReadWholeFile("/proc/self/environ"), environment);
  EXPECT_THROW(platform::ReadWholeFileIfExists("/proc/self/environ", 10), platform::EFileTooLarge);
}

// An interrupted write of any file of the folder (an export, a tunnel since renamed) leaves its
// temporary file; the next write into that folder removes it once it is surely stale.
TEST(AtomicFile, StaleTemporaryFilesOfTheFolderGoWithTheNextWrite) {
  namespace fs = std::filesystem;
  TempDir dir;
  auto aged = [](const fs::path& p) {
    const timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
  };
  struct Entry {
    std::string name;
    bool old;
    bool removed;
  } entries[] = {
      {".Tessaro.ini.tmp.aB3xY9", true, true},   // left by an interrupted write
      {".export.xmlt.tmp.Zz09aa", true, true},   // of another file of the folder
      {".Tessaro.ini.tmp.Qw12Er", false, false}, // another write may be under way
      {".Tessaro.ini.tmp.aB3xY", true, false},   // not the temporary name
      {".Tessaro.ini.tmp.aB3xY9z", true, false},
      {".Tessaro.ini.tmp.aB3-Y9", true, false},
      {".Tessaro.ini.aB3xY9", true, false},
      {"Tessaro.ini.tmp.aB3xY9", true, false},
      {".tmp.aB3xY9", true, false},
  };
  for (const auto& e : entries) {
    WriteFile(dir / e.name, "x");
    if (e.old) aged(dir / e.name);
  }
  fs::create_directory(dir / ".Tessaro.ini.tmp.Dir123");
  aged(dir / ".Tessaro.ini.tmp.Dir123");
  WriteFile(dir / "target", "x");
  fs::create_hard_link(dir / "target", dir / ".Tessaro.ini.tmp.Lnk123");  // a second name of a file
  aged(dir / ".Tessaro.ini.tmp.Lnk123");
  fs::create_symlink(dir / "target", dir / ".Tessaro.ini.tmp.Sym123");
  aged(dir / ".Tessaro.ini.tmp.Sym123");

  platform::WriteFileAtomic((dir / "Tessaro.ini").string(), "[Global]\n");
  for (const auto& e : entries) EXPECT_EQ(fs::exists(dir / e.name), !e.removed) << e.name;
  for (const char* kept : {".Tessaro.ini.tmp.Dir123", ".Tessaro.ini.tmp.Lnk123", ".Tessaro.ini.tmp.Sym123", "target"})
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / kept))) << kept;
  EXPECT_EQ(ReadFile(dir / "Tessaro.ini"), "[Global]\n");
}

TEST(AtomicFile, CreateNeverReplacesWhatIsThere) {
  namespace fs = std::filesystem;
  TempDir dir;
  const auto path = dir / "registry.reg.orig";
  EXPECT_TRUE(platform::CreateFileAtomic(path.string(), std::string("first\0", 6), 0600));
  EXPECT_FALSE(platform::CreateFileAtomic(path.string(), "second", 0600));
  EXPECT_EQ(ReadFile(path), std::string("first\0", 6));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(dir / "elsewhere", dir / "link");
  EXPECT_FALSE(platform::CreateFileAtomic((dir / "link").string(), "x", 0600));  // not followed
  EXPECT_FALSE(fs::exists(dir / "elsewhere"));
  EXPECT_THROW(platform::CreateFileAtomic((dir / "missing" / "f").string(), "x", 0600), platform::Exception);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);  // no temporary file left
}
