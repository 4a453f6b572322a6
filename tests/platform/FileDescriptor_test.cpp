/*
 * Follows one descriptor through moves, assignment, Close and Release, asking the kernel after the
 * steps whether the number is still open. The descriptors are real ones on /dev/null, so a missed
 * or early close shows in the process itself and not just in the wrapper's own state.
 */
#include "platform/FileDescriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>

namespace {

// F_GETFD only reads the descriptor's flags, so the probe changes nothing; on a closed number it
// fails and returns -1.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

int OpenNull() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(FileDescriptor, ClosesOnceWhenItsLastOwnerGoes) {
  int fd = OpenNull();
  ASSERT_GE(fd, 0);
  {
    platform::FileDescriptor first(fd);
    platform::FileDescriptor second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.Get(), fd);
    platform::FileDescriptor third;
    third = std::move(second);
    EXPECT_TRUE(IsOpen(fd));
  }
  EXPECT_FALSE(IsOpen(fd));
}

TEST(FileDescriptor, AssignmentClosesTheOneHeldBefore) {
  platform::FileDescriptor held(OpenNull());
  const int old = held.Get();
  held = platform::FileDescriptor(OpenNull());
  EXPECT_NE(held.Get(), old);  // opened while the old one was still held
  EXPECT_FALSE(IsOpen(old));
  EXPECT_TRUE(IsOpen(held.Get()));
}

TEST(FileDescriptor, CloseReportsAndReleaseKeepsItOpen) {
  platform::FileDescriptor a(OpenNull());
  const int fa = a.Get();
  EXPECT_EQ(a.Close(), 0);
  EXPECT_FALSE(a);
  EXPECT_FALSE(IsOpen(fa));
  EXPECT_EQ(a.Close(), 0);  // nothing held

  platform::FileDescriptor b(OpenNull());
  const int fb = b.Release();
  EXPECT_FALSE(b);
  EXPECT_TRUE(IsOpen(fb));
  // Release gave up ownership, so the test has to close the number itself or it would leak.
  close(fb);
}

}  // namespace
