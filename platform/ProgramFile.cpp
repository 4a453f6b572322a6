/*
 * Resolves the running program's path through /proc and cuts its folder from it.
 */
#include "platform/ProgramFile.h"

#include <filesystem>
#include <system_error>

namespace platform {

std::string ProgramFile() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

std::string ProgramFolder() {
  std::string file = ProgramFile();
  // Without a '/', npos + 1 wraps to 0, giving "".
  return file.substr(0, file.rfind('/') + 1);
}

}  // namespace platform
