/*
 * Times ways of doing a job against each other, judges the figures and prints a result line for
 * each Report call. InterleaveAll collects samples round by round, Pair or Alone turns them into
 * Figures, a Goal judges those, and Report stores the line in the list behind Lines(), which
 * Finish prints after the library is shut down. Sample i of both sides forms a pair, so the order
 * of the samples has to survive up to SpreadOf. The rest measures processes through /proc and a
 * pidfd, picks ports and, in XDisplay, brings up a desktop session in steps that build on each
 * other.
 */
#include "bench/common/Compare.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace bench {

namespace {
// Built at the first call, so it is ready whenever Report first needs it. There is no lock: Report
// and PrintResults have to be called from one thread at a time.
std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}

std::string Format(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, v >= 100 ? "%.0f" : v >= 10 ? "%.1f" : v >= 1 ? "%.2f" : "%.3f", v);
  return buf;
}

std::string Signed(double v) { return (v < 0 ? "-" : "+") + Format(v < 0 ? -v : v); }
}  // namespace

// Sorts its own copy, so the caller's samples stay in round order. An even count gives the mean of
// the two middle values: 1, 2, 4, 9 gives 3. No samples give 0.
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
      // The starting side moves on by one each round: with three sides, round 0 runs 0, 1, 2 and
      // round 1 runs 1, 2, 0. Every side still runs once per round, so index r in each side's list
      // belongs to round r.
      size_t side = (static_cast<size_t>(r) + k) % sides.size();
      samples[side].push_back(sides[side]());
    }
  }
  return samples;
}

namespace {
// A distribution-free 95 % confidence interval of the median: the order statistics whose ranks
// lie 1.96 standard deviations of binomial(n, 1/2) below and above the middle.
std::pair<double, double> MedianInterval(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  const double n = double(samples.size()), half = 1.96 * std::sqrt(n) / 2;
  // Ranks count from 1. With 100 samples half is 9.8, so the ranks are 40 and 61; with 5 they
  // would be 0 and 6, and the clamp turns them into 1 and 5, the smallest and largest sample. An
  // empty list has no valid rank, so at least one sample is needed.
  const auto rank = [&](double r) { return samples[size_t(std::clamp(r, 1.0, n)) - 1]; };
  return {rank(std::floor(n / 2 - half)), rank(std::ceil(n / 2 + 1 + half))};
}
}  // namespace

// Needs at least two sides and one round, since the interval is built from the pairs of sides 0
// and 1; further sides are only sampled. The limit is tested between batches, so the last one may
// pass it: rounds 10 and most 25 can end with 30 rounds.
Decided InterleaveUntilDecided(int rounds, int most, const std::vector<std::function<double()>>& sides,
                               double (*perPair)(double project, double reference), double goal) {
  Decided d{std::vector<std::vector<double>>(sides.size()), {}};
  do {
    auto more = InterleaveAll(rounds, sides);
    // Each batch is appended whole to every side, which keeps sample i of all sides in the same
    // round.
    for (size_t i = 0; i < sides.size(); ++i) d.samples[i].insert(d.samples[i].end(), more[i].begin(), more[i].end());
    std::vector<double> pairs;
    for (size_t i = 0; i < d.samples[0].size(); ++i) pairs.push_back(perPair(d.samples[0][i], d.samples[1][i]));
    // Worked out again from all pairs so far, not just the new batch. The loop stops once the
    // interval lies wholly on one side of the goal; an upper end equal to the goal counts as below
    // it, in line with goals that allow equality.
    d.interval = MedianInterval(pairs);
  } while (d.interval.first <= goal && d.interval.second > goal && d.samples[0].size() < size_t(most));
  return d;
}

Figures Pair(const std::vector<double>& project, const std::vector<double>& reference) {
  return {Median(project), Median(reference), project, reference};
}

Figures Interleave(int rounds, const std::function<double()>& project, const std::function<double()>& reference) {
  auto samples = InterleaveAll(rounds, {project, reference});
  return Pair(samples[0], samples[1]);
}

namespace {
// Combines round by round first and takes the median afterwards. Project samples 10, 20, 30
// against reference 30, 10, 20 give the ratios 0.33, 2 and 1.5, so the median is 1.5, while both
// medians are 20 and their ratio would be 1. Samples without a partner in the other list are left
// out.
Figures::Spread SpreadOf(const Figures& f, double (*combine)(double, double)) {
  std::vector<double> pairs;
  for (size_t i = 0; i < f.projectSamples.size() && i < f.referenceSamples.size(); ++i)
    pairs.push_back(combine(f.projectSamples[i], f.referenceSamples[i]));
  if (pairs.empty()) pairs.push_back(combine(f.project, f.reference));
  // These are iterators into pairs; they stay valid because Median works on a copy.
  auto [min, max] = std::minmax_element(pairs.begin(), pairs.end());
  return {*min, Median(pairs), *max};
}
}  // namespace

Figures::Spread Figures::PairRatios() const {
  // A reference of 0 gives the ratio 0 instead of a division by zero, whose infinity or NaN would
  // upset the minimum, the maximum and the sorting.
  return SpreadOf(*this, [](double p, double r) { return r > 0 ? p / r : 0; });
}

Figures::Spread Figures::PairDifferences() const {
  return SpreadOf(*this, [](double p, double r) { return p - r; });
}

Figures::Spread Figures::Samples() const {
  if (projectSamples.empty()) return {project, project, project};
  auto [min, max] = std::minmax_element(projectSamples.begin(), projectSamples.end());
  return {*min, Median(projectSamples), *max};
}

// The reference is 0 and hasReference false, so Report prints "-" in the reference column and
// makes no ratio.
Figures Alone(const std::vector<double>& samples) { return {Median(samples), 0, samples, {}, false}; }

// The limit is judged on the median of the pair ratios, unrounded; only the text goes through
// Format, so 1.5 is printed as "<= 1.50x" and the name.
Goal RatioAtMost(double ratio, const std::string& reference) {
  return {"<= " + Format(ratio) + "x " + reference,
          [ratio](const Figures& f) { return f.PairRatios().median <= ratio; }};
}

// Strictly below: a median equal to the limit misses this goal, whereas ProjectAtMost accepts it.
// The last two values switch byDifference off and bySamples on.
Goal ProjectBelow(double limit, const std::string& unit) {
  return {"< " + Format(limit) + " " + unit, [limit](const Figures& f) { return f.project < limit; }, false, true};
}

Goal WithinReferencePlus(double margin, const std::string& unit) {
  return {"<= reference + " + Format(margin) + " " + unit,
          [margin](const Figures& f) { return f.PairDifferences().median <= margin; }, true};
}

Goal ProjectAtMost(double limit, const std::string& unit) {
  return {"<= " + Format(limit) + " " + unit, [limit](const Figures& f) { return f.project <= limit; }, false, true};
}

// The test returns true only to be callable; with verdict false Report ignores the answer, leaves
// the label empty and prints "-" as the outcome.
Goal DifferenceShown() { return {"-", [](const Figures&) { return true; }, true, false, false}; }

Goal Shown() { return {"-", [](const Figures&) { return true; }, false, true, false}; }

void Report(benchmark::State& state, const std::string& name, const std::string& unit, const Figures& f,
            const Goal& goal) {
  state.counters["project_" + unit] = f.project;
  state.counters["reference_" + unit] = f.reference;
  bool met = goal.met(f);
  state.SetLabel(!goal.verdict ? "" : met ? "goal met" : "goal NOT met");
  std::string ratio = "-";
  // The goal picks what the ratio column shows, and byDifference comes before bySamples. The
  // column stays "-" for a goal by samples with fewer than two samples, as there is no spread to
  // show, and for a ratio without a reference above 0.
  if (goal.byDifference) {
    auto d = f.PairDifferences();
    state.counters["difference"] = d.median;
    ratio = Signed(d.median) + " " + unit + " (" + Signed(d.min) + " / " + Signed(d.max) + ")";
  } else if (goal.bySamples) {
    if (f.projectSamples.size() > 1) {
      auto s = f.Samples();
      ratio = Format(s.median) + " " + unit + " (" + Format(s.min) + " / " + Format(s.max) + ")";
    }
  } else if (f.hasReference && f.reference > 0) {
    auto r = f.PairRatios();
    state.counters["ratio"] = r.median;
    ratio = Format(r.median) + "x (" + Format(r.min) + " / " + Format(r.max) + ")";
  }
  Lines().push_back("RESULT\t" + name + "\t" + Format(f.project) + " " + unit + "\t" +
                    (f.hasReference ? Format(f.reference) + " " + unit : "-") + "\t" + ratio + "\t" + goal.text +
                    "\t" + (!goal.verdict ? "-" : met ? "yes" : "no"));
}

void PrintResults() {
  std::fflush(stdout);
  for (const auto& line : Lines()) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// Returns 0 even when goals were missed, so the outcome is found only in the printed lines.
int Finish() {
  benchmark::Shutdown();
  PrintResults();
  return 0;
}

// A steady clock does not jump when the system time is set, so differences between two calls can
// be trusted as durations.
double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

double RunToEndMs(const platform::SpawnOptions& options, double timeoutSeconds) {
  platform::SpawnOptions o = options;
  o.pipeOutput = true;  // kept for the message when it fails
  std::string error;
  double t0 = Now();
  auto p = platform::Process::Spawn(o, &error);
  if (!p) throw std::runtime_error(o.argv[0] + " does not start: " + error);
  // A pidfd becomes readable when the process ends, so poll wakes at that moment instead of at the
  // next step of a loop.
  int fd = static_cast<int>(syscall(SYS_pidfd_open, p->Pid(), 0));
  if (fd < 0) throw std::runtime_error("pidfd_open failed");
  std::string output;
  pollfd end{fd, POLLIN, 0};
  double deadline = t0 + timeoutSeconds;
  int ready = 0;
  while (ready == 0 && Now() < deadline) {
    // The 100 ms limit is there to empty the pipe and look at the deadline in between; the end of
    // the program cuts it short. A timeout can therefore be noticed up to about 100 ms late.
    ready = poll(&end, 1, 100);
    while (p->Available()) output += p->Read(65536);  // a full pipe would stop the program
  }
  // Taken before the exit code is collected and the remaining output read, so that work is not
  // counted.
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
    // A line read only in part may already have changed low, so the default is put back.
    if (std::fscanf(f, "%d %d", &low, &high) != 2) low = 32768;
    std::fclose(f);
  }
  // From a random place in the range: other programs on this machine pick ports the same way,
  // and the first free ports would be everybody's, taken between our look and our use.
  const int first = low > 12000 ? low - 10000 : 1024, size = low - first;
  static std::mt19937 random(std::random_device{}());
  const int start = std::uniform_int_distribution<int>(0, size - 1)(random);
  std::vector<int> ports;
  for (int i = 0; i < size && static_cast<int>(ports.size()) < count; ++i) {
    // The remainder wraps the search round to the start of the range, so each port is tried at
    // most once and the result holds no duplicates.
    const int port = first + (start + i) % size;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A successful bind shows that the port is free now. The socket is closed again, so nothing
    // reserves the port until the caller listens on it.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) ports.push_back(port);
    close(fd);
  }
  if (static_cast<int>(ports.size()) < count) throw std::runtime_error("not enough free ports below the client port range");
  return ports;
}

double ProcessCpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  // The search for the parenthesis runs from the end because the name may itself contain a ')'.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold blanks: the fields are counted after its ')'.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) throw std::runtime_error("process " + std::to_string(pid) + " is gone");
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {  // field 3 is the state, 14 utime, 15 stime
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  // The fields count clock ticks: at 100 ticks a second, 250 ticks are 2500 ms.
  return 1e3 * static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double ResidentMiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  // The kernel gives the value in kB, and stod skips the blanks before it and stops at the unit:
  // 20480 kB gives 20. A zombie has no such line and is reported as gone too.
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
  throw std::runtime_error("process " + std::to_string(pid) + " is gone");
}

std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code ec;
  // Passing ec keeps errors while walking /proc from throwing; the loop ends with the children
  // found so far. Only direct children are found, not their own children.
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(it->path() / "stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    // A process that ended after its folder was listed gives an empty text and is skipped.
    if (close == std::string::npos) continue;
    std::istringstream fields(text.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    if (fields >> state >> parent && parent == pid) children.push_back(std::stoi(name));
  }
  return children;
}

void TrimHeap() { malloc_trim(0); }

namespace {
// A program that cannot start, ends with another code than 0 or runs longer than 10 seconds all
// count as false, so a probe can simply be repeated.
bool Succeeds(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  try {
    RunToEndMs({.argv = argv, .environment = env}, 10);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Looks before it sleeps, so something already up costs no delay. The sleeps add up to 10 seconds;
// the time spent inside ready comes on top.
void WaitUntil(const std::string& what, const std::function<bool()>& ready) {
  for (int i = 0; i < 200; ++i) {
    if (ready()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error(what + " did not come up");
}
}  // namespace

XDisplay::XDisplay(const std::vector<std::string>& base) {
  // Reads name_ at each call, so the probes below use the display number being tried at that
  // moment.
  auto environment = [&] {
    std::vector<std::string> env = base;
    env.push_back("DISPLAY=" + name_);
    return env;
  };
  // A free display number; another run may take the same one at the same time, then the
  // server ends at once and the next number is tried.
  for (int n = 90; !server_ && n < 190; ++n) {
    if (std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
    name_ = ":" + std::to_string(n);
    std::string error;
    server_ = platform::Process::Spawn({.argv = {"Xvfb", name_, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                                        .newSession = true, .pipeOutput = true, .parentDeathSignal = SIGTERM},
                                       &error);
    if (!server_) throw std::runtime_error("Xvfb does not start: " + error);
    // Ends when the server answers or when it has ended; the next line tells the two apart and
    // clears server_ so that the loop goes on.
    WaitUntil("Xvfb " + name_, [&] { return !server_->Running() || Succeeds({"xdpyinfo"}, environment()); });
    if (!server_->Running()) server_.reset();
  }
  if (!server_) throw std::runtime_error("no free X display");
  std::string error;
  manager_ = platform::Process::Spawn(
      {.argv = {"openbox"}, .environment = environment(), .newSession = true, .pipeOutput = true,
       .parentDeathSignal = SIGTERM},
      &error);
  if (!manager_) throw std::runtime_error("openbox does not start: " + error);
  // The manager is ready once it has announced itself on the root window.
  WaitUntil("openbox", [&] {
    return Succeeds({"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"}, environment());
  });
  busDaemon_ = platform::Process::Spawn({.argv = {"dbus-daemon", "--session", "--nofork", "--print-address=1"},
                                         .environment = environment(), .newSession = true, .pipeOutput = true,
                                         .parentDeathSignal = SIGTERM},
                                        &error);
  if (!busDaemon_) throw std::runtime_error("dbus-daemon does not start: " + error);
  // It prints its address once it listens.
  std::string said;
  WaitUntil("dbus-daemon", [&] {
    busDaemon_->WaitForOutput(std::chrono::milliseconds(0));
    while (busDaemon_->Available()) said += busDaemon_->Read(4096);
    // Stops for a daemon that has ended as well, so a failed start shows up at once rather than
    // after the full wait.
    return said.find('\n') != std::string::npos || !busDaemon_->Running();
  });
  bus_ = said.substr(0, said.find('\n'));
  if (bus_.empty()) throw std::runtime_error("dbus-daemon gave no address: " + said);
}

// Works on a copy and only appends: a DISPLAY already in the list would stay there beside the new
// one.
std::vector<std::string> XDisplay::Environment(std::vector<std::string> environment) const {
  environment.push_back("QT_QPA_PLATFORM=xcb");
  environment.push_back("DISPLAY=" + name_);
  environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_);
  return environment;
}

}  // namespace bench
