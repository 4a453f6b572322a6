#pragma once
// The update helper's 8-bit file writer, also linked into the setup tools library.
#include <string>
#include <string_view>

// Creates or replaces the file with exactly the bytes of text (8-bit text, no byte-order mark,
// no line end added); the old file is replaced atomically. Raises platform::Exception when the
// file cannot be written.
void SaveAnsiStringToFile(const std::string& fileName, std::string_view text);
