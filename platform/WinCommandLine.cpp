/*
 * Splits a Windows command line into arguments and quotes single arguments for the way back. Both
 * directions rest on one rule: after the program name, backslashes are special only in a run that
 * ends at a double quote.
 */
#include "platform/WinCommandLine.h"

namespace platform {
namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view s) {
  std::vector<std::string> args;
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  if (i >= s.size()) return args;

  // The program name: no backslash escapes.
  std::string program;
  if (s[i] == '"') {
    ++i;
    while (i < s.size() && s[i] != '"') program += s[i++];
    if (i < s.size()) ++i;
  } else {
    while (i < s.size() && !IsBlank(s[i])) program += s[i++];
  }
  args.push_back(program);

  for (;;) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    if (i >= s.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < s.size() && (quoted || !IsBlank(s[i]))) {
      if (s[i] == '\\') {
        size_t n = 0;
        while (i < s.size() && s[i] == '\\') ++n, ++i;
        if (i < s.size() && s[i] == '"') {
          // Before a quote, each pair of backslashes stands for one, and an odd one left over
          // makes the quote literal. Three and a quote give \", while after two the quote is left
          // for the next turn to open or close with.
          arg.append(n / 2, '\\');
          if (n % 2 == 1) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(n, '\\');
        }
      } else if (s[i] == '"') {
        if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
          arg += '"';  // "" inside quotes is a literal quote
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += s[i++];
      }
    }
    args.push_back(arg);
  }
  return args;
}

std::string EscapeInsideQuotes(std::string_view a) {
  std::string out;
  size_t backslashes = 0;
  for (char c : a) {
    if (c == '\\') {
      ++backslashes;
      out += c;
      continue;
    }
    if (c == '"') {
      // The run is already written once, so this makes it 2n + 1: \" comes out as \\\".
      out.append(backslashes + 1, '\\');
    }
    backslashes = 0;
    out += c;
  }
  // Backslashes before the closing quote the caller adds must be doubled.
  out.append(backslashes, '\\');
  return out;
}

std::string QuoteArgument(std::string_view a) {
  // An empty argument must be written as "", or it would vanish between blanks.
  if (!a.empty() && a.find_first_of(" \t\"") == std::string_view::npos) return std::string(a);
  return "\"" + EscapeInsideQuotes(a) + "\"";
}

}  // namespace platform
