/*
 * Times plink from its start until its forward is up. PlinkAloneMs starts a ListenWatch before it
 * spawns plink, then answers the password prompt and takes the end from the watch or from plink's
 * own line. The watching thread writes its results without a lock: listenedAt_ may be read once
 * seen_ is true, cpuMs_ after Stop has joined the thread.
 */
#include "bench/common/Plink.h"

#include <time.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include "bench/common/Compare.h"
#include "platform/ListeningSockets.h"
#include "platform/Process.h"

namespace bench {

namespace {
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}
}  // namespace

ListenWatch::ListenWatch(int port) {
  thread_ = std::thread([this, port] {
    const double cpu0 = ThreadCpuMs();
    double lastMiss = Now();
    while (!stop_) {
      const double lookStart = Now();
      if (!platform::ListeningSockets(port).empty()) {
        // Has to be written before seen_, whose atomic store makes it visible to the reader.
        listenedAt_ = lastMiss;
        seen_ = true;
        break;
      }
      // If looks start at 5.0 and 5.3 ms and the second finds the listener, 5.0 is reported.
      lastMiss = lookStart;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    cpuMs_ = ThreadCpuMs() - cpu0;
  });
}

ListenWatch::~ListenWatch() { Stop(); }

bool ListenWatch::Await(double seconds) {
  const double end = Now() + seconds;
  while (!seen_ && Now() < end) std::this_thread::sleep_for(std::chrono::microseconds(100));
  const bool seen = seen_;
  Stop();
  return seen;
}

void ListenWatch::Stop() {
  stop_ = true;
  // Await and the destructor may both come here; after the first join the thread is no longer
  // joinable.
  if (thread_.joinable()) thread_.join();
}

bool SaysRemoteForwardEnabled(std::string_view output) {
  const size_t from = output.find("Remote port forwarding from ");
  return from != std::string_view::npos && output.find(" enabled", from) != std::string_view::npos;
}

double PlinkAloneMs(const std::vector<std::string>& argv, const std::string& password, int port) {
  const double start = Now();
  std::unique_ptr<ListenWatch> watch;
  if (port) watch = std::make_unique<ListenWatch>(port);
  auto plink = platform::Process::Spawn({.argv = argv, .newSession = true, .pipeInput = true, .pipeOutput = true});
  if (!plink) throw std::runtime_error("plink does not start");
  std::string output;
  bool answered = false;
  double upAt = 0;
  while (upAt == 0) {
    if (watch && watch->Seen()) {
      upAt = watch->ListenedAt();
      break;
    }
    plink->WaitForOutput(std::chrono::milliseconds(1));
    while (plink->Available()) output += plink->Read(65536);
    if (!port && SaysRemoteForwardEnabled(output)) upAt = Now();
    // Searches all output so far, since the prompt may arrive in pieces; answered stops a second
    // reply.
    if (!answered && output.find("password:") != std::string::npos) {
      plink->Write(password + "\n");
      answered = true;
    }
    if (upAt == 0 && (!plink->Running() || Now() - start > 20))
      throw std::runtime_error("plink alone did not open the tunnel: " + output);
  }
  plink->Kill();
  return (upAt - start) * 1e3;
}

}  // namespace bench
