/*
 * Checks a table of reference-counted names kept in a file inside a private folder, which several
 * processes can share. Add returns a number for a name and counts a reference, Find looks the
 * number up without counting, and Delete takes one reference away until the name is gone. Failures
 * show as 0 or false, not as exceptions. Besides the counting, the tests cover name matching,
 * length limits, names that are numbers, refused folders and files, and two processes writing at
 * once.
 */
#include "platform/AtomTable.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/fixtures/TempDir.h"

using platform::Atom;
using platform::AtomTable;
using platform::kFirstStringAtom;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// A table in a fresh folder of our own.
struct Table {
  // The order of the members matters: folder is built from tmp, and table from folder. The folder
  // itself does not exist yet, so tests can see when it is made.
  TempDir tmp;
  std::string folder = (tmp / "atoms-folder").string();
  AtomTable table{folder};
};

// Counts the references by deleting them, so the name is gone afterwards and a second call returns
// 0. The limit ends the loop if Delete reports success without removing anything.
int References(AtomTable& table, const std::string& name) {
  int n = 0;
  for (Atom a = table.Find(name); a >= kFirstStringAtom && n < 100000; a = table.Find(name)) {
    if (!table.Delete(a)) break;
    ++n;
  }
  return n;
}

}  // namespace

TEST(AtomTable, AddCountsReferencesAndDeleteRemovesThemOneByOne) {
  Table t;
  const Atom a = t.table.Add("/home/u/key.ppk");
  ASSERT_GE(a, kFirstStringAtom);
  EXPECT_EQ(t.table.Add("/home/u/key.ppk"), a);
  EXPECT_EQ(t.table.Add("/home/u/key.ppk"), a);
  const Atom other = t.table.Add("/home/u/other.ppk");
  EXPECT_GE(other, kFirstStringAtom);
  EXPECT_NE(other, a);

  // Three Adds were made, so the name must outlive two Deletes and disappear with the third; a
  // fourth finds nothing to remove.
  EXPECT_TRUE(t.table.Delete(a));
  EXPECT_TRUE(t.table.Delete(a));
  EXPECT_EQ(t.table.Find("/home/u/key.ppk"), a);
  EXPECT_TRUE(t.table.Delete(a));
  EXPECT_EQ(t.table.Find("/home/u/key.ppk"), 0);
  EXPECT_FALSE(t.table.Delete(a));
  EXPECT_EQ(t.table.Find("/home/u/other.ppk"), other);
  // The folder and file are private.
  EXPECT_EQ(fs::status(t.folder).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(t.folder + "/atoms").permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(AtomTable, NamesMatchWithoutRegardToCaseAndKeepEveryCharacter) {
  // Whether a name that was added is found under another spelling. Case is ignored beyond ASCII
  // too, but blanks, line breaks and a literal %20 all count, and bytes that are not UTF-8 must
  // match exactly while the letters around them still ignore case.
  struct Case {
    std::string added, sought;
    bool same;
  };
  const Case cases[] = {
      {"C:\\Keys\\My Key.ppk", "c:\\keys\\MY KEY.PPK", true},
      {"/home/jörg/Schlüssel.ppk", "/HOME/JÖRG/SCHLÜSSEL.PPK", true},
      {" leading and trailing blanks ", " LEADING AND TRAILING BLANKS ", true},
      {" leading and trailing blanks ", "leading and trailing blanks", false},
      {"line\nbreak%20and\rpercent", "LINE\nBREAK%20AND\rPERCENT", true},
      {"line\nbreak%20and\rpercent", "line\nbreak and\rpercent", false},
      {"bad utf-8 \xff\xfe", "BAD UTF-8 \xff\xfe", true},
      {"bad utf-8 \xff\xfe", "bad utf-8 \xfe\xff", false},
  };
  for (const auto& c : cases) {
    Table t;
    const Atom a = t.table.Add(c.added);
    ASSERT_GE(a, kFirstStringAtom) << c.added;
    EXPECT_EQ(t.table.Find(c.added), a) << c.added;
    EXPECT_EQ(t.table.Find(c.sought), c.same ? a : 0) << c.sought;
  }
}

TEST(AtomTable, IntegerAtomsAreNeverStored) {
  Table t;
  // A # followed by digits stands for the number itself: nothing is stored or counted, so Delete
  // has nothing to remove.
  EXPECT_EQ(t.table.Add("#123"), 123);
  EXPECT_EQ(t.table.Find("#123"), 123);
  EXPECT_FALSE(t.table.Delete(123));
  // 49151 (0xBFFF) is the highest number accepted. 0, 49152 and a number too large for an integer
  // type give 0 instead of wrapping around to some valid value.
  EXPECT_EQ(t.table.Add("#49151"), 0xBFFF);
  EXPECT_EQ(t.table.Add("#0"), 0);
  EXPECT_EQ(t.table.Add("#49152"), 0);
  EXPECT_EQ(t.table.Add("#99999999999999999999"), 0);
  EXPECT_FALSE(fs::exists(t.folder)) << "integer atoms need no table";
  // Not only digits: an ordinary name.
  EXPECT_GE(t.table.Add("#12a"), kFirstStringAtom);
  EXPECT_GE(t.table.Add("#"), kFirstStringAtom);
}

TEST(AtomTable, NamesUpTo255Utf16UnitsAreAccepted) {
  Table t;
  EXPECT_EQ(t.table.Add(""), 0);
  EXPECT_EQ(t.table.Find(""), 0);
  EXPECT_GE(t.table.Add(std::string(255, 'a')), kFirstStringAtom);
  EXPECT_EQ(t.table.Add(std::string(256, 'a')), 0);
  // 510 bytes but 255 units, which shows that the limit does not count bytes.
  std::string umlauts;
  for (int i = 0; i < 255; ++i) umlauts += "ü";  // two bytes, one unit each
  EXPECT_GE(t.table.Add(umlauts), kFirstStringAtom);
  // 253 letters and a surrogate pair make exactly 255 units; one more letter in front makes 256,
  // which is refused.
  std::string emoji = std::string(253, 'a') + "\U0001F511";  // a key: two units
  EXPECT_GE(t.table.Add(emoji), kFirstStringAtom);
  EXPECT_EQ(t.table.Add("a" + emoji), 0);
  EXPECT_EQ(t.table.Find(std::string(256, 'a')), 0);
}

TEST(AtomTable, UnknownNamesAndAtomsAreNotFound) {
  Table t;
  EXPECT_EQ(t.table.Find("never added"), 0);  // no folder yet
  t.table.Add("something");
  EXPECT_EQ(t.table.Find("never added"), 0);
  // Neither the highest 16-bit value nor 0, the value that means failure, may match an entry.
  EXPECT_FALSE(t.table.Delete(0xFFFF));
  EXPECT_FALSE(t.table.Delete(0));
}

TEST(AtomTable, OnlyAddCreatesTheFolder) {
  Table t;
  EXPECT_EQ(t.table.Find("x"), 0);
  // Looking up or deleting in a table that does not exist yet is an ordinary miss and leaves no
  // trace on the disk.
  EXPECT_FALSE(t.table.Delete(kFirstStringAtom));
  EXPECT_FALSE(fs::exists(t.folder));
  EXPECT_GE(t.table.Add("x"), kFirstStringAtom);
  EXPECT_TRUE(fs::is_directory(t.folder));
  // A folder whose parent is missing is not made.
  AtomTable deep((t.tmp / "no" / "such").string());
  EXPECT_EQ(deep.Add("x"), 0);
  EXPECT_FALSE(fs::exists(t.tmp / "no"));
}

TEST(AtomTable, UnsafeFoldersAreRefused) {
  TempDir tmp;
  // Someone else's folder (we can only make one as root).
  const std::string foreign = (tmp / "foreign").string();
  ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
  // Only root can give a folder away. For other users the folder stays their own, so the check on
  // it further down is left out.
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }
  // Our own folder, open to others.
  const std::string open = (tmp / "open").string();
  ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
  // The mode is set separately because mkdir applies the umask, which could have removed the very
  // bits this case needs.
  ASSERT_EQ(chmod(open.c_str(), 0755), 0);
  // A symlink to a good folder of ours.
  const std::string good = (tmp / "good").string();
  ASSERT_EQ(mkdir(good.c_str(), 0700), 0);
  const std::string link = (tmp / "link").string();
  fs::create_directory_symlink(good, link);
  // A table file that is a symlink.
  const std::string planted = (tmp / "planted").string();
  ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
  fs::create_symlink(tmp / "elsewhere", planted + "/atoms");

  for (const auto& folder : {open, link, planted}) {
    AtomTable table(folder);
    EXPECT_EQ(table.Add("name"), 0) << folder;
    EXPECT_EQ(table.Find("name"), 0) << folder;
  }
  // The target of the planted link did not exist before, so its presence would show that the table
  // had been written through the link.
  EXPECT_FALSE(fs::exists(tmp / "elsewhere"));
  EXPECT_TRUE(fs::is_empty(good));
  if (root) {
    AtomTable table(foreign);
    EXPECT_EQ(table.Add("name"), 0);
    EXPECT_TRUE(fs::is_empty(foreign));
  }
  // The counterpart to the refused link: the folder was acceptable all along, and only the way to
  // it was not.
  EXPECT_GE(AtomTable(good).Add("name"), kFirstStringAtom) << "the same folder reached directly";
}

TEST(AtomTable, TableFileThatIsAFifoOrAHardLinkIsRefusedWithoutHanging) {
  TempDir tmp;
  // A named pipe: opening it for reading would wait for a writer.
  const std::string fifo = (tmp / "fifo").string();
  ASSERT_EQ(mkdir(fifo.c_str(), 0700), 0);
  ASSERT_EQ(mkfifo((fifo + "/atoms").c_str(), 0600), 0);
  // A second name of another file of ours: writing the table would write into it.
  const std::string linked = (tmp / "linked").string();
  ASSERT_EQ(mkdir(linked.c_str(), 0700), 0);
  const std::string victim = (tmp / "victim").string();
  // Should the table take this text for its own, finding "planted" or deleting the first atom
  // could succeed; the child tests both.
  testing_support::WriteFile(victim, "C000 1 planted\n");
  fs::create_hard_link(victim, linked + "/atoms");

  // In a child, so that a hang fails the test instead of stopping it.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Results are collected in a flag because test failures recorded in the child would not reach
    // the parent. _exit passes the flag on and ends the child without running destructors, so its
    // copy of tmp does not clean up a folder the parent still uses.
    bool refused = true;
    for (const auto& folder : {fifo, linked}) {
      AtomTable table(folder);
      refused = refused && table.Add("name") == 0 && table.Find("planted") == 0 && !table.Delete(kFirstStringAtom);
    }
    _exit(refused ? 0 : 1);
  }
  int status = 0;
  pid_t done = 0;
  // waitpid returns 0 while the child is still running. 3000 rounds of 10 ms give it about 30
  // seconds before it counts as hung.
  for (int i = 0; i < 3000 && (done = waitpid(child, &status, WNOHANG)) == 0; ++i) usleep(10000);
  if (done == 0) {
    kill(child, SIGKILL);
    // Waits for the killed child so that it does not remain as a zombie.
    waitpid(child, &status, 0);
    FAIL() << "the table hung on its file";
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a FIFO or hard-linked table file was used";
  EXPECT_EQ(testing_support::ReadFile(victim), "C000 1 planted\n");
}

TEST(AtomTable, TwoProcessesAddingAtOnceLoseNothing) {
  Table t;
  constexpr int kAdds = 200;
  pid_t children[2];
  for (pid_t& child : children) {
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Each child opens its own table on the same folder, so the two share nothing but the file.
      AtomTable mine(t.folder);
      Atom first = mine.Add("/shared key.ppk");
      bool ok = first >= kFirstStringAtom;
      // Starts at 1 because the first Add was made above, which gives 200 references per child.
      // The other spelling must return the same number as well.
      for (int i = 1; i < kAdds; ++i) ok = ok && mine.Add("/SHARED KEY.PPK") == first;
      // The process id keeps the two children's names apart, and the parent can rebuild them from
      // the ids fork returned.
      for (int i = 0; i < kAdds; ++i) ok = ok && mine.Add("own " + std::to_string(getpid()) + " " + std::to_string(i)) != 0;
      _exit(ok ? 0 : 1);
    }
  }
  // Both children must have finished before the counting starts, since References deletes what it
  // counts.
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Had one child overwritten the other's update, fewer than 400 references would be left.
  EXPECT_EQ(References(t.table, "/shared key.ppk"), 2 * kAdds);
  for (pid_t child : children)
    for (int i = 0; i < kAdds; ++i)
      ASSERT_EQ(References(t.table, "own " + std::to_string(child) + " " + std::to_string(i)), 1);
}

TEST(AtomTable, DefaultFolderIsPerUser) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the pointer from getenv; afterwards saved only tells
  // whether the variable was set at all.
  const std::string keep = saved ? saved : "";
  setenv("XDG_RUNTIME_DIR", "/run/user/4242", 1);
  EXPECT_EQ(AtomTable::DefaultFolder(), "/run/user/4242/tessaro");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(AtomTable::DefaultFolder(), "/tmp/tessaro-" + std::to_string(geteuid()));
  // A relative path is treated like an unset variable, so the folder does not depend on the
  // current directory.
  setenv("XDG_RUNTIME_DIR", "relative/path", 1);
  EXPECT_EQ(AtomTable::DefaultFolder(), "/tmp/tessaro-" + std::to_string(geteuid()));
  // Restores the variable for later tests, keeping an empty value distinct from an unset one.
  if (saved) setenv("XDG_RUNTIME_DIR", keep.c_str(), 1);
  else unsetenv("XDG_RUNTIME_DIR");
}
