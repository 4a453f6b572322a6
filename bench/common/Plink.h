#pragma once
// plink by itself, as the reference of the benchmarks that open tunnels, and how a benchmark
// sees the moment a forward comes up from outside the program that opened it.
#include <atomic>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace bench {

// Looks, on a thread of its own, for a listener on a loopback port, about every 0.1 ms, until it
// sees one or is stopped. The moment it reports is the start of the last look that saw none: the
// listener came up after it, so a time counted from there is never too short.
class ListenWatch {
 public:
  explicit ListenWatch(int port);
  ~ListenWatch();
  ListenWatch(const ListenWatch&) = delete;
  ListenWatch& operator=(const ListenWatch&) = delete;

  bool Seen() const { return seen_; }
  // Waits up to `seconds` for the listener; false when none came.
  bool Await(double seconds);
  double ListenedAt() const { return listenedAt_; }  // in Now()'s seconds, once seen
  // The CPU time the watching thread took, in milliseconds (once it has stopped).
  double CpuMs() const { return cpuMs_; }
  void Stop();

 private:
  std::atomic<bool> seen_{false}, stop_{false};
  double listenedAt_ = 0, cpuMs_ = 0;
  std::thread thread_;
};

// plink's own line saying the server accepted a remote forward.
bool SaysRemoteForwardEnabled(std::string_view output);

// Starts plink directly (no shell between), answers its password prompt at once and waits until
// its forward is up: a listener on `port`, or for a remote forward (`port` 0) plink's own line
// that the server accepted it. The milliseconds from just before the start until then; plink is
// killed afterwards.
double PlinkAloneMs(const std::vector<std::string>& argv, const std::string& password, int port);

}  // namespace bench
