#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/AtomTable.h"

namespace platform {
namespace {

// The name of a program folder's lock and socket: a hash of its real path, so that every way
// of naming the folder meets the same lock and any path fits a socket's address.
std::string KeyOf(const std::string& programFolder) {
  std::error_code ec;
  std::string path = std::filesystem::weakly_canonical(programFolder, ec).string();
  if (ec) path = programFolder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (unsigned char c : path) hash = (hash ^ c) * 1099511628211ull;
  char key[40];
  std::snprintf(key, sizeof key, "instance-%016llx", static_cast<unsigned long long>(hash));
  return key;
}

bool AddressOf(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Asks the holder to come forward. The holder takes the lock a moment before it listens: tried
// for up to two seconds.
void AskToComeForward(const sockaddr_un& address) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    FileDescriptor s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s) return;
    if (connect(s.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      const char c = 1;
      [[maybe_unused]] ssize_t n = write(s.Get(), &c, 1);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::Claim(const std::string& programFolder,
                                                      const std::string& runtimeFolder) {
  std::unique_ptr<SingleInstance> claim(new SingleInstance());
  FileDescriptor dir = OpenPrivateFolder(runtimeFolder, true);
  if (!dir) return claim;
  const std::string key = KeyOf(programFolder);
  sockaddr_un address;
  if (!AddressOf(runtimeFolder + "/" + key + ".socket", address)) return claim;
  claim->lock_.Reset(openat(dir.Get(), (key + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!claim->lock_) return claim;
  if (flock(claim->lock_.Get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return claim;
    AskToComeForward(address);
    return nullptr;
  }
  // A socket a holder that was killed left behind is replaced.
  unlinkat(dir.Get(), (key + ".socket").c_str(), 0);
  FileDescriptor listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener && bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      listen(listener.Get(), 8) == 0)
    claim->listener_ = std::move(listener);
  return claim;
}

bool SingleInstance::TakeRequests() {
  bool asked = false;
  for (;;) {
    FileDescriptor s(accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!s) return asked;
    asked = true;
  }
}

}  // namespace platform
