#include "platform/HeapWarmUp.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

namespace {

long ThreadFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

// Page faults while the thread allocates and writes `blocks` blocks of 1 KiB (then frees them).
long FaultsOfAllocating(int blocks) {
  std::vector<char*> made;
  const long before = ThreadFaults();
  for (int i = 0; i < blocks; ++i) {
    made.push_back(static_cast<char*>(std::malloc(1024)));
    made.back()[0] = made.back()[1023] = 1;
  }
  const long faults = ThreadFaults() - before;
  for (char* block : made) std::free(block);
  return faults;
}

long ResidentPages() {
  long size = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm) {
    if (std::fscanf(statm, "%ld %ld", &size, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kOwnAllocator = true;  // the sanitizer's: its blocks of each size lie apart
#else
constexpr bool kOwnAllocator = false;
#endif

// Each case on a thread of its own: a fresh thread's heap has never been touched.
template <class F>
void OnFreshThread(F&& f) {
  std::thread(std::forward<F>(f)).join();
}

}  // namespace

TEST(HeapWarmUp, TheThreadsNextAllocationsFindTheirPagesResident) {
  if (kOwnAllocator) GTEST_SKIP() << "malloc is the sanitizer's";
  constexpr int kBlocks = 1024;  // 1 MiB: 256 pages
  long cold = 0, warm = 0;
  OnFreshThread([&] { cold = FaultsOfAllocating(kBlocks); });
  OnFreshThread([&] {
    platform::THeapWarmUp heap(2 * kBlocks * 1024);
    warm = FaultsOfAllocating(kBlocks);
  });
  EXPECT_GT(cold, 200);
  EXPECT_LT(warm, 16);
}

TEST(HeapWarmUp, WhatWasNotUsedGoesBackWhenItEnds) {
  if (kOwnAllocator) GTEST_SKIP() << "malloc is the sanitizer's";
  const long page = sysconf(_SC_PAGESIZE);
  OnFreshThread([&] {
    void* first = std::malloc(64);  // the thread's heap exists before the measure
    const long before = ResidentPages();
    { platform::THeapWarmUp heap(4 << 20); }
    const long after = ResidentPages();
    EXPECT_LT((after - before) * page, 512 * 1024);
    std::free(first);
  });
}
