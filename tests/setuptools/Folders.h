#pragma once
// Points every folder the setup tools look up (home, XDG folders, the machine-wide folders)
// into a temporary folder for the life of the object, so tests never touch the real ones.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/TempDir.h"

class RedirectedFolders {
 public:
  RedirectedFolders() {
    Set("HOME", "home");
    Set("XDG_CONFIG_HOME", "home/.config");
    Set("XDG_DATA_HOME", "home/.local/share");
    Set("TESSARO_PUBLIC_DOCUMENTS", "public");
    Set("TESSARO_PROGRAM_DATA", "programdata");
    std::filesystem::create_directories(root_ / "home/Documents");
  }
  ~RedirectedFolders() {
    for (const auto& [name, value] : saved_) {
      if (value.second) setenv(name.c_str(), value.first.c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  std::string Path(const std::string& sub) const { return (root_ / sub).string(); }
  std::string UserDocuments() const { return Path("home/Documents"); }
  std::string PublicDocuments() const { return Path("public"); }

 private:
  void Set(const char* name, const std::string& sub) {
    const char* old = std::getenv(name);
    saved_.push_back({name, {old ? old : "", old != nullptr}});
    std::filesystem::create_directories(root_ / sub);
    setenv(name, (root_ / sub).c_str(), 1);
  }
  testing_support::TempDir root_;
  std::vector<std::pair<std::string, std::pair<std::string, bool>>> saved_;
};
