#pragma once
// The 8-bit file writer of the update helper and the setup tools library.
#include <string>
#include <string_view>

// Creates or replaces the file with exactly the bytes of text (8-bit text, no byte-order mark,
// no line end added); the old file is replaced atomically. Raises platform::Exception when the
// file cannot be written.
void SaveAnsiStringToFile(const std::string& fileName, std::string_view text);
