#pragma once
// Windows command lines: the system builds one command-line string per program it starts and
// we hand it to exec as an argv, split by the same rules the Windows C runtime uses.
// Nothing ever goes through a shell.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a command line into arguments. The first one (the program) ends at the next blank or,
// when it starts with a quote, at the closing quote, with no escapes; the others follow the C
// runtime's rules for quotes and backslashes.
std::vector<std::string> SplitCommandLine(std::string_view commandLine);

// Writes one argument so that SplitCommandLine gives it back unchanged: as it is when it holds
// neither a blank nor a double quote (and is not empty), otherwise quoted and escaped.
std::string QuoteArgument(std::string_view argument);

// The text of an argument between a pair of quotes the caller writes itself ("...") so that
// it reads back unchanged: quotes and the backslashes before them are escaped.
std::string EscapeInsideQuotes(std::string_view argument);

}  // namespace platform
