/*
 * Checks the conversion between UTF-8 and the single-byte code page in both directions, and the
 * strict UTF-8 decoder.
 */
#include "platform/AnsiCodePage.h"

#include <gtest/gtest.h>

#include "platform/UnicodeText.h"

TEST(AnsiCodePage, EveryByteMapsToACharacterAndBack) {
  // Includes byte 0 and the bytes without a printable character; 0x81, for one, becomes U+0081, so
  // nothing is lost on the way back.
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
  // Each character or invalid byte that has no counterpart becomes one "?", even the four-byte
  // emoji.
  EXPECT_EQ(platform::Utf8ToAnsi("€ 😀 \xFF Ж"), "\x80 ? ? ?");
  // What would become "?" is told apart beforehand; a "?" of the text itself is kept.
  for (const char* kept : {"", "a?b", "€Ÿé\xC2\x81"}) EXPECT_TRUE(platform::IsAnsiText(kept)) << kept;
  for (const char* lost : {"Ж", "a😀", "\xFF", "\xC3"}) EXPECT_FALSE(platform::IsAnsiText(lost)) << lost;
}

TEST(UnicodeText, StrictDecodingRefusesWhatIsNoText) {
  EXPECT_TRUE(platform::IsValidUtf8("aé€😀\xEF\xBF\xBD"));
  // Overlong form, surrogate, value above U+10FFFF, cut sequences and stray bytes.
  for (const char* bad : {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "\xE2\x82", "\xFF", "\x80"})
    EXPECT_FALSE(platform::IsValidUtf8(bad)) << bad;
  size_t i = 0;
  // A failure skips only the bad byte, so the x after it is still decoded.
  EXPECT_FALSE(platform::NextCodePoint("\xC3x", i));
  EXPECT_EQ(i, 1u);
  EXPECT_EQ(platform::NextCodePoint("\xC3x", i), U'x');
}
