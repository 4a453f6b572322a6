#include "platform/AnsiCodePage.h"

#include <gtest/gtest.h>

#include "platform/Unicode.h"

TEST(AnsiCodePage, EveryByteMapsToACharacterAndBack) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string utf8 = platform::AnsiToUtf8(all);
  EXPECT_TRUE(platform::IsValidUtf8(utf8));
  EXPECT_EQ(platform::Utf8ToAnsi(utf8), all);
}

TEST(AnsiCodePage, KnownCharacters) {
  struct Case {
    const char* ansi;
    const char* utf8;
  } cases[] = {
      {"\x80", "€"}, {"\x9F", "Ÿ"}, {"\x81", "\xC2\x81"}, {"\xE9t\xE9", "été"}, {"\xA0", "\xC2\xA0"}, {"ab", "ab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::AnsiToUtf8(c.ansi), c.utf8);
    EXPECT_EQ(platform::Utf8ToAnsi(c.utf8), c.ansi);
  }
  EXPECT_EQ(platform::Utf8ToAnsi("€ 😀 \xFF Ж"), "\x80 ? ? ?");
}

TEST(Unicode, Utf16RoundTripAndReplacement) {
  EXPECT_EQ(platform::Utf16ToUtf8(platform::Utf8ToUtf16("aé€😀")), "aé€😀");
  EXPECT_EQ(platform::Utf8ToUtf16("😀"), (std::u16string{0xD83D, 0xDE00}));
  EXPECT_EQ(platform::Utf16ToUtf8(std::u16string{0xD83D}), "\xEF\xBF\xBD");
  EXPECT_EQ(platform::Utf8ToUtf16("\xC0\x80"), (std::u16string{0xFFFD, 0xFFFD}));  // over-long form
  EXPECT_FALSE(platform::IsValidUtf8("\xED\xA0\x80"));                              // a surrogate
  EXPECT_EQ(platform::LowerCase("PORT ÄÖÜ Straße ΣΑ"), "port äöü straße σα");
}
