#pragma once
// Whole-file reading and the atomic replace that every file the system writes for the user goes
// through: a crash or a full disk leaves the old file or the new one, never a part of either.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/Exception.h"
#include "platform/FileDescriptor.h"

namespace platform {

// A file larger than its reader's bound: nothing of it was read.
class EFileTooLarge : public Exception {
 public:
  EFileTooLarge(const std::string& path, std::uint64_t limit)
      : Exception("File \"" + path + "\" is larger than " + std::to_string(limit) + " bytes."), Path(path), Limit(limit) {}
  std::string Path;
  std::uint64_t Limit;
};

// The whole content of a regular file. Raises platform::Exception
// ("Cannot open file "<path>". <reason>") when it cannot be read, and at once for a folder, a
// named pipe or a device.
std::string ReadWholeFile(const std::string& path);
// The same, but nothing for a file that does not exist (the open's ENOENT). With a limit, a file
// of more bytes raises EFileTooLarge: its size is taken from the opened file before any read.
std::optional<std::string> ReadWholeFileIfExists(const std::string& path,
                                                 std::optional<std::uint64_t> limit = std::nullopt);

// Replaces the file at `path` by `bytes`: a temporary file in the same folder is written, flushed
// and renamed over it. A symbolic link at `path` stays: the file at the end of its links is
// replaced so, in that file's folder. As the system does for links in shared folders, a link in a
// sticky folder anyone may write is followed only when it is this user's or the folder owner's;
// another user's link there fails the write. A file that exists keeps its permission bits, and its
// owner and group as far as the user may give them; a new one gets 0666 less the umask; `mode`,
// when given, is set instead (0600 for files holding secrets). In a folder the user cannot write,
// a file the user can write is rewritten in place. A file the user may not write (made
// read-only: no write permission for the user, for root none for anybody) is not replaced:
// that fails with EACCES's reason and changes nothing. On failure the old file stays as it was, the
// temporary file is removed and platform::Exception ("Cannot create file "<path>". <reason>")
// is raised.
// The temporary file is named kTempNamePrefix + the file's name + kTempNameSuffix, whose six X
// become letters or digits. After a write, such files that interrupted writes of any file of the
// folder left behind (ten minutes old or more, ours, one link) are removed.
// A program file an update installs is the exception: there a link is replaced, never followed,
// so that a planted link cannot lead the write elsewhere, and nothing is rewritten in place.
constexpr std::string_view kTempNamePrefix = ".";
constexpr std::string_view kTempNameSuffix = ".tmp.XXXXXX";
// How many bytes longer the temporary file's name is than the file's: a file name longer than
// the file system's bound less this cannot be written.
constexpr size_t kTempNameExtraBytes = kTempNamePrefix.size() + kTempNameSuffix.size();
// A name the sweep takes for a temporary file of ours (kTempNamePrefix + a name + kTempNameSuffix
// with its six X replaced by letters or digits): a file meant to stay must not bear one.
bool IsOurTempName(std::string_view name);
enum class TLinkAtPath { KeepLink, ReplaceLink };
void WriteFileAtomic(const std::string& path, std::string_view bytes, std::optional<mode_t> mode = std::nullopt,
                     TLinkAtPath linkAtPath = TLinkAtPath::KeepLink);

// A program file an update installs, copied from the open regular file `source` (from where it
// stands to its end, a piece at a time, so memory stays small whatever the file's size) into a
// flushed temporary file beside `name` in the open `folder`, kept as WriteFileAtomic keeps it with
// TLinkAtPath::ReplaceLink; the file at `name` stays as it is until Commit() renames the copy over
// it. A copy of many files so makes every copy before it replaces any file: a full disk or a
// file-size limit then leaves all of them as they were. Dropped without Commit(), the copy is
// removed. Raises as WriteFileAtomic, naming "/proc/self/fd/<folder>/<name>"; a folder at `name`
// fails before anything is written.
class TStagedCopy {
 public:
  TStagedCopy(std::shared_ptr<const FileDescriptor> folder, const std::string& name, int source, mode_t mode);
  TStagedCopy(TStagedCopy&& other) noexcept;
  TStagedCopy& operator=(TStagedCopy&&) = delete;
  ~TStagedCopy();
  // A failed rename raises and keeps the copy, so that it can be tried again.
  void Commit();

 private:
  std::shared_ptr<const FileDescriptor> folder_;
  std::string path_, temp_;
};

// Removes from the open `folder` the copies that TStagedCopy (or a write) of the files `names`
// left there when it was cut short (a kill), whatever their age: for a caller that alone writes
// these files, as Pravlo does under its lock on the installation.
void RemoveLeftCopies(int folder, const std::set<std::string>& names);

// For tests that stop a write part-way, as a kill would: called with the path given to a write
// once its temporary file is complete (the old file still in place), and once the file is.
enum class TWriteStep { TempWritten, Replaced };
using TWriteObserver = void (*)(TWriteStep step, const std::string& path);
void SetWriteObserver(TWriteObserver observer);

// Creates the file at `path` with `bytes` and `mode`, whole or not at all, unless something is
// there already: false then, and nothing changes. Raises as WriteFileAtomic.
bool CreateFileAtomic(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace platform
