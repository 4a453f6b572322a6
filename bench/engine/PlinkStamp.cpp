// Stands in for plink in bench_engine's remote forwards: runs the real plink ($BENCH_REAL_PLINK)
// with the same arguments and input, passes its output on unchanged, and writes the moment it
// read plink's line that the server accepted the forward (steady clock, nanoseconds) to
// $BENCH_STAMP_FILE once it has passed the line on. The engine sees that line a pipe hop later
// than from plink itself, so the time it adds is measured, if anything, too long.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/common/Plink.h"

namespace {
pid_t child = 0;
void PassOn(int sig) { kill(child, sig); }
}  // namespace

int main(int, char** argv) {
  const char* real = getenv("BENCH_REAL_PLINK");
  const char* stampFile = getenv("BENCH_STAMP_FILE");
  int out[2];
  if (!real || !stampFile || pipe(out) != 0) return 125;
  child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    argv[0] = const_cast<char*>(real);
    execv(real, argv);
    _exit(127);
  }
  close(out[1]);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) signal(sig, PassOn);
  std::string seen;
  bool stamped = false;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const auto at = std::chrono::steady_clock::now();
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = write(1, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += w;
    }
    if (stamped) continue;
    seen.append(buf, static_cast<size_t>(n));
    if (bench::SaysRemoteForwardEnabled(seen)) {
      stamped = true;
      if (FILE* f = std::fopen(stampFile, "w")) {
        std::fprintf(f, "%lld\n", static_cast<long long>(at.time_since_epoch().count()));
        std::fclose(f);
      }
    }
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
