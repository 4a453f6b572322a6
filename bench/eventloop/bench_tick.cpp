// The main window's status over 1,000 tunnels whose plinks really run, each logged in to the
// test sshd with its forward listening, as the running program gets it: one tick every 500 ms
// from a timer, with the event loop running in between and the connection check on its own
// timer as after the start. Every tick is timed, the first being the one that shows all 1,000
// tunnels opened (the check's own timer is not: the check is timed by itself, for
// information). Then the status the window shows right after a user's close or connect of one
// tunnel, timed ten times each. Goals: the average tick under 0.1 ms, the slowest tick and the
// slowest status after a change at most 1 ms. Nothing to compare with but the goals. Needs
// root and the test account of ./test.sh.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "src/_ClientList.h"
#include "src/qt/_frmTCPIPTunnelClientMain.h"
#include "bench/common/Compare.h"
#include "bench/common/ProgramFolder.h"
#include "tests/fixtures/QtTestApp.h"
#include "tests/fixtures/SshServer.h"
#include "tests/fixtures/TempDir.h"
#include "platform/Signals.h"

namespace fs = std::filesystem;

namespace {

const int kTunnels = getenv("BENCH_TICK_TUNNELS") ? std::atoi(getenv("BENCH_TICK_TUNNELS")) : 1000;
constexpr int kTicks = 120;  // a minute
constexpr int kOpeners = 4;  // tunnels opened side by side, so that setting up takes minutes, not ten

TfrmTCPIPTunnelClientMain* window = nullptr;

void BM_StatusTick(benchmark::State& state) {
  for (auto _ : state) {
    // The window runs as after its start: the check has its own timer.
    window->ResetTickCounter();
    window->TimerCheck->start();
    std::vector<double> ticks;
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(500);
    QObject::connect(&timer, &QTimer::timeout, [&] {
      const double t0 = bench::Now();
      window->TimerStatusticTimer();
      ticks.push_back((bench::Now() - t0) * 1e3);
      if (static_cast<int>(ticks.size()) == kTicks) loop.quit();
    });
    timer.start();
    loop.exec();
    window->TimerCheck->stop();
    std::vector<double> checks;
    for (int i = 0; i < 5; ++i) {
      const double t0 = bench::Now();
      window->ClientList->CheckConnections();
      checks.push_back((bench::Now() - t0) * 1e3);
    }
    // A close and a connect as the window does them for a double-click, then its status.
    std::vector<double> afterChange;
    for (int k = 0; k < 10; ++k) {
      TClient* c = window->ClientList->Items(k * 97 % kTunnels);
      for (bool active : {false, true}) {
        c->SetActive(active);
        const double t0 = bench::Now();
        window->ShowStatus();
        afterChange.push_back((bench::Now() - t0) * 1e3);
      }
    }
    int open = 0;
    for (int i = 0; i < window->ClientList->Count(); ++i) open += window->ClientList->Items(i)->IsConnected();
    if (open != kTunnels) state.SkipWithError("a tunnel dropped");
    const std::string n = std::to_string(kTunnels) + " open tunnels, " + std::to_string(kTicks) + " ticks 500 ms apart";
    double sum = 0;
    for (double x : ticks) sum += x;
    bench::Figures average = bench::Alone(ticks), slowest = bench::Alone(ticks);
    average.project = sum / static_cast<double>(ticks.size());
    slowest.project = *std::max_element(ticks.begin(), ticks.end());
    state.SetIterationTime(average.project / 1e3);
    bench::Report(state, "status tick, average, " + n, "ms", average, bench::ProjectBelow(0.1, "ms"));
    bench::Report(state, "status tick, slowest, " + n, "ms", slowest, bench::ProjectAtMost(1, "ms"));
    bench::Figures change = bench::Alone(afterChange);
    change.project = *std::max_element(afterChange.begin(), afterChange.end());
    bench::Report(state, "status after a close or a connect of one tunnel, slowest of 20, " + std::to_string(kTunnels) + " open tunnels",
                  "ms", change, bench::ProjectAtMost(1, "ms"));
    bench::Report(state, "connection check (on its own timer, every 25 s), " + std::to_string(kTunnels) + " open tunnels",
                  "ms", bench::Alone(checks), bench::Shown());
  }
}
BENCHMARK(BM_StatusTick)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench::WindowBench setup(argc, argv, "bench_tick");
  if (!setup.Ready()) return 1;
  const testing_support::SshServer& sshd = setup.Sshd();
  {
    TfrmTCPIPTunnelClientMain w(setup.Program());
    window = &w;
    const std::vector<int> ports = bench::ListenPorts(kTunnels);
    for (int i = 0; i < kTunnels; ++i)
      bench::SshdTunnel(*w.ClientList, "t" + std::to_string(i), sshd, sshd.Port(), ports[static_cast<size_t>(i)]);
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
    // The first timed tick shows them all opened: the window's own timer must not do it first.
    w.TimerStatustic->stop();
    QCoreApplication::processEvents();
    benchmark::RunSpecifiedBenchmarks();
    w.ClientList->DisconnectAll();
    window = nullptr;
  }
  benchmark::Shutdown();
  bench::PrintResults();
  return 0;
}
