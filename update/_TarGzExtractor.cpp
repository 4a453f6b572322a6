#include "update/_TarGzExtractor.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "Tools/_SystemFunctions.h"
#include "Tools/_Tools.h"
#include "platform/FileDescriptor.h"

namespace {

std::string SystemError(const std::string& what, const std::string& name, int err) {
  return what + " " + name + ": " + std::strerror(err);
}


// The tar stream of an archive file: inflated when the file begins with the gzip magic, else
// the file's own bytes. Each gzip member's checksum and length are checked by zlib; the name a
// gzip header may carry is never used.
class TarStream {
 public:
  explicit TarStream(const std::string& file) : in_(kBufferSize) {
    fd_ = platform::FileDescriptor(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_) throw platform::Exception(SystemError("Cannot open", file, errno));
    struct stat st;
    if (fstat(fd_.Get(), &st) == 0) size_ = static_cast<std::uint64_t>(st.st_size);
    if (!Fill()) throw platform::Exception(error_);
    gzip_ = inLength_ >= 2 && in_[0] == 0x1f && in_[1] == 0x8b;
    if (gzip_) {
      out_.resize(kBufferSize);
      if (inflateInit2(&z_, 15 + 16) != Z_OK) throw platform::Exception("Cannot start inflating " + file);
      z_.next_in = in_.data();
      z_.avail_in = static_cast<uInt>(inLength_);
    }
  }
  ~TarStream() {
    if (gzip_) inflateEnd(&z_);
  }

  bool Gzip() const { return gzip_; }
  const std::string& Error() const { return error_; }

  // Share of the file consumed so far.
  std::uint8_t Percent() const {
    std::uint64_t used = read_ - (gzip_ ? z_.avail_in : inLength_);
    if (size_ == 0 || used >= size_) return 100;
    return static_cast<std::uint8_t>(used * 100 / size_);
  }

  static la_ssize_t Read(archive* a, void* self, const void** buffer) {
    auto* stream = static_cast<TarStream*>(self);
    ssize_t n = stream->Next(buffer);
    if (n < 0) archive_set_error(a, EIO, "%s", stream->error_.c_str());
    return n;
  }

  // The tar reader stops at the end marker; what follows must still inflate to the end, so that
  // the last member's checksum is checked and a cut-off file fails.
  bool Drain() {
    const void* buffer;
    ssize_t n;
    while ((n = Next(&buffer)) > 0) {
    }
    return n == 0;
  }

 private:
  static constexpr size_t kBufferSize = 256 * 1024;

  bool Fill() {
    ssize_t n;
    do {
      n = read(fd_.Get(), in_.data(), in_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      error_ = std::string("Cannot read the archive: ") + std::strerror(errno);
      return false;
    }
    eof_ = n == 0;
    inLength_ = static_cast<size_t>(n);
    read_ += inLength_;
    if (gzip_) {
      z_.next_in = in_.data();
      z_.avail_in = static_cast<uInt>(inLength_);
    }
    return true;
  }

  // The next piece of the tar stream: its length, 0 at the end, -1 on an error.
  ssize_t Next(const void** buffer) {
    if (!gzip_) {
      if (inLength_ == 0 && !eof_ && !Fill()) return -1;
      *buffer = in_.data();
      return static_cast<ssize_t>(std::exchange(inLength_, 0));
    }
    if (ended_) return 0;
    z_.next_out = out_.data();
    z_.avail_out = static_cast<uInt>(out_.size());
    while (z_.avail_out == out_.size()) {
      if (z_.avail_in == 0) {
        if (eof_) {
          if (memberEnded_) {
            ended_ = true;
            return 0;
          }
          error_ = "Unexpected end of the archive: the gzip data is truncated";
          return -1;
        }
        if (!Fill()) return -1;
        continue;
      }
      if (memberEnded_) {  // more bytes after a member: the next member
        inflateReset(&z_);
        memberEnded_ = false;
      }
      int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        memberEnded_ = true;
      } else if (rc != Z_OK) {
        error_ = std::string("Damaged gzip data: ") + (z_.msg ? z_.msg : "cannot inflate");
        return -1;
      }
    }
    *buffer = out_.data();
    return static_cast<ssize_t>(out_.size() - z_.avail_out);
  }

  platform::FileDescriptor fd_;
  std::vector<unsigned char> in_;
  std::vector<unsigned char> out_;
  size_t inLength_ = 0;
  std::uint64_t read_ = 0;
  std::uint64_t size_ = 0;
  bool eof_ = false;
  bool gzip_ = false;
  bool memberEnded_ = false;
  bool ended_ = false;
  z_stream z_{};
  std::string error_;
};

// The components of a stored entry name below the target folder. Both '/' and '\' separate,
// as archives made on Windows may use either; empty parts and "." drop out and ".." goes up
// one level. Nothing when the name is absolute, begins with a drive name or climbs out.
std::optional<std::vector<std::string>> PathBelowTarget(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return std::nullopt;
  bool driveLetter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
  if (name.size() >= 2 && driveLetter && name[1] == ':') return std::nullopt;
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    start = end + 1;
  }
  return parts;
}

// Creates files and folders below one folder, never outside it (no component of a path is
// followed when it is a symbolic link), and takes back what it created.
class TreeWriter {
 public:
  explicit TreeWriter(const std::string& folder) : folder_(folder) {
    root_ = platform::FileDescriptor(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root_) throw platform::Exception(SystemError("Cannot open the folder", folder, errno));
  }

  void MakeFolder(const std::vector<std::string>& path, mode_t mode) {
    if (path.empty()) return;  // the target folder itself
    platform::FileDescriptor parent = OpenFolders(path, path.size() - 1);
    if (mkdirat(parent.Get(), path.back().c_str(), mode) == 0) {
      made_.push_back({path, true});
    } else if (errno == EEXIST) {
      OpenFolders(path, path.size());  // raises unless it is a real folder
    } else {
      throw platform::Exception(SystemError("Cannot create the folder", folder_ + Join(path, path.size()), errno));
    }
  }

  // A new file open for writing; an earlier entry of the same name is replaced.
  platform::FileDescriptor CreateFile(const std::vector<std::string>& path, mode_t mode) {
    platform::FileDescriptor parent = OpenFolders(path, path.size() - 1);
    const char* leaf = path.back().c_str();
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    platform::FileDescriptor file(openat(parent.Get(), leaf, flags, mode));
    if (!file && errno == EEXIST && unlinkat(parent.Get(), leaf, 0) == 0) file = platform::FileDescriptor(openat(parent.Get(), leaf, flags, mode));
    if (!file) throw platform::Exception(SystemError("Cannot create the file", folder_ + Join(path, path.size()), errno));
    made_.push_back({path, false});
    return file;
  }

  // Removes what was created, newest first. Each entry is reached from its own folder, opened
  // one component at a time, so a path longer than the system takes in one name goes too.
  void Undo() noexcept {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) {
      platform::FileDescriptor parent(fcntl(root_.Get(), F_DUPFD_CLOEXEC, 0));
      for (size_t i = 0; i + 1 < it->path.size() && parent; ++i)
        parent = platform::FileDescriptor(openat(parent.Get(), it->path[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (parent) unlinkat(parent.Get(), it->path.back().c_str(), it->folder ? AT_REMOVEDIR : 0);
    }
    made_.clear();
  }

  const std::string& Name() const { return folder_; }

 private:
  static std::string Join(const std::vector<std::string>& path, size_t count) {
    std::string s;
    for (size_t i = 0; i < count; ++i) s += (i ? "/" : "") + path[i];
    return s;
  }

  // The folder of the first `count` components, created where missing.
  platform::FileDescriptor OpenFolders(const std::vector<std::string>& path, size_t count) {
    platform::FileDescriptor current(fcntl(root_.Get(), F_DUPFD_CLOEXEC, 0));
    for (size_t i = 0; i < count && current; ++i) {
      const char* part = path[i].c_str();
      const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
      platform::FileDescriptor next(openat(current.Get(), part, flags));
      if (!next && errno == ENOENT) {
        if (mkdirat(current.Get(), part, 0755) == 0)
          made_.push_back({std::vector<std::string>(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i) + 1), true});
        next = platform::FileDescriptor(openat(current.Get(), part, flags));
      }
      if (!next) throw platform::Exception(SystemError("Cannot create the folder", folder_ + Join(path, i + 1), errno));
      current = std::move(next);
    }
    if (!current) throw platform::Exception(SystemError("Cannot open the folder", folder_, errno));
    return current;
  }

  struct Made {
    std::vector<std::string> path;  // components below the folder
    bool folder;
  };
  std::string folder_;
  platform::FileDescriptor root_;
  std::vector<Made> made_;
};

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

[[noreturn]] void RaiseArchiveError(archive* a, const TarStream& stream) {
  if (!stream.Error().empty()) throw platform::Exception(stream.Error());
  const char* text = archive_error_string(a);
  throw platform::Exception(text && *text ? text : "Damaged archive");
}

void WriteAll(int fd, const void* data, size_t size, off_t offset, const std::string& name) {
  auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = pwrite(fd, p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw platform::Exception(SystemError("Cannot write", name, n < 0 ? errno : ENOSPC));
    p += n;
    size -= static_cast<size_t>(n);
    offset += n;
  }
}

}  // namespace

void TTarGzExtractor::SetDirectory(const std::string& value) {
  directory_ = value.empty() ? value : IncludeTrailing(value, "/");
}

void TTarGzExtractor::ArchiveProgress(std::uint8_t percent, bool& abort) {
  if (onProgress_) onProgress_(*this, percent, abort);
}

void TTarGzExtractor::Execute() {
  if (fileName_.empty()) throw platform::Exception("TarGz Filename not set.");
  if (directory_.empty()) throw platform::Exception("Directory to extract not set.");

  TarStream stream(fileName_);
  TreeWriter tree(directory_);
  ArchivePtr reader(archive_read_new(), archive_read_free);
  if (!reader) throw platform::Exception("Cannot create the archive reader");
  archive* a = reader.get();
  archive_read_support_format_tar(a);

  int lastPercent = -1;
  auto progress = [&] {
    std::uint8_t percent = stream.Percent();
    if (percent == lastPercent) return;
    lastPercent = percent;
    bool abort = false;
    ArchiveProgress(percent, abort);
    if (abort) throw platform::EAbort();
  };

  entries_.clear();
  skipped_.clear();
  fileCount_ = 0;
  std::uint64_t unpacked = 0;  // bytes of the files written so far
  auto checkSize = [&](std::uint64_t total) {
    if (total > maxUnpackedSize_)
      throw platform::Exception("The archive unpacks to more than " + std::to_string(maxUnpackedSize_) +
                                " bytes, the limit set for unpacking.");
  };
  try {
    if (archive_read_open(a, &stream, nullptr, &TarStream::Read, nullptr) != ARCHIVE_OK) RaiseArchiveError(a, stream);
    progress();
    for (;;) {
      archive_entry* entry;
      int rc = archive_read_next_header(a, &entry);
      if (rc == ARCHIVE_EOF) break;
      // A damaged header comes back as ARCHIVE_RETRY, which lies above ARCHIVE_WARN: skipping it
      // would lose the entry without a word.
      if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) RaiseArchiveError(a, stream);
      const char* stored = archive_entry_pathname(entry);
      if (!stored) stored = archive_entry_pathname_utf8(entry);
      if (entries_.size() >= maxEntryCount_)
        throw platform::Exception("The archive holds more than " + std::to_string(maxEntryCount_) +
                                  " entries, the limit set for unpacking.");
      entries_.push_back(stored ? stored : "");
      fileCount_ = static_cast<std::int32_t>(entries_.size());

      auto path = PathBelowTarget(entries_.back());
      const mode_t perm = archive_entry_perm(entry) & 0755;
      const mode_t type = archive_entry_filetype(entry);
      // The reader types every entry but hard links and the rest of a file begun in an earlier
      // volume.
      if (type == 0 && !archive_entry_hardlink(entry)) throw EAbSpanningNotSupported();
      if (!path || archive_entry_hardlink(entry)) {
        skipped_.push_back(entries_.back());
      } else if (type == AE_IFDIR) {
        tree.MakeFolder(*path, perm | 0700);
      } else if (type == AE_IFREG && !path->empty()) {
        // The size the header gives counts before anything is written; what the data really
        // fills (a header may say less) counts as it comes.
        const std::uint64_t announced =
            archive_entry_size_is_set(entry) ? static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0)) : 0;
        checkSize(unpacked + announced);
        platform::FileDescriptor file = tree.CreateFile(*path, perm | 0600);
        const std::string name = tree.Name() + entries_.back();
        const void* block;
        size_t size;
        la_int64_t offset;
        la_int64_t end = 0;
        while ((rc = archive_read_data_block(a, &block, &size, &offset)) != ARCHIVE_EOF) {
          if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) RaiseArchiveError(a, stream);
          checkSize(unpacked + static_cast<std::uint64_t>(std::max<la_int64_t>(end, offset + static_cast<la_int64_t>(size))));
          WriteAll(file.Get(), block, size, offset, name);
          end = std::max<la_int64_t>(end, offset + static_cast<la_int64_t>(size));
          progress();
        }
        unpacked += std::max(announced, static_cast<std::uint64_t>(end));
        // A sparse file may end in a hole.
        if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > end &&
            ftruncate(file.Get(), archive_entry_size(entry)) != 0)
          throw platform::Exception(SystemError("Cannot write", name, errno));
        if (file.Close() != 0) throw platform::Exception(SystemError("Cannot write", name, errno));
      } else {
        skipped_.push_back(entries_.back());
      }
      progress();
    }
    if (!stream.Drain()) throw platform::Exception(stream.Error());
    if (archive_read_close(a) != ARCHIVE_OK) RaiseArchiveError(a, stream);
    progress();
  } catch (...) {
    tree.Undo();
    throw;
  }
  // Without a gzip layer the archive itself was the tar file, which is not needed any more.
  if (!stream.Gzip()) unlink(fileName_.c_str());
}

std::string CreateUniqueExtractDirectory(const std::string& parent) {
  const std::string base = IncludeTrailing(parent, "/");
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string tempName = NewTempFileName();
    const std::string name = tempName.substr(0, tempName.size() - 4);  // the GUID's 32 digits
    if (mkdir((base + name).c_str(), 0700) == 0) return base + name + '/';
    if (errno != EEXIST) throw platform::Exception(SystemError("Cannot create the folder", base + name, errno));
  }
  throw platform::Exception("Cannot create a new folder in " + base);
}
