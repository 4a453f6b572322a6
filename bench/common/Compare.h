#pragma once
// One comparison of the project against the best tool that does the same: both sides run in
// turns within one run (which one goes first alternates), so a change of the machine's load or
// of the disk cache hits both alike. Each round gives one pair; the comparison is judged on the
// ratios (or differences) of the pairs, median with min and max, never on a ratio of medians,
// which a few slow rounds on one side can move. Each comparison prints one line
// "RESULT<TAB>name<TAB>project<TAB>reference<TAB>ratio<TAB>goal<TAB>met", which ./bench.sh
// gathers into its table. A benchmark never fails a test: an unmet goal is a figure, not an error.
#include <benchmark/benchmark.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <memory>

#include "platform/Process.h"

namespace bench {

double Median(std::vector<double> samples);

struct Figures {
  double project = 0;    // median
  double reference = 0;  // median
  std::vector<double> projectSamples, referenceSamples;  // sample i of both comes from round i
  bool hasReference = true;  // false: a goal of its own, nothing to compare with

  // Min, median and max of project / reference, or project - reference, over the rounds; from
  // the medians when there are no pairs.
  struct Spread {
    double min = 0, median = 0, max = 0;
  };
  Spread PairRatios() const;
  Spread PairDifferences() const;
  // Min, median and max of the project's own samples.
  Spread Samples() const;
};

// A figure with nothing to compare with: the median of the samples, shown with their min and max.
Figures Alone(const std::vector<double>& samples);

// The figures of two sides of InterleaveAll's samples.
Figures Pair(const std::vector<double>& project, const std::vector<double>& reference);

// Runs every side `rounds` times in turns, each going first in turn; the samples of each side.
std::vector<std::vector<double>> InterleaveAll(int rounds, const std::vector<std::function<double()>>& sides);

// Samples of every side, and the 95 % interval of the median of the per-pair figures of the first
// two (`perPair(project, reference)`, a ratio or a difference).
struct Decided {
  std::vector<std::vector<double>> samples;
  std::pair<double, double> interval;
};
// InterleaveAll `rounds` at a time, again while the interval still holds `goal` and fewer than
// `most` rounds ran: a machine's spread then decides no goal by chance.
Decided InterleaveUntilDecided(int rounds, int most, const std::vector<std::function<double()>>& sides,
                               double (*perPair)(double project, double reference), double goal);

// Runs both sides `rounds` times in turns. Each side does its own preparation and returns only
// the time it measured, in the unit of the comparison.
Figures Interleave(int rounds, const std::function<double()>& project, const std::function<double()>& reference);

// The goal, and whether the figures meet it.
struct Goal {
  std::string text;                                    // as printed, e.g. "<= 1.5x pugixml"
  std::function<bool(const Figures&)> met;
  bool byDifference = false;  // the pairs are shown as differences, not ratios
  bool bySamples = false;     // an absolute goal: the project's samples are shown, not ratios
  bool verdict = true;        // false: a figure for information, no goal to meet
};
Goal RatioAtMost(double ratio, const std::string& reference);
Goal ProjectBelow(double limit, const std::string& unit);
Goal WithinReferencePlus(double margin, const std::string& unit);
Goal ProjectAtMost(double limit, const std::string& unit);  // the project's figure (median)
// No goal: the pairs' differences are shown for information.
Goal DifferenceShown();
Goal Shown();

// Puts the figures into the benchmark's counters and its time (the project's median), and
// records the result line printed by PrintResults. A reference of 0 gives no ratio.
void Report(benchmark::State& state, const std::string& name, const std::string& unit, const Figures& f,
            const Goal& goal);
void PrintResults();
// The end of a benchmark program's main: the library shut down, the results printed; 0.
int Finish();

// Seconds since an arbitrary start, for timing one side.
double Now();
// Starts a program and waits for its end (at most `timeout`, then it is killed and an error
// raised); the milliseconds from the start until the end was seen, with no polling step in them.
// A program that ends with another code than 0 raises an error with its output.
double RunToEndMs(const platform::SpawnOptions& options, double timeoutSeconds = 120);

// Free loopback ports for many listeners, below the range the system takes client ports from:
// a port picked inside it can be taken meanwhile by one of the many outgoing connections.
std::vector<int> ListenPorts(int count);

// CPU time of a process, all its threads, those ended included (utime + stime of
// /proc/PID/stat), in milliseconds; the kernel counts it in steps of 10 ms.
double ProcessCpuMs(pid_t pid);
// Resident memory of a process (VmRSS), in MiB.
double ResidentMiB(pid_t pid);
// The processes whose parent is `pid`.
std::vector<pid_t> ChildrenOf(pid_t pid);

// Gives the heap back to the system, so that each side starts from the same heap state.
void TrimHeap();

// A desktop session of its own for as long as the object lives: an X server (Xvfb), a window
// manager (openbox) on it and a session bus (dbus-daemon), as every desktop session has; without
// one, the toolkit of a program with a menu bar or a tray icon spends its start-up trying to
// launch one.
class XDisplay {
 public:
  // `base`: the environment of the server, the manager and the bus (HOME and PATH), without DISPLAY.
  explicit XDisplay(const std::vector<std::string>& base);
  const std::string& Name() const { return name_; }  // such as ":93"
  const std::string& SessionBus() const { return bus_; }  // the bus's address
  // `environment` in this session: the X platform, DISPLAY and the session bus.
  std::vector<std::string> Environment(std::vector<std::string> environment) const;

 private:
  std::string name_, bus_;
  std::unique_ptr<platform::Process> server_, manager_, busDaemon_;  // ended in the reverse order
};

}  // namespace bench
