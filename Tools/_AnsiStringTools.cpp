/*
 * Cuts one line at a time out of a byte string, with From as the only state between calls.
 */
#include "Tools/_AnsiStringTools.h"

bool ReadAnsiLine(const std::string& Data, int& From, std::string& Line) {
  Line.clear();
  if (From < 1 || static_cast<size_t>(From) > Data.size()) return false;
  size_t start = static_cast<size_t>(From) - 1;
  size_t end = Data.find_first_of("\r\n", start);
  if (end == std::string::npos) end = Data.size();
  Line = Data.substr(start, end - start);
  size_t next = end;
  // For "a\r\nb" and From 1, end is 1 and next becomes 3, so From ends as 4, the position of "b".
  if (next < Data.size()) next += Data.compare(end, 2, "\r\n") == 0 ? 2 : 1;
  From = static_cast<int>(next) + 1;
  return true;
}
