/*
 * Sets signal dispositions and the descriptor limit for the whole process. End signals become
 * bytes in a pipe shared by the handler, WatchEndRequests and DrainEndRequests. WatchEndRequests
 * makes the pipe before installing the handler, which writes to it.
 */
#include "platform/Signals.h"

#include <cerrno>
#include <initializer_list>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {
int endPipe[2] = {-1, -1};

void OnEndSignal(int) {
  // write may change errno under the code this signal interrupted.
  const int saved = errno;
  const char c = 1;
  [[maybe_unused]] ssize_t n = write(endPipe[1], &c, 1);
  errno = saved;
}

void Ignore(int sig) {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}
}  // namespace

void IgnoreBrokenPipes() { Ignore(SIGPIPE); }

void IgnoreFileSizeLimitSignal() { Ignore(SIGXFSZ); }

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

int WatchEndRequests() {
  if (endPipe[0] >= 0) return endPipe[0];
  // Non-blocking, so a full pipe cannot stall the handler and draining ends once the pipe is
  // empty.
  if (pipe2(endPipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  struct sigaction sa {};
  sa.sa_handler = OnEndSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
  return endPipe[0];
}

void DrainEndRequests() {
  char buf[16];
  while (endPipe[0] >= 0 && read(endPipe[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace platform
