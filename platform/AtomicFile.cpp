#include "platform/AtomicFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/Exception.h"
#include "platform/FileDescriptor.h"

namespace platform {
namespace {

// The umask without changing it (umask() itself would, for a moment, for every thread).
mode_t CurrentUmask() {
  mode_t mask = 022;
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      unsigned value;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        break;
      }
    }
    std::fclose(f);
  }
  return mask;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A temporary file of ours older than this was left by a write that never ended (a crash, a
// kill, a power cut): no write takes that long. A younger one may be another writer's at work
// (another installation writing the same store, the update helper, an export into a shared
// folder), so it stays.
constexpr time_t kStaleAfterSeconds = 10 * 60;

}  // namespace

bool IsOurTempName(std::string_view name) {
  constexpr size_t kRandom = 6, kMarker = kTempNameSuffix.size() - kRandom;  // ".tmp."
  if (name.size() < kTempNameExtraBytes + 1 || !name.starts_with(kTempNamePrefix)) return false;
  if (name.substr(name.size() - kTempNameSuffix.size(), kMarker) != kTempNameSuffix.substr(0, kMarker)) return false;
  for (char c : name.substr(name.size() - kRandom)) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

namespace {

// Removes, from the open folder, the temporary files of ours that `wanted` picks: only regular
// files of ours with one link, named exactly as this code names them. Failures are ignored.
void RemoveTempFiles(DIR* dir, const std::function<bool(std::string_view name, const struct stat&)>& wanted) {
  if (!dir) return;
  rewinddir(dir);  // a folder opened before may share its read position
  while (dirent* entry = readdir(dir)) {
    if ((entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) || !IsOurTempName(entry->d_name)) continue;
    struct stat st {};
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != geteuid() || st.st_nlink != 1 || !wanted(entry->d_name, st))
      continue;
    unlinkat(dirfd(dir), entry->d_name, 0);
  }
  closedir(dir);
}

// Removes the stale temporary files that interrupted writes of any file of the folder left
// (an export, a tunnel renamed or deleted since, need not be written again under its name).
void RemoveStaleTempFiles(const std::string& folder) {
  const time_t now = time(nullptr);
  RemoveTempFiles(opendir(folder.empty() ? "." : folder.c_str()),
                  [now](std::string_view, const struct stat& st) { return now - st.st_mtime >= kStaleAfterSeconds; });
}

struct PathParts {
  std::string folder;  // with its trailing slash, or empty
  std::string base;
};

PathParts Split(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

TWriteObserver writeObserver = nullptr;

void Observe(TWriteStep step, const std::string& path) {
  if (writeObserver) writeObserver(step, path);
}

// The kernel's rule for links in shared folders (fs.protected_symlinks), which following links
// by hand would bypass: in a sticky folder anyone may write (/tmp), only a link of this user's or
// of the folder's owner is followed, so a link another user planted there cannot lead a write
// (by root, say) to a file of this user's.
bool MayFollow(const struct stat& folder, const struct stat& link) {
  if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return link.st_uid == geteuid() || link.st_uid == folder.st_uid;
}

// The file a write of `path` replaces: `path` itself, or the end of the symbolic links at it
// (which need not exist yet), so that the links stay.
std::string FinalTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    // Each link is looked at, judged and read in its folder opened once.
    const PathParts parts = Split(current);
    FileDescriptor folder(::open(parts.folder.empty() ? "." : parts.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat st {}, folderSt {};
    if (!folder || fstatat(folder.Get(), parts.base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode))
      return current;
    if (fstat(folder.Get(), &folderSt) != 0) throw FileError("Cannot create file", path, errno);
    if (!MayFollow(folderSt, st))
      throw FileError("Cannot create file", path,
                      "The symbolic link \"" + current + "\" in a shared folder belongs to another user and is not followed");
    std::string next(PATH_MAX, '\0');
    const ssize_t n = readlinkat(folder.Get(), parts.base.c_str(), next.data(), next.size());
    if (n < 0) throw FileError("Cannot create file", path, errno);
    if (static_cast<size_t>(n) >= next.size()) throw FileError("Cannot create file", path, ENAMETOOLONG);
    next.resize(static_cast<size_t>(n));
    if (next.empty()) throw FileError("Cannot create file", path, ENOENT);
    current = next.front() == '/' ? next : parts.folder + next;
  }
  throw FileError("Cannot create file", path, ELOOP);
}

// Writes the content to a file descriptor; false with errno set when that fails.
using TContent = std::function<bool(int fd)>;

TContent BytesContent(std::string_view bytes) {
  return [bytes](int fd) { return WriteAll(fd, bytes); };
}

// Writes the content to a new temporary file beside `target`, flushed, with `mode` and, for a
// file that replaces `old`, old's owner where this user may give it; its name. When the folder
// cannot take a new file, nothing with `err` set; other errors raise naming `path`.
std::optional<std::string> WriteTemp(const std::string& path, const std::string& target, const TContent& content,
                                     mode_t mode, const struct stat* old, int& err) {
  const PathParts parts = Split(target);
  if (parts.base.empty()) throw FileError("Cannot create file", path, EISDIR);
  std::string temp = parts.folder + std::string(kTempNamePrefix) + parts.base + std::string(kTempNameSuffix);
  FileDescriptor fd(mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) {
    err = errno;
    if (err == EACCES || err == EPERM) return std::nullopt;
    throw FileError("Cannot create file", path, err);
  }
  err = 0;
  // Only root may give a file away; a group of the user's own is kept either way.
  if (old && (old->st_uid != geteuid() || old->st_gid != getegid()) &&
      fchown(fd.Get(), old->st_uid, old->st_gid) != 0)
    (void)fchown(fd.Get(), static_cast<uid_t>(-1), old->st_gid);
  if (fchmod(fd.Get(), mode) != 0 || !content(fd.Get()) || fdatasync(fd.Get()) != 0) err = errno;
  if (fd.Close() != 0 && err == 0) err = errno;
  if (err != 0) {
    ::unlink(temp.c_str());
    throw FileError("Cannot create file", path, err);
  }
  return temp;
}

// In a folder the user cannot write, a file the user can write is rewritten where it is: not
// atomic, but the only way the user's change reaches it. What grows the file is written first,
// behind the old bytes, so that a full disk or a size limit leaves the file as it was; the old
// bytes are then overwritten in the room they already have.
void WriteInPlace(const std::string& path, const std::string& target, std::string_view bytes,
                  std::optional<mode_t> mode) {
  FileDescriptor fd(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) throw FileError("Cannot create file", path, errno);
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0) throw FileError("Cannot create file", path, errno);
  const size_t oldSize = static_cast<size_t>(st.st_size);
  if (bytes.size() > oldSize &&
      (lseek(fd.Get(), st.st_size, SEEK_SET) < 0 || !WriteAll(fd.Get(), bytes.substr(oldSize)))) {
    const int err = errno;
    (void)ftruncate(fd.Get(), st.st_size);
    throw FileError("Cannot create file", path, err);
  }
  if (mode) (void)fchmod(fd.Get(), *mode);  // where the file is the user's own
  if (lseek(fd.Get(), 0, SEEK_SET) < 0 || !WriteAll(fd.Get(), bytes.substr(0, oldSize)) ||
      ftruncate(fd.Get(), static_cast<off_t>(bytes.size())) != 0 || fdatasync(fd.Get()) != 0)
    throw FileError("Cannot create file", path, errno);
  if (fd.Close() != 0) throw FileError("Cannot create file", path, errno);
}

// A file whose permissions keep this user from writing it; for root, one nobody may write.
bool IsReadOnly(const std::string& file, const struct stat& st) {
  if ((st.st_mode & 0222) == 0) return true;
  return faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
}

}  // namespace

std::string ReadWholeFile(const std::string& path) {
  std::optional<std::string> bytes = ReadWholeFileIfExists(path);
  if (!bytes) throw FileError("Cannot open file", path, ENOENT);
  return std::move(*bytes);
}

std::optional<std::string> ReadWholeFileIfExists(const std::string& path, std::optional<std::uint64_t> limit) {
  // Not blocking: opening a named pipe would wait for a writer.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd && errno == ENOENT) return std::nullopt;
  if (!fd) throw FileError("Cannot open file", path, errno);
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0) throw FileError("Cannot open file", path, errno);
  if (!S_ISREG(st.st_mode)) {
    // A folder; or a pipe or device, which could keep the read waiting or never end it.
    throw FileError("Cannot open file", path, S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file");
  }
  if (limit && static_cast<std::uint64_t>(st.st_size) > *limit) throw EFileTooLarge(path, *limit);
  // One byte more than its size is asked for, so that a file that did not grow is read whole by
  // one call, which returns short at the end: the call that would only find the end is spared.
  const size_t fileSize = static_cast<size_t>(st.st_size);
  std::string bytes(fileSize + 1, '\0');
  size_t size = 0;
  for (;;) {
    if (size == bytes.size()) {
      // It grew while it was read (up to one byte over a bound, which then refuses it).
      size_t more = std::max<size_t>(2 * size, 4096);
      if (limit) more = std::min<size_t>(more, static_cast<size_t>(*limit) + 1);
      bytes.resize(more);
    }
    const ssize_t n = ::read(fd.Get(), bytes.data() + size, bytes.size() - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FileError("Cannot open file", path, errno);
    }
    size += static_cast<size_t>(n);
    if (limit && size > *limit) throw EFileTooLarge(path, *limit);
    // A short read before the size it had is no end (some file systems return short reads), nor
    // is one from a file that tells no size (as in /proc).
    if (n == 0 || (fileSize > 0 && size >= fileSize && size < bytes.size())) break;
  }
  bytes.resize(size);
  return bytes;
}

void SetWriteObserver(TWriteObserver observer) { writeObserver = observer; }

void WriteFileAtomic(const std::string& path, std::string_view bytes, std::optional<mode_t> mode,
                     TLinkAtPath linkAtPath) {
  const std::string target = linkAtPath == TLinkAtPath::KeepLink ? FinalTarget(path) : path;
  struct stat st {};
  const bool exists = lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // The rename would replace a file the user made read-only; writing it may not.
  if (exists && linkAtPath == TLinkAtPath::KeepLink && IsReadOnly(target, st))
    throw FileError("Cannot create file", path, EACCES);
  const mode_t newMode = mode ? *mode : exists ? st.st_mode & 07777 : 0666 & ~CurrentUmask();
  int err = 0;
  const std::optional<std::string> temp = WriteTemp(path, target, BytesContent(bytes), newMode, exists ? &st : nullptr, err);
  if (!temp) {
    if (linkAtPath == TLinkAtPath::ReplaceLink || !exists) throw FileError("Cannot create file", path, err);
    WriteInPlace(path, target, bytes, mode);
    Observe(TWriteStep::Replaced, path);
    return;
  }
  Observe(TWriteStep::TempWritten, path);
  if (::rename(temp->c_str(), target.c_str()) != 0) {
    err = errno;
    ::unlink(temp->c_str());
    throw FileError("Cannot create file", path, err);
  }
  Observe(TWriteStep::Replaced, path);
  RemoveStaleTempFiles(Split(target).folder);
}

TStagedCopy::TStagedCopy(std::shared_ptr<const FileDescriptor> folder, const std::string& name, int source,
                         mode_t mode)
    : folder_(std::move(folder)), path_("/proc/self/fd/" + std::to_string(folder_->Get()) + "/" + name) {
  struct stat st {};
  const bool exists = fstatat(folder_->Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && S_ISDIR(st.st_mode)) throw FileError("Cannot create file", path_, EISDIR);
  const TContent copy = [source](int fd) {
    char buffer[65536];
    for (ssize_t n; (n = ::read(source, buffer, sizeof buffer)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || !WriteAll(fd, std::string_view(buffer, static_cast<size_t>(n)))) return false;
    }
    return true;
  };
  int err = 0;
  std::optional<std::string> temp =
      WriteTemp(path_, path_, copy, mode, exists && S_ISREG(st.st_mode) ? &st : nullptr, err);
  if (!temp) throw FileError("Cannot create file", path_, err);
  temp_ = std::move(*temp);
  Observe(TWriteStep::TempWritten, path_);
}

TStagedCopy::TStagedCopy(TStagedCopy&& other) noexcept
    : folder_(std::move(other.folder_)), path_(std::move(other.path_)), temp_(std::exchange(other.temp_, {})) {}

TStagedCopy::~TStagedCopy() {
  if (!temp_.empty()) ::unlink(temp_.c_str());
}

void TStagedCopy::Commit() {
  if (temp_.empty()) return;
  if (::rename(temp_.c_str(), path_.c_str()) != 0) throw FileError("Cannot create file", path_, errno);
  temp_.clear();
  Observe(TWriteStep::Replaced, path_);
}

void RemoveLeftCopies(int folder, const std::set<std::string>& names) {
  const int fd = fcntl(folder, F_DUPFD_CLOEXEC, 0);
  DIR* dir = fd >= 0 ? fdopendir(fd) : nullptr;
  if (!dir && fd >= 0) ::close(fd);
  RemoveTempFiles(dir, [&names](std::string_view name, const struct stat&) {
    return names.count(std::string(name.substr(kTempNamePrefix.size(), name.size() - kTempNameExtraBytes))) > 0;
  });
}

bool CreateFileAtomic(const std::string& path, std::string_view bytes, mode_t mode) {
  int err = 0;
  const std::optional<std::string> temp = WriteTemp(path, path, BytesContent(bytes), mode, nullptr, err);
  if (!temp) throw FileError("Cannot create file", path, err);
  Observe(TWriteStep::TempWritten, path);
  // link() never replaces what is there.
  err = ::link(temp->c_str(), path.c_str()) == 0 ? 0 : errno;
  ::unlink(temp->c_str());
  if (err == EEXIST) return false;
  if (err != 0) throw FileError("Cannot create file", path, err);
  Observe(TWriteStep::Replaced, path);
  return true;
}

}  // namespace platform
