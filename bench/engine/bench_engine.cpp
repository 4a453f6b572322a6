// The same tunnel against the local sshd (password login), opened two ways, in turns:
//   the engine: TTunnelClient::Connect until it returns, then until the forward accepts;
//   the reference: plink started through a shell with the same command line, its password
//   prompt answered at once, until the forward accepts.
// Five tunnels: the default new one (-L with a login shell), -L -N, -D -N, -R -N and -R with a
// login shell (the forward of -R is opened by sshd on 127.0.0.1). Goal for each: the engine
// within plink's own figure + 20 ms, per pair. The engine keeps its product settings.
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
constexpr int kRounds = 30;  // pairs per tunnel

double Ms(steady_clock::duration d) { return duration<double, std::milli>(d).count(); }

// Tries the forward until it accepts, within a bound.
bool AwaitAccept(int port, steady_clock::time_point end) {
  for (LoopbackClient client; !client.Connect(port, milliseconds(0));) {
    if (steady_clock::now() > end) return false;
    std::this_thread::sleep_for(microseconds(200));
  }
  return true;
}

// The port whose accepting shows the forward up.
int ForwardPort(const TSSHObject& t) { return t.SocksForwarding && !t.LocalForwarding ? t.RemotePort : t.ListenPort; }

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
  while (!client.Connect(ForwardPort(tunnel), milliseconds(0))) {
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

struct Kind {
  const char* name;
  bool local, dynamic, shell;
};
const Kind kKinds[] = {
    {"connect -L, login shell (the default tunnel)", true, false, true},
    {"connect -L -N", true, false, false},
    {"connect -D -N", false, true, false},
    {"connect -R -N", false, false, false},
    {"connect -R, login shell", false, false, true},
};

void BM_ConnectAgainstPlinkAlone(benchmark::State& state) {
  const Kind& kind = kKinds[state.range(0)];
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
  engine.LocalForwarding = kind.local;
  engine.SocksForwarding = kind.dynamic;
  engine.NoLoginShell = !kind.shell;
  // A new port each time: the port is in use for a while after a forward closes.
  auto newPort = [&] { (kind.dynamic ? engine.RemotePort : engine.ListenPort) = bench::ListenPorts(1)[0]; };

  auto connect = [&] {
    newPort();
    auto start = steady_clock::now();
    engine.Connect();
    if (!AwaitAccept(ForwardPort(engine), steady_clock::now() + seconds(5)))
      throw std::runtime_error("forward does not accept after Connect");
    double ms = Ms(steady_clock::now() - start);
    engine.Disconnect();
    return ms;
  };
  auto plink = [&] {
    newPort();
    return PlinkAlone(engine, sshd.Password());
  };
  for (auto _ : state) {
    auto f = bench::Interleave(kRounds, connect, plink);
    state.SetIterationTime(f.project / 1e3);
    bench::Report(state, std::string(kind.name) + ", until the forward accepts", "ms", f,
                  bench::WithinReferencePlus(kGoalMs, "ms"));
  }
}

}  // namespace

BENCHMARK(BM_ConnectAgainstPlinkAlone)->DenseRange(0, 4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  platform::IgnoreBrokenPipes();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::PrintResults();
  return 0;
}
