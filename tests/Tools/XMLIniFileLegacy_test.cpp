/*
 * Checks the older XML layout of settings files from both sides: the class in XMLIniFile_xmlworks
 * writes and reads it, and TXMLIniFile opens such a file and turns it into the current format. The
 * builders below put together the exact bytes of the old layout, which serve as expected output in
 * one test and as input in others. Both classes write when the object is freed, so the tests close
 * an inner block before they read the file back.
 */
#include <gtest/gtest.h>

#include "Tools/_XMLIniFile_openxml.h"
#include "Tools/_XMLIniFile_xmlworks.h"
#include "tests/fixtures/TempDir.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using Strings = std::vector<std::string>;

namespace {

// Compared byte for byte, so the blanks around the equals sign and the CRLF line ends count. This
// is the head of a file with at least one section; the writer gives a shorter one when there is
// none.
const std::string kHead =
    "<?xml version = \"1.0\" ?>\r\n"
    "  <!DOCTYPE Section-list [\r\n"
    "    <!ELEMENT Section-list (Section*)>\r\n"
    "    <!ELEMENT Section (SectionData,SectionName)>\r\n"
    "    <!ELEMENT SectionData (Data*)>\r\n"
    "    <!ELEMENT Data (Ident,Value)>\r\n"
    "    <!ELEMENT Ident (#PCDATA)>\r\n"
    "    <!ELEMENT Value (#PCDATA)>\r\n"
    "    <!ELEMENT SectionName (#PCDATA)>\r\n"
    "  ]>\r\n"
    "<Section-list>\r\n";

// Puts both texts in unchanged: callers pass them already escaped, as in "a&#x2E;example" for
// "a.example".
std::string Key(const std::string& ident, const std::string& value) {
  return "  <Data>\r\n  <Ident>" + ident + "</Ident>\r\n  <Value>" + value + "</Value>\r\n  </Data>\r\n\r\n";
}

// The keys come before the section's name in this layout. `keys` is a run of Key() results and may
// hold hand-made, faulty elements where a test needs them.
std::string Section(const std::string& name, const std::string& keys) {
  return "  <Section>\r\n  <SectionData>\r\n\r\n" + keys + "  </SectionData>\r\n  <SectionName>" + name +
         "</SectionName>\r\n  </Section>\r\n\r\n";
}

const std::string kTail = "</Section-list>\r\n";

}  // namespace

// Letters, digits, blanks and commas stay, while the dot, the ampersand and characters outside
// ASCII become hexadecimal codes. Codes stand for UTF-16 units, so the emoji takes two: D83D and
// DE00.
TEST(LegacySettingsFile, WriterProducesTheOlderLayout) {
  TempDir dir;
  auto path = (dir / "old.xml").string();
  {
    XMLIniFile_xmlworks::TXMLIniFile ini(path);
    ini.WriteString("Tunnel 1", "Host", "a.example");
    ini.WriteString("Tunnel 1", "Name", "R&D, 2€ 😀");
    ini.WriteString("Global", "Port", "22");
  }
  EXPECT_EQ(ReadFile(path),
            kHead +
                Section("Tunnel 1", Key("Host", "a&#x2E;example") + Key("Name", "R&#x26;D, 2&#x20AC; &#xD83D;&#xDE00;")) +
                Section("Global", Key("Port", "22")) + kTail);
}

// Unlike TXMLIniFile, this class writes a file even when nothing was set. The declarations of
// SectionData, Data, Ident and Value are absent then, which is why kHead does not fit here.
TEST(LegacySettingsFile, WriterOfNoSectionLeavesTheInnerDeclarationsOut) {
  TempDir dir;
  auto path = (dir / "old.xml").string();
  { XMLIniFile_xmlworks::TXMLIniFile ini(path); }
  EXPECT_EQ(ReadFile(path),
            "<?xml version = \"1.0\" ?>\r\n"
            "  <!DOCTYPE Section-list [\r\n"
            "    <!ELEMENT Section-list (Section*)>\r\n"
            "    <!ELEMENT Section (SectionData,SectionName)>\r\n"
            "    <!ELEMENT SectionName (#PCDATA)>\r\n"
            "  ]>\r\n"
            "<Section-list>\r\n"
            "</Section-list>\r\n");
}

TEST(LegacySettingsFile, OpenConvertsToTheCurrentFormat) {
  TempDir dir;
  auto path = dir / "tunnel.xmlt";
  WriteFile(path, kHead +
                      Section("First", Key("Host", "h&#x2E;example") + Key("Note", "  a&#x26;b  ")) +
                      Section("Second", Key("Euro", "&#x20AC;5") + Key("Smile", "&#xD83D;&#xDE00;")) + kTail);
  {
    TXMLIniFile ini(path.string());
    // Nothing was written through `ini` yet: the conversion alone counts as a change, and that is
    // what makes the freed object write the new format.
    EXPECT_TRUE(ini.Modified());
    Strings sections;
    ini.ReadSections(sections);
    EXPECT_EQ(sections, (Strings{"First", "Second"}));
    EXPECT_EQ(ini.ReadString("First", "Note", ""), "a&b");  // unescaped, then trimmed
    EXPECT_EQ(ini.ReadString("Second", "Euro", ""), "€5");
    EXPECT_EQ(ini.ReadString("Second", "Smile", ""), "😀");
  }
  EXPECT_EQ(ReadFile(path),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<inifile><section name=\"First\"><data name=\"Host\">h.example</data><data name=\"Note\">a&amp;b</data>"
            "</section><section name=\"Second\"><data name=\"Euro\">€5</data><data name=\"Smile\">😀</data>"
            "</section></inifile>\r\n");
}

// The converted content lives only in memory until a write. With the automatic update off, freeing
// the object leaves the old bytes in place.
TEST(LegacySettingsFile, ConversionWaitsForTheWriteOfTheNewFormat) {
  TempDir dir;
  auto path = dir / "tunnel.xmlt";
  const std::string legacy = kHead + Section("S", Key("k", "v")) + kTail;
  WriteFile(path, legacy);
  {
    TXMLIniFile ini(path.string());
    ini.SetAutoUpdate(false);
  }
  EXPECT_EQ(ReadFile(path), legacy);
}

TEST(LegacySettingsFile, EmptyListConvertsToAnEmptyFile) {
  TempDir dir;
  auto path = dir / "s.xml";
  WriteFile(path, "<?xml version = \"1.0\" ?>\r\n<Section-list>\r\n</Section-list>\r\n");
  { TXMLIniFile ini(path.string()); }
  EXPECT_EQ(ReadFile(path), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<inifile></inifile>\r\n");
}

TEST(LegacySettingsFile, FileThatCannotBeReadCompletelyRaisesAndStays) {
  // In each case part of the file has a form the reader does not take in, such as an attribute, an
  // empty-element tag, a foreign element or a comment. It must raise instead of dropping that
  // part, since the write of the new format would make the loss permanent. The fourth case has a
  // good section first, so a partial result is not accepted either.
  const std::string cases[] = {
      "<Section-list><Section name=\"x\"><SectionName>a</SectionName></Section></Section-list>",
      "<Section-list><Section/></Section-list>",
      "<Section-list><Other>x</Other></Section-list>",
      "<Section-list>" + Section("a", Key("k", "v")) + "<Section ><SectionName>b</SectionName></Section>" +
          "</Section-list>",
      // A blank inside a tag: the keys would be lost.
      kHead + "  <Section>\r\n  <SectionData >\r\n\r\n" + Key("Type", "1") +
          "  </SectionData>\r\n  <SectionName>t</SectionName>\r\n  </Section>\r\n" + kTail,
      kHead + Section("t", "  <Data>\r\n  <Ident a=\"1\">Type</Ident>\r\n  <Value>1</Value>\r\n  </Data>\r\n") + kTail,
      kHead + Section("t", "<Data><Ident>Type</Ident><Value/></Data>") + kTail,
      kHead + Section("t", "<Data><!-- x --><Ident>Type</Ident><Value>1</Value></Data>") + kTail,
  };
  for (const auto& text : cases) {
    TempDir dir;
    auto path = dir / "s.xml";
    WriteFile(path, text);
    try {
      TXMLIniFile ini(path.string());
      ADD_FAILURE() << "opened: " << text;
    } catch (const platform::Exception& e) {
      // The message has to name the file, in quotes.
      EXPECT_NE(std::string(e.what()).find("\"" + path.string() + "\""), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(path), text);
  }
}

// The old layout can hold an empty name, the new one cannot. The key "&#x20;" becomes a blank and
// is then trimmed to nothing, so it ends in the same WriteString error as the empty section name.
TEST(LegacySettingsFile, EmptyNameMakesTheOpenFailAndTheFileStays) {
  for (const std::string& text : {kHead + Section("", Key("k", "v")) + kTail,
                                  kHead + Section("S", Key("&#x20;", "v")) + kTail}) {
    TempDir dir;
    auto path = dir / "s.xml";
    WriteFile(path, text);
    try {
      TXMLIniFile ini(path.string());
      ADD_FAILURE() << "opened";
    } catch (const platform::Exception& e) {
      EXPECT_STREQ(e.what(), "TXMLIniFile.WriteString: Attempt to write empty strings!");
    }
    EXPECT_EQ(ReadFile(path), text);
  }
}

TEST(LegacySettingsFile, ReaderComparesNamesExactlyAndTakesTheFirst) {
  TempDir dir;
  auto path = dir / "s.xml";
  WriteFile(path, kHead + Section("S", Key("Port", "1") + Key("port", "2") + Key("Port", "3")) +
                      Section("s", Key("Port", "4")) + Section("S", Key("x", "5")) + kTail);
  XMLIniFile_xmlworks::TXMLIniFile ini(path.string());
  // Without this the freed object would write the file again, as it does even for unchanged
  // content.
  ini.SetWriteBack(false);
  EXPECT_EQ(ini.ReadString("S", "Port", ""), "1");
  EXPECT_EQ(ini.ReadString("S", "port", ""), "2");
  EXPECT_EQ(ini.ReadString("s", "Port", ""), "4");
  // The key x exists only in the second "S". The lookup stops at the first one and gives the
  // default there, whereas a missing section gives empty text.
  EXPECT_EQ(ini.ReadString("S", "x", "d"), "d");
  EXPECT_EQ(ini.ReadString("none", "x", "d"), "");
  Strings names;
  ini.ReadSections(names);
  EXPECT_EQ(names, (Strings{"S", "s", "S"}));
  ini.ReadSectionValues("S", names);
  // The list is replaced, not added to, and holds the value of the repeated "Port" too.
  EXPECT_EQ(names, (Strings{"1", "2", "3"}));
  EXPECT_THROW(ini.WriteString("", "k", "v"), platform::Exception);
}

// The fourth case in steps: "&#x41B" is taken as code 41, which gives "A", and the "C" after it
// stays as text.
TEST(LegacySettingsFile, UnescapingOfTheCodesTheWriterProduces) {
  struct Case {
    std::string stored;
    std::string value;
  } cases[] = {
      {"&#x41;", "A"},
      {"&#x20AC;", "€"},
      {"&#x0A;x&#x09;", "x"},            // control characters at the ends are trimmed
      {"&#x41BC", "AC"},               // without ";" six characters stand for the code of two digits
      {"&#x26;#x41;", "&#x41;"},        // the result of one escape is not unescaped again
      {"a&amp;b", "a&amp;b"},           // only character codes are escapes here
      {"&#xD83D;", "\xEF\xBF\xBD"},     // an unpaired surrogate
  };
  for (const auto& c : cases) {
    // The loader takes the sections without the surrounding list element. Copying `stored`
    // character by character into UTF-16 is right only because these texts are plain ASCII.
    auto sections = XMLIniFile_xmlworks::LoadLegacyCollection(
        std::u16string(u"<Section><SectionData><Data><Ident>k</Ident><Value>") +
        std::u16string(c.stored.begin(), c.stored.end()) + u"</Value></Data></SectionData></Section>");
    // A wrong count ends the test here, before the index below would reach past the end.
    ASSERT_EQ(sections.size(), 1u);
    ASSERT_EQ(sections[0].SectionData.size(), 1u);
    EXPECT_EQ(sections[0].SectionData[0].Value, c.value) << c.stored;
  }
}

TEST(LegacySettingsFile, ReaderSaysWhatItCannotTakeInAndWhere) {
  const std::u16string text = u"<Section>\r\n<SectionData>\r\n<Data >\r\n</Data></SectionData></Section>";
  try {
    XMLIniFile_xmlworks::LoadLegacyCollection(text);
    FAIL();
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "the tag <Data > at line 3");
  }
}
