/*
 * Converts between UTF-8, UTF-16 and UTF-16 bytes, and compares or replaces text without regard to
 * case. NextUtf8 and NextUtf16 move forward on every call and turn bad input into U+FFFD, so the
 * conversions and comparisons built on them report no error for broken text. NextCodePoint wraps
 * NextUtf8 for callers that need to know about a bad sequence. Comparison folds whole code points
 * with FoldCase, while AsciiLower, AsciiUpper and ReplaceTextIgnoreCase fold only ASCII letters.
 */
#include "platform/UnicodeText.h"

namespace platform {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Next code point of UTF-8 text at i; moves i past it.
char32_t NextUtf8(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i++]);
  if (b0 < 0x80) return b0;
  int extra;
  char32_t c;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    extra = 1, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    extra = 2, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    extra = 3, c = b0 & 0x07, min = 0x10000;
  } else {
    return kReplacement;
  }
  for (int k = 0; k < extra; ++k) {
    // The offending byte is not consumed, so it starts the next character: E2 82 41 gives one
    // U+FFFD and then "A".
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return kReplacement;
    c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  // The lead-byte masks let C0, C1 and F5 to F7 through; this range check turns them down.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kReplacement;
  return c;
}

char32_t NextUtf16(std::u16string_view s, size_t& i) {
  const char16_t w = s[i++];
  if (w < 0xD800 || w > 0xDFFF) return w;
  if (w <= 0xDBFF && i < s.size() && s[i] >= 0xDC00 && s[i] <= 0xDFFF) {
    const char16_t lo = s[i++];
    return 0x10000 + ((static_cast<char32_t>(w) - 0xD800) << 10) + (lo - 0xDC00);
  }
  return kReplacement;
}

// Walks both texts a character at a time and stops at the first folded difference. The order is by
// code point, a text that is the beginning of the other sorts first, and bad sequences equal one
// another because each reads as U+FFFD.
template <class View, class Next>
int CompareFolded(View a, View b, Next next) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = FoldCase(next(a, i));
    const char32_t y = FoldCase(next(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::optional<char32_t> NextCodePoint(std::string_view s, size_t& i) {
  const size_t start = i;
  const auto b0 = static_cast<unsigned char>(s[i]);
  const char32_t c = NextUtf8(s, i);
  // NextUtf8 gives U+FFFD for a broken sequence; only the real character's three bytes are one.
  if (c == kReplacement && !(b0 == 0xEF && i - start == 3)) {
    // NextUtf8 may have gone several bytes on; the promised step is one.
    i = start + 1;
    return std::nullopt;
  }
  return c;
}

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    if (!NextCodePoint(s, i)) return false;
  }
  return true;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char32_t c = NextUtf8(text, i);
    if (c < 0x10000) {
      out += static_cast<char16_t>(c);
    } else {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) AppendUtf8(out, NextUtf16(text, i));
  return out;
}

char32_t FoldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c == 0x178) return 0xFF;
  // Pairs here lie side by side with the capital on the even code, so setting the low bit gives
  // the small letter: 0x100 becomes 0x101, and 0x101 stays.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c | 1;
  // In these two ranges the capital is the odd code: 0x139 becomes 0x13A.
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c == 0x386) return 0x3AC;
  if (c >= 0x388 && c <= 0x38A) return c + 37;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 63;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

int CompareTextIgnoreCase(std::u16string_view a, std::u16string_view b) {
  return CompareFolded(a, b, NextUtf16);
}

int CompareTextIgnoreCase(std::string_view a, std::string_view b) {
  return CompareFolded(a, b, NextUtf8);
}

bool SameTextIgnoreCase(std::string_view a, std::string_view b) {
  return CompareTextIgnoreCase(a, b) == 0;
}

bool SameTextIgnoreCase(std::u16string_view a, std::u16string_view b) {
  return CompareTextIgnoreCase(a, b) == 0;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  return out;
}

std::string Utf8ToUtf16LeBytes(std::string_view text) {
  std::string out;
  for (char16_t c : Utf8ToUtf16(text)) {
    // Low byte first, whatever the machine's own order: "A" becomes 41 00.
    out.push_back(char(c & 0xFF));
    out.push_back(char(c >> 8));
  }
  return out;
}

std::string Utf16LeBytesToUtf8(std::string_view bytes) {
  std::u16string text;
  // The bound keeps both bytes of a unit inside the input. The unsigned casts stop a low byte such
  // as 0xE9 from being sign-extended over the high one.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text.push_back(char16_t(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  return Utf16ToUtf8(text);
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  for (char& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 32);
  return out;
}

std::string ReplaceTextIgnoreCase(std::string_view text, std::string_view what, std::string_view with) {
  if (what.empty()) return std::string(text);
  // ASCII folding keeps every byte where it was, so positions in the folded text are positions
  // in the text.
  const std::string haystack = AsciiLower(text), needle = AsciiLower(what);
  std::string out;
  size_t from = 0;
  // The search goes on behind each match in the unchanged input, so inserted text is not searched
  // again and matches do not overlap: replacing "aa" by "b" turns "aaa" into "ba".
  for (size_t at; (at = haystack.find(needle, from)) != std::string::npos; from = at + needle.size()) {
    out.append(text.substr(from, at - from));
    out.append(with);
  }
  out.append(text.substr(from));
  return out;
}

}  // namespace platform
