/*
 * Converts between UTF-8 and single-byte ANSI text through one table for bytes 0x80 to 0x9F.
 * Decoding indexes it directly; encoding and IsAnsiText search it through AnsiByte, so both agree
 * on what fits.
 */
#include "platform/AnsiCodePage.h"

#include "platform/UnicodeText.h"

namespace platform {
namespace {

// Bytes 0x80..0x9F; all other bytes are the code points of the same number.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98
};

// Returns the byte for a code point, or -1 if there is none: U+20AC is entry 0 and gives 0x80,
// while U+0085 is not in the table and gives -1.
int AnsiByte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int k = 0; k < 32; ++k) {
    if (kHigh[k] == c) return 0x80 + k;
  }
  return -1;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char ch : ansi) {
    // Without the cast a signed char would make bytes from 0x80 up negative.
    auto b = static_cast<unsigned char>(ch);
    AppendUtf8(out, b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : b);
  }
  return out;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    auto c = NextCodePoint(utf8, i);
    int b = c ? AnsiByte(*c) : -1;
    out += static_cast<char>(b < 0 ? '?' : b);
  }
  return out;
}

bool IsAnsiText(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    auto c = NextCodePoint(utf8, i);
    if (!c || AnsiByte(*c) < 0) return false;
  }
  return true;
}

}  // namespace platform
