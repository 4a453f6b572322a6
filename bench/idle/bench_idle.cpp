// The CPU the real program takes while it only waits, with 200 tunnels open: Tessaro runs under
// Xvfb with openbox on a program folder whose 200 tunnels open at start (stored password,
// trusted host key) to the test sshd. Once every plink listens on its port, the CPU time of the
// whole process (utime + stime of /proc/PID/stat: every thread, those that ended included) is
// measured over two windows of 60 s each (a connection check, every 25 s, falls twice into
// each), together with that of an empty Qt window program on the same display, and separately
// the CPU of Tessaro's plinks. Goal: under 0.1 % of one core in each window. The kernel counts
// CPU time in steps of 10 ms, 0.017 % of a 60 s window. Needs root and the test account of
// ./test.sh.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "bench/common/Compare.h"
#include "bench/common/ProgramFolder.h"
#include "tests/fixtures/SshServer.h"
#include "platform/Process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const int kTunnels = getenv("BENCH_IDLE_TUNNELS") ? std::atoi(getenv("BENCH_IDLE_TUNNELS")) : 200;
const double kSeconds = getenv("BENCH_IDLE_SECONDS") ? std::atof(getenv("BENCH_IDLE_SECONDS")) : 60;

double PlinksCpuMs(pid_t tessaro) {
  double ms = 0;
  for (pid_t child : bench::ChildrenOf(tessaro)) ms += bench::ProcessCpuMs(child);
  return ms;
}

testing_support::SshServer* sshd = nullptr;

void BM_IdleWith200Tunnels(benchmark::State& state) {
  bench::ProgramFolder folder(fs::path(PROGRAM_DIR) / "Tessaro", kTunnels, sshd, true);
  bench::XDisplay display(folder.Environment());
  const auto environment = display.Environment(folder.Environment());
  for (auto _ : state) {
    auto tessaro = platform::Process::Spawn({.argv = {folder.Program().string()},
                                             .environment = environment, .pipeOutput = true});
    auto empty = platform::Process::Spawn({.argv = {std::string(BENCH_DIR) + "/bench_idle_empty"},
                                           .environment = environment, .pipeOutput = true});
    if (!tessaro || !empty) throw std::runtime_error("cannot start the programs");
    std::fprintf(stderr, "bench_idle: %d tunnels open after %.0f s\n", kTunnels,
                 bench::AwaitListening(*tessaro, folder.Ports()));
    std::this_thread::sleep_for(2s);  // the last open's aftermath
    const size_t plinks = bench::ChildrenOf(tessaro->Pid()).size();
    std::vector<double> own, reference, plinkCpu;
    for (int window = 0; window < 2; ++window) {
      double t0 = bench::Now(), a0 = bench::ProcessCpuMs(tessaro->Pid()), b0 = bench::ProcessCpuMs(empty->Pid()),
             p0 = PlinksCpuMs(tessaro->Pid());
      std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
      while (tessaro->Available()) tessaro->Read(65536);  // a full pipe would stop it
      if (!empty->Running() || !tessaro->Running()) throw std::runtime_error("a program ended during the measurement");
      double a1 = bench::ProcessCpuMs(tessaro->Pid()), b1 = bench::ProcessCpuMs(empty->Pid()),
             p1 = PlinksCpuMs(tessaro->Pid()), wall = (bench::Now() - t0) * 1e3;
      own.push_back(100 * (a1 - a0) / wall);
      reference.push_back(100 * (b1 - b0) / wall);
      plinkCpu.push_back(100 * (p1 - p0) / wall);
    }
    if (bench::ChildrenOf(tessaro->Pid()).size() != plinks) throw std::runtime_error("a plink ended meanwhile");
    const std::string what = std::to_string(kTunnels) + " tunnels open, two " + std::to_string(int(kSeconds)) +
                             " s windows (the busier one; min / max of both)";
    bench::Figures f{*std::max_element(own.begin(), own.end()), *std::max_element(reference.begin(), reference.end()),
                     own, reference, true};
    state.SetIterationTime(2 * kSeconds);
    bench::Report(state, "idle CPU of Tessaro, X with a window manager, " + what, "%", f, bench::ProjectBelow(0.1, "%"));
    bench::Report(state, "idle CPU of its " + std::to_string(plinks) + " plinks together, " + what, "%",
                  bench::Figures{*std::max_element(plinkCpu.begin(), plinkCpu.end()), 0, plinkCpu, {}, false},
                  bench::Shown());
    // Ends as at the end of the session: its tunnels close, its plinks end.
    tessaro->RequestClose();
    if (!tessaro->WaitFor(60s)) tessaro->Kill();
    empty->Kill();
  }
}
BENCHMARK(BM_IdleWith200Tunnels)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return bench::MainWithSshServer(argc, argv, "bench_idle", sshd); }
