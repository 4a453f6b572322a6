#pragma once
// The base of the system's error classes: every failure is an exception with a message; EAbort
// is a user's silent cancel, which error boxes never show.
#include <cstring>
#include <stdexcept>
#include <string>

namespace platform {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

// A file that could not be opened, read or written: "<what> "<path>". <reason>", as the
// system's file classes word it ("Cannot create file", "Cannot open file").
inline Exception FileError(const char* what, const std::string& path, const std::string& reason) {
  return Exception(std::string(what) + " \"" + path + "\". " + reason);
}
inline Exception FileError(const char* what, const std::string& path, int err) {
  return FileError(what, path, std::strerror(err));
}

}  // namespace platform

namespace platform {

// A failed call into the operating system or a system service, with the Windows error code the
// original reported for it (5 access denied, 1060 no such service, ...) and a readable message.
class EOSError : public Exception {
 public:
  EOSError(unsigned code, const std::string& message) : Exception(message), ErrorCode(code) {}
  unsigned ErrorCode;
};

}  // namespace platform
