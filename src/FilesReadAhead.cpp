#include "src/FilesReadAhead.h"

#include <algorithm>

TFilesReadAhead::TFilesReadAhead(std::vector<std::string> paths, TOpen open, size_t mostHelpers)
    : paths_(std::move(paths)), open_(std::move(open)), slots_(paths_.size()) {
  // The taker opens files too: one helper fewer than the cores, and none for a few files.
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const size_t helpers = std::min({cores - 1, mostHelpers, paths_.size() / 8});
  for (size_t k = 0; k < helpers; ++k)
    threads_.emplace_back([this] {
      std::unique_lock lock(mutex_);
      for (size_t i; Claim(i, lock);) {
        lock.unlock();
        Open(i);
        lock.lock();
      }
    });
}

TFilesReadAhead::~TFilesReadAhead() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& t : threads_) t.join();
}

// Waits for a file to open within the bound ahead of the taker; false when there is none left.
bool TFilesReadAhead::Claim(size_t& i, std::unique_lock<std::mutex>& lock) {
  changed_.wait(lock, [&] { return stopping_ || next_ >= paths_.size() || next_ < taken_ + kAhead; });
  if (stopping_ || next_ >= paths_.size()) return false;
  i = next_++;
  return true;
}

void TFilesReadAhead::Open(size_t i) {
  TSlot opened;
  try {
    opened.file = open_(paths_[i]);
  } catch (...) {
    opened.error = std::current_exception();
  }
  opened.done = true;
  {
    std::lock_guard lock(mutex_);
    slots_[i] = std::move(opened);
  }
  changed_.notify_all();
}

std::unique_ptr<TXMLIniFile> TFilesReadAhead::Take(size_t i) {
  std::unique_lock lock(mutex_);
  if (next_ <= i) {  // not begun: the taker opens it itself
    next_ = i + 1;
    lock.unlock();
    Open(i);
    lock.lock();
  }
  changed_.wait(lock, [&] { return slots_[i].done; });
  TSlot slot = std::move(slots_[i]);
  taken_ = i + 1;
  lock.unlock();
  changed_.notify_all();  // room for one more ahead
  if (slot.error) std::rethrow_exception(slot.error);
  return std::move(slot.file);
}
