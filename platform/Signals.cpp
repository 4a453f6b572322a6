#include "platform/Signals.h"

#include <signal.h>

namespace platform {

void IgnoreBrokenPipes() {
  struct sigaction sa {};
  sa.sa_handler = SIG_IGN;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGPIPE, &sa, nullptr);
}

}  // namespace platform
