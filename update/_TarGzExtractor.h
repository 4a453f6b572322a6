#pragma once
// Unpacks one update archive, a tar that is usually gzip-compressed, into a folder and keeps
// the list of its entry names. The gzip layer is inflated on the fly, never into a file of its
// own. Only regular files and folders are written, and only below the target folder: entries
// with an absolute name, a drive name or a ".." that climbs out, links, devices and FIFOs are
// listed but not written. Owners are not restored; modes lose the set-id, sticky and
// group/other write bits. A failed or aborted unpacking removes what it had written, also below
// paths longer than the system takes in one name.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Exception.h"

// A tar archive spread over volumes (GNU tar's multi-volume archives): raised for a volume that
// continues a file of an earlier one, which cannot be unpacked by itself. The update engine
// repeats a whole download on it. A first volume ends cut off and fails as a damaged archive.
class EAbSpanningNotSupported : public platform::Exception {
 public:
  EAbSpanningNotSupported() : platform::Exception("Spanning not supported by this archive type") {}
};

class TTarGzExtractor {
 public:
  // Progress in percent of the archive read so far; setting Abort stops the unpacking, which
  // then removes what it wrote and raises platform::EAbort.
  using TProgressEvent = std::function<void(TTarGzExtractor& sender, std::uint8_t progress, bool& abort)>;

  TTarGzExtractor() = default;
  virtual ~TTarGzExtractor() = default;
  TTarGzExtractor(const TTarGzExtractor&) = delete;
  TTarGzExtractor& operator=(const TTarGzExtractor&) = delete;

  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& value) { fileName_ = value; }
  // The folder keeps one trailing '/'. An empty text stays empty, so that it is refused as
  // "not set" instead of meaning the root folder.
  const std::string& Directory() const { return directory_; }
  void SetDirectory(const std::string& value);
  std::int32_t FileCount() const { return fileCount_; }
  void SetOnProgress(TProgressEvent handler) { onProgress_ = std::move(handler); }
  // Every entry name of the tar archive as stored, in archive order, also those not written.
  const std::vector<std::string>& Entries() const { return entries_; }
  // The entry names that were not written (links, devices, FIFOs, names leading out of the
  // target folder), in archive order.
  const std::vector<std::string>& Skipped() const { return skipped_; }
  // Limits of an unpacking, settings of the caller with defaults far above any real update: the
  // bytes of all files together and the number of entries. Passing one fails the unpacking
  // with an error that names the limit, and removes what it wrote.
  static constexpr std::uint64_t kDefaultMaxUnpackedSize = std::uint64_t{4} << 30;  // 4 GiB
  static constexpr std::size_t kDefaultMaxEntryCount = 100000;
  std::uint64_t MaxUnpackedSize() const { return maxUnpackedSize_; }
  void SetMaxUnpackedSize(std::uint64_t value) { maxUnpackedSize_ = value; }
  std::size_t MaxEntryCount() const { return maxEntryCount_; }
  void SetMaxEntryCount(std::size_t value) { maxEntryCount_ = value; }

  // Unpacks FileName into Directory, which must exist. A plain tar archive (no gzip layer) is
  // deleted after a complete unpacking; a .tar.gz stays for the caller.
  virtual void Execute();

 protected:
  void ArchiveProgress(std::uint8_t percent, bool& abort);

 private:
  std::string fileName_;
  std::string directory_;
  std::int32_t fileCount_ = 0;
  TProgressEvent onProgress_;
  std::vector<std::string> entries_;
  std::vector<std::string> skipped_;
  std::uint64_t maxUnpackedSize_ = kDefaultMaxUnpackedSize;
  std::size_t maxEntryCount_ = kDefaultMaxEntryCount;
};

// A new folder for one unpacking inside `parent`: named with the 32 hex digits of a new GUID,
// mode 0700, never one that existed before. Returned with a trailing '/'; raises on failure.
std::string CreateUniqueExtractDirectory(const std::string& parent);
