#pragma once
// What the update helper's tests share: the hand-over file the update client leaves beside the
// programs, and a bounded wait for a file a started program writes.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "Tools/_XMLIniFile_openxml.h"

namespace handover_test {

// Writes `file` anew with `values` as the keys of `section`.
inline void WriteHandOver(const std::filesystem::path& file, const std::map<std::string, std::string>& values,
                          const std::string& section = "Pravlo") {
  std::filesystem::remove(file);
  TXMLIniFile ini(file.string());
  for (const auto& [key, value] : values) ini.WriteString(section, key, value);
  ini.UpdateFile();
}

// True once `file` exists; false after about ten seconds without it.
inline bool WaitForFile(const std::filesystem::path& file) {
  for (int i = 0; i < 1000 && !std::filesystem::exists(file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return std::filesystem::exists(file);
}

}  // namespace handover_test
