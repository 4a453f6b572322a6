// Memory as the user's system sees it: the resident memory (VmRSS) of the real program under
// Xvfb with openbox, read once its window is on the screen and its memory has stopped changing,
// with 0 and with 1,000 tunnel files (closed), against an empty Qt window program on the same
// display, in turns. Goal: at most 1.4 times the empty window with none, 1.5 times with 1,000
// (per-pair median). Then the cost
// of each open tunnel: the program with 200 tunnels that open at start, once all are open,
// against the same 200 tunnels closed; plink's own memory beside it. Needs root and the test
// account of ./test.sh.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "bench/common/Compare.h"
#include "bench/common/ProgramFolder.h"
#include "platform/Process.h"
#include "tests/fixtures/SshServer.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 5;
constexpr int kOpenTunnels = 200;

testing_support::SshServer* sshd = nullptr;

// Runs `program` on the display until its window is shown and its memory has settled (the
// same for ten looks 100 ms apart); then, when `ports` are given, until they all listen and
// it has settled again. Its resident memory then, in MiB; `plinkMiB` gets the median of its
// children's.
double SettledMiB(const fs::path& program, const std::vector<std::string>& environment,
                  const std::vector<int>& ports = {}, double* plinkMiB = nullptr) {
  auto p = platform::Process::Spawn({.argv = {program.string()}, .environment = environment, .pipeOutput = true});
  if (!p) throw std::runtime_error("cannot start " + program.string());
  const std::string pid = std::to_string(p->Pid());
  auto settle = [&] {
    double last = -1;
    for (int same = 0, looks = 0; same < 10; ++looks) {
      while (p->Available()) p->Read(65536);
      if (!p->Running()) throw std::runtime_error(program.string() + " ended");
      if (looks > 100) break;  // ten seconds: it keeps changing a little; taken as it is
      const double now = bench::ResidentMiB(p->Pid());
      same = now == last ? same + 1 : 0;
      last = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return last;
  };
  std::vector<std::string> shown = {"xdotool", "search", "--sync", "--onlyvisible", "--pid", pid};
  bench::RunToEndMs({.argv = shown, .environment = environment}, 30);
  double mib = settle();
  if (!ports.empty()) {
    bench::AwaitListening(*p, ports);
    mib = settle();
    std::vector<double> plinks;
    for (pid_t child : bench::ChildrenOf(p->Pid())) plinks.push_back(bench::ResidentMiB(child));
    if (plinkMiB) *plinkMiB = bench::Median(plinks);
  }
  p->RequestClose();
  if (!p->WaitFor(std::chrono::seconds(60))) p->Kill();
  return mib;
}

void BM_Memory(benchmark::State& state) {
  const fs::path tessaro = fs::path(PROGRAM_DIR) / "Tessaro";
  const fs::path empty = fs::path(BENCH_DIR) / "bench_idle_empty";
  bench::ProgramFolder none(tessaro, 0), thousand(tessaro, 1000);
  bench::ProgramFolder closed(tessaro, kOpenTunnels, sshd, false), open(tessaro, kOpenTunnels, sshd, true);
  bench::XDisplay display(none.Environment());
  auto on = [&](const bench::ProgramFolder& f) { return display.Environment(f.Environment()); };
  for (auto _ : state) {
    auto samples = bench::InterleaveAll(kRounds, {[&] { return SettledMiB(none.Program(), on(none)); },
                                                  [&] { return SettledMiB(thousand.Program(), on(thousand)); },
                                                  [&] { return SettledMiB(empty, on(none)); }});
    state.SetIterationTime(1);
    bench::Report(state, "memory at start, no tunnels, X with a window manager", "MiB", bench::Pair(samples[0], samples[2]),
                  bench::RatioAtMost(1.4, "empty Qt window"));
    bench::Report(state, "memory at start, 1,000 tunnels, X with a window manager", "MiB",
                  bench::Pair(samples[1], samples[2]), bench::RatioAtMost(1.5, "empty Qt window"));
    double plinkMiB = 0;
    const double withClosed = SettledMiB(closed.Program(), on(closed));
    const double withOpen = SettledMiB(open.Program(), on(open), open.Ports(), &plinkMiB);
    const std::string n = std::to_string(kOpenTunnels);
    bench::Report(state, "memory per open tunnel (" + n + " open against " + n + " closed)", "KiB",
                  bench::Figures{(withOpen - withClosed) * 1024 / kOpenTunnels, 0, {}, {}, false}, bench::Shown());
    bench::Report(state, "memory of one plink (median of " + n + ")", "MiB", bench::Figures{plinkMiB, 0, {}, {}, false},
                  bench::Shown());
  }
}
BENCHMARK(BM_Memory)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return bench::MainWithSshServer(argc, argv, "bench_memory", sshd); }
