/*
 * Checks TXMLIniFile, which keeps sections of named values in an XML file, mostly by comparing the
 * file's exact bytes after a write. An object reads the file when it is built, answers and changes
 * in memory, and writes back on UpdateFile or when it is freed. By default the freed object writes
 * only if something changed; the write-back mode Always and SetAutoUpdate(false) alter that. Tests
 * that look at the written file therefore free the object or call UpdateFile first.
 */
#include "Tools/_XMLIniFile_openxml.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>
#include <optional>

#include "tests/fixtures/TempDir.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Strings = std::vector<std::string>;

namespace {

// The declaration expected for files that had none, or whose own one named version 1.0 and no
// standalone value.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

// The message of what `f` throws, or nothing.
template <class F>
std::optional<std::string> Raises(F f) {
  // The message is copied into a string because the exception is gone once the handler ends. An
  // empty optional means no throw, which keeps it apart from an exception with an empty message.
  try {
    f();
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

// A temporary folder holding the settings file "s.xml" with the given text.
struct SettingsFile {
  // Must stay ahead of `path`: members are initialised in the order of declaration, and `path` is
  // built from `dir`.
  TempDir dir;
  std::filesystem::path path = dir / "s.xml";
  explicit SettingsFile(const std::string& text) { WriteFile(path, text); }
};

// Such a file, opened; freed, it writes back before its folder goes.
struct OpenedSettingsFile : private SettingsFile, public TXMLIniFile {
  // The order of the bases matters: SettingsFile comes first, so the file exists when TXMLIniFile
  // opens it. Bases are destroyed in reverse order, so the write on freeing still finds the
  // folder.
  explicit OpenedSettingsFile(const std::string& text) : SettingsFile(text), TXMLIniFile(path.string()) {}
  using SettingsFile::path;
};

// Opens the file, writes each (section, key, value) in order and frees the object, which writes
// the file back.
void WriteKeys(const std::string& path, const std::vector<std::array<std::string, 3>>& keys) {
  TXMLIniFile ini(path);
  for (const auto& [section, key, value] : keys) ini.WriteString(section, key, value);
}

// Puts the low byte first: U+20AC becomes AC 20. No byte order mark is added, so a caller that
// wants one puts U+FEFF into the text.
std::string Utf16Le(std::u16string_view text) {
  std::string bytes;
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

}  // namespace

TEST(XMLIniFile, HandOverExampleIsWrittenToTheByte) {
  TempDir dir;
  auto path = (dir / "pravlo.xml").string();
  WriteKeys(path, {{"Pravlo", "FileCount", "3"}, {"Pravlo", "Params", ""}});
  EXPECT_EQ(ReadFile(path),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<inifile><section name=\"Pravlo\"><data name=\"FileCount\">3</data>"
            "<data name=\"Params\"></data></section></inifile>\r\n");
  TXMLIniFile again(path);
  // An empty value is still a stored key, so the default "x" is not used.
  EXPECT_EQ(again.ReadString("Pravlo", "Params", "x"), "");
  EXPECT_EQ(again.ReadInteger("Pravlo", "FileCount", 0), 3);
}

// A path without a file opens as an empty set of settings, with no error. Only a change would make
// the freed object create the file.
TEST(XMLIniFile, OpenWithoutChangeCreatesNoFile) {
  TempDir dir;
  auto path = dir / "none.xml";
  {
    TXMLIniFile ini(path.string());
    EXPECT_EQ(ini.ReadString("a", "b", "d"), "");
    EXPECT_FALSE(ini.Modified());
    EXPECT_TRUE(ini.AutoUpdate());
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(XMLIniFile, OpenWithoutChangeLeavesAnExistingFileUntouched) {
  TempDir dir;
  auto path = dir / "s.xml";
  // Bare line feeds and the absent declaration would both change in a rewrite, so equal bytes
  // prove that none took place.
  const std::string text = "<inifile>\n  <section name=\"a\"><data name=\"b\">c</data></section>\n</inifile>";
  WriteFile(path, text);
  { TXMLIniFile ini(path.string()); }
  EXPECT_EQ(ReadFile(path), text);
}

// The default applies only inside an existing section; callers that ask for a missing one get
// empty text, whatever default they pass.
TEST(XMLIniFile, MissingSectionGivesEmptyTextMissingKeyTheDefault) {
  TempDir dir;
  TXMLIniFile ini((dir / "s.xml").string());
  ini.WriteString("S", "k", "v");
  EXPECT_EQ(ini.ReadString("Other", "k", "def"), "");
  EXPECT_EQ(ini.ReadString("S", "missing", "def"), "def");
  EXPECT_EQ(ini.ReadString("S", "k", "def"), "v");
}

TEST(XMLIniFile, RewrittenKeyKeepsItsPlaceNewOnesGoLast) {
  TempDir dir;
  auto path = (dir / "s.xml").string();
  WriteKeys(path, {{"A", "one", "1"}, {"A", "two", "2"}, {"B", "x", "y"}});
  // Works on a newly opened object, so the places being kept are those read from the file and not
  // only those of the first object's memory.
  WriteKeys(path, {{"A", "one", "uno"}, {"A", "three", "3"}, {"C", "z", ""}});
  EXPECT_EQ(ReadFile(path), kDecl +
                                "<inifile><section name=\"A\"><data name=\"one\">uno</data>"
                                "<data name=\"two\">2</data><data name=\"three\">3</data></section>"
                                "<section name=\"B\"><data name=\"x\">y</data></section>"
                                "<section name=\"C\"><data name=\"z\"></data></section></inifile>\r\n");
}

// An XML parser turns CRLF and a lone CR into LF. A carriage return in a value is therefore stored
// as &#xD;, while a line feed can be written as CRLF and still come back as LF. So
// "line1\r\nline2" is stored as "line1&#xD;\r\nline2" and reads back unchanged. Escaping ">" keeps
// "]]>" out of the text, where XML forbids it.
TEST(XMLIniFile, ValuesAreEscapedAndReadBackExactly) {
  struct Case {
    std::string value;
    std::string stored;
  } cases[] = {
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d\"e'f"},
      {"line1\r\nline2", "line1&#xD;\r\nline2"},
      {"lf\nonly", "lf\r\nonly"},
      {"cr\ronly", "cr&#xD;only"},
      {"  blanks and\ttab  ", "  blanks and\ttab  "},
      {"Grüße €", "Grüße €"},
      {"]]>", "]]&gt;"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto path = (dir / "s.xml").string();
    WriteKeys(path, {{"S", "k", c.value}});
    EXPECT_EQ(ReadFile(path),
              kDecl + "<inifile><section name=\"S\"><data name=\"k\">" + c.stored + "</data></section></inifile>\r\n")
        << c.value;
    TXMLIniFile again(path);
    EXPECT_EQ(again.ReadString("S", "k", ""), c.value);
  }
}

// Names are stored as attributes, where a parser turns a literal tab or line end into a blank.
// These are written as character references, or the name would not be found again. The double
// quote is escaped because it delimits the attribute; the apostrophe can stay.
TEST(XMLIniFile, NamesAreEscapedAndFoundAgain) {
  TempDir dir;
  auto path = (dir / "s.xml").string();
  const std::string section = "a&\"b<c>\td\ne\rf'";
  const std::string key = "k\"&";
  WriteKeys(path, {{section, key, "v"}});
  EXPECT_EQ(ReadFile(path), kDecl +
                                "<inifile><section name=\"a&amp;&quot;b&lt;c&gt;&#x9;d&#xA;e&#xD;f'\">"
                                "<data name=\"k&quot;&amp;\">v</data></section></inifile>\r\n");
  TXMLIniFile again(path);
  Strings sections;
  again.ReadSections(sections);
  EXPECT_EQ(sections, Strings{section});
  EXPECT_EQ(again.ReadString(section, key, ""), "v");
}

TEST(XMLIniFile, NamesCompareExactlyButValueExistsIgnoresCase) {
  TempDir dir;
  TXMLIniFile ini((dir / "s.xml").string());
  ini.WriteString("S", "Port", "22");
  ini.WriteString("S", "port", "23");
  ini.WriteString("s", "Port", "24");
  Strings keys;
  ini.ReadSection("S", keys);
  EXPECT_EQ(keys, (Strings{"Port", "port"}));
  EXPECT_EQ(ini.ReadString("S", "port", ""), "23");
  EXPECT_EQ(ini.ReadString("s", "Port", ""), "24");
  EXPECT_TRUE(ini.ValueExists("S", "PORT"));
  EXPECT_FALSE(ini.ValueExists("S", "host"));
}

// A write keeps the tree but not each byte. The byte order mark goes, the encoding becomes UTF-8,
// the blank space outside the root element is dropped and line ends turn into CRLF, while
// standalone, comments, CDATA and the processing instruction stay.
TEST(XMLIniFile, HandEditedFileKeepsIndentationCommentsAndOtherNodes) {
  SettingsFile file(
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
      "<!DOCTYPE inifile>\n"
      "<!-- settings -->\n"
      "<inifile>\n"
      "  <!-- first -->\n"
      "  <section name=\"A\">\n"
      "    <data name=\"k\">old</data>\n"
      "    <data name=\"c\"><![CDATA[<raw>]]></data>\n"
      "    <?app note?>\n"
      "  </section>\n"
      "</inifile>\n");
  {
    TXMLIniFile ini(file.path.string());
    EXPECT_EQ(ini.ReadString("A", "c", ""), "<raw>");
    ini.WriteString("A", "k", "new");
    ini.WriteString("A", "n", "added");
  }
  // The new key "n" goes directly before the closing tag, after the indentation that was already
  // there. That is why it follows two blanks and shares its line with </section>.
  EXPECT_EQ(ReadFile(file.path),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
            "<!DOCTYPE inifile><!-- settings --><inifile>\r\n"
            "  <!-- first -->\r\n"
            "  <section name=\"A\">\r\n"
            "    <data name=\"k\">new</data>\r\n"
            "    <data name=\"c\"><![CDATA[<raw>]]></data>\r\n"
            "    <?app note?>\r\n"
            "  <data name=\"n\">added</data></section>\r\n"
            "</inifile>\r\n");
}

// Tag names play no part in a lookup, only the position in the tree and the name attribute.
// Elements that the class adds are called section and data even among foreign ones.
TEST(XMLIniFile, ForeignRootTagIsUsedAsItIs) {
  SettingsFile file("<settings><group name=\"G\"><entry name=\"k\" kind=\"x\">v<b>w</b></entry><entry>none</entry>"
                    "</group></settings>");
  {
    TXMLIniFile ini(file.path.string());
    EXPECT_EQ(ini.ReadString("G", "k", ""), "vw");
    EXPECT_EQ(ini.ReadString("G", "", "d"), "none");  // no name attribute: named ""
    // Rewriting replaces the content and the attributes: the nested <b> and kind="x" are gone from
    // the expected file.
    ini.WriteString("G", "k", "new");
    ini.WriteString("N", "a", "b");
  }
  EXPECT_EQ(ReadFile(file.path), kDecl +
                                "<settings><group name=\"G\"><entry name=\"k\">new</entry><entry>none</entry>"
                                "</group><section name=\"N\"><data name=\"a\">b</data></section></settings>\r\n");
}

// Comments and processing instructions add nothing. "&lt;" inside CDATA stays as those four
// characters, text of nested elements is joined in document order, and the two surrogate
// references make one character.
TEST(XMLIniFile, ValueIsAllTextInsideTheElement) {
  OpenedSettingsFile ini(
      "<inifile><section name=\"S\"><data name=\"k\">a<!--c-->&amp;<![CDATA[&lt;]]><i>b<j>c</j></i>"
      "<?p x?>&#x20AC;&#65;&#xD83D;&#xDE00;</data></section></inifile>");
  EXPECT_EQ(ini.ReadString("S", "k", ""), "a&&lt;bc€A😀");
}

TEST(XMLIniFile, FirstElementOfANameWins) {
  OpenedSettingsFile ini(
      "<inifile><section name=\"S\"><data name=\"k\">1</data><data name=\"k\">2</data></section>"
      "<section name=\"S\"><data name=\"j\">3</data></section></inifile>");
  EXPECT_EQ(ini.ReadString("S", "k", ""), "1");
  // The key j is only in the second "S", which is hidden behind the first, so the default comes
  // back.
  EXPECT_EQ(ini.ReadString("S", "j", "d"), "d");
  Strings names;
  ini.ReadSections(names);
  EXPECT_EQ(names, (Strings{"S", "S"}));
  ini.ReadSectionValues("S", names);
  EXPECT_EQ(names, (Strings{"1", "2"}));
  // Deletes just the first of the two; the next key of that name then becomes the answer.
  // EraseSection below does the same for sections.
  ini.DeleteKey("S", "k");
  EXPECT_EQ(ini.ReadString("S", "k", ""), "2");
  ini.EraseSection("S");
  EXPECT_EQ(ini.ReadString("S", "j", ""), "3");
  ini.SetAutoUpdate(false);
}

// Lookups go through an index of the names; writes in between (new keys, rewritten ones, a key
// of a name that comes again later in the file) keep every answer and the file's order as a
// walk of the elements gives them.
TEST(XMLIniFile, LookupsStayRightWhileTheFileIsWritten) {
  OpenedSettingsFile ini(
      "<inifile><section name=\"S\"><data name=\"b\">1</data><data name=\"a\">2</data>"
      "<data name=\"b\">3</data></section><section name=\"T\"></section></inifile>");
  EXPECT_EQ(ini.ReadString("S", "b", ""), "1");
  for (int round = 0; round < 3; ++round) {
    // Three rounds check both kinds of write: in the first, "U" is created, and in the later ones
    // its key is rewritten, while "S" gains a new key each time.
    ini.WriteString("S", "b", "new b " + std::to_string(round));  // the first b, rewritten
    ini.WriteString("S", "c" + std::to_string(round), "c");        // new, last
    ini.WriteString("U", "k", std::to_string(round));              // a new section, then rewritten
    EXPECT_EQ(ini.ReadString("S", "b", ""), "new b " + std::to_string(round));
    EXPECT_EQ(ini.ReadString("S", "a", ""), "2");
    EXPECT_EQ(ini.ReadString("U", "k", ""), std::to_string(round));
    // The key was written as "c0"; it is found because ValueExists ignores case.
    EXPECT_TRUE(ini.ValueExists("S", "C0"));
    EXPECT_FALSE(ini.ValueExists("S", "d"));
  }
  // Removes the rewritten first b, so the answer must move on to the later one, which still holds
  // "3".
  ini.DeleteKey("S", "b");
  EXPECT_EQ(ini.ReadString("S", "b", ""), "3");
  // The object is still alive here, so the write has to be asked for before the file is compared.
  ini.UpdateFile();
  EXPECT_EQ(ReadFile(ini.path), kDecl +
                               "<inifile><section name=\"S\"><data name=\"a\">2</data><data name=\"b\">3</data>"
                               "<data name=\"c0\">c</data><data name=\"c1\">c</data><data name=\"c2\">c</data>"
                               "</section><section name=\"T\"></section><section name=\"U\"><data name=\"k\">2</data>"
                               "</section></inifile>\r\n");
}

// Removing a name that is not there must not count as a change, or the freed object would rewrite
// the file for nothing.
TEST(XMLIniFile, EraseAndDeleteSetModifiedOnlyWhenSomethingWentAway) {
  OpenedSettingsFile ini("<inifile><section name=\"S\"><data name=\"k\">1</data></section></inifile>");
  ini.EraseSection("none");
  ini.DeleteKey("S", "none");
  ini.DeleteKey("none", "k");
  EXPECT_FALSE(ini.Modified());
  ini.DeleteKey("S", "k");
  EXPECT_TRUE(ini.Modified());
  EXPECT_FALSE(ini.SectionExists("S"));  // a section without keys counts as missing
  ini.SetAutoUpdate(false);
}

TEST(XMLIniFile, DamagedFileRaisesAndIsLeftAsItIs) {
  // Besides broken nesting, these cover files without a root element, content outside the root,
  // bad characters and references, a declaration that does not come first, and an encoding that is
  // not supported.
  const char* cases[] = {
      "",
      "   \n",
      "<?xml version=\"1.0\"?>",
      "<inifile><section name=\"a\"><data name=\"b\">c</data>",
      "<inifile><section name=\"a\"></inifile>",
      "<inifile></inifile><second/>",
      "text<inifile/>",
      "<inifile>&unknown;</inifile>",
      "<inifile>&#1;</inifile>",
      "<inifile a=\"1\" a=\"2\"/>",
      "<inifile a=\"<\"/>",
      "<inifile>\x01</inifile>",
      "<inifile>\xC3</inifile>",
      "<inifile><!-- a -- b --></inifile>",
      " <?xml version=\"1.0\"?><inifile/>",
      "<?xml version=\"1.0\" encoding=\"KOI8-R\"?><inifile/>",
      "<inifile>]]></inifile>",
      "<inifile>&#xD83D;</inifile>",
      "<inifile><!DOCTYPE x></inifile>",
  };
  for (const std::string text : cases) {
    TempDir dir;
    auto path = dir / "s.xml";
    WriteFile(path, text);
    // The constructor itself must raise, so there is no object that could write an empty tree over
    // the damaged file.
    std::string error = Raises([&] { TXMLIniFile ini(path.string()); }).value_or("");
    // The text of old, then the file and the parser's reason on a line of their own.
    EXPECT_EQ(error.substr(0, error.find("\r\n")), "Parser error.") << text;
    // "Parser error." has 13 characters, so the line end and the path must follow it directly.
    EXPECT_EQ(error.find("\r\n" + path.string() + ": "), 13u) << error;
    EXPECT_EQ(ReadFile(path), text);
  }
}

// Errors in tags give line and column, counted from 1 and pointing at the tag's name: in "
// </data>" the "d" is in column 5. Errors in characters give a byte offset counted from 0:
// "<inifile>" takes bytes 0 to 8, so the next is 9, and 16 more characters lead to 25.
TEST(XMLIniFile, ParserErrorSaysWhatAndWhere) {
  struct Case {
    std::string text;
    std::string detail;
  } cases[] = {
      {"<inifile>\r\n  <section name=\"a\">\r\n  </data>\r\n</inifile>", "Start-end tags mismatch at line 3, column 5"},
      {"<inifile>\n<section name=\"a\"/>\n  <section a=\"1\" a=\"2\"/></inifile>",
       "attribute given twice at line 3, column 4"},
      {"<inifile>\xC3</inifile>", "no text character at byte 9"},
      {"<inifile>0123456789abcdef\x1F</inifile>", "no text character at byte 25"},  // after whole words
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto path = dir / "s.xml";
    WriteFile(path, c.text);
    try {
      TXMLIniFile ini(path.string());
      ADD_FAILURE() << c.text;
    } catch (const EXMLParserError& e) {
      // Detail() holds the reason alone, while what() puts the fixed text and the path before it.
      EXPECT_EQ(e.Detail(), c.detail);
      EXPECT_EQ(std::string(e.what()), "Parser error.\r\n" + path.string() + ": " + c.detail);
    }
  }
}

TEST(XMLIniFile, WriteStringRefusesEmptyNamesAndTextXmlCannotHold) {
  TempDir dir;
  TXMLIniFile ini((dir / "s.xml").string());
  EXPECT_EQ(Raises([&] { ini.WriteString("", "k", "v"); }),
            "TXMLIniFile.WriteString: Attempt to write empty strings!");
  EXPECT_EQ(Raises([&] { ini.WriteString("s", "", "v"); }),
            "TXMLIniFile.WriteString: Attempt to write empty strings!");
  // The length 5 is needed for the second text, since a string built from the literal alone would
  // end at the zero byte. The last two are a byte that cannot occur in UTF-8 and U+FFFE, which XML
  // does not allow.
  for (const std::string& bad : {std::string("a\x01"), std::string("nul\0x", 5), std::string("\x1B[0m"),
                                std::string("\xFF"), std::string("\xEF\xBF\xBE")}) {
    EXPECT_TRUE(Raises([&] { ini.WriteString("s", "k", bad); })) << bad;
    EXPECT_TRUE(Raises([&] { ini.WriteString(bad, "k", "v"); })) << bad;
    EXPECT_TRUE(Raises([&] { ini.WriteString("s", bad, "v"); })) << bad;
  }
  // The refusals must leave no trace: a bad key or value must not leave the section "s" behind
  // either.
  EXPECT_FALSE(ini.Modified());
  Strings sections;
  ini.ReadSections(sections);
  EXPECT_TRUE(sections.empty());
}

TEST(XMLIniFile, FailedWriteKeepsTheOldFileAndModified) {
  TempDir dir;
  auto folder = dir / "f";
  std::filesystem::create_directory(folder);
  auto path = folder / "s.xml";
  const std::string old = kDecl + "<inifile></inifile>\r\n";
  WriteFile(path, old);
  {
    TXMLIniFile ini(path.string());
    ini.WriteString("S", "k", "v");
    // The folder goes away and a plain file takes its name: no write can succeed now.
    std::filesystem::rename(folder, dir / "moved");
    WriteFile(folder, "");
    // Modified has to stay true after the failure, so that the owner can still tell that the
    // change is not on disk.
    EXPECT_TRUE(Raises([&] { ini.UpdateFile(); }));
    EXPECT_TRUE(ini.Modified());
  }  // the free fails the same way and does not throw
  EXPECT_EQ(ReadFile(dir / "moved" / "s.xml"), old);
  // The folder holds the old file and nothing else, so no partly written file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "moved"), {}), 1);
}

// With Always, the freed object writes although nothing changed. The content stays, but it gains
// the declaration and CRLF line ends.
TEST(XMLIniFile, WriteBackAlwaysRewritesWhatWasRead) {
  TempDir dir;
  auto path = dir / "pravlo.xml";
  const std::string handEdited = "<inifile>\n<section name=\"P\"><data name=\"k\">v</data></section>\n</inifile>\n";
  WriteFile(path, handEdited);
  { TXMLIniFile ini(path.string(), TXMLIniFile::TWriteBack::Always); }
  EXPECT_EQ(ReadFile(path),
            kDecl + "<inifile>\r\n<section name=\"P\"><data name=\"k\">v</data></section>\r\n</inifile>\r\n");
}

// With the automatic update off, freeing the object drops unsaved changes, so the first block
// leaves no file at all. UpdateFile still works then and clears Modified.
TEST(XMLIniFile, OwnerThatClearsAutoUpdateWritesItself) {
  TempDir dir;
  auto path = dir / "s.xml";
  {
    TXMLIniFile ini(path.string());
    ini.SetAutoUpdate(false);
    ini.WriteString("S", "k", "v");
  }
  EXPECT_FALSE(std::filesystem::exists(path));
  TXMLIniFile ini(path.string());
  ini.SetAutoUpdate(false);
  ini.WriteString("S", "k", "v");
  ini.UpdateFile();
  EXPECT_FALSE(ini.Modified());
  EXPECT_EQ(ReadFile(path), kDecl + "<inifile><section name=\"S\"><data name=\"k\">v</data></section></inifile>\r\n");
}

// Mode 0600 gives access to the owner alone. A rewrite that fell back to the default mode could
// open a stored password to other users.
TEST(XMLIniFile, RewriteKeepsTheFileMode) {
  TempDir dir;
  auto path = dir / "secret.xmlt";
  WriteFile(path, "<inifile/>");
  chmod(path.c_str(), 0600);
  {
    TXMLIniFile ini(path.string());
    ini.WriteString("S", "Password", "x");
  }
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask leaves out the bits for the file type, which st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// The version and the standalone value come from the file, but the encoding is UTF-8 after each
// write. Byte E9 is "é" in ISO-8859-1 and byte 80 is "€" in windows-1252. UTF-16 is recognised by
// its byte order mark or, without one, by a file that begins with the declaration.
TEST(XMLIniFile, DeclarationVersionAndEncodingOfTheFile) {
  struct Case {
    std::string file;
    std::string value;
    std::string declaration;
  } cases[] = {
      {"<?xml version=\"1.1\"?><inifile><section name=\"S\"><data name=\"k\">v</data></section></inifile>", "v",
       "<?xml version=\"1.1\" encoding=\"UTF-8\"?>\r\n"},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"no\"?><inifile><section name=\"S\">"
       "<data name=\"k\">caf\xE9</data></section></inifile>",
       "café", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n"},
      {"<?xml version='1.0' encoding='windows-1252'?><inifile><section name=\"S\"><data name=\"k\">\x80</data>"
       "</section></inifile>",
       "€", kDecl},
      {Utf16Le(u"\uFEFF<inifile><s name=\"S\"><d name=\"k\">\u20AC</d></s></inifile>"), "€", kDecl},
      {Utf16Le(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><inifile><s name=\"S\"><d name=\"k\">\U0001F600</d></s></inifile>"),
       "\U0001F600", kDecl},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto path = dir / "s.xml";
    WriteFile(path, c.file);
    {
      TXMLIniFile ini(path.string());
      EXPECT_EQ(ini.ReadString("S", "k", ""), c.value) << c.file;
      // The change is needed to get a write at all; reading alone would leave the old declaration
      // in place.
      ini.WriteString("S", "n", "1");
    }
    EXPECT_EQ(ReadFile(path).substr(0, c.declaration.size()), c.declaration) << c.file;
  }
}

TEST(XMLIniFile, TypedReadsAndWrites) {
  TempDir dir;
  TXMLIniFile ini((dir / "s.xml").string());
  // Both "0x" and "$" introduce hexadecimal digits, and a leading blank is accepted. Trailing
  // letters, empty text and a decimal number above 2147483647 give the default 99, while
  // hexadecimal 0xFFFFFFFF is taken as 32 bits and becomes -1.
  struct IntCase {
    const char* text;
    int expected;
  } ints[] = {{"12", 12},   {"-7", -7},     {"0x1F", 31}, {"0X1f", 31},        {"$10", 16},
              {"", 99},     {"abc", 99},    {"12a", 99},  {"2147483648", 99}, {"-2147483648", INT32_MIN},
              {" 5", 5},    {"0xFFFFFFFF", -1}};
  for (const auto& c : ints) {
    ini.WriteString("N", "v", c.text);
    EXPECT_EQ(ini.ReadInteger("N", "v", 99), c.expected) << c.text;
  }
  ini.WriteInteger("N", "i", -42);
  EXPECT_EQ(ini.ReadString("N", "i", ""), "-42");
  ini.WriteBool("N", "t", true);
  ini.WriteBool("N", "f", false);
  EXPECT_EQ(ini.ReadString("N", "t", ""), "1");
  EXPECT_EQ(ini.ReadString("N", "f", ""), "0");
  EXPECT_TRUE(ini.ReadBool("N", "missing", true));
  ini.WriteString("N", "b", "5");
  EXPECT_TRUE(ini.ReadBool("N", "b", false));
  ini.WriteString("N", "b", "true");  // not an integer: the default
  EXPECT_FALSE(ini.ReadBool("N", "b", false));
  // Compared for exact equality, so the stored text must carry enough digits to give back the same
  // double, even for 1/3.
  for (double d : {1.5, 0.1, -1e-300, 123456789.125, 1.0 / 3}) {
    ini.WriteFloat("F", "d", d);
    EXPECT_EQ(ini.ReadFloat("F", "d", 0), d);
  }
  EXPECT_EQ(ini.ReadFloat("F", "none", 2.5), 2.5);
  // A decimal comma is not accepted, so the default comes back.
  ini.WriteString("F", "bad", "1,5");
  EXPECT_EQ(ini.ReadFloat("F", "bad", 2.5), 2.5);
  ini.WriteDateTime("D", "dt", 45000.75);  // 2023-03-15 18:00
  EXPECT_EQ(ini.ReadString("D", "dt", ""), "2023-03-15 18:00:00");
  EXPECT_EQ(ini.ReadDateTime("D", "dt", 0), 45000.75);
  EXPECT_EQ(ini.ReadDate("D", "dt", -1), -1);  // a date with time is no plain date
  // A day has 86400000 milliseconds. A time 0.2 ms before midnight rounds to the next day, which
  // must carry into the date; at midnight exactly, only the date is written.
  ini.WriteDateTime("D", "late", 45000 + (86400000 - 0.2) / 86400000);  // rounds up to midnight
  EXPECT_EQ(ini.ReadString("D", "late", ""), "2023-03-16");
  // Day numbers count from 1899-12-30, so 2 is the first day of 1900.
  ini.WriteDate("D", "d", 2);
  EXPECT_EQ(ini.ReadString("D", "d", ""), "1900-01-01");
  EXPECT_EQ(ini.ReadDate("D", "d", 0), 2);
  ini.WriteTime("D", "t", 0.5);
  EXPECT_EQ(ini.ReadString("D", "t", ""), "12:00:00");
  EXPECT_EQ(ini.ReadTime("D", "t", 0), 0.5);
  Strings sections;
  ini.ReadSections("D", sections);  // the sections whose names begin with the prefix
  EXPECT_EQ(sections, Strings{"D"});
  // The explicit length keeps the leading zero byte, which would otherwise end the string at once.
  // Each byte is stored as two hexadecimal digits.
  ini.WriteBinaryStream("B", "b", std::string("\x00\xFF\x10", 3));
  EXPECT_EQ(ini.ReadString("B", "b", ""), "00FF10");
  EXPECT_EQ(ini.ReadBinaryStream("B", "b"), std::string("\x00\xFF\x10", 3));
  ini.SetAutoUpdate(false);
}

// Handling the tree with one call per level could exhaust the stack at this depth, so this guards
// reading, collecting text, writing and freeing alike.
TEST(XMLIniFile, DeeplyNestedFileNeitherCrashesNorLosesText) {
  TempDir dir;
  auto path = dir / "deep.xml";
  const int depth = 200000;
  std::string text = "<inifile><section name=\"S\"><data name=\"k\">";
  for (int i = 0; i < depth; ++i) text += "<a>";
  text += "x";
  for (int i = 0; i < depth; ++i) text += "</a>";
  text += "</data></section></inifile>";
  WriteFile(path, text);
  {
    // Always makes the freed object write the deep tree too, although nothing was changed.
    TXMLIniFile ini(path.string(), TXMLIniFile::TWriteBack::Always);
    EXPECT_EQ(ini.ReadString("S", "k", ""), "x");
    // The root, the section and the key add three levels to the 200000 nested elements.
    EXPECT_EQ(ini.Depth(), depth + 3);  // for an owner that refuses such a file
  }
  EXPECT_EQ(ReadFile(path), kDecl + text + "\r\n");
}
