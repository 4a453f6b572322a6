/*
 * Builds a small module from known files and checks that the reader gives the same bytes back.
 * SetUp writes the files and a resource script into a temporary folder and has MakeResourceModule
 * turn them into a module, once for each value of the test parameter. The tests then open it by
 * path, or load its bytes after cutting or altering them. Damaged input may raise
 * platform::Exception; any other exception fails the test.
 */
#include "platform/PeResources.h"

#include <gtest/gtest.h>

#include "tests/fixtures/PeModule.h"
#include "tests/fixtures/TempDir.h"
#include "platform/Exception.h"

using platform::PeResources;
using testing_support::MakeResourceModule;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Low byte first: 0x0102 becomes 02 01. Le32 builds on it, low half first, so 54 becomes 36 00 00
// 00.
std::string Le16(unsigned v) { return {char(v & 0xFF), char(v >> 8)}; }
std::string Le32(unsigned v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// An .ico file whose image data are opaque bytes: the compiler and the reader only move them.
std::string IcoFile(const std::vector<std::string>& images) {
  std::string out = Le16(0) + Le16(1) + Le16(unsigned(images.size()));
  // Image data start after the 6-byte header and one 16-byte entry per image. With the two images
  // of icon_ the first lies at 6 + 32 = 38 and, being 17 bytes long, puts the second at 55.
  unsigned at = unsigned(6 + 16 * images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    // Width and height, 16 for the first image and 32 for the second, then no palette, a reserved
    // zero, one plane and 32 bits per pixel.
    out += std::string{char(16 * (i + 1)), char(16 * (i + 1)), 0, 0} + Le16(1) + Le16(32);
    out += Le32(unsigned(images[i].size())) + Le32(at);
    at += unsigned(images[i].size());
  }
  for (const auto& i : images) out += i;
  return out;
}

// A 2 x 2 24-bit bitmap file.
std::string BmpFile() {
  std::string pixels = std::string("\x00\x00\xFF\x00\xFF\x00", 6) + "\0\0" + std::string("\xFF\x00\x00\xFF\xFF\xFF", 6) + "\0\0";
  std::string info = Le32(40) + Le32(2) + Le32(2) + Le16(1) + Le16(24) + Le32(0) + Le32(unsigned(pixels.size())) +
                     Le32(2835) + Le32(2835) + Le32(0) + Le32(0);
  // 54 is where the pixels begin: the 14-byte file header plus the 40-byte info header.
  return "BM" + Le32(unsigned(14 + info.size() + pixels.size())) + Le32(0) + Le32(54) + info + pixels;
}

class PeResourcesTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    TESSARO_REQUIRE_FIXTURE(testing_support::ResourceToolsPresent(), "binutils-mingw-w64 (windres, ld)");
    WriteFile(dir_ / "cfg.ini", "[ProductInfo]\r\nName=Acme\r\n");
    // The length is given because the data contain a zero byte, at which a plain literal would
    // end.
    WriteFile(dir_ / "skin.bin", std::string("dxSkin\0\x01\x02", 9));
    WriteFile(dir_ / "five.bin", "numbered type and name");
    WriteFile(dir_ / "icon.ico", icon_);
    WriteFile(dir_ / "pic.bmp", BmpFile());
    // LOGOMAINICON is both an icon and a bitmap, so a lookup must go by type and name together.
    // OTHERICON has no bitmap, and the entry named 5 of type 42 has numbers for both.
    module_ = MakeResourceModule(dir_.path(), "LogoData.qeltd",
                                 "LOGOCONFIG RCDATA \"cfg.ini\"\n"
                                 "LogoSkin DXSKINS \"skin.bin\"\n"
                                 "5 42 \"five.bin\"\n"
                                 "LOGOMAINICON ICON \"icon.ico\"\n"
                                 "LOGOMAINICON BITMAP \"pic.bmp\"\n"
                                 "OTHERICON ICON \"icon.ico\"\n",
                                 GetParam());
  }
  TempDir dir_;
  std::filesystem::path module_;
  std::string icon_ = IcoFile({"first image bytes", std::string(300, 'x') + "second"});
};

}  // namespace

TEST_P(PeResourcesTest, FindsNamedAndNumberedResources) {
  auto r = PeResources::FromFile(module_.string());
  EXPECT_EQ(r.Find(platform::RT_RCDATA, "LOGOCONFIG"), "[ProductInfo]\r\nName=Acme\r\n");
  EXPECT_EQ(r.Find("dxskins", "logoskin"), std::string("dxSkin\0\x01\x02", 9));  // names without case
  EXPECT_EQ(r.Find(42, 5), "numbered type and name");
  // 5 exists only under type 42, and LOGOSKIN only under DXSKINS: a name found under another type
  // must not count.
  EXPECT_FALSE(r.Find(platform::RT_RCDATA, 5));
  EXPECT_FALSE(r.Find(platform::RT_RCDATA, "LOGOSKIN"));
  EXPECT_FALSE(r.Find("10", "LOGOCONFIG"));  // a number is not the same as a name
  EXPECT_TRUE(r.Has(platform::RT_GROUP_ICON, "LOGOMAINICON"));
  EXPECT_FALSE(r.Has(platform::RT_BITMAP, "OTHERICON"));
}

TEST_P(PeResourcesTest, IconGroupAndBitmapComeBackAsFiles) {
  auto r = PeResources::FromFile(module_.string());
  // A module keeps the icon's directory and its images as separate resources, with ids in place of
  // file offsets. Equality with icon_ therefore shows that the images were joined in order and
  // their offsets worked out again.
  EXPECT_EQ(r.IconFile("LOGOMAINICON"), icon_);
  EXPECT_EQ(r.IconFile("OTHERICON"), icon_);
  // A bitmap resource lacks the 14-byte file header, so the reader has to rebuild it.
  EXPECT_EQ(r.BitmapFile("LOGOMAINICON"), BmpFile());
  EXPECT_FALSE(r.IconFile("NOICON"));
  EXPECT_FALSE(r.BitmapFile("OTHERICON"));
}

TEST_P(PeResourcesTest, TruncatedOrDamagedModuleRaisesOrReadsRight) {
  std::string bytes = ReadFile(module_);
  // Every cut either raises or, when it only took padding, still reads the right data.
  for (size_t len = 0; len < bytes.size(); len += 7) {
    try {
      auto r = PeResources::FromBytes(bytes.substr(0, len));
      auto c = r.Find(platform::RT_RCDATA, "LOGOCONFIG");
      // Finding nothing is accepted for a cut module; returning wrong bytes is not.
      if (c) {
        EXPECT_EQ(*c, "[ProductInfo]\r\nName=Acme\r\n") << len;
      }
      auto i = r.IconFile("LOGOMAINICON");
      if (i) {
        EXPECT_EQ(*i, icon_) << len;
      }
    } catch (const platform::Exception&) {
    }
  }
  // Flipped bytes never crash the reader.
  for (size_t at = 0; at < bytes.size(); ++at) {
    std::string damaged = bytes;
    // XOR with a nonzero value changes the byte whatever it was. The results below are not
    // compared, because a change inside the resource data rightly comes back as different data.
    damaged[at] = char(damaged[at] ^ 0xA5);
    try {
      auto r = PeResources::FromBytes(damaged);
      r.Find(platform::RT_RCDATA, "LOGOCONFIG");
      r.IconFile("LOGOMAINICON");
      r.BitmapFile("LOGOMAINICON");
    } catch (const platform::Exception&) {
    }
  }
}

// Runs each TEST_P twice; the parameter reaches MakeResourceModule through GetParam, true for PE32
// and false for PE32plus.
INSTANTIATE_TEST_SUITE_P(Pe, PeResourcesTest, ::testing::Values(false, true),
                         [](const auto& param) { return param.param ? "PE32" : "PE32plus"; });

TEST(PeResources, NoModule) {
  EXPECT_THROW(PeResources::FromBytes(""), platform::Exception);
  EXPECT_THROW(PeResources::FromBytes(std::string(4096, 'M')), platform::Exception);
  // The MZ mark is right, but the header offset read from the zeros is 0, and no PE signature
  // stands there.
  EXPECT_THROW(PeResources::FromBytes("MZ" + std::string(200, '\0')), platform::Exception);
  EXPECT_THROW(PeResources::FromFile("/nonexistent/LogoData.qeltd"), platform::Exception);
}
