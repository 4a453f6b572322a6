// The same -L tunnel against the local sshd (password login, -N), opened two ways, in turns:
//   the engine: TTunnelClient::Connect until it returns, then until the forward accepts;
//   the reference: plink started through a shell, its password prompt answered at once, until
//   the forward accepts.
// Goal: the engine within plink's own figure + 20 ms. The engine keeps its product settings: a
// local forward is open once plink listens, so no silence is waited for.
// Needs root and ./test.sh's test account.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "src/_sshObjectPutty.h"
#include "tests/fixtures/EchoServer.h"
#include "tests/fixtures/EngineTunnel.h"
#include "tests/fixtures/SshServer.h"
#include "bench/common/Compare.h"
#include "platform/Process.h"
#include "platform/WinCommandLine.h"
#include "platform/Signals.h"

using namespace std::chrono;
using namespace testing_support;

namespace {

constexpr double kGoalMs = 20;
constexpr int kRounds = 11;

double Ms(steady_clock::duration d) { return duration<double, std::milli>(d).count(); }

// Tries the forward until it accepts, within a bound.
bool AwaitAccept(int port, steady_clock::time_point end) {
  for (LoopbackClient client; !client.Connect(port, milliseconds(0));) {
    if (steady_clock::now() > end) return false;
    std::this_thread::sleep_for(microseconds(200));
  }
  return true;
}

// plink through a shell: start, answer the password prompt, wait until the forward accepts.
double PlinkAlone(const TSSHObject& tunnel, const std::string& password) {
  auto argv = platform::SplitCommandLine(tunnel.CommandLine());
  argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$@\""});
  auto start = steady_clock::now();
  auto plink = platform::Process::Spawn({.argv = argv, .newSession = true, .pipeInput = true, .pipeOutput = true});
  if (!plink) throw std::runtime_error("plink does not start");
  std::string output;
  bool answered = false;
  LoopbackClient client;
  while (!client.Connect(tunnel.ListenPort, milliseconds(0))) {
    while (plink->Available()) output += plink->Read(2400);
    if (!answered && output.find("password:") != std::string::npos) {
      plink->Write(password + "\n");
      answered = true;
    }
    if (!plink->Running() || steady_clock::now() - start > seconds(20))
      throw std::runtime_error("plink alone did not open the tunnel: " + output);
    std::this_thread::sleep_for(microseconds(200));
  }
  double ms = Ms(steady_clock::now() - start);
  plink->Kill();
  return ms;
}

void BM_ConnectAgainstPlinkAlone(benchmark::State& state) {
  SshServer sshd;
  std::string missing;
  if (!sshd.Start(&missing)) {
    state.SkipWithError(missing.c_str());
    return;
  }
  PuttyDir putty;
  sshd.AcceptHostKey(putty.path());
  EchoServer echo;
  TTunnelClient engine;
  ConfigureAgainst(engine, sshd, echo.Port());

  auto connect = [&] {
    engine.ListenPort = FreeLoopbackPort();
    auto start = steady_clock::now();
    engine.Connect();
    if (!AwaitAccept(engine.ListenPort, steady_clock::now() + seconds(5)))
      throw std::runtime_error("forward does not accept after Connect");
    double ms = Ms(steady_clock::now() - start);
    engine.Disconnect();
    return ms;
  };
  auto plink = [&] {
    engine.ListenPort = FreeLoopbackPort();
    return PlinkAlone(engine, sshd.Password());
  };
  for (auto _ : state) {
    auto f = bench::Interleave(kRounds, connect, plink);
    state.SetIterationTime(f.project / 1e3);
    bench::Report(state, "connect until the forward accepts", "ms", f, bench::WithinReferencePlus(kGoalMs, "ms"));
  }
}

}  // namespace

BENCHMARK(BM_ConnectAgainstPlinkAlone)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  platform::IgnoreBrokenPipes();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::PrintResults();
  return 0;
}
