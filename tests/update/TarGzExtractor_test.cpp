/*
 * Runs TTarGzExtractor against archives built in memory and checks what lands on disk. A test
 * hands archive bytes to Unpacking, which writes them beside an empty target folder and points an
 * extractor at both; Execute then does the work, and Tree, Outside and ModeOf read the result back
 * from the file system. Successful runs are compared entry by entry, while failed, refused or
 * aborted ones must leave the target empty. Settings such as limits and the progress callback have
 * to be made between building the Unpacking and calling Execute.
 */
#include "update/_TarGzExtractor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>

#include "tests/update/TestArchive.h"
#include "tests/fixtures/TempDir.h"

namespace fs = std::filesystem;
using test_archive::Entry;
using test_archive::File;
using test_archive::Folder;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The mask can only be read by setting it, so it is set to 0 and put back at once. It belongs to
// the whole process, so anything created between the two calls would get unmasked permissions.
mode_t Umask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// lstat reports on a symbolic link itself rather than its target. Masking with 07777 keeps the
// setuid, setgid and sticky bits, so a test notices if one of them was restored.
mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Every path below `root`, relative to it, folders with a trailing '/'.
std::set<std::string> Tree(const fs::path& root) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(e.path(), root).string();
    // A link to a folder gets no slash, so a link left where a real folder is expected shows up as
    // a different name.
    names.insert(e.is_directory() && !e.is_symlink() ? rel + "/" : rel);
  }
  return names;
}

// The fixed seed makes every run build the same bytes. Such data hardly compresses, so the size of
// an archive stays close to the size of its content.
std::string Random(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(gen());
  return s;
}

// A temp folder with the archive in it and an empty target folder below it, so that anything
// written outside the target shows up in the temp folder.
struct Unpacking {
  // Must stay the first member: archive and target are initialised from it, and being destroyed
  // last it outlives the extractor.
  TempDir dir;
  fs::path archive = dir / "update.tar.gz";
  fs::path target = dir / "target";
  TTarGzExtractor extractor;
  // Creates the target as well, because Execute fails when that folder does not exist.
  explicit Unpacking(const std::string& bytes) {
    WriteFile(archive, bytes);
    fs::create_directory(target);
    extractor.SetFileName(archive.string());
    extractor.SetDirectory(target.string());
  }
  // The prefix test drops the target folder itself, listed as "target/", along with everything in
  // it. A run that stayed inside therefore leaves just "update.tar.gz".
  std::set<std::string> Outside() const {
    auto all = Tree(dir.path());
    std::set<std::string> outside;
    for (const auto& n : all)
      if (n.rfind("target/", 0) != 0) outside.insert(n);
    return outside;
  }
};

}  // namespace

TEST(TarGzExtractor, UnpacksNestedFoldersWithMaskedModesAndListsEntriesInOrder) {
  Unpacking s(test_archive::Build({
      Folder("bin/", 0755),
      File("bin/Tessaro", "program", 0755),
      File("doc/en/readme.txt", "read me"),  // folders without entries of their own
      File("lib/setuid", "x", 04755),
      File("conf/group-writable", "y", 0666),
      File("conf/read-only", "z", 0444),
      File("conf/private", "p", 0600),
      Folder("open/", 01777),
  }));
  std::vector<int> seen;
  s.extractor.SetOnProgress([&](TTarGzExtractor& sender, std::uint8_t percent, bool&) {
    EXPECT_EQ(&sender, &s.extractor);
    seen.push_back(percent);
  });
  s.extractor.Execute();

  // Names come back as stored, in archive order. The folders "doc/" and "doc/en/" are made on the
  // way but have no entry, so they are neither listed nor counted.
  EXPECT_EQ(s.extractor.Entries(),
            (std::vector<std::string>{"bin/", "bin/Tessaro", "doc/en/readme.txt", "lib/setuid", "conf/group-writable",
                                      "conf/read-only", "conf/private", "open/"}));
  EXPECT_EQ(s.extractor.FileCount(), 8);
  EXPECT_EQ(ReadFile(s.target / "bin/Tessaro"), "program");
  EXPECT_EQ(ReadFile(s.target / "doc/en/readme.txt"), "read me");
  // Setuid, sticky and the write bits of group and others are dropped, and the owner can always
  // write: 04755 becomes 0755, 0666 and 0444 become 0644, 01777 becomes 0755. The process mask
  // then applies on top, so under 077 a 0644 file ends up as 0600.
  const mode_t mask = Umask();
  EXPECT_EQ(ModeOf(s.target / "bin/Tessaro"), 0755 & ~mask);
  EXPECT_EQ(ModeOf(s.target / "lib/setuid"), 0755 & ~mask);
  EXPECT_EQ(ModeOf(s.target / "conf/group-writable"), 0644 & ~mask);
  EXPECT_EQ(ModeOf(s.target / "conf/read-only"), 0644 & ~mask);
  EXPECT_EQ(ModeOf(s.target / "conf/private"), 0600 & ~mask);
  EXPECT_EQ(ModeOf(s.target / "open"), 0755 & ~mask);
  struct stat st {};
  ASSERT_EQ(stat((s.target / "bin/Tessaro").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, geteuid());  // the stored owner 4321 is not restored

  // Stops the test here when no progress was reported, since back() on an empty vector is
  // undefined.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 100);
  // Equal neighbours count as sorted, so the same percentage may be reported twice but never a
  // lower one after a higher one.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_TRUE(fs::exists(s.archive));  // a .tar.gz stays for the caller
  EXPECT_EQ(s.Outside(), (std::set<std::string>{"update.tar.gz"}));
}

TEST(TarGzExtractor, PlainTarIsUnpackedAndThenDeleted) {
  // The file is still called update.tar.gz, so the extractor has to tell a plain tar by its
  // content, not by its name.
  Unpacking s(test_archive::Build({File("a.txt", "plain"), File("sub/b.txt", "tar")}, /*gzip=*/false));
  s.extractor.Execute();
  EXPECT_EQ(Tree(s.target), (std::set<std::string>{"a.txt", "sub/", "sub/b.txt"}));
  EXPECT_EQ(ReadFile(s.target / "sub/b.txt"), "tar");
  EXPECT_EQ(s.extractor.FileCount(), 2);
  EXPECT_FALSE(fs::exists(s.archive));
}

TEST(TarGzExtractor, WritesNothingOutsideTheTargetAndOnlyFilesAndFolders) {
  TempDir scratch;  // what absolute names and links point at
  const std::string outsideFile = (scratch / "victim").string();
  WriteFile(outsideFile, "original");
  // The order matters. Each link comes before a file that uses its name: as the link is skipped,
  // "link/through-link" gets a real folder "link/" in the target instead of being written into
  // scratch. "a/b/../../../dotdot" goes two down and three up, so it ends above the target, while
  // "x/../inside.txt" comes back to it. The absolute name must stay at index 2, where the expected
  // list looks it up.
  std::vector<Entry> entries = {
      File("good.txt", "good"),
      File("../climbed", "bad"),
      File("/" + (scratch / "absolute").string().substr(1), "bad"),
      File("C:drive", "bad"),
      File("c:\\windows\\drive", "bad"),
      File("a\\..\\..\\backslash-climb", "bad"),
      File("a/b/../../../dotdot", "bad"),
      {"link", AE_IFLNK, {}, 0777, scratch.str(), false},
      File("link/through-link", "bad"),
      {"rel-link", AE_IFLNK, {}, 0777, "..", false},
      File("rel-link/through-rel-link", "bad"),
      {"victim-link", AE_IFLNK, {}, 0777, outsideFile, false},
      File("victim-link", "written as a file of its own"),
      {"hard", AE_IFREG, {}, 0644, outsideFile, true},
      {"fifo", AE_IFIFO, {}, 0644, {}, false},
      {"device", AE_IFCHR, {}, 0644, {}, false},
      File("win\\dir\\file.txt", "backslash folders"),
      File("x/../inside.txt", "stays inside"),
      File("./dot/./file.txt", "dots"),
  };
  Unpacking s(test_archive::Build(entries));
  s.extractor.Execute();

  // Skipped entries count too: 19 in all, of which 12 are skipped and 7 written.
  EXPECT_EQ(s.extractor.FileCount(), static_cast<int>(entries.size()));
  EXPECT_EQ(Tree(s.target), (std::set<std::string>{"good.txt", "link/", "link/through-link", "rel-link/",
                                                   "rel-link/through-rel-link", "victim-link", "win/", "win/dir/",
                                                   "win/dir/file.txt", "inside.txt", "dot/", "dot/file.txt"}));
  EXPECT_EQ(ReadFile(s.target / "victim-link"), "written as a file of its own");
  // "victim-link" appears once, for the link; the regular file of the same name after it is
  // unpacked.
  EXPECT_EQ(s.extractor.Skipped(),
            (std::vector<std::string>{"../climbed", entries[2].name, "C:drive", "c:\\windows\\drive",
                                      "a\\..\\..\\backslash-climb", "a/b/../../../dotdot", "link", "rel-link",
                                      "victim-link", "hard", "fifo", "device"}));
  // A write through "link", or to the absolute name, would add a second file here.
  EXPECT_EQ(Tree(scratch.path()), (std::set<std::string>{"victim"}));
  EXPECT_EQ(ReadFile(outsideFile), "original");
  EXPECT_EQ(s.Outside(), (std::set<std::string>{"update.tar.gz"}));
}

TEST(TarGzExtractor, AVolumeContinuingAnEarlierOneIsASpannedArchive) {
  std::string before = test_archive::Build({File("first.txt", "written first")}, false);
  // Build pads nothing after the end marker, which is two zero blocks of 512 bytes, so cutting
  // 1024 removes exactly that. Left in, it would end the archive before the continuation header is
  // reached.
  before.resize(before.size() - 1024);  // without its end marker, so the volume follows
  const std::string volume = test_archive::ContinuationVolume("big.bin", std::string(700, 'r'));
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"plain tar", volume},
      {"gzip", test_archive::GzipMember(volume)},
      {"after a file", test_archive::GzipMember(before + volume)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Unpacking s(c.bytes);
    EXPECT_THROW(s.extractor.Execute(), EAbSpanningNotSupported);
    // In the "after a file" case first.txt precedes the continuation header, so the target must be
    // empty even though a good entry came first.
    EXPECT_TRUE(Tree(s.target).empty());
    // Holds for the plain tar as well, which is deleted only after a successful run.
    EXPECT_TRUE(fs::exists(s.archive));
  }
}

TEST(TarGzExtractor, DamagedArchiveFailsAndLeavesNothingUnpacked) {
  const std::string good = test_archive::Build({File("one.bin", Random(300000, 1)), File("two.bin", Random(300000, 2))});
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut in half", good.substr(0, good.size() / 2)},
      {"trailer cut off", good.substr(0, good.size() - 4)},
      {"checksum wrong", [&] {
         // A gzip member ends with four bytes of CRC-32 and four of length, so size - 8 is the
         // first byte of the checksum. The case above, four bytes short, loses just the length.
         std::string b = good;
         b[b.size() - 8] ^= 1;
         return b;
       }()},
      {"tar header damaged", [] {
         std::string t = test_archive::Build({File("one.bin", std::string(3000, 'a')), File("two.bin", "b")}, false);
         // The content of one.bin is all 'a', so the first match is the name in the second header.
         // Flipping 0x20 turns 't' into 'T', and without gzip around it only the tar header's own
         // checksum can reveal that.
         t[t.find("two.bin")] ^= 0x20;  // the header's checksum no longer fits
         return t;
       }()},
      {"not an archive", "just some text, neither gzip nor tar"},
      {"empty file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Unpacking s(c.bytes);
    EXPECT_THROW(s.extractor.Execute(), platform::Exception);
    EXPECT_TRUE(Tree(s.target).empty());
    EXPECT_TRUE(fs::exists(s.archive));
  }
}

TEST(TarGzExtractor, DamageLateBelowPathsLongerThanTheSystemTakesLeavesNothing) {
  // Folders whose path from the target is over 4,096 characters, files in them, and a checksum
  // that fails only at the very end.
  std::string deep;
  std::vector<Entry> entries;
  for (int i = 0; i < 24; ++i) {
    // 24 names of 200 characters and 23 slashes give 4,823 characters, while each single name
    // stays short enough for common file systems.
    deep += (i ? "/" : "") + std::string(200, static_cast<char>('a' + i));
    entries.push_back(Folder(deep));
  }
  ASSERT_GT(deep.size(), 4096u);
  entries.push_back(File(deep + "/inner.bin", Random(200000, 7)));
  // The folder "x" has no entry of its own, so cleaning up must also cover folders the extractor
  // made unasked.
  entries.push_back(File(deep + "/x/implied.bin", "folder made on the way"));
  entries.push_back(File("top.bin", Random(200000, 8)));
  std::string bytes = test_archive::Build(entries);
  bytes[bytes.size() - 8] ^= 1;  // the gzip checksum

  Unpacking s(bytes);
  EXPECT_THROW(s.extractor.Execute(), platform::Exception);
  // All 27 entries, 24 folders and 3 files, were handled before the error, so the cleanup had the
  // whole tree to remove.
  EXPECT_EQ(s.extractor.FileCount(), static_cast<std::int32_t>(entries.size())) << "the damage came last";
  // Nothing below can stay once the target itself is empty.
  const bool empty = fs::is_empty(s.target);
  EXPECT_TRUE(empty);
  if (!empty) std::system(("rm -rf '" + s.target.string() + "'").c_str());  // paths too long for the test's own cleanup
}

TEST(TarGzExtractor, ArchiveOverALimitIsRefusedAndLeavesNothing) {
  // The first case has four entries but only three files, so it is refused only if folders count.
  // In the second each file fits on its own and only the sum, 1,200 against 1,000, is too much.
  struct Case {
    const char* what;
    std::vector<Entry> entries;
    std::uint64_t maxSize;
    std::size_t maxEntries;
  } cases[] = {
      {"too many entries", {File("a", "1"), Folder("d"), File("d/b", "2"), File("c", "3")}, 1000, 3},
      {"too many bytes", {File("a", std::string(600, 'a')), File("b", std::string(600, 'b'))}, 1000, 10},
      {"one file too big", {File("big", std::string(5000, 'x'))}, 1000, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Unpacking s(test_archive::Build(c.entries));
    s.extractor.SetMaxUnpackedSize(c.maxSize);
    s.extractor.SetMaxEntryCount(c.maxEntries);
    try {
      s.extractor.Execute();
      ADD_FAILURE() << "unpacked";
    } catch (const platform::Exception& e) {
      // The text tells a refusal over a limit from any other failure of the same exception type.
      EXPECT_NE(std::string(e.what()).find("the limit set for unpacking"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(Tree(s.target).empty());
  }
  // Right at the limits it unpacks; the defaults lie far above any update.
  Unpacking s(test_archive::Build({File("a", std::string(600, 'a')), File("b", std::string(400, 'b'))}));
  EXPECT_EQ(s.extractor.MaxUnpackedSize(), std::uint64_t{4} << 30);
  EXPECT_EQ(s.extractor.MaxEntryCount(), 100000u);
  // 600 + 400 bytes in two files meets both limits exactly, so a limit is the largest value still
  // allowed.
  s.extractor.SetMaxUnpackedSize(1000);
  s.extractor.SetMaxEntryCount(2);
  s.extractor.Execute();
  EXPECT_EQ(Tree(s.target), (std::set<std::string>{"a", "b"}));
}

TEST(TarGzExtractor, AbortHalfwayStopsAndRemovesWhatWasUnpacked) {
  std::vector<Entry> entries;
  for (int i = 0; i < 20; ++i) entries.push_back(File("dir" + std::to_string(i % 3) + "/f" + std::to_string(i), Random(100000, i)));
  Unpacking s(test_archive::Build(entries));
  int calls = 0;
  s.extractor.SetOnProgress([&](TTarGzExtractor&, std::uint8_t percent, bool& abort) {
    ++calls;
    // Set on each call; the first report of 50 percent or more asks for the stop, which Execute
    // answers with EAbort.
    abort = percent >= 50;
  });
  EXPECT_THROW(s.extractor.Execute(), platform::EAbort);
  EXPECT_GT(calls, 2);
  // The count survives the abort and shows that it came midway: some entries were already handled,
  // but not all 20.
  EXPECT_LT(s.extractor.FileCount(), 20);
  EXPECT_GT(s.extractor.FileCount(), 0);
  EXPECT_TRUE(Tree(s.target).empty());
  EXPECT_TRUE(fs::exists(s.archive));
}

TEST(TarGzExtractor, GzipHeaderNameIsIgnoredAndMembersFollowOneAnother) {
  const std::string tar = test_archive::Build({File("a.txt", "first"), File("b.txt", Random(50000, 7))}, false);
  // Two members, the first one claiming a name that leads out of every folder.
  const size_t half = tar.size() / 2;
  Unpacking s(test_archive::GzipMember(tar.substr(0, half), "../../escaped.tar") +
          test_archive::GzipMember(tar.substr(half), "/tmp/escaped.tar"));
  s.extractor.Execute();
  EXPECT_EQ(Tree(s.target), (std::set<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(ReadFile(s.target / "a.txt"), "first");
  EXPECT_EQ(s.Outside(), (std::set<std::string>{"update.tar.gz"}));
}

TEST(TarGzExtractor, MissingSettingsAndFolderAreErrors) {
  TTarGzExtractor x;
  auto error = [&x]() -> std::string {
    try {
      x.Execute();
    } catch (const platform::Exception& e) {
      return e.what();
    }
    return "no error";
  };
  // With neither setting made, the file name is the one reported.
  EXPECT_EQ(error(), "TarGz Filename not set.");
  x.SetFileName("/no/such/archive.tar.gz");
  x.SetDirectory("");  // stays empty rather than becoming the root folder
  // The archive named above does not exist, yet the error is about the folder: both settings are
  // checked before the archive is opened.
  EXPECT_EQ(error(), "Directory to extract not set.");

  x.SetDirectory("/tmp/x");
  // A missing trailing slash is added, and one already there is not doubled.
  EXPECT_EQ(x.Directory(), "/tmp/x/");
  x.SetDirectory("/tmp/x/");
  EXPECT_EQ(x.Directory(), "/tmp/x/");

  Unpacking s(test_archive::Build({File("a.txt", "a")}));
  fs::remove(s.target);
  EXPECT_THROW(s.extractor.Execute(), platform::Exception);
  EXPECT_EQ(s.Outside(), (std::set<std::string>{"update.tar.gz"}));
}

TEST(TarGzExtractor, UniqueExtractDirectoryIsNewAndPrivate) {
  TempDir dir;
  // The parent may be given with or without a trailing slash.
  std::string a = CreateUniqueExtractDirectory(dir.str());
  std::string b = CreateUniqueExtractDirectory(dir.str() + "/");
  EXPECT_NE(a, b);
  for (const auto& d : {a, b}) {
    ASSERT_EQ(d.back(), '/');
    // The slash is cut off first, since filename() of a path ending in one is empty.
    std::string name = fs::path(d.substr(0, d.size() - 1)).filename().string();
    EXPECT_EQ(name.size(), 32u);
    EXPECT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(ModeOf(d), 0700u & ~Umask());
  }
  // Only the last folder is created; a parent that does not exist is an error.
  EXPECT_THROW(CreateUniqueExtractDirectory(dir.str() + "/missing/"), platform::Exception);
}
