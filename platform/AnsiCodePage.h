#pragma once
// Stands in for the system's ANSI code page: Windows-1252, by a table of our own that maps every
// byte both ways. The five bytes Windows-1252 leaves unassigned map to U+0081, U+008D, U+008F,
// U+0090 and U+009D, so bytes decoded and encoded again are never lost.
#include <string>
#include <string_view>

namespace platform {

std::string AnsiToUtf8(std::string_view ansi);
// Characters outside the code page (and bytes that are not UTF-8) become "?".
std::string Utf8ToAnsi(std::string_view utf8);
// Whether Utf8ToAnsi keeps every character: UTF-8 of characters the code page holds.
bool IsAnsiText(std::string_view utf8);

}  // namespace platform
