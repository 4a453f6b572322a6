#pragma once
// String helpers for paths and searches.
#include <string>

// S without its last character when that character, as a one-character text, equals Suffix
// (so a Suffix of two characters never matches); S unchanged otherwise.
std::string ExcludeTrailing(const std::string& S, const std::string& Suffix);
// S ending in exactly one Suffix: ExcludeTrailing(S, Suffix) + Suffix; "" gives Suffix.
std::string IncludeTrailing(const std::string& S, const std::string& Suffix);
// The 1-based position (in characters) of SubStr in S, 0 when absent; without CaseSensitive
// both are compared in lower case.
int PosWithCase(const std::string& SubStr, const std::string& S, bool CaseSensitive);

// S made usable as a file name: ":" becomes ".", each of ? * " < > | a blank, and with
// ReplacePathChars "/" and "\" become "_". With MaxLen above 0, a longer text keeps its first
// and last MaxLen div 2 characters.
std::string ValidFileName(const std::string& S, bool ReplacePathChars, int MaxLen);
