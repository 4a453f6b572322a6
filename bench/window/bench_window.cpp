// The main window: one status tick over 1,000 closed tunnels, and filling its list (the
// start-up of the whole program is measured by bench/startup).
#include <benchmark/benchmark.h>

#include <QApplication>

#include "src/_ClientList.h"
#include "controls/ListView.h"
#include "src/qt/_frmTCPIPTunnelClientMain.h"
#include "tests/fixtures/QtTestApp.h"
#include "tests/fixtures/TempDir.h"
#include "platform/Signals.h"

namespace {

constexpr int kTunnels = 1000;

// 1,000 closed tunnels, every tenth in one of ten groups, half of them hiding their tunnels.
void AddTunnels(TfrmTCPIPTunnelClientMain& w) {
  std::vector<TGroup*> groups;
  for (int i = 0; i < 10; ++i) {
    TGroup* g = w.ClientList->NewGroup();
    g->Caption = "group " + std::to_string(i);
    g->HideClients = i % 2 == 0;
    groups.push_back(g);
  }
  for (int i = 0; i < kTunnels; ++i) {
    TClient* c = w.ClientList->NewClient();
    c->SetName("tunnel " + std::to_string(i));
    c->ListenPort = 10000 + i;
    c->TunnelHost = "ssh.example";
    c->RemotePort = 80;
    if (i % 10 == 0) c->Group = groups[size_t(i / 10 % 10)];
  }
}

void BM_StatusTick(benchmark::State& state) {
  testing_support::TempDir dir;
  TfrmTCPIPTunnelClientMain w((dir / "Tessaro").string());
  AddTunnels(w);
  w.RefreshList();
  w.ClientList->Items(3)->SetTerminated(true);  // one blinks
  for (auto _ : state) {
    w.TickCounter = 50;  // the periodic check is the model's cost, not the tick's
    w.TimerStatusticTimer();
  }
}
BENCHMARK(BM_StatusTick)->Unit(benchmark::kMillisecond);

void BM_RefreshList(benchmark::State& state) {
  testing_support::TempDir dir;
  TfrmTCPIPTunnelClientMain w((dir / "Tessaro").string());
  AddTunnels(w);
  for (auto _ : state) w.RefreshList();
}
BENCHMARK(BM_RefreshList)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  platform::IgnoreBrokenPipes();
  testing_support::TestApplication();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
