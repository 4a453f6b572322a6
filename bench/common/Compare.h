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
#include <vector>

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
};

// The figures of two sides of InterleaveAll's samples.
Figures Pair(const std::vector<double>& project, const std::vector<double>& reference);

// Runs every side `rounds` times in turns, each going first in turn; the samples of each side.
std::vector<std::vector<double>> InterleaveAll(int rounds, const std::vector<std::function<double()>>& sides);

// Runs both sides `rounds` times in turns. Each side does its own preparation and returns only
// the time it measured, in the unit of the comparison.
Figures Interleave(int rounds, const std::function<double()>& project, const std::function<double()>& reference);

// Per pair of samples (one round of both sides): project / reference, and project - reference.
// Empty when the sides have different numbers of samples.
std::vector<double> PairRatios(const Figures& f);
std::vector<double> PairDifferences(const Figures& f);

// The goal, and whether the figures meet it.
struct Goal {
  std::string text;                                    // as printed, e.g. "<= 1.5x pugixml"
  std::function<bool(const Figures&)> met;
  bool byDifference = false;  // the pairs are shown as differences, not ratios
};
Goal RatioAtMost(double ratio, const std::string& reference);
Goal ProjectBelow(double limit, const std::string& unit);
Goal WithinReferencePlus(double margin, const std::string& unit);

// Puts the figures into the benchmark's counters and its time (the project's median), and
// records the result line printed by PrintResults. A reference of 0 gives no ratio.
void Report(benchmark::State& state, const std::string& name, const std::string& unit, const Figures& f,
            const Goal& goal);
void PrintResults();

// Seconds since an arbitrary start, for timing one side.
double Now();
// Starts a program and waits for its end (at most `timeout`, then it is killed and an error
// raised); the milliseconds from the start until the end was seen, with no polling step in them.
// A program that ends with another code than 0 raises an error with its output.
double RunToEndMs(const platform::SpawnOptions& options, double timeoutSeconds = 120);

// Free loopback ports for many listeners, below the range the system takes client ports from:
// a port picked inside it can be taken meanwhile by one of the many outgoing connections.
std::vector<int> ListenPorts(int count);

// Gives the heap back to the system, so that each side starts from the same heap state.
void TrimHeap();

}  // namespace bench
