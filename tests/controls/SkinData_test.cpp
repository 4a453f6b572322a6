/*
 * Checks the skin data format from both ends: the skin built into the program and skins written on
 * the spot. The first test takes the raw bytes apart by offset and then lets ReadSkinFile parse
 * the same bytes. The others feed WriteSkinFile's output back to ReadSkinFile, whole, cut short or
 * with single bytes changed, where damaged data must raise ESkinDataError.
 */
#include "controls/skins/_SkinData.h"

#include <gtest/gtest.h>

#include <cstring>

#include "controls/skins/ProgramResources.h"

namespace {

// Reads four bytes as a little-endian number, highest byte first: 06 00 00 00 gives 6. The cast to
// uint8_t keeps bytes above 0x7F from being sign-extended into the bits above them.
uint32_t U32(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(b[at + i]);
  return v;
}

}  // namespace

TEST(BuiltInSkin, HeaderNameAndBaseColours) {
  auto data = FindProgramResource("dxskins", "CORVANE");  // names without regard to case
  ASSERT_TRUE(data);
  std::string_view b = *data;
  EXPECT_EQ(U32(b, 0), 6u);
  EXPECT_EQ(b.substr(4, 6), "dxSkin");
  double version;
  // Copied because offset 10 is not aligned for a double.
  std::memcpy(&version, b.data() + 10, 8);
  EXPECT_EQ(version, 1.03);
  EXPECT_EQ(U32(b, 18), 1u);               // one skin
  // 26 is where the skin itself starts: 4 + 6 + 8 bytes of signature and version, then two
  // four-byte numbers.
  EXPECT_EQ(U32(b, 22), b.size() - 26);    // its size: the rest of the data

  auto skins = ReadSkinFile(b);
  ASSERT_EQ(skins.size(), 1u);
  EXPECT_EQ(skins[0].displayName, "Blue");
  const std::map<std::string, TColor, std::less<>> expected = {
      {"ContainerBorderColor", 0xE3CBB8},          {"ContainerHighlightBorderColor", 0xDEC1AB},
      {"ContentColor", 0xFFEFE3},                  {"ContentEvenColor", 0xFFF8E6},
      {"ContentOddColor", 0xFFF9F4},               {"ContentTextColor", 0x8B4215},
      {"DockControlHiddenBarTextColor", 0xFFFFFF}, {"DockControlHiddenBarTextHotColor", 0x8B4215},
      {"HeaderBackgroundColor", 0xD7BDA8},         {"HeaderBackgroundTextColor", 0xCFB098},
      {"LayoutControlColor", 0xFFEFE3},            {"SelectionColor", 0xC56A31},
      {"SelectionTextColor", 0xFFFFFF}};
  EXPECT_EQ(skins[0].colors, expected);
  EXPECT_TRUE(skins[0].Element(kElementPanelContent));
  EXPECT_TRUE(skins[0].Element(kElementWindowContent));
  // The resource type counts too: the same name under another type finds nothing.
  EXPECT_FALSE(FindProgramResource("RCDATA", "Corvane"));
}

TEST(SkinData, RoundTripAndColourForm) {
  TSkinData a;
  a.displayName = "Grün";
  a.colors["SelectionColor"] = 0xC56A31;
  a.elements["PanelContent"] = {0x010203, 0x040506, 0x070809, 2};
  TSkinData b;
  b.displayName = "Second";
  auto skins = ReadSkinFile(WriteSkinFile({a, b}));
  ASSERT_EQ(skins.size(), 2u);
  EXPECT_EQ(skins[0].displayName, "Grün");
  EXPECT_EQ(skins[0].Color("SelectionColor", 0), 0xC56A31u);
  EXPECT_EQ(skins[0].Color("Missing", 42), 42u);
  EXPECT_EQ(skins[0].Element("PanelContent")->border, 0x070809u);
  EXPECT_EQ(skins[1].displayName, "Second");
  // $BBGGRR: red in the low byte.
  EXPECT_EQ(GetRValue(0xC56A31), 0x31);
  EXPECT_EQ(GetGValue(0xC56A31), 0x6A);
  EXPECT_EQ(GetBValue(0xC56A31), 0xC5);
  EXPECT_EQ(RGBColor(0x31, 0x6A, 0xC5), 0xC56A31u);
}

TEST(SkinData, DataThatCannotBeReadIsAnError) {
  TSkinData s;
  s.displayName = "Blue";
  s.colors["ContentColor"] = 1;
  s.elements["PanelContent"] = {};
  std::string good = WriteSkinFile({s});
  EXPECT_THROW(ReadSkinFile(""), ESkinDataError);
  EXPECT_THROW(ReadSkinFile(WriteSkinFile({})), ESkinDataError);  // no skin at all
  std::string badSignature = good;
  // Byte 4 is the first letter of the signature, just after its length.
  badSignature[4] = 'X';
  EXPECT_THROW(ReadSkinFile(badSignature), ESkinDataError);
  std::string badVersion = good;
  // Byte 12 lies inside the version number, which fills bytes 10 to 17.
  badVersion[12] ^= 1;
  EXPECT_THROW(ReadSkinFile(badVersion), ESkinDataError);
  // Tries each proper prefix, the empty one included; the full length is left out because it reads
  // well.
  for (size_t len = 0; len < good.size(); ++len) EXPECT_THROW(ReadSkinFile(good.substr(0, len)), ESkinDataError) << len;
  std::string hugeCount = good;
  // Makes the skin count 0x7F7F7F, that is 8355711, far more skins than the data holds.
  hugeCount[18] = hugeCount[19] = hugeCount[20] = '\x7F';
  EXPECT_THROW(ReadSkinFile(hugeCount), ESkinDataError);
}
