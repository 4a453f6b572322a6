// The same -L tunnel against the local sshd (password login, -N), opened two ways:
//   plink_ms:   plink alone, its password prompt answered at once, until the forward port accepts;
//   connect_ms: TTunnelClient::Connect until it returns (the forward accepts by then).
// overhead_ms = connect_ms - plink_ms - settle; the goal is at most 20 ms.
// The argument is the engine's settle time in ms. Needs root and ./test.sh's test account.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "src/_sshObjectPutty.h"
#include "tests/fixtures/EchoServer.h"
#include "tests/fixtures/EngineTunnel.h"
#include "tests/fixtures/SshServer.h"
#include "platform/Process.h"
#include "platform/WinCommandLine.h"
#include "platform/Signals.h"

using namespace std::chrono;
using namespace testing_support;

namespace {

double Ms(steady_clock::duration d) { return duration<double, std::milli>(d).count(); }

// plink alone: start, answer the password prompt, wait until the forward accepts.
double PlinkAlone(const TSSHObject& tunnel, const std::string& password) {
  auto argv = platform::SplitCommandLine(tunnel.CommandLine());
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
  engine.Settings.SettleTime = milliseconds(state.range(0));

  double plinkTotal = 0, connectTotal = 0;
  for (auto _ : state) {
    engine.ListenPort = FreeLoopbackPort();
    plinkTotal += PlinkAlone(engine, sshd.Password());

    engine.ListenPort = FreeLoopbackPort();
    auto start = steady_clock::now();
    engine.Connect();
    double connect = Ms(steady_clock::now() - start);
    LoopbackClient check;
    if (!check.Connect(engine.ListenPort, milliseconds(0))) state.SkipWithError("forward not open after Connect");
    engine.Disconnect();
    connectTotal += connect;
    state.SetIterationTime(connect / 1000);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["plink_ms"] = plinkTotal / n;
  state.counters["connect_ms"] = connectTotal / n;
  state.counters["overhead_ms"] = (connectTotal - plinkTotal) / n - static_cast<double>(state.range(0));
}

}  // namespace

BENCHMARK(BM_ConnectAgainstPlinkAlone)
    ->Arg(250)
    ->Arg(3000)
    ->Iterations(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  platform::IgnoreBrokenPipes();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
