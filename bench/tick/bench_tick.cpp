// The main window's status tick (every 500 ms) over 1,000 tunnels whose plinks really run, each
// logged in to the test sshd with its forward listening: the plain tick and the tick that also
// runs the connection check (every 50th), measured in turns. Goals: the average tick of a
// check period (49 plain ticks and one with the check) under 1 ms, and no tick over 16 ms (one
// frame). Nothing to compare with but the goals. Needs root and the test account of ./test.sh.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "src/_ClientList.h"
#include "src/qt/_frmTCPIPTunnelClientMain.h"
#include "bench/common/Compare.h"
#include "tests/fixtures/QtTestApp.h"
#include "tests/fixtures/SshServer.h"
#include "tests/fixtures/TempDir.h"
#include "platform/Signals.h"

namespace fs = std::filesystem;

namespace {

const int kTunnels = getenv("BENCH_TICK_TUNNELS") ? std::atoi(getenv("BENCH_TICK_TUNNELS")) : 1000;
constexpr int kRounds = 41;
constexpr int kOpeners = 4;  // tunnels opened side by side, so that setting up takes minutes, not ten

TfrmTCPIPTunnelClientMain* window = nullptr;

double TickMs(bool withCheck) {
  window->TickCounter = withCheck ? 1 : 50;
  double t0 = bench::Now();
  window->TimerStatusticTimer();
  return (bench::Now() - t0) * 1e3;
}

void BM_StatusTick(benchmark::State& state) {
  for (auto _ : state) {
    auto samples = bench::InterleaveAll(kRounds, {[] { return TickMs(false); }, [] { return TickMs(true); }});
    int open = 0;
    for (int i = 0; i < window->ClientList->Count(); ++i) open += window->ClientList->Items(i)->IsConnected();
    if (open != kTunnels) state.SkipWithError("a tunnel dropped");
    const std::string n = std::to_string(kTunnels);
    auto mean = [](const std::vector<double>& v) {
      double sum = 0;
      for (double x : v) sum += x;
      return v.empty() ? 0 : sum / static_cast<double>(v.size());
    };
    double slowest = 0;
    for (const auto& side : samples)
      for (double x : side) slowest = std::max(slowest, x);
    std::vector<double> all = samples[0];
    all.insert(all.end(), samples[1].begin(), samples[1].end());
    bench::Figures average{(49 * mean(samples[0]) + mean(samples[1])) / 50, 0, {}, {}, false};
    bench::Figures check{bench::Median(samples[1]), 0, samples[1], {}, false};
    bench::Figures worst{slowest, 0, all, {}, false};
    state.SetIterationTime(average.project / 1e3);
    bench::Report(state, "status tick, average with the check (1 in 50), " + n + " open tunnels", "ms", average,
                  bench::ProjectBelow(1, "ms"));
    bench::Report(state, "status tick, slowest (plain or with the check), " + n + " open tunnels", "ms", worst,
                  bench::ProjectBelow(16, "ms"));
    bench::Report(state, "status tick with the connection check (median), " + n + " open tunnels", "ms", check,
                  bench::ProjectBelow(16, "ms"));
  }
}
BENCHMARK(BM_StatusTick)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  platform::IgnoreBrokenPipes();
  testing_support::TestApplication();
  benchmark::Initialize(&argc, argv);
  testing_support::SshServer sshd;
  std::string missing;
  if (!sshd.Start(&missing)) {
    std::fprintf(stderr, "bench_tick: needs the sshd fixture: %s\n", missing.c_str());
    return 1;
  }
  testing_support::PuttyDir putty;
  sshd.AcceptHostKey(putty.path());
  testing_support::TempDir dir;
  fs::create_symlink(testing_support::ProgramDir() / "plink", dir / "plink");
  {
    TfrmTCPIPTunnelClientMain w((dir / "Tessaro").string());
    window = &w;
    const std::vector<int> ports = bench::ListenPorts(kTunnels);
    for (int i = 0; i < kTunnels; ++i) {
      TClient* c = w.ClientList->NewClient();
      c->SetName("t" + std::to_string(i));
      c->User = sshd.User();
      c->Password = sshd.Password();
      c->TunnelHost = sshd.Host();
      c->SSHPort = sshd.Port();
      c->NoLoginShell = true;
      c->ListenPort = ports[static_cast<size_t>(i)];
      c->RemotePort = 9;
    }
    w.RefreshList();
    auto t0 = bench::Now();
    std::atomic<int> next{0};
    std::vector<std::thread> openers;
    for (int k = 0; k < kOpeners; ++k)
      openers.emplace_back([&] {
        // A loaded machine can make the sshd too slow for one open: tried three times.
        for (int i; (i = next++) < kTunnels;) {
          TClient* c = w.ClientList->Items(i);
          for (int attempt = 0; attempt < 3 && !c->IsConnected(); ++attempt) {
            try {
              c->SetActive(true);
            } catch (const std::exception& e) {
              std::fprintf(stderr, "bench_tick: %s\n", e.what());
            }
          }
        }
      });
    for (auto& t : openers) t.join();
    int open = 0;
    for (int i = 0; i < kTunnels; ++i) open += w.ClientList->Items(i)->IsConnected();
    std::fprintf(stderr, "bench_tick: %d of %d tunnels open after %.0f s\n", open, kTunnels, bench::Now() - t0);
    if (open != kTunnels) return 1;
    QCoreApplication::processEvents();
    benchmark::RunSpecifiedBenchmarks();
    w.ClientList->DisconnectAll();
    window = nullptr;
  }
  benchmark::Shutdown();
  bench::PrintResults();
  return 0;
}
