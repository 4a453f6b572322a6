// The same -L tunnel against the local sshd (password login, -N), opened two ways, in turn:
//   plink_ms:   plink alone, its password prompt answered at once, until the forward port accepts;
//   connect_ms: TTunnelClient::Connect until it returns, then until the forward accepts.
// overhead_ms = connect_ms - plink_ms; the goal is at most 20 ms. The engine keeps its product
// settle time: a local forward is open once plink listens, so no silence is waited for.
// Needs root and ./test.sh's test account.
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

constexpr double kGoalMs = 20;

double Ms(steady_clock::duration d) { return duration<double, std::milli>(d).count(); }

// Tries the forward until it accepts, within a bound.
bool AwaitAccept(int port, steady_clock::time_point end) {
  for (LoopbackClient client; !client.Connect(port, milliseconds(0));) {
    if (steady_clock::now() > end) return false;
    std::this_thread::sleep_for(microseconds(200));
  }
  return true;
}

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

  double plinkTotal = 0, connectTotal = 0;
  for (auto _ : state) {
    engine.ListenPort = FreeLoopbackPort();
    plinkTotal += PlinkAlone(engine, sshd.Password());

    engine.ListenPort = FreeLoopbackPort();
    auto start = steady_clock::now();
    engine.Connect();
    if (!AwaitAccept(engine.ListenPort, steady_clock::now() + seconds(5))) {
      state.SkipWithError("forward does not accept after Connect");
      break;
    }
    double connect = Ms(steady_clock::now() - start);
    engine.Disconnect();
    connectTotal += connect;
    state.SetIterationTime(connect / 1000);
  }
  double n = static_cast<double>(state.iterations());
  state.counters["plink_ms"] = plinkTotal / n;
  state.counters["connect_ms"] = connectTotal / n;
  state.counters["ratio"] = connectTotal / plinkTotal;
  state.counters["overhead_ms"] = (connectTotal - plinkTotal) / n;
  state.counters["goal_overhead_ms"] = kGoalMs;
}

}  // namespace

BENCHMARK(BM_ConnectAgainstPlinkAlone)->Iterations(12)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  platform::IgnoreBrokenPipes();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
