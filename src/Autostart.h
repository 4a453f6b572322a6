#pragma once
// Starting the program with the desktop session: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/<name>.desktop) that runs the program file.
#include <string>

// The entry's file.
std::string AutostartFileName(const std::string& name);
// The entry's text: Exec runs exactly the program file, quoted, whatever characters its path
// holds (blanks, quotes, '$', '%', backslashes).
std::string AutostartEntry(const std::string& name, const std::string& programFile);
// Writes the entry (making the folder when needed) or removes it.
void SetAutostart(const std::string& name, const std::string& programFile, bool enabled);
