// How long the main window's event loop stalls while a tunnel connects: a 10 ms timer runs
// beside each connect, and the lateness of its ticks is what the user feels (a window that does
// not repaint, a Cancel that does not react). Connects go through the window's prompts, as the
// program's do: to the test sshd (answers; the connect ends when the forward is up) and to a
// host that accepts and never answers (the connect is cancelled after 2 s). Goal: no stall over
// 50 ms. Nothing to compare with but the goal. Needs root and the test account of ./test.sh.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "bench/common/Compare.h"
#include "bench/common/ProgramFolder.h"
#include "platform/Signals.h"
#include "src/_ClientList.h"
#include "src/qt/_frmTCPIPTunnelClientMain.h"
#include "tests/fixtures/QtTestApp.h"
#include "tests/fixtures/SshServer.h"
#include "tests/fixtures/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 5;
TfrmTCPIPTunnelClientMain* window = nullptr;
TClient* answering = nullptr;
TClient* silent = nullptr;

// The longest lateness (ms) of a 10 ms timer during one connect of `tunnel`.
double LongestStall(TClient* tunnel) {
  QTimer beat;
  beat.setTimerType(Qt::PreciseTimer);
  beat.setInterval(10);
  QElapsedTimer clock;
  double last = 0, longest = 0;
  QObject::connect(&beat, &QTimer::timeout, [&] {
    const double now = double(clock.nsecsElapsed()) / 1e6;
    longest = std::max(longest, now - last - 10);
    last = now;
  });
  QTimer cancel;  // the user gives up on a host that never answers
  cancel.setSingleShot(true);
  QObject::connect(&cancel, &QTimer::timeout, [] {
    if (TfrmConnecting* w = window->Prompts.Window()) w->reject();
  });
  clock.start();
  beat.start();
  if (tunnel == silent) cancel.start(2000);
  try {
    tunnel->SetActive(true);
  } catch (const std::exception&) {
  }
  beat.stop();
  try {
    tunnel->SetActive(false);
  } catch (const std::exception&) {
  }
  return longest;
}

void BM_ConnectStall(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<double> toAnswering, toSilent;
    for (int i = 0; i < kRounds; ++i) {
      toAnswering.push_back(LongestStall(answering));
      toSilent.push_back(LongestStall(silent));
    }
    bench::Figures a = bench::Alone(toAnswering), s = bench::Alone(toSilent);
    a.project = *std::max_element(toAnswering.begin(), toAnswering.end());
    s.project = *std::max_element(toSilent.begin(), toSilent.end());
    state.SetIterationTime(a.project / 1e3);
    bench::Report(state, "longest event-loop stall during a connect, host answers", "ms", a,
                  bench::ProjectAtMost(50, "ms"));
    bench::Report(state, "longest event-loop stall during a connect, host never answers (cancelled after 2 s)", "ms", s,
                  bench::ProjectAtMost(50, "ms"));
  }
}
BENCHMARK(BM_ConnectStall)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench::WindowBench setup(argc, argv, "bench_connect_stall");
  if (!setup.Ready()) return 1;
  const testing_support::SshServer& sshd = setup.Sshd();
  // A listening socket nobody reads: the kernel accepts, nobody ever answers.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  if (bind(listener, reinterpret_cast<sockaddr*>(&a), size) != 0 || listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
    std::fprintf(stderr, "bench_connect_stall: no listener\n");
    return 1;
  }
  {
    TfrmTCPIPTunnelClientMain w(setup.Program());
    window = &w;
    const std::vector<int> ports = bench::ListenPorts(2);
    answering = bench::SshdTunnel(*w.ClientList, "answers", sshd, sshd.Port(), ports[0]);
    silent = bench::SshdTunnel(*w.ClientList, "silent", sshd, ntohs(a.sin_port), ports[1]);
    w.RefreshList();
    benchmark::RunSpecifiedBenchmarks();
    window = nullptr;
  }
  close(listener);
  return bench::Finish();
}
