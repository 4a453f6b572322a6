// 200 tunnels open to a local sshd at once. Measured: one status pass (IsConnected on every
// tunnel, what the status timer does up to three times per 500 ms tick) — goal under 1 ms —
// and the CPU the program uses while it waits between ticks — goal indistinguishable from zero.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

#include "src/_ClientList.h"
#include "src/_sshObjectPutty.h"
#include "tests/fixtures/SshServer.h"
#include "tests/fixtures/TempDir.h"
#include "platform/Signals.h"

using namespace std::chrono_literals;

namespace {

constexpr int kTunnels = 200;

struct Setup {
  testing_support::SshServer sshd;
  std::unique_ptr<testing_support::PuttyDir> putty;
  testing_support::TempDir programDir;  // the real plink, and the tunnels folder
  TClientList list;
};
Setup* g = nullptr;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void BM_StatusPass(benchmark::State& state) {
  int open = 0;
  for (auto _ : state) {
    open = 0;
    for (int i = 0; i < g->list.Count(); ++i) open += g->list.Items(i)->IsConnected();
    benchmark::DoNotOptimize(open);
  }
  if (open != kTunnels) state.SkipWithError("a tunnel dropped");
  state.counters["tunnels"] = open;
}
BENCHMARK(BM_StatusPass)->Unit(benchmark::kMicrosecond);

// One second of the program between ticks: nothing runs, so the CPU it takes is its idle cost.
void BM_IdleBetweenTicks(benchmark::State& state) {
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    double c0 = CpuSeconds();
    auto w0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(1s);
    cpu += CpuSeconds() - c0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  }
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_IdleBetweenTicks)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ten seconds of ticks as the main window runs them (three status passes every 500 ms).
void BM_TickingFor10s(benchmark::State& state) {
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    double c0 = CpuSeconds();
    auto w0 = std::chrono::steady_clock::now();
    for (int tick = 0; tick < 20; ++tick) {
      for (int pass = 0; pass < 3; ++pass)
        for (int i = 0; i < g->list.Count(); ++i) benchmark::DoNotOptimize(g->list.Items(i)->IsConnected());
      std::this_thread::sleep_until(w0 + (tick + 1) * 500ms);
    }
    cpu += CpuSeconds() - c0;
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
  }
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_TickingFor10s)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  platform::IgnoreBrokenPipes();
  benchmark::Initialize(&argc, argv);
  Setup setup;
  g = &setup;
  std::string missing;
  if (!setup.sshd.Start(&missing)) {
    std::fprintf(stderr, "bench_model: needs the sshd fixture: %s\n", missing.c_str());
    return 1;
  }
  setup.putty = std::make_unique<testing_support::PuttyDir>();
  setup.sshd.AcceptHostKey(setup.putty->path());
  std::filesystem::create_symlink(testing_support::ProgramDir() / "plink", setup.programDir / "plink");
  setup.list.ProgramDir = setup.programDir.str() + "/";
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kTunnels; ++i) {
    TClient* c = setup.list.NewClient();
    c->SetName("t" + std::to_string(i));
    c->User = setup.sshd.User();
    c->Password = setup.sshd.Password();
    c->TunnelHost = setup.sshd.Host();
    c->SSHPort = setup.sshd.Port();
    c->NoLoginShell = true;
    c->ListenPort = testing_support::FreeLoopbackPort();
    c->RemotePort = 9;
    c->Engine().Settings.SettleTime = 200ms;
    c->SetActive(true);
    // A busy machine may make plink count as open before it asked for the password; such a
    // tunnel would only wait at the prompt, and the numbers would not be those of open tunnels.
    if (!c->Engine().PasswordSent()) {
      std::fprintf(stderr, "bench_model: tunnel %d counted as open before its login\n", i);
      return 1;
    }
  }
  std::fprintf(stderr, "bench_model: %d tunnels open after %.1f s\n", kTunnels,
               std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  benchmark::RunSpecifiedBenchmarks();
  setup.list.DisconnectAll();
  benchmark::Shutdown();
  return 0;
}
