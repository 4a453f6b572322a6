/*
 * Builds the paths of plink and pageant in a given folder and lists PuTTY's saved sessions.
 * PuttySessionsFolder picks the directory, ReadPuttySessions turns its file names into session
 * names through DecodeSessionName. No path is checked for existence.
 */
#include "src/_PuttyPrograms.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/UnicodeText.h"

namespace fs = std::filesystem;

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An empty HOME counts as unset; with no passwd entry either, the result is empty and paths built
// on it become relative.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir;
  return {};
}
}  // namespace

std::string PlinkFileName(const std::string& programFolder) { return (fs::path(programFolder) / "plink").string(); }

std::string PageantFileName(const std::string& programFolder) {
  return (fs::path(programFolder) / "pageant").string();
}

std::string PuttySessionsFolder() {
  if (const char* dir = std::getenv("PUTTYDIR"); dir && *dir) return (fs::path(dir) / "sessions").string();
  return (fs::path(HomeFolder()) / ".putty" / "sessions").string();
}

// "a%20b" gives "a b": 2 * 16 + 0 = 32. A '%' without two hex digits after it stays as it is.
std::string DecodeSessionName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    int hi, lo;
    if (name[i] == '%' && i + 2 < name.size() && (hi = HexDigit(name[i + 1])) >= 0 &&
        (lo = HexDigit(name[i + 2])) >= 0) {
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      out += name[i];
    }
  }
  return out;
}

std::vector<std::string> ReadPuttySessions(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A missing or unreadable folder sets ec, which yields an empty list instead of an exception.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string name = DecodeSessionName(it->path().filename().string());
    if (platform::AsciiLower(name) != "default settings") names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    std::string la = platform::AsciiLower(a), lb = platform::AsciiLower(b);
    // Names differing only in case fall back to byte order, keeping the result independent of
    // directory order.
    return la != lb ? la < lb : a < b;
  });
  return names;
}
