// Start-up as the user waits for it: the whole process, from its start until its window is
// exposed, with 1,000 tunnel files (each with an enciphered password) in its program folder,
// against an empty Qt window program, in turns. Measured twice: under an X server with a window
// manager (Xvfb and openbox, the window is exposed only once the manager has mapped it), and
// under the offscreen platform; goal for both at most 1.5 times the empty window. Each round's
// pair gives one ratio; 21 pairs, and 21 more at a time (up to 105) while the 95 % confidence
// interval of the median ratio holds the goal, so that a busy machine's spread does not decide.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/common/Compare.h"
#include "bench/common/ProgramFolder.h"

namespace {

constexpr int kTunnels = 1000;
constexpr int kRounds = 21;      // pairs at a time
constexpr int kMaxRounds = 105;  // pairs at most

bench::ProgramFolder* folder = nullptr;

double Start(const std::string& program, const std::vector<std::string>& environment) {
  return bench::RunToEndMs({.argv = {program}, .environment = environment});
}

std::string Program(const char* name) { return std::string(BENCH_DIR) + "/" + name; }

constexpr double kGoal = 1.5;

std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

void Compare(benchmark::State& state, const std::vector<std::string>& environment, const std::string& label) {
  const std::string tessaro = folder->Program().string();
  const std::string empty = Program("bench_startup_empty");
  const std::string emptyWithLibraries = Program("bench_startup_empty_libraries");
  // One start of each before the timing, so that all find their libraries in the page cache.
  for (const auto& p : {tessaro, empty, emptyWithLibraries}) Start(p, environment);
  for (auto _ : state) {
    const auto [samples, interval] = bench::InterleaveUntilDecided(
        kRounds, kMaxRounds,
        {[&] { return Start(tessaro, environment); }, [&] { return Start(empty, environment); },
         [&] { return Start(emptyWithLibraries, environment); }},
        [](double project, double reference) { return project / reference; }, kGoal);
    const bench::Figures f = bench::Pair(samples[0], samples[1]);
    state.SetIterationTime(f.project / 1e3);
    bench::Report(state,
                  "start-up until the window is exposed, 1,000 tunnel files, " + label + " (" +
                      std::to_string(samples[0].size()) + " pairs, median ratio 95 % within " + Decimal(interval.first) +
                      "-" + Decimal(interval.second) + ")",
                  "ms", f, bench::RatioAtMost(kGoal, "empty Qt window"));
    // What loading Tessaro's shared libraries alone costs: the empty window linked with them.
    bench::Report(state, "(floor) empty Qt window linked with Tessaro's libraries, " + label, "ms",
                  bench::Pair(samples[2], samples[1]), bench::RatioAtMost(kGoal, "empty Qt window"));
  }
}

void BM_StartUpX(benchmark::State& state) {
  bench::XDisplay display(folder->Environment());
  Compare(state, display.Environment(folder->Environment()), "X with a window manager");
}
BENCHMARK(BM_StartUpX)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartUpOffscreen(benchmark::State& state) {
  Compare(state, bench::Offscreen(folder->Environment()), "offscreen");
}
BENCHMARK(BM_StartUpOffscreen)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::ProgramFolder program(Program("bench_startup_tessaro"), kTunnels);
  folder = &program;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::PrintResults();
  return 0;
}
