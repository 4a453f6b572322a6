/*
 * Checks the registry export format at two levels: ParseRegExport and FormatRegExport as a pair of
 * text conversions, and TRegistry as a store kept in a file. The format tests compare the parsed
 * keys, types and raw bytes, then format the result and parse it again. The store tests work in a
 * temporary folder: constructing a TRegistry reads the file, OpenKey selects the key that later
 * reads and writes use, and UpdateFile puts the changes on disk. Written text is expected in
 * UTF-16LE with a mark, whichever encoding was read.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/fixtures/TempDir.h"
#include "platform/Exception.h"
#include "platform/UnicodeText.h"

using platform::TRegistry;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// The expected form of written output: the byte order mark FF FE, then two bytes for each UTF-16
// unit. It is a plain byte string, so it compares directly with file contents.
std::string Utf16Le(const std::string& text) { return "\xFF\xFE" + platform::Utf8ToUtf16LeBytes(text); }

const char kHeader[] = "Windows Registry Editor Version 5.00\r\n\r\n";

}  // namespace

// The stored bytes of a text value: UTF-16LE with a closing two-byte NUL, so Text("hi") is 68 00
// 69 00 00 00. The NUL is built by count because a literal "\0" would convert to an empty string.
std::string Text(const std::string& utf8) { return platform::Utf8ToUtf16LeBytes(utf8) + std::string(2, '\0'); }

// Each form of value a registry export holds, as read (type and bytes) and as written back: a
// form that reads back to the same type and bytes.
TEST(RegistryExport, ValueForms) {
  struct Case {
    const char* line;
    std::uint32_t type;
    // Rows with a NUL inside pass their length, since a plain literal would end at the first NUL.
    std::string data;
    const char* written;  // nullptr: as read
  } cases[] = {
      {R"("s"="plain text")", platform::REG_SZ, Text("plain text"), nullptr},
      {R"("s"="C:\\Tools\\a \"b\"")", platform::REG_SZ, Text(R"(C:\Tools\a "b")"), nullptr},
      {R"("s"="")", platform::REG_SZ, Text(""), nullptr},
      {R"("s"="ä€")", platform::REG_SZ, Text("ä€"), nullptr},
      {R"("s"="a\nb")", platform::REG_SZ, Text(R"(a\nb)"), R"("s"="a\\nb")"},  // a lone backslash is kept
      {R"("d"=dword:0000002a)", platform::REG_DWORD, std::string("\x2a\0\0\0", 4), nullptr},
      {R"("d"=dword:FFFFFFFF)", platform::REG_DWORD, "\xff\xff\xff\xff", R"("d"=dword:ffffffff)"},
      {R"("b"=hex:01,ab,00)", platform::REG_BINARY, std::string("\x01\xab\0", 3), nullptr},
      {R"("b"=hex:)", platform::REG_BINARY, "", nullptr},
      {R"("e"=hex(2):25,00,41,00,00,00)", platform::REG_EXPAND_SZ, std::string("%\0A\0\0\0", 6), nullptr},
      {R"("t"=hex(1):68,00,69,00,00,00)", platform::REG_SZ, Text("hi"), R"("t"="hi")"},
      // Texts the quoted form cannot carry stay in hex form.
      {R"("v"=hex(1):0a,00,00,00)", platform::REG_SZ, std::string("\n\0\0\0", 4), nullptr},
      {R"("v"=hex(1):61,00,0d,00,0a,00,62,00,00,00)", platform::REG_SZ, Text("a\r\nb"), nullptr},
      {R"("v"=hex(1):61,00,00,00,62,00,00,00)", platform::REG_SZ, std::string("a\0\0\0b\0\0\0", 8), nullptr},
      {R"("v"=hex(1):68,00,69,00)", platform::REG_SZ, std::string("h\0i\0", 4), nullptr},  // no closing NUL
      {R"("v"=hex(1):68,00,69)", platform::REG_SZ, std::string("h\0i", 3), nullptr},       // odd byte count
      {R"("v"=hex(1):00,d8,00,00)", platform::REG_SZ, std::string("\0\xd8\0\0", 4), nullptr},  // lone surrogate
      {R"("v"=hex(1):)", platform::REG_SZ, "", nullptr},
      {R"("n"=hex(4):07,00,00,00)", platform::REG_DWORD, std::string("\x07\0\0\0", 4), R"("n"=dword:00000007)"},
      {R"("n"=hex(4):07,00)", platform::REG_DWORD, std::string("\x07\0", 2), nullptr},
      {R"("x"=hex(7):61,00,00,00,00,00)", 7u, std::string("a\0\0\0\0\0", 6), nullptr},
      {R"(@="default")", platform::REG_SZ, Text("default"), nullptr},
      {R"("we\"ird\\name"=dword:00000001)", platform::REG_DWORD, std::string("\x01\0\0\0", 4), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The input has no mark and is read as UTF-8, while the output compared below is UTF-16LE.
    std::string text = std::string(kHeader) + "[HKEY_CURRENT_USER\\K]\r\n" + c.line + "\r\n\r\n";
    platform::TRegExport data = platform::ParseRegExport(text);
    // ASSERT rather than EXPECT: the lines below index the key and value, which must exist.
    ASSERT_EQ(data.Keys.size(), 1u);
    ASSERT_EQ(data.Keys[0].Values.size(), 1u);
    EXPECT_EQ(data.Keys[0].Values[0].Type, c.type);
    EXPECT_EQ(data.Keys[0].Values[0].Data, c.data);
    // A row without its own written form must come back exactly as it was read. Otherwise the
    // normal form is expected, such as hex(4):07,00,00,00 turning into dword:00000007, while the
    // two-byte hex(4):07,00 has no dword form and stays.
    const std::string expected =
        std::string(kHeader) + "[HKEY_CURRENT_USER\\K]\r\n" + (c.written ? c.written : c.line) + "\r\n\r\n";
    const std::string written = platform::FormatRegExport(data);
    EXPECT_EQ(written, Utf16Le(expected));
    // Byte-stable from then on.
    EXPECT_EQ(platform::FormatRegExport(platform::ParseRegExport(written)), written);
  }
}

// Values written through TRegistry read back as written, whatever characters they hold.
TEST(Registry, TextsWithControlCharactersReadBackAsWritten) {
  TempDir dir;
  const auto file = dir / "registry.reg";
  // Line feeds and carriage returns cannot stand inside a quoted value line, so these texts depend
  // on the hex form to survive the file. The empty text must also come back as a value.
  const std::string texts[] = {"line\nfeed", "cr\r", "tab\there", "", "ä\x01"};
  {
    // The inner scope ends this store before the second one is constructed, so the values read
    // below come from the file.
    TRegistry reg(file.string());
    ASSERT_TRUE(reg.OpenKey("K", true));
    for (size_t i = 0; i < std::size(texts); ++i) reg.WriteString("v" + std::to_string(i), texts[i]);
    reg.UpdateFile();
  }
  TRegistry reg(file.string());
  // False means the key is not created, so this succeeds only if the first store wrote it.
  ASSERT_TRUE(reg.OpenKey("K", false));
  for (size_t i = 0; i < std::size(texts); ++i) EXPECT_EQ(reg.ReadString("v" + std::to_string(i)), texts[i]) << i;
}

// A store that cannot be read, or could not be written back as it was, is refused with the file
// and line named; nothing is written.
TEST(Registry, RefusedStoreNamesItsFileAndLine) {
  struct Case {
    // A std::string because the UTF-16 rows hold NUL bytes.
    std::string bytes;
    const char* message;  // after the store's path
  } cases[] = {
      {std::string(kHeader) + "; caf\xE9 (a comment is not written back)\r\n[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"caf\xE9\"\r\n",
       ", line 5: the text is not UTF-8"},
      {std::string(kHeader) + "[HKEY_CURRENT_USER\\caf\xE9]\r\n", ", line 3: the text is not UTF-8"},
      {std::string(kHeader) + "[HKEY_CURRENT_USER\\K]\r\n\"v\"=dword:12x\r\n", ", line 4: broken dword value"},
      {"REGEDIT4\r\n", ", line 1: not a registry export"},
      {"\xFF\xFE" + platform::Utf8ToUtf16LeBytes(std::string(kHeader) + "[HKEY_CURRENT_USER\\K]\r\n\"v\"=\"") +
           std::string("\x00\xD8", 2) + platform::Utf8ToUtf16LeBytes("\"\r\n"),
       ": the text is not valid UTF-16"},
      {"\xFF\xFE" + platform::Utf8ToUtf16LeBytes(std::string(kHeader)) + "x", ": the text is not valid UTF-16"},
  };
  for (const Case& c : cases) {
    // A new folder for each row, so no file from an earlier row can affect the checks.
    TempDir dir;
    const auto file = dir / "registry.reg";
    WriteFile(file, c.bytes);
    try {
      // The constructor itself reads and refuses the file. ADD_FAILURE does not leave the test, so
      // the file checks below still run if nothing is thrown.
      TRegistry reg(file.string());
      ADD_FAILURE() << "read";
    } catch (const platform::Exception& e) {
      EXPECT_EQ(std::string(e.what()), file.string() + c.message);
    }
    EXPECT_EQ(ReadFile(file), c.bytes);
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".orig"));
  }
}

// Each text breaks one rule: no signature, another signature, a value before any key, nine digits
// in a dword, a digit that is not hex, a quote left open, no equals sign, an unknown type word.
// Empty text is refused here, although a missing file counts as an empty store.
TEST(RegistryExport, BadInputIsRefused) {
  for (const char* text : {"", "REGEDIT4\r\n", "Windows Registry Editor Version 5.00\r\n\"v\"=\"outside a key\"\r\n",
                           "Windows Registry Editor Version 5.00\r\n[K]\r\n\"v\"=dword:123456789\r\n",
                           "Windows Registry Editor Version 5.00\r\n[K]\r\n\"v\"=hex:1g\r\n",
                           "Windows Registry Editor Version 5.00\r\n[K]\r\n\"v\"=\"open\r\n",
                           "Windows Registry Editor Version 5.00\r\n[K]\r\n\"v\" \"x\"\r\n",
                           "Windows Registry Editor Version 5.00\r\n[K]\r\n\"v\"=word:1\r\n"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(platform::ParseRegExport(text), platform::Exception);
  }
}

// As exported (UTF-16LE with mark, wrapped hex, comments, removals) and as typed (UTF-8, LF).
TEST(RegistryExport, BothEncodingsWrappedHexAndRemovals) {
  // Reading applies the lines in order. "Long" has 23 bytes on its first line and 3 on the
  // continued one, 26 in all. "Gone" is set and then removed, and Sub is removed under another
  // spelling. The last header names the first key again in lower case, so "more" joins it, leaving
  // one key with two values.
  const std::string body =
      "; a comment\r\n"
      "[HKEY_CURRENT_USER\\Software\\A]\r\n"
      "\"Long\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
      "  17,18,19\r\n"
      "\"Gone\"=\"x\"\r\n"
      "\"Gone\"=-\r\n"
      "\r\n"
      "[HKEY_CURRENT_USER\\Software\\A\\Sub]\r\n"
      "\"v\"=\"1\"\r\n"
      "[-HKEY_CURRENT_USER\\Software\\A\\SUB]\r\n"
      "[hkey_current_user\\software\\a]\r\n"
      "\"more\"=dword:00000002\r\n";
  std::string lf = std::string(kHeader) + body;
  // Dropping the carriage returns gives the form with bare line feeds.
  std::erase(lf, '\r');
  // UTF-16LE with its mark, UTF-8 without a mark, and UTF-8 with a mark must all give the same
  // data.
  for (const std::string& bytes : {Utf16Le(std::string(kHeader) + body), lf, "\xEF\xBB\xBF" + lf}) {
    platform::TRegExport data = platform::ParseRegExport(bytes);
    ASSERT_EQ(data.Keys.size(), 1u);
    const auto& values = data.Keys[0].Values;
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].Name, "Long");
    EXPECT_EQ(values[0].Data.size(), 26u);
    EXPECT_EQ(values[0].Data[25], '\x19');
    EXPECT_EQ(values[1].Name, "more");
    // Written back, the long value wraps and reads back the same.
    platform::TRegExport again = platform::ParseRegExport(platform::FormatRegExport(data));
    EXPECT_EQ(again.Keys[0].Values[0].Data, values[0].Data);
  }
}

TEST(Registry, ReadsWritesDeletesAndWritesBackOnlyWhenChanged) {
  TempDir dir;
  const auto file = dir / "registry.reg";
  // The file starts as UTF-8, so its first bytes show later whether it was rewritten.
  WriteFile(file, std::string(kHeader) +
                      "[HKEY_CURRENT_USER\\SOFTWARE\\Maker\\App]\n\"Port\"=dword:00000016\n\"Host\"=\"h\"\n"
                      "\"Flag\"=dword:00000000\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Maker\\App\\b\\deep]\n"
                      "[HKEY_CURRENT_USER\\SOFTWARE\\Maker\\App\\A]\n\"Name\"=\"a\"\n");
  TRegistry reg(file.string());
  EXPECT_TRUE(reg.FileExisted());
  EXPECT_FALSE(reg.OpenKey("SOFTWARE\\Maker\\Missing", false));
  EXPECT_TRUE(reg.KeyExists("software\\maker"));  // known through its subkeys only
  ASSERT_TRUE(reg.OpenKey("software\\maker\\app", false));
  // b has no header of its own and is known through b\deep. A is listed first although it comes
  // later in the file.
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"A", "b"}));
  // Value names ignore case, and dword 00000016 is hexadecimal, hence 22.
  EXPECT_EQ(reg.ReadInteger("port"), 22);
  EXPECT_FALSE(reg.ReadBool("Flag"));
  EXPECT_EQ(reg.ReadString("Host"), "h");
  // A missing text reads as empty, but a missing integer raises, as does reading a value as the
  // wrong type in either direction.
  EXPECT_EQ(reg.ReadString("Nothing"), "");
  EXPECT_THROW(reg.ReadInteger("Nothing"), platform::Exception);
  EXPECT_THROW(reg.ReadInteger("Host"), platform::Exception);
  EXPECT_THROW(reg.ReadString("Port"), platform::Exception);
  reg.UpdateFile();
  // A rewritten file would begin with the mark FF FE instead of this text.
  EXPECT_EQ(ReadFile(file).substr(0, 4), "Wind");  // nothing changed: not written

  EXPECT_TRUE(reg.DeleteValue("PORT"));
  // The name matches in any case, so the value is already gone and the second deletion reports
  // false.
  EXPECT_FALSE(reg.DeleteValue("Port"));
  reg.WriteBool("Flag", true);
  reg.WriteString("New", "n");
  // The path counts from the root although App is the open key. Deleting B takes b\deep along with
  // it.
  EXPECT_TRUE(reg.DeleteKey("SOFTWARE\\Maker\\App\\B"));
  reg.UpdateFile();

  // Values keep their places: Flag is changed where it stood and New is added at the end. Line
  // ends become CRLF.
  const std::string expected = std::string(kHeader) +
                               "[HKEY_CURRENT_USER\\SOFTWARE\\Maker\\App]\r\n\"Host\"=\"h\"\r\n"
                               "\"Flag\"=dword:00000001\r\n\"New\"=\"n\"\r\n\r\n"
                               "[HKEY_CURRENT_USER\\SOFTWARE\\Maker\\App\\A]\r\n\"Name\"=\"a\"\r\n\r\n";
  EXPECT_EQ(ReadFile(file), Utf16Le(expected));
  // The word struct is needed because the function stat hides the type of the same name.
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask drops the file type bits, leaving read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(Registry, MissingFileIsAnEmptyStoreAndCreatedKeysAreWritten) {
  TempDir dir;
  const auto file = dir / "registry.reg";
  TRegistry reg(file.string());
  EXPECT_FALSE(reg.FileExisted());
  EXPECT_FALSE(reg.OpenKey("A\\B", false));
  // With no key open, reading an integer raises, while asking whether a value exists just answers
  // false.
  EXPECT_THROW(reg.ReadInteger("x"), platform::Exception);
  EXPECT_FALSE(reg.ValueExists("x"));
  ASSERT_TRUE(reg.OpenKey("A\\B", true));
  // Creating a key counts as a change even with no value in it, so UpdateFile writes the file.
  EXPECT_TRUE(reg.Modified());
  reg.UpdateFile();
  // Only the created key gets a header; its parent A is implied by the path.
  EXPECT_EQ(ReadFile(file), Utf16Le(std::string(kHeader) + "[HKEY_CURRENT_USER\\A\\B]\r\n\r\n"));
}
