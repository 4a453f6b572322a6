#include "bench/common/Compare.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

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
}  // namespace

double Median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  size_t n = samples.size();
  return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

Figures Interleave(int rounds, const std::function<double()>& project, const std::function<double()>& reference) {
  Figures f;
  for (int r = 0; r < rounds; ++r) {
    if (r % 2) {
      f.referenceSamples.push_back(reference());
      f.projectSamples.push_back(project());
    } else {
      f.projectSamples.push_back(project());
      f.referenceSamples.push_back(reference());
    }
  }
  f.project = Median(f.projectSamples);
  f.reference = Median(f.referenceSamples);
  return f;
}

Goal RatioAtMost(double ratio, const std::string& reference) {
  return {"<= " + Format(ratio) + "x " + reference, [ratio](const Figures& f) { return f.project <= ratio * f.reference; }};
}

Goal ProjectBelow(double limit, const std::string& unit) {
  return {"< " + Format(limit) + " " + unit, [limit](const Figures& f) { return f.project < limit; }};
}

Goal WithinReferencePlus(double margin, const std::string& unit) {
  return {"<= reference + " + Format(margin) + " " + unit,
          [margin](const Figures& f) { return f.project <= f.reference + margin; }};
}

void Report(benchmark::State& state, const std::string& name, const std::string& unit, const Figures& f,
            const Goal& goal) {
  state.counters["project_" + unit] = f.project;
  state.counters["reference_" + unit] = f.reference;
  if (f.reference > 0) state.counters["ratio"] = f.project / f.reference;
  bool met = goal.met(f);
  state.SetLabel(met ? "goal met" : "goal NOT met");
  std::string ratio = f.reference > 0 ? Format(f.project / f.reference) + "x" : "-";
  Lines().push_back("RESULT\t" + name + "\t" + Format(f.project) + " " + unit + "\t" +
                    (f.reference > 0 ? Format(f.reference) + " " + unit : "-") + "\t" + ratio + "\t" + goal.text +
                    "\t" + (met ? "yes" : "NO"));
}

void PrintResults() {
  std::fflush(stdout);
  for (const auto& line : Lines()) std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

void TrimHeap() { malloc_trim(0); }

}  // namespace bench
