#pragma once
// UTF-8 / UTF-16 conversion and case-blind comparison: the core keeps UTF-8, while values
// handed across the framework's interfaces carry UTF-16, as the Windows wide-text API did.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The code point of the UTF-8 sequence at s[i], moving i past it. An invalid, over-long or
// surrogate sequence gives nothing and moves i by one byte (for readers that must refuse it).
std::optional<char32_t> NextCodePoint(std::string_view s, size_t& i);
bool IsValidUtf8(std::string_view s);
void AppendUtf8(std::string& out, char32_t c);

// Invalid input (a broken UTF-8 sequence, a lone surrogate) becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
// UTF-16 as little-endian bytes (without byte order mark); an odd last byte is dropped.
std::string Utf8ToUtf16LeBytes(std::string_view text);
std::string Utf16LeBytesToUtf8(std::string_view bytes);

// Simple case folding of one code point (Latin, Greek, Cyrillic and the other one-to-one
// upper/lower pairs of the Basic Multilingual Plane that matter for names); others unchanged.
char32_t FoldCase(char32_t c);

// Ordinal comparison after FoldCase of every code point: negative, 0 or positive.
int CompareTextIgnoreCase(std::u16string_view a, std::u16string_view b);
int CompareTextIgnoreCase(std::string_view a, std::string_view b);
bool SameTextIgnoreCase(std::string_view a, std::string_view b);
bool SameTextIgnoreCase(std::u16string_view a, std::u16string_view b);

// ASCII-only case folding, for fixed ASCII markers in free text.
std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
// Every occurrence of `what` in `text`, its ASCII letters compared without regard to case,
// replaced by `with`; the rest of the text stays as it is. An empty `what` replaces nothing.
std::string ReplaceTextIgnoreCase(std::string_view text, std::string_view what, std::string_view with);

}  // namespace platform
