// The main window: start-up to a shown window with 1,000 tunnel files (goal: under 1 s), and one
// status tick over 1,000 tunnels (goal: under 5 ms).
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

// The whole start-up of the window on a program folder with 1,000 tunnel files (and the group
// file), the built-in skin applied, until the window is shown.
void BM_StartUp(benchmark::State& state) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "Tessaro.ini", "[Global]\nTunnelPassPhrase=benchmark\n");
  {
    TClientList list;
    list.ProgramDir = dir.str() + "/";
    list.PassPhrase = [] { return std::string("benchmark"); };
    for (int i = 0; i < kTunnels; ++i) {
      TClient* c = list.NewClient();
      c->SetName("tunnel " + std::to_string(i));
      c->User = "user";
      c->Password = "secret";
      c->ListenPort = 10000 + i;
      c->TunnelHost = "ssh.example";
      c->RemotePort = 80;
      c->Save();
    }
  }
  for (auto _ : state) {
    auto w = std::make_unique<TfrmTCPIPTunnelClientMain>((dir / "Tessaro").string());
    w->ApplyBranding();
    w->ShowOnStart();
    QCoreApplication::processEvents();
    state.PauseTiming();
    if (w->lvClients->Count() != kTunnels) state.SkipWithError("the tunnels were not loaded");
    w.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond);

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
