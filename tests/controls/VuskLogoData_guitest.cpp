/*
 * Builds small Windows resource modules with real tools, loads them through TVuskLogoData and
 * checks the configuration, skin, icon and picture that come out. Parts says which resources a
 * module gets, Make turns it into a resource script and a module in the test's own folder, and the
 * returned path goes to LoadFromFile. Skins are applied to the look and feel at
 * TLookAndFeel::Root(), which outlives a single test, so its skin name is cleared between checks.
 * Damaged input is covered too: a bad skin, a missing configuration and files that are no module
 * each have their own outcome.
 */
#include "controls/_VuskLogoData.h"

#include <gtest/gtest.h>

#include <QImage>

#include "controls/LookAndFeel.h"
#include "controls/skins/_SkinData.h"
#include "tests/fixtures/PeModule.h"
#include "tests/fixtures/TempDir.h"
#include "platform/Exception.h"

using testing_support::MakeResourceModule;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// What goes into a module: an empty optional leaves the resource out, while an empty string would
// still add one without content. The defaults give a module with a configuration and an icon, so a
// test sets only what it is about.
struct Parts {
  std::optional<std::string> config = std::string("[ProductInfo]\r\nName=Acme Tunnels\r\n");
  std::optional<std::string> skin;
  bool icon = true;
  bool bitmap = false;
};

class LogoDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TESSARO_REQUIRE_FIXTURE(testing_support::ResourceToolsPresent(), "binutils-mingw-w64 (windres, ld)");
  }
  // Without this a skin applied by one test would still be active in the next, where Skinned()
  // could then be true for the wrong reason.
  void TearDown() override { TLookAndFeel::Root().SetSkinName(""); }

  // Input files such as cfg.bin are overwritten by each call, but the finished module holds its
  // own copy of them. A test that needs two modules at once must therefore only give them
  // different names.
  std::string Make(const Parts& parts, const std::string& name = "LogoData.qeltd") {
    std::string rc;
    if (parts.config) {
      WriteFile(dir_ / "cfg.bin", *parts.config);
      rc += "LOGOCONFIG RCDATA \"cfg.bin\"\n";
    }
    if (parts.skin) {
      WriteFile(dir_ / "skin.bin", *parts.skin);
      rc += "LOGOSKIN DXSKINS \"skin.bin\"\n";
    }
    // Icon and bitmap differ in size and colour (32x32 red, 48x40 green), so a test can tell from
    // the result which of the two was used.
    if (parts.icon) {
      QImage icon(32, 32, QImage::Format_ARGB32);
      icon.fill(QColor(255, 0, 0));
      icon.save(QString::fromStdString((dir_ / "icon.ico").string()), "ICO");
      rc += "LOGOMAINICON ICON \"icon.ico\"\n";
    }
    if (parts.bitmap) {
      QImage bmp(48, 40, QImage::Format_RGB32);
      bmp.fill(QColor(0, 128, 0));
      bmp.save(QString::fromStdString((dir_ / "pic.bmp").string()), "BMP");
      // The same name as the icon's under another resource type, which is what lets FullModule
      // test the preference between them.
      rc += "LOGOMAINICON BITMAP \"pic.bmp\"\n";
    }
    // Keeps the script from being empty when every part is off; the name is one that no test asks
    // for.
    if (rc.empty()) rc = "OTHER RCDATA { \"x\\0\" }\n";
    return MakeResourceModule(dir_.path(), name, rc).string();
  }

  static std::string GreenSkin() {
    TSkinData s;
    s.displayName = "Green";
    s.colors["SelectionColor"] = 0x00FF00;
    return WriteSkinFile({s});
  }

  TempDir dir_;
};

// Text with a UTF-16 byte-order mark.
std::string Utf16(std::u16string_view text, bool bigEndian) {
  // The mark and the characters must use the same byte order. For example U+20AC follows FE FF as
  // 20 AC in big-endian text, and FF FE as AC 20 in little-endian text.
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    char hi = char(c >> 8), lo = char(c & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

}  // namespace

TEST_F(LogoDataTest, FullModule) {
  Parts p;
  // Starts with a comment line and has blanks around one equals sign, neither of which may show up
  // in the values read below.
  p.config = "; brand\r\n[ProductInfo]\r\nName = Acme Tunnels\r\nCopyright=(c) Acme\r\n[Menus]\r\nmnuHelp.Visible=0\r\n";
  p.skin = GreenSkin();
  p.bitmap = true;
  TVuskLogoData logo;
  EXPECT_FALSE(logo.IsLoaded());
  logo.LoadFromFile(Make(p));
  ASSERT_TRUE(logo.IsLoaded());
  EXPECT_EQ(logo.Config().ReadString("ProductInfo", "Name", "?"), "Acme Tunnels");
  EXPECT_EQ(logo.Config().ReadString("ProductInfo", "Copyright", "?"), "(c) Acme");
  // The default passed is true, so false can only come from the file.
  EXPECT_FALSE(logo.Config().ReadBool("Menus", "mnuHelp.Visible", true));

  TSkinController controller;
  logo.ApplySkin(controller);
  // The colour is read from the global look and feel, not from the controller. 0x00FF00 is neither
  // the default 0 nor the built-in skin's 0xC56A31, so it proves that the module's own skin was
  // used.
  EXPECT_EQ(TLookAndFeel::Root().Painter().SkinColor("SelectionColor", 0), 0x00FF00u);

  QIcon icon;
  logo.LoadIcon(icon, "LOGOMAINICON");
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.pixmap(32, 32).toImage().pixelColor(5, 5), QColor(255, 0, 0));
  // The picture prefers the bitmap of that name.
  QPixmap picture;
  // Written in lower case on purpose: resource names are found whatever their case.
  logo.LoadPicture(picture, "logomainicon");
  EXPECT_EQ(picture.size(), QSize(48, 40));
  EXPECT_EQ(picture.toImage().pixelColor(5, 5), QColor(0, 128, 0));

  // Names the module lacks: an empty icon, an untouched picture.
  logo.LoadIcon(icon, "NOICON");
  EXPECT_TRUE(icon.isNull());
  logo.LoadPicture(picture, "NOICON");
  EXPECT_EQ(picture.size(), QSize(48, 40));

  logo.Unload();
  EXPECT_FALSE(logo.IsLoaded());
  // Unloading drops the configuration as well, so no value of the old module can still be read.
  EXPECT_TRUE(logo.Config().Sections().empty());
}

TEST_F(LogoDataTest, SkinFallsBackToTheBuiltInOne) {
  // No skin at all, bytes that are no skin, and a real skin cut off after 30 bytes must all end in
  // the same fallback without an exception.
  for (std::optional<std::string> skin : {std::optional<std::string>(), std::optional<std::string>("garbage"),
                                          std::optional<std::string>(GreenSkin().substr(0, 30))}) {
    // Clears the skin of the previous round, which would otherwise satisfy the checks even if
    // ApplySkin did nothing.
    TLookAndFeel::Root().SetSkinName("");
    Parts p;
    p.skin = skin;
    TVuskLogoData logo;
    logo.LoadFromFile(Make(p));
    ASSERT_TRUE(logo.IsLoaded());
    TSkinController controller;
    logo.ApplySkin(controller);
    EXPECT_TRUE(TLookAndFeel::Root().Skinned());
    EXPECT_EQ(TLookAndFeel::Root().Painter().SkinColor("SelectionColor", 0), 0xC56A31u);  // Blue
    // Without a bitmap the picture is the icon.
    QPixmap picture;
    logo.LoadPicture(picture, "LOGOMAINICON");
    EXPECT_EQ(picture.size(), QSize(32, 32));
  }
  // An object that never loaded a module applies a skin as well, so callers need not check
  // IsLoaded first.
  TVuskLogoData unloaded;
  TSkinController controller;
  TLookAndFeel::Root().SetSkinName("");
  unloaded.ApplySkin(controller);
  EXPECT_TRUE(TLookAndFeel::Root().Skinned());
}

TEST_F(LogoDataTest, MissingConfigRaisesButStaysLoaded) {
  Parts p;
  p.config.reset();
  TVuskLogoData logo;
  // The exception reports the missing configuration, not a failed load: the module stays open with
  // an empty configuration, and a caller that catches it can go on using the object.
  EXPECT_THROW(logo.LoadFromFile(Make(p)), platform::Exception);
  EXPECT_TRUE(logo.IsLoaded());
  EXPECT_TRUE(logo.Config().Sections().empty());
}

TEST_F(LogoDataTest, FilesThatAreNoModuleStayUnloaded) {
  TVuskLogoData logo;
  // Unlike a missing configuration, a file that cannot be loaded raises nothing; IsLoaded is the
  // only sign of it.
  logo.LoadFromFile((dir_ / "missing.qeltd").string());
  EXPECT_FALSE(logo.IsLoaded());
  WriteFile(dir_ / "text.qeltd", "MZ but nothing else");
  logo.LoadFromFile((dir_ / "text.qeltd").string());
  EXPECT_FALSE(logo.IsLoaded());
  // A real module cut to its first third begins correctly but ends too early, so checking the
  // start of the file would not be enough to refuse it.
  std::string module = ReadFile(Make(Parts{}));
  WriteFile(dir_ / "cut.qeltd", module.substr(0, module.size() / 3));
  logo.LoadFromFile((dir_ / "cut.qeltd").string());
  EXPECT_FALSE(logo.IsLoaded());
}

TEST_F(LogoDataTest, SecondLoadReplacesTheFirst) {
  Parts a, b;
  a.config = "[ProductInfo]\nName=First\nCopyright=only first\n";
  b.config = "[ProductInfo]\nName=Second\n";
  std::string first = Make(a, "a.qeltd"), second = Make(b, "b.qeltd");
  TVuskLogoData logo;
  logo.LoadFromFile(first);
  logo.LoadFromFile(second);
  EXPECT_EQ(logo.Config().ReadString("ProductInfo", "Name", ""), "Second");
  EXPECT_EQ(logo.Config().ReadString("ProductInfo", "Copyright", "none"), "none");
  logo.LoadFromFile((dir_ / "gone.qeltd").string());  // a failed load leaves it unloaded
  EXPECT_FALSE(logo.IsLoaded());
}

TEST_F(LogoDataTest, ConfigurationTextAndKeys) {
  // The bytes of a configuration with the values expected from it. A name of "-" means that the
  // key is absent, as that is the default passed below, while "" means a key that is present
  // without a value.
  struct Case {
    std::string bytes;
    std::string name;
    bool helpVisible;
  } cases[] = {
      {"\xEF\xBB\xBF[ProductInfo]\r\nName=Gr\xC3\xBCn\r\n", "Grün", true},
      {Utf16(u"[ProductInfo]\nName=\u00FC\u20AC", false), "ü€", true},
      {Utf16(u"[ProductInfo]\nName=\u00FC\u20AC", true), "ü€", true},
      {"[ProductInfo]\r\nName=Gr\xFCn \x80\r\n", "Grün €", true},  // no byte-order mark: Windows-1252
      {"[ProductInfo]\nName=\n[Menus]\nmnuHelp.Visible=word\n", "", true},  // no number: shown
      {"[PRODUCTINFO]\nNAME=x\n[MENUS]\nMNUHELP.VISIBLE=0\n", "x", false},
      {"[Menus]\nmnuHelp.Visible=0x0\n", "-", false},
      {"[Menus]\nmnuHelp.Visible=0x10\n", "-", true},
      {"[Menus]\nmnuHelp.Visible=-1\n", "-", true},
  };
  for (const auto& c : cases) {
    Parts p;
    p.config = c.bytes;
    TVuskLogoData logo;
    logo.LoadFromFile(Make(p));
    EXPECT_EQ(logo.Config().ReadString("ProductInfo", "Name", "-"), c.name) << c.bytes;
    // The value is read as a number and any but zero is true: 0x0 hides the item, 0x10 (16) and -1
    // show it. Text that is no number gives the default, true.
    EXPECT_EQ(logo.Config().ReadBool("Menus", "mnuHelp.Visible", true), c.helpVisible) << c.bytes;
  }
}
