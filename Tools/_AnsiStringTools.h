#pragma once
// A line reader over 8-bit text.
#include <string>

// Line := the bytes of Data from the 1-based position From up to the next CR or LF; From moves
// past that line end (CR LF counts as one). False, with an empty Line, once From is past the end.
bool ReadAnsiLine(const std::string& Data, int& From, std::string& Line);
