/*
 * Answers requests for Windows known folders with Linux paths taken from environment variables,
 * the password database and the user-dirs.dirs file. The two machine-wide folders are settled
 * first, as they need no home folder; the others depend on it. Paths are only worked out, not
 * created or checked for existence. An empty result means an unhandled folder id or no home
 * folder.
 */
#include "Tools/_WindowsKnownFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

struct TPasswdEntry {
  std::string name, home;
};

TPasswdEntry CurrentPasswdEntry() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no size, and 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, so found has to be tested too. Its texts
  // lie in buffer and are copied out before that goes.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
  return {found->pw_name ? found->pw_name : "", found->pw_dir ? found->pw_dir : ""};
}

// A lone "/" stays, while "/home/x//" becomes "/home/x".
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An environment variable that names an absolute folder (relative ones are ignored, as the XDG
// rules say).
std::string AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? WithoutTrailingSlash(value) : "";
}

std::string Home() {
  // HOME goes before the password entry, which is read only when HOME is unset or not absolute.
  std::string home = AbsoluteEnv("HOME");
  return home.empty() ? WithoutTrailingSlash(CurrentPasswdEntry().home) : home;
}

std::string ConfigHome(const std::string& home) {
  std::string config = AbsoluteEnv("XDG_CONFIG_HOME");
  return config.empty() ? home + "/.config" : config;
}

// An entry of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Documents".
std::string UserDir(const std::string& home, const std::string& key, const std::string& fallback) {
  std::ifstream dirs(ConfigHome(home) + "/user-dirs.dirs");
  for (std::string line; std::getline(dirs, line);) {
    // The minimum length keeps the opening quote from being taken for the closing one.
    if (line.compare(0, key.size() + 2, key + "=\"") != 0 || line.size() < key.size() + 3 || line.back() != '"')
      continue;
    std::string value = line.substr(key.size() + 2, line.size() - key.size() - 3);
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    // The first absolute value wins. An unusable one is passed over, and the fallback serves when
    // no line fits or the file cannot be opened.
    if (!value.empty() && value[0] == '/') return WithoutTrailingSlash(value);
  }
  return home + "/" + fallback;
}

}  // namespace

std::string GetCurrentUserName() { return CurrentPasswdEntry().name; }

std::string GetKnownFolderPath(const platform::TGUID& FolderId, std::uint32_t, void*) {
  if (FolderId == FOLDERID_ProgramData) {
    std::string dir = AbsoluteEnv("TESSARO_PROGRAM_DATA");
    return dir.empty() ? "/var/lib" : dir;
  }
  if (FolderId == FOLDERID_PublicDocuments) {
    std::string dir = AbsoluteEnv("TESSARO_PUBLIC_DOCUMENTS");
    return dir.empty() ? "/srv" : dir;
  }
  std::string home = Home();
  if (home.empty()) return "";
  if (FolderId == FOLDERID_Profile) return home;
  if (FolderId == FOLDERID_LocalAppData) {
    std::string data = AbsoluteEnv("XDG_DATA_HOME");
    return data.empty() ? home + "/.local/share" : data;
  }
  if (FolderId == FOLDERID_RoamingAppData) return ConfigHome(home);
  if (FolderId == FOLDERID_Documents) return UserDir(home, "XDG_DOCUMENTS_DIR", "Documents");
  if (FolderId == FOLDERID_Desktop) return UserDir(home, "XDG_DESKTOP_DIR", "Desktop");
  return "";
}
