#pragma once
// PuTTY's programs beside Tessaro, and PuTTY's saved sessions.
#include <string>
#include <string_view>
#include <vector>

#include "platform/ProgramFile.h"

// plink and pageant in a program folder (by default the running program's).
std::string PlinkFileName(const std::string& programFolder = platform::ProgramFolder());
std::string PageantFileName(const std::string& programFolder = platform::ProgramFolder());

// Where PuTTY keeps its saved sessions: $PUTTYDIR/sessions, else ~/.putty/sessions.
std::string PuttySessionsFolder();
// The names of the saved sessions (one file each, its name %XX-escaped), decoded and sorted,
// without "Default Settings". Empty when the folder is missing.
std::vector<std::string> ReadPuttySessions(const std::string& folder = PuttySessionsFolder());
// A session file name with every %XX escape decoded.
std::string DecodeSessionName(std::string_view fileName);
