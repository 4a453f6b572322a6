/*
 * Tests the text, version, folder, encoding and file-listing helpers against real files,
 * environment variables and user accounts. A typical test lays out a temporary folder or the
 * environment, calls the helper and compares the whole result with a literal; related inputs share
 * a table, and the streamed text tells which row failed. The folder tests call the same helper
 * again after changing a variable, so they need it to read the environment afresh on each call.
 * One test runs in a forked process because it gives up its user id.
 */
#include "Tools/_SystemFunctions.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "Tools/_AnsiStringTools.h"
#include "Tools/_Tools.h"
#include "Tools/_WindowsKnownFolders.h"
#include "tests/fixtures/PeModule.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempDir.h"
#include "platform/Exception.h"
#include "platform/ProgramFile.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Strings = std::vector<std::string>;
using testing_support::TEnv;

TEST(Tools, TrailingDelimiters) {
  // The rows expect a suffix to count only as a single character: "€", three bytes in UTF-8, comes
  // off "x€", but "ab" is not recognised at the end of "ab", so excluding leaves it whole and
  // including gives "abab".
  struct Case {
    std::string s, suffix, excluded, included;
  } cases[] = {
      {"/a/b", "/", "/a/b", "/a/b/"},   {"/a/b/", "/", "/a/b", "/a/b/"},      {"", "/", "", "/"},
      {"C:\\x\\", "\\", "C:\\x", "C:\\x\\"}, {"ab", "ab", "ab", "abab"},      {"x€", "€", "x", "x€"},
      {"/", "/", "", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExcludeTrailing(c.s, c.suffix), c.excluded) << c.s;
    EXPECT_EQ(IncludeTrailing(c.s, c.suffix), c.included) << c.s;
  }
}

TEST(Tools, PosWithCase) {
  // Positions start at 1, so the "w" of "a word" is at 3 and 0 is free to mean not found.
  EXPECT_EQ(PosWithCase("WORD", "a word", false), 3);
  EXPECT_EQ(PosWithCase("WORD", "a word", true), 0);
  EXPECT_EQ(PosWithCase("word", "a word", true), 3);
  EXPECT_EQ(PosWithCase("ÄB", "€äb", false), 2);  // positions count characters
  // An empty search text counts as not found, unlike in std::string::find, which reports a match
  // at the start.
  EXPECT_EQ(PosWithCase("", "abc", false), 0);
  EXPECT_EQ(PosWithCase("x", "abc", false), 0);
}

TEST(SystemFunctions, VersionOfOurOwnPrograms) {
  EXPECT_EQ(FileVersionToStr(GetFileVersion(platform::ProgramFile())), TESSARO_PROJECT_VERSION);
  auto ambrivo = testing_support::ProgramDir() / "Ambrivo";
  if (std::filesystem::exists(ambrivo)) {
    EXPECT_EQ(FileVersionToStr(GetFileVersion(ambrivo.string())), TESSARO_PROJECT_VERSION);
  }
}

TEST(SystemFunctions, FilesWithoutVersionGiveZeros) {
  TempDir dir;
  std::string program = ReadFile(platform::ProgramFile());
  WriteFile(dir / "text.txt", "just text\n");
  WriteFile(dir / "truncated", program.substr(0, 100));  // inside the program headers
  // These 16 bytes are just the ELF identification: the magic is right, but the file ends before
  // the rest of its header.
  WriteFile(dir / "elf-header-only", program.substr(0, 16));
  WriteFile(dir / "mz", "MZ and nothing");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  alarm(30);  // opening the named pipe must not wait for a writer
  for (const char* name : {"text.txt", "truncated", "elf-header-only", "mz", "missing", "fifo"}) {
    EXPECT_EQ(FileVersionToStr(GetFileVersion((dir / name).string())), "0.0.0.0") << name;
  }
  // Cancels the pending SIGALRM, which by default would end the whole test process in the middle
  // of a later test.
  alarm(0);
  EXPECT_EQ(GetFileVersion("/usr/bin/env"), TFileVersion{});  // an ELF program of someone else
}

TEST(SystemFunctions, VersionResourceOfAWindowsModule) {
  TESSARO_REQUIRE_FIXTURE(testing_support::ResourceToolsPresent(), "mingw windres and ld");
  TempDir dir;
  // The product version differs from the file version on purpose, so that reading the wrong field
  // shows up as 9.9.9.9.
  const std::string rc =
      "1 VERSIONINFO\n"
      "FILEVERSION 2,1,0,17\n"
      "PRODUCTVERSION 9,9,9,9\n"
      "BEGIN\n"
      "  BLOCK \"StringFileInfo\"\n"
      "  BEGIN\n"
      "    BLOCK \"040904B0\"\n"
      "    BEGIN\n"
      "      VALUE \"FileVersion\", \"2.1.0.17\"\n"
      "    END\n"
      "  END\n"
      "END\n";
  auto pe64 = testing_support::MakeResourceModule(dir.path(), "v64.dll", rc);
  auto pe32 = testing_support::MakeResourceModule(dir.path(), "v32.dll", rc, true);
  // This module has a resource, but none with a version, and must end in zeros like a file without
  // resources.
  auto none = testing_support::MakeResourceModule(dir.path(), "none.dll", "7 RCDATA { \"x\" }\n");
  EXPECT_EQ(FileVersionToStr(GetFileVersion(pe64.string())), "2.1.0.17");
  EXPECT_EQ(FileVersionToStr(GetFileVersion(pe32.string())), "2.1.0.17");
  EXPECT_EQ(FileVersionToStr(GetFileVersion(none.string())), "0.0.0.0");
}

TEST(SystemFunctions, NewTempFileName) {
  std::set<std::string> names;
  for (int i = 0; i < 50; ++i) {
    std::string name = NewTempFileName();
    // regex_match must cover the whole string, so a name with a folder in front would fail too.
    EXPECT_TRUE(std::regex_match(name, std::regex("[0-9A-F]{32}\\.tmp"))) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 50u);
}

TEST(SystemFunctions, TempDir) {
  TEnv env;
  env.Set("TMPDIR", nullptr);
  EXPECT_EQ(GetTempDir(), "/tmp/");
  // The path is normalised as well: the double slash, the ".." step and the "." step all vanish.
  env.Set("TMPDIR", "/var//tmp/../tmp/./x/");
  EXPECT_EQ(GetTempDir(), "/var/tmp/x/");
  env.Set("TMPDIR", "/");
  EXPECT_EQ(GetTempDir(), "/");
  env.Set("TMPDIR", "rel");
  // A relative value is resolved against the current folder; IncludeTrailing keeps the expected
  // text right even when that folder is "/".
  EXPECT_EQ(GetTempDir(), IncludeTrailing(std::filesystem::current_path().string(), "/") + "rel/");
}

TEST(SystemFunctions, KnownFoldersFollowTheXdgDirectories) {
  TempDir dir;
  TEnv env;
  env.Set("HOME", "/home/someone");
  env.Set("XDG_DATA_HOME", nullptr);
  env.Set("XDG_CONFIG_HOME", nullptr);
  env.Set("TESSARO_PROGRAM_DATA", nullptr);
  env.Set("TESSARO_PUBLIC_DOCUMENTS", nullptr);
  EXPECT_EQ(GetUserAppDataDir(), "/home/someone/.local/share");
  EXPECT_EQ(GetKnownFolderPath(FOLDERID_RoamingAppData), "/home/someone/.config");
  EXPECT_EQ(GetKnownFolderPath(FOLDERID_Documents), "/home/someone/Documents");
  EXPECT_EQ(GetKnownFolderPath(FOLDERID_Profile), "/home/someone");
  EXPECT_EQ(GetKnownFolderPath(FOLDERID_ProgramData), "/var/lib");
  EXPECT_EQ(GetKnownFolderPath(FOLDERID_PublicDocuments), "/srv");
  EXPECT_EQ(GetKnownFolderPath(platform::TGUID{}), "");

  env.Set("XDG_DATA_HOME", (dir.str() + "/data/").c_str());
  // Pointing the configuration folder at the temporary one makes the lookup read the
  // user-dirs.dirs written below, whose entries replace the defaults under HOME; $HOME is expanded
  // and a closing slash dropped.
  env.Set("XDG_CONFIG_HOME", dir.str().c_str());
  env.Set("TESSARO_PROGRAM_DATA", (dir.str() + "/pd").c_str());
  WriteFile(dir / "user-dirs.dirs",
            "# written by xdg-user-dirs-update\n"
            "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
            "XDG_DOCUMENTS_DIR=\"/data/Dokumente/\"\n");
  EXPECT_EQ(GetUserAppDataDir(), dir.str() + "/data");
  // The numeric ids must lead to the same folders as the named ones; an unknown number gives an
  // empty string, not an exception.
  EXPECT_EQ(GetSpecialFolderPath(28), GetUserAppDataDir());
  EXPECT_EQ(GetKnownFolderPath(FOLDERID_Desktop), "/home/someone/Schreibtisch");
  EXPECT_EQ(GetSpecialFolderPath(5), "/data/Dokumente");
  EXPECT_EQ(GetSpecialFolderPath(35), dir.str() + "/pd");
  EXPECT_EQ(GetSpecialFolderPath(999), "");

  // A relative value is treated as if the variable were not set, so the default under HOME comes
  // back.
  env.Set("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(GetUserAppDataDir(), "/home/someone/.local/share");
}

TEST(SystemFunctions, UserAppDataDirRaisesWhenThereIsNoHome) {
  // A user id without an account and no HOME: the folder cannot be determined.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Both variables must go, since an absolute XDG_DATA_HOME would answer without any home. The
    // child reports through its exit code: 0 for the expected exception, 1 for a normal return, 2
    // when the user id could not be changed. It leaves by _exit so that it does not run on into
    // the remaining tests or the parent's exit handlers.
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    if (setuid(54321) != 0) _exit(2);
    try {
      GetUserAppDataDir();
      _exit(1);
    } catch (const platform::Exception&) {
      _exit(0);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  TESSARO_REQUIRE_FIXTURE(WEXITSTATUS(status) != 2, "root, to run as a user without an account");
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(SystemFunctions, CurrentUserAndSystem) {
  std::string name = GetCurrentUserName();
  ASSERT_FALSE(name.empty());
  // Looking the name up again proves that it belongs to the effective user, not merely that it is
  // not empty.
  passwd* entry = getpwnam(name.c_str());
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->pw_uid, geteuid());
  OSVERSIONINFOW info;
  ASSERT_TRUE(GetOSVersionInfo(info));
  // Five 32-bit fields make 20 bytes and 128 characters of 16 bits make 256, together 276; a
  // 32-bit wchar_t in the structure would give 532.
  EXPECT_EQ(info.dwOSVersionInfoSize, 276u);
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_GE(info.dwMajorVersion, 6u);
}

TEST(SystemFunctions, ReadTextFileByMarkOrGivenEncoding) {
  TempDir dir;
  struct Case {
    std::string bytes;
    std::optional<TTextEncoding> encoding;
    std::string text;
  } cases[] = {
      {"\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e", std::nullopt, "Grüße"},
      {"Gr\xFC\xDF" "e \x80", std::nullopt, "Grüße €"},
      {std::string("\xFF\xFEG\0\xFC\0", 6), std::nullopt, "Gü"},
      {std::string("\xFE\xFF\0G\0\xFC", 6), std::nullopt, "Gü"},
      {"\xEF\xBB\xBF\xC3\xBC", TTextEncoding::ANSI, "ï»¿Ã¼"},
      {"\xC3\xBC\xFF", TTextEncoding::UTF8, "ü\xEF\xBF\xBD"},
      {std::string("G\0", 2), TTextEncoding::UTF16LE, "G"},
      {"", std::nullopt, ""},
  };
  // With no encoding given, a byte order mark decides, and without a mark the bytes are read as
  // ANSI, where 0x80 is "€". A given encoding wins over the mark, whose bytes then appear as text:
  // "ï»¿". An invalid UTF-8 byte becomes U+FFFD.
  for (const auto& c : cases) {
    WriteFile(dir / "t.txt", c.bytes);
    EXPECT_EQ(ReadTextFile((dir / "t.txt").string(), c.encoding), c.text) << c.bytes;
  }
  EXPECT_THROW(ReadTextFile((dir / "missing").string()), platform::Exception);
}

TEST(SystemFunctions, ListFilesSortedAndFilteredByAttributes) {
  TempDir dir;
  for (const char* name : {"b.xmlt", "a.xmlt", ".hidden.xmlt", "c.txt", "A.xmlt"}) WriteFile(dir / name, "x");
  std::filesystem::create_directory(dir / "sub.xmlt");
  ASSERT_EQ(mkfifo((dir / "fifo.xmlt").c_str(), 0600), 0);
  std::filesystem::create_symlink(dir / "a.xmlt", dir / "link.xmlt");
  std::filesystem::create_symlink(dir / "gone", dir / "broken.xmlt");

  const std::string mask = dir.str() + "/*.xmlt";
  // The entry already present must stay in front: ListFiles appends, which is why the later calls
  // need a clear first.
  Strings files{"kept"};
  // With no attributes asked for, the hidden file, the pipe, the broken link and the folder are
  // left out, while a link to a regular file counts as a file. Sorting goes by byte value, so "A"
  // comes before "a".
  ListFiles(mask, files, 0);
  EXPECT_EQ(files, (Strings{"kept", "A.xmlt", "a.xmlt", "b.xmlt", "link.xmlt"}));
  files.clear();
  ListFiles(mask, files, 495);  // every file, hidden and system ones too, no folders
  EXPECT_EQ(files, (Strings{".hidden.xmlt", "A.xmlt", "a.xmlt", "b.xmlt", "broken.xmlt", "fifo.xmlt", "link.xmlt"}));
  files.clear();
  // Asking for folders does not drop the plain files; "sub.xmlt" is missing only because "?"
  // stands for one character.
  ListFiles(dir.str() + "/?.*", files, faDirectory);
  EXPECT_EQ(files, (Strings{"A.xmlt", "a.xmlt", "b.xmlt", "c.txt"}));
  files.clear();
  ListFiles(dir.str() + "/missing/*", files, faAnyFile);
  EXPECT_TRUE(files.empty());
}

TEST(SystemFunctions, ListFilesWithDates) {
  TempDir dir;
  WriteFile(dir / "f.xmlt", "x");
  tm local{};
  local.tm_year = 2021 - 1900, local.tm_mon = 4, local.tm_mday = 17;
  // The -1 lets mktime work out whether daylight saving time applies, so the file really gets
  // 13:45:31 local time.
  local.tm_hour = 13, local.tm_min = 45, local.tm_sec = 31, local.tm_isdst = -1;
  timespec times[2] = {{mktime(&local), 0}, {mktime(&local), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "f.xmlt").c_str(), times, 0), 0);
  std::vector<TListedFile> files;
  ListFiles(dir.str() + "/*", files, 0);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].Name, "f.xmlt");
  // DOS format: years count from 1980, so 2021 is 41; tm_mon 4 is month 5; seconds are kept in
  // steps of two, so 31 becomes 15.
  EXPECT_EQ(files[0].DateTime, (41u << 25) | (5u << 21) | (17u << 16) | (13u << 11) | (45u << 5) | 15u);
}

TEST(AnsiStringTools, ReadAnsiLine) {
  struct Case {
    std::string data;
    Strings lines;
  } cases[] = {
      {"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"x\r\n", {"x"}},
      {"\r\n\n\r", {"", "", ""}},
      {"", {}},
      {"\n\r", {"", ""}},
  };
  for (const auto& c : cases) {
    Strings lines;
    // The position starts at 1 and is moved on by each call. "\r\n" is one line break, a single
    // "\r" or "\n" is one too, and a break at the very end opens no further line.
    int from = 1;
    std::string line;
    while (ReadAnsiLine(c.data, from, line)) lines.push_back(line);
    EXPECT_TRUE(line.empty());
    EXPECT_EQ(lines, c.lines) << c.data;
  }
}

TEST(SystemFunctions, IsSameGUID) {
  platform::TGUID a = platform::CreateGUID(), b = a;
  EXPECT_TRUE(IsSameGUID(a, b));
  // Changing one bit of the last byte shows that the comparison reaches the end of the GUID.
  b.D4[7] ^= 1;
  EXPECT_FALSE(IsSameGUID(a, b));
}
