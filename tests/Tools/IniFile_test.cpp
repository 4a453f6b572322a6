/*
 * Exercises the INI classes along two paths: text given to a TMemIniFile and read back in memory,
 * and a TIniFile bound to a path whose changes reach the disk with UpdateFile. The reading tests
 * pin name matching, number parsing and quote stripping. The writing tests compare whole files
 * byte for byte, so untouched lines, line ends and encoding count as much as the new values. The
 * failure tests take away rights or block the target name, then check that UpdateFile throws and
 * that the old content is still there.
 */
#include "Tools/_IniFile.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <sys/stat.h>

#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"
#include "platform/Exception.h"
#include "platform/UnicodeText.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Parses text without touching the disk, so a test can feed mixed line ends and a byte order mark
// directly.
std::unique_ptr<TMemIniFile> FromText(const std::string& text) {
  auto ini = std::make_unique<TMemIniFile>();
  ini->SetText(text);
  return ini;
}

}  // namespace

TEST(IniFile, ReadsLikeTheWindowsProfileFunctions) {
  // The input mixes CR LF, LF and a lone CR as line ends and pads names and values with blanks, so
  // the reads below also check splitting and trimming.
  auto ini = FromText(
      "\xEF\xBB\xBF"
      "orphan=before any section\r\n"
      "  [ Global ]  \r\n"
      "; Language=9\r\n"
      "  Language = 2  \r\n"
      "no equals sign here\r\n"
      "Empty=\r\n"
      "language=3\r\n"
      "Url=a=b\r\n"
      "[global]\n"
      "Second=1\n"
      "[Other]\rKey=x\r");
  EXPECT_EQ(ini->Sections(), (std::vector<std::string>{"Global", "Other"}));
  EXPECT_EQ(ini->ReadString("GLOBAL", "LANGUAGE", "?"), "2");  // first of equal names wins
  // A key that is present with nothing after the equals sign gives an empty text, not the default.
  EXPECT_EQ(ini->ReadString("Global", "Empty", "?"), "");
  EXPECT_EQ(ini->ReadString("Global", "Url", "?"), "a=b");
  // A key above the first section header belongs to no section and cannot be reached through a
  // later one.
  EXPECT_EQ(ini->ReadString("Global", "orphan", "?"), "?");
  EXPECT_EQ(ini->ReadString("Global", "; Language", "?"), "?");
  EXPECT_EQ(ini->ReadString("Global", "Second", "?"), "?");  // a repeated section is not merged
  EXPECT_EQ(ini->ReadString("Other", "Key", "?"), "x");
  // "language=3" repeats a name already listed and the line without an equals sign gives no key,
  // so three names remain, in file order.
  EXPECT_EQ(ini->Keys("Global"), (std::vector<std::string>{"Language", "Empty", "Url"}));
  EXPECT_TRUE(ini->ValueExists("global", "empty"));
  EXPECT_FALSE(ini->ValueExists("Missing", "Key"));
}

TEST(IniFile, TypedReads) {
  auto ini = FromText(
      "[S]\nDec=42\nNeg=-7\nHex=0x1F\nDollar=$ff\nWord=yes\nBig=99999999999\nZero=0\nFull=0xFFFFFFFF\nSpace=1 2\n");
  // Big does not fit 32 bits and "1 2" has text after the number, so both give the default. Full
  // is taken as a 32-bit pattern, which makes 0xFFFFFFFF read as -1.
  struct {
    const char* key;
    int def;
    int want;
  } ints[] = {{"Dec", 0, 42},   {"Neg", 0, -7},  {"Hex", 0, 31},  {"Dollar", 0, 255}, {"Word", 5, 5},
              {"Big", 5, 5},    {"Zero", 5, 0},  {"Full", 0, -1}, {"Space", 9, 9},    {"Missing", 8, 8}};
  for (const auto& c : ints) EXPECT_EQ(ini->ReadInteger("S", c.key, c.def), c.want) << c.key;
  EXPECT_TRUE(ini->ReadBool("S", "Dec", false));
  EXPECT_FALSE(ini->ReadBool("S", "Zero", true));
  EXPECT_TRUE(ini->ReadBool("S", "Word", true));  // no number: the default
  EXPECT_FALSE(ini->ReadBool("S", "Word", false));
}

TEST(IniFile, WritesKeepTheRestOfTheFile) {
  TempDir dir;
  auto file = dir / "Tessaro.ini";
  WriteFile(file,
            "; settings\r\n[Global]\r\nLanguage=1\r\nPravlo=0\r\n\r\n; tools follow\r\n[Other]\r\nA=1\r\n");
  TIniFile ini(file.string());
  ini.WriteInteger("Global", "Language", 2);
  // "global" finds [Global], and the new key goes after its last key, ahead of the blank line and
  // the comment that lead to the next section.
  ini.WriteBool("global", "MinimizeOnStart", true);
  ini.WriteString("New", "Key", "  spaced value  ");
  // The value is cut at its line break: just "line" reaches the file, so a value cannot smuggle in
  // a line of its own.
  ini.WriteString("Other", "A", "line\r\nbreak");
  EXPECT_EQ(ReadFile(file).substr(0, 12), "; settings\r\n");  // nothing written before UpdateFile
  ini.UpdateFile();
  EXPECT_EQ(ReadFile(file),
            "; settings\r\n[Global]\r\nLanguage=2\r\nPravlo=0\r\nMinimizeOnStart=1\r\n\r\n; tools follow\r\n"
            "[Other]\r\nA=line\r\n\r\n[New]\r\nKey=spaced value\r\n");
  EXPECT_EQ(TIniFile(file.string()).ReadString("New", "Key", ""), "spaced value");
}

// A file keeps its encoding: a UTF-16 one (as Windows' profile functions read and write it) is
// read, and written back as UTF-16, not with UTF-8 lines after its UTF-16 ones.
TEST(IniFile, WritesBackInTheEncodingItRead) {
  // The literal is split before the e because a hex escape swallows every hex digit after it: \x9F
  // followed directly by e would read as \x9Fe.
  const std::string lines = "[Global]\r\nLanguage=1\r\nName=Gr\xC3\xBC\xC3\x9F" "e\r\n";
  const std::string written = "[Global]\r\nLanguage=2\r\nName=Gr\xC3\xBC\xC3\x9F" "e\r\nPosWidth=700\r\n";
  // Swaps the two bytes of each UTF-16 unit in its own copy of the text.
  auto bigEndian = [](std::string le) {
    for (size_t i = 0; i + 1 < le.size(); i += 2) std::swap(le[i], le[i + 1]);
    return le;
  };
  struct {
    const char* name;
    std::function<std::string(const std::string&)> encode;
  } encodings[] = {
      {"UTF-8", [](const std::string& t) { return t; }},
      {"UTF-8 with BOM", [](const std::string& t) { return "\xEF\xBB\xBF" + t; }},
      {"UTF-16LE", [](const std::string& t) { return "\xFF\xFE" + platform::Utf8ToUtf16LeBytes(t); }},
      {"UTF-16BE", [&](const std::string& t) { return "\xFE\xFF" + bigEndian(platform::Utf8ToUtf16LeBytes(t)); }},
  };
  TempDir dir;
  for (const auto& e : encodings) {
    SCOPED_TRACE(e.name);
    auto file = dir / "Tessaro.ini";
    WriteFile(file, e.encode(lines));
    TIniFile ini(file.string());
    EXPECT_EQ(ini.ReadInteger("Global", "Language", 0), 1);
    EXPECT_EQ(ini.ReadString("Global", "Name", ""), "Gr\xC3\xBC\xC3\x9F" "e");
    ini.WriteInteger("Global", "Language", 2);
    ini.WriteInteger("Global", "PosWidth", 700);
    ini.UpdateFile();
    // The expected bytes are the whole new text encoded afresh, so a second byte order mark or an
    // added line in another encoding would show up here.
    EXPECT_EQ(ReadFile(file), e.encode(written));
  }
}

TEST(IniFile, EraseAndDelete) {
  auto ini = FromText("[A]\nx=1\ny=2\nx=3\n[B]\nz=1\n[a]\nw=1\n");
  // Removes both x lines of [A]; deleting just the first would bring the second, hidden until
  // then, into view.
  ini->DeleteKey("A", "X");
  EXPECT_EQ(ini->Keys("A"), (std::vector<std::string>{"y"}));
  // Erasing goes by name without regard to case and takes the repeated [a] along with [A], leaving
  // [B].
  ini->EraseSection("a");
  EXPECT_EQ(ini->Sections(), (std::vector<std::string>{"B"}));
  EXPECT_TRUE(ini->Modified());
}

TEST(IniFile, FileOnDisk) {
  TempDir dir;
  auto file = dir / "Tools.ini";
  {
    TIniFile missing(file.string());
    EXPECT_EQ(missing.Sections().size(), 0u);
    missing.UpdateFile();  // nothing changed: no file
  }
  EXPECT_FALSE(std::filesystem::exists(file));

  // Windows drops one pair of matching quotes round a value; an unmatched quote stays.
  WriteFile(file, "[T]\nA=\"C:\\x y\\z.exe\"\nB=\"$APP$p\" -x\nC='q'\n");
  TIniFile ini(file.string());
  EXPECT_EQ(ini.ReadString("T", "A", ""), "C:\\x y\\z.exe");
  EXPECT_EQ(ini.ReadString("T", "B", ""), "\"$APP$p\" -x");
  EXPECT_EQ(ini.ReadString("T", "C", ""), "q");

  // A file gets the mode asked for; otherwise an old one keeps its own.
  auto secret = dir / "proxy.ini";
  TIniFile fresh(secret.string());
  // The mode has to be set before UpdateFile, which creates the file.
  fresh.SetFileMode(0600);
  fresh.WriteString("HTTPProxy", "Password", "x");
  fresh.UpdateFile();
  struct stat st;
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A file created from nothing gets plain LF line ends, while one read with CR LF keeps them.
  EXPECT_EQ(ReadFile(secret), "[HTTPProxy]\nPassword=x\n");
  // This object asks for no mode, so the 0600 found afterwards must come from the existing file.
  TIniFile again(secret.string());
  again.WriteString("HTTPProxy", "User", "u");
  again.UpdateFile();
  ASSERT_EQ(stat(secret.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // no temp file left
}

namespace {
// A temporary folder anyone may write, and the test running as an unprivileged user while this
// lives (root may write whatever the rights say).
struct UnprivilegedDir {
  // Member order matters: the folder is created and opened to everyone before nobody takes effect.
  // Destruction runs in reverse, so the test stops being unprivileged before dir is destroyed.
  TempDir dir;
  bool shared = chmod(dir.path().c_str(), 0777) == 0;
  testing_support::Unprivileged nobody;
};
}  // namespace

TEST(IniFile, FailedWriteLeavesTheOldFile) {
  UnprivilegedDir u;
  ASSERT_TRUE(u.nobody.Active());
  auto sub = u.dir / "ro";
  std::filesystem::create_directory(sub);
  WriteFile(sub / "a.ini", "[S]\nk=old\n");
  // The file is loaded while it is still accessible, so the later failure comes from writing
  // alone.
  TIniFile ini((sub / "a.ini").string());
  ini.WriteString("S", "k", "new");
  // Neither folder nor file writable (a writable file would be rewritten in place).
  chmod((sub / "a.ini").c_str(), 0444);
  chmod(sub.c_str(), 0555);
  EXPECT_THROW(ini.UpdateFile(), platform::Exception);
  // The folder needs its write right back, or its contents could not be deleted at clean-up.
  chmod(sub.c_str(), 0755);
  EXPECT_EQ(ReadFile(sub / "a.ini"), "[S]\nk=old\n");
  // After a failed write the change still counts as pending, not as saved.
  EXPECT_TRUE(ini.Modified());
}

TEST(IniFile, FailedRenameLeavesNoTemporaryFile) {
  TempDir dir;
  auto target = dir / "taken.ini";
  // A directory with something in it holds the target name, and renaming a file onto it must fail.
  std::filesystem::create_directory(target);
  WriteFile(target / "inside", "x");
  TIniFile ini(target.string());
  ini.WriteString("S", "k", "v");
  EXPECT_THROW(ini.UpdateFile(), platform::Exception);
  EXPECT_EQ(ReadFile(target / "inside"), "x");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(IniFile, UnreadableFileIsNeverReplaced) {
  UnprivilegedDir u;
  ASSERT_TRUE(u.nobody.Active());
  auto file = u.dir / "locked.ini";
  WriteFile(file, "[S]\nk=keep\n");
  chmod(file.c_str(), 0);
  TIniFile ini(file.string());
  // Opening a file that cannot be read does not throw; reads simply give their defaults.
  EXPECT_EQ(ini.ReadString("S", "k", "default"), "default");
  ini.WriteString("S", "k", "x");
  // The folder is writable, so a replacement could succeed. It has to be refused because the old
  // content was not loaded and k=keep would be lost.
  EXPECT_THROW(ini.UpdateFile(), platform::Exception);
  chmod(file.c_str(), 0644);
  EXPECT_EQ(ReadFile(file), "[S]\nk=keep\n");
}
