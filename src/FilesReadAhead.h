#pragma once
// Files opened (read and parsed) by other threads ahead of the one that takes them in: taken
// one by one in their order, at most kAhead of them waiting at a time, so that a large folder's
// documents are not all held at once. A file the others have not begun is opened by the taker.
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Tools/_XMLIniFile_openxml.h"

class TFilesReadAhead {
 public:
  using TOpen = std::function<std::unique_ptr<TXMLIniFile>(const std::string& path)>;
  // `open` runs on up to `mostHelpers` other threads at once; with none, the taker opens every
  // file itself.
  TFilesReadAhead(std::vector<std::string> paths, TOpen open, size_t mostHelpers = kMostHelpers);
  ~TFilesReadAhead();  // waits for the opens begun; what was not taken is dropped
  TFilesReadAhead(const TFilesReadAhead&) = delete;
  TFilesReadAhead& operator=(const TFilesReadAhead&) = delete;

  const std::vector<std::string>& Paths() const { return paths_; }
  // The i-th file, each once and in order, or what opening it raised.
  std::unique_ptr<TXMLIniFile> Take(size_t i);

  static constexpr size_t kAhead = 32;
  static constexpr size_t kMostHelpers = 3;

 private:
  struct TSlot {
    std::unique_ptr<TXMLIniFile> file;
    std::exception_ptr error;
    bool done = false;
  };
  void Open(size_t i);  // into its slot
  bool Claim(size_t& i, std::unique_lock<std::mutex>& lock);

  const std::vector<std::string> paths_;
  const TOpen open_;
  std::vector<TSlot> slots_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t next_ = 0;   // the first file nobody has begun
  size_t taken_ = 0;  // the first file not yet taken
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};
