#pragma once
// UTF-8 and UTF-16 text: what the original platform's string types converted for us. The core
// keeps text as UTF-8; UTF-16 appears only where a file or an interface carries it.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The code point of the UTF-8 sequence at s[i], moving i past it. An invalid, over-long or
// surrogate sequence gives nothing and moves i by one byte.
std::optional<char32_t> NextCodePoint(std::string_view s, size_t& i);
void AppendUtf8(std::string& out, char32_t c);
bool IsValidUtf8(std::string_view s);

// Invalid bytes and unpaired surrogates become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// Lower case by the Unicode simple case mapping (the platform's locale-aware lower-casing).
std::string LowerCase(std::string_view s);

}  // namespace platform
