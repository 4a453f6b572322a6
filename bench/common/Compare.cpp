#include "bench/common/Compare.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace bench {

namespace {
std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}

std::string Format(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, v >= 100 ? "%.0f" : v >= 10 ? "%.1f" : v >= 1 ? "%.2f" : "%.3f", v);
  return buf;
}
std::string Signed(double v) { return (v >= 0 ? "+" : "-") + Format(v >= 0 ? v : -v); }
}  // namespace

double Median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  size_t n = samples.size();
  return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

std::vector<std::vector<double>> InterleaveAll(int rounds, const std::vector<std::function<double()>>& sides) {
  std::vector<std::vector<double>> samples(sides.size());
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < sides.size(); ++k) {
      size_t side = (static_cast<size_t>(r) + k) % sides.size();
      samples[side].push_back(sides[side]());
    }
  }
  return samples;
}

Figures Interleave(int rounds, const std::function<double()>& project, const std::function<double()>& reference) {
  auto samples = InterleaveAll(rounds, {project, reference});
  return {Median(samples[0]), Median(samples[1]), samples[0], samples[1]};
}

Goal RatioAtMost(double ratio, const std::string& reference) {
  return {"<= " + Format(ratio) + "x " + reference, [ratio](const Figures& f) { return f.project <= ratio * f.reference; }};
}

Goal ProjectBelow(double limit, const std::string& unit) {
  return {"< " + Format(limit) + " " + unit, [limit](const Figures& f) { return f.project < limit; }};
}

Goal WithinReferencePlus(double margin, const std::string& unit) {
  return {"<= reference + " + Format(margin) + " " + unit, [margin](const Figures& f) {
            const auto d = PairDifferences(f);
            return (d.empty() ? f.project - f.reference : Median(d)) <= margin;
          }};
}

std::vector<double> PairRatios(const Figures& f) {
  std::vector<double> r;
  if (f.projectSamples.size() != f.referenceSamples.size()) return r;
  for (size_t i = 0; i < f.projectSamples.size(); ++i)
    if (f.referenceSamples[i] > 0) r.push_back(f.projectSamples[i] / f.referenceSamples[i]);
  return r;
}

std::vector<double> PairDifferences(const Figures& f) {
  std::vector<double> d;
  if (f.projectSamples.size() != f.referenceSamples.size()) return d;
  for (size_t i = 0; i < f.projectSamples.size(); ++i) d.push_back(f.projectSamples[i] - f.referenceSamples[i]);
  return d;
}

void Report(benchmark::State& state, const std::string& name, const std::string& unit, const Figures& f,
            const Goal& goal) {
  state.counters["project_" + unit] = f.project;
  state.counters["reference_" + unit] = f.reference;
  if (f.reference > 0) state.counters["ratio"] = f.project / f.reference;
  bool met = goal.met(f);
  state.SetLabel(met ? "goal met" : "goal NOT met");
  // Per pair (the two sides of one round), so that a change of load between rounds does not
  // flatter: median (min / max), and for a goal in the unit the differences too.
  std::string ratio = f.reference > 0 ? Format(f.project / f.reference) + "x" : "-";
  if (const auto r = PairRatios(f); !r.empty())
    ratio = Format(Median(r)) + "x (" + Format(*std::min_element(r.begin(), r.end())) + " / " +
            Format(*std::max_element(r.begin(), r.end())) + ", " + std::to_string(r.size()) + " pairs)";
  if (const auto d = PairDifferences(f); !d.empty() && goal.text.find("reference +") != std::string::npos)
    ratio += "; " + Signed(Median(d)) + " " + unit + " (" + Signed(*std::min_element(d.begin(), d.end())) + " / " +
             Signed(*std::max_element(d.begin(), d.end())) + ")";
  Lines().push_back("RESULT\t" + name + "\t" + Format(f.project) + " " + unit + "\t" +
                    (f.hasReference ? Format(f.reference) + " " + unit : "-") + "\t" + ratio + "\t" + goal.text +
                    "\t" + (met ? "yes" : "NO"));
}

void PrintResults() {
  std::fflush(stdout);
  for (const auto& line : Lines()) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double RunToEndMs(const platform::SpawnOptions& options, double timeoutSeconds) {
  platform::SpawnOptions o = options;
  o.pipeOutput = true;  // kept for the message when it fails
  std::string error;
  double t0 = Now();
  auto p = platform::Process::Spawn(o, &error);
  if (!p) throw std::runtime_error(o.argv[0] + " does not start: " + error);
  int fd = static_cast<int>(syscall(SYS_pidfd_open, p->Pid(), 0));
  if (fd < 0) throw std::runtime_error("pidfd_open failed");
  std::string output;
  pollfd end{fd, POLLIN, 0};
  double deadline = t0 + timeoutSeconds;
  int ready = 0;
  while (ready == 0 && Now() < deadline) {
    ready = poll(&end, 1, 100);
    while (p->Available()) output += p->Read(65536);  // a full pipe would stop the program
  }
  double ms = (Now() - t0) * 1e3;
  close(fd);
  if (ready <= 0) {
    p->Kill();
    throw std::runtime_error(o.argv[0] + " did not end in time");
  }
  int code = p->Wait();
  while (p->Available()) output += p->Read(65536);
  if (code != 0) throw std::runtime_error(o.argv[0] + " ended with " + std::to_string(code) + ": " + output);
  return ms;
}

std::vector<int> ListenPorts(int count) {
  int low = 32768, high = 60999;
  if (FILE* f = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
    if (std::fscanf(f, "%d %d", &low, &high) != 2) low = 32768;
    std::fclose(f);
  }
  std::vector<int> ports;
  for (int port = low > 12000 ? low - 10000 : 1024; port < low && static_cast<int>(ports.size()) < count; ++port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) ports.push_back(port);
    close(fd);
  }
  if (static_cast<int>(ports.size()) < count) throw std::runtime_error("not enough free ports below the client port range");
  return ports;
}

void TrimHeap() { malloc_trim(0); }

}  // namespace bench
