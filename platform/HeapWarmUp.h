#pragma once
// Heap pages made resident in one call, ahead of a burst of allocations. Each first touch of a
// fresh page is a fault, and in a virtual machine a fault exits to the host: about 10 µs each,
// against a few hundred microseconds for a whole megabyte asked for at once. The start-up fills
// a few megabytes of fresh heap on two threads, and the faults were a large part of it.
#include <cstddef>

namespace platform {

// Makes about `bytes` of the calling thread's heap resident and leaves it free for the thread's
// next allocations. A block above it (never touched) is held while this lives, so that the free
// memory below is not given back at once; what is still unused when this ends goes back as usual.
class THeapWarmUp {
 public:
  explicit THeapWarmUp(std::size_t bytes);
  ~THeapWarmUp();
  THeapWarmUp(const THeapWarmUp&) = delete;
  THeapWarmUp& operator=(const THeapWarmUp&) = delete;

 private:
  void* hold_ = nullptr;
};

}  // namespace platform
