#include "platform/HeapWarmUp.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and nothing is lost
#endif

namespace platform {
namespace {
// Below the size from which malloc maps a block of its own: the blocks come from the heap.
constexpr std::size_t kBlock = 96 * 1024;
}  // namespace

THeapWarmUp::THeapWarmUp(std::size_t bytes) {
  if (bytes < kBlock) return;  // not worth a block held
  const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  std::vector<void*> blocks;
  blocks.reserve(bytes / kBlock + 1);
  for (std::size_t made = 0; made < bytes; made += kBlock) {
    void* block = std::malloc(kBlock);
    if (!block) break;
    blocks.push_back(block);
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t from = (start + page - 1) & ~(page - 1), to = (start + kBlock) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
  }
  // One more block, above the others, stays taken (never touched, it costs one page): freed,
  // the others join into one free block below it instead of the heap's top, which malloc would
  // give back to the system at once.
  hold_ = std::malloc(kBlock);
  for (void* block : blocks) std::free(block);
}

THeapWarmUp::~THeapWarmUp() { std::free(hold_); }

}  // namespace platform
