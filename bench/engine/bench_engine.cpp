// The same tunnel against the local sshd (password login), opened two ways, in turns:
//   the engine: TTunnelClient::Connect until it returns;
//   the reference: plink started directly (no shell between) with the same command line, its
//   password prompt answered at once, until its forward is up.
// Five tunnels: the default new one (-L with a login shell), -L -N, -D -N, -R -N and -R with a
// login shell (the forward of -R is opened by sshd on 127.0.0.1). A forward is up when plink
// listens on its port (seen from a thread that looks every 0.1 ms), for -R when plink says the
// server accepted it: the server's answer is in flight for about 40 ms after its port already
// accepts, which no client can shorten.
//
// Per connect and per kind, min / median / max:
//   the time the engine adds after plink's forward is up (until Connect returns), goal <= 5 ms;
//   the CPU time of the connect in this process (the engine runs in the caller's thread; the
//   watching thread's own time is taken out), goal <= 10 ms;
//   for information, the whole connect against plink alone, per pair (on a shared machine
//   these differ by hundreds of milliseconds either way, too much to decide a goal).
// The engine keeps its product settings. Needs root and ./test.sh's test account.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <thread>

#include "bench/common/Compare.h"
#include "bench/common/Plink.h"
#include "platform/Signals.h"
#include "platform/WinCommandLine.h"
#include "src/_sshObjectPutty.h"
#include "tests/fixtures/EchoServer.h"
#include "tests/fixtures/EngineTunnel.h"
#include "tests/fixtures/SshServer.h"

using namespace testing_support;

namespace {

constexpr double kAddedGoalMs = 5, kCpuGoalMs = 10;
constexpr int kRounds = 20;  // pairs per tunnel

double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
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

// The port whose listener shows a local or dynamic forward up; 0 for a remote forward.
int ListenPort(const TSSHObject& t) {
  if (t.LocalForwarding) return t.ListenPort;
  return t.SocksForwarding ? t.RemotePort : 0;
}

const std::filesystem::path& StampFile() {
  static const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                            ("bench_engine_stamp." + std::to_string(getpid()));
  return file;
}

// The moment (Now()'s seconds) the stand-in read plink's line that the forward is enabled.
std::optional<double> EnabledAt() {
  std::ifstream in(StampFile());
  long long ns = 0;
  if (!(in >> ns)) return std::nullopt;
  return static_cast<double>(ns) / 1e9;
}

void BM_Connect(benchmark::State& state) {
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
  const std::string plinkPath = engine.PlinkPath;
  const bool remote = !kind.local && !kind.dynamic;
  // A remote forward's plink runs behind the stand-in that notes the moment of its line.
  if (remote) {
    setenv("BENCH_REAL_PLINK", plinkPath.c_str(), 1);
    setenv("BENCH_STAMP_FILE", StampFile().c_str(), 1);
    engine.PlinkPath = std::string(BENCH_DIR) + "/bench_plink_stamp";
  }
  // A new port each time: the port is in use for a while after a forward closes.
  auto newPort = [&] { (kind.dynamic ? engine.RemotePort : engine.ListenPort) = bench::ListenPorts(1)[0]; };

  std::vector<double> added, cpu;
  auto connect = [&] {
    newPort();
    std::filesystem::remove(StampFile());
    // The watching thread's start counts against the engine; its whole time is taken out.
    const double cpu0 = ProcessCpuMs();
    std::unique_ptr<bench::ListenWatch> watch;
    if (!remote) watch = std::make_unique<bench::ListenWatch>(ListenPort(engine));
    const double start = bench::Now();
    engine.Connect();
    const double end = bench::Now(), cpu1 = ProcessCpuMs();
    double upAt = 0;
    if (watch) {
      if (!watch->Await(5)) throw std::runtime_error("Connect returned, but nothing listens on the port");
      upAt = watch->ListenedAt();
    } else {
      // The stand-in notes the moment after passing the line on.
      std::optional<double> at;
      for (const double until = bench::Now() + 5; !(at = EnabledAt()) && bench::Now() < until;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (!at) throw std::runtime_error("Connect returned, but plink never said the forward is enabled");
      upAt = *at;
    }
    added.push_back((end - upAt) * 1e3);
    cpu.push_back(cpu1 - cpu0 - (watch ? watch->CpuMs() : 0));
    engine.Disconnect();
    return (end - start) * 1e3;
  };
  auto plink = [&] {
    newPort();
    auto argv = platform::SplitCommandLine(engine.CommandLine());
    argv[0] = plinkPath;
    if (remote) argv.insert(argv.begin() + 1, "-v");  // as the engine runs it
    return bench::PlinkAloneMs(argv, sshd.Password(), ListenPort(engine));
  };
  for (auto _ : state) {
    auto whole = bench::Interleave(kRounds, connect, plink);
    const std::string upName = remote ? "plink's line that the forward is enabled" : "plink listens";
    auto f = bench::Alone(added);
    state.SetIterationTime(f.project / 1e3);
    bench::Report(state, std::string(kind.name) + ": time the engine adds after " + upName, "ms", f,
                  bench::ProjectAtMost(kAddedGoalMs, "ms (median)"));
    bench::Report(state, std::string(kind.name) + ": CPU time per connect", "ms", bench::Alone(cpu),
                  bench::ProjectAtMost(kCpuGoalMs, "ms (median)"));
    bench::Report(state, std::string(kind.name) + ": whole connect against plink alone (per pair)", "ms", whole,
                  bench::DifferenceShown());
  }
  std::filesystem::remove(StampFile());
}

}  // namespace

BENCHMARK(BM_Connect)->DenseRange(0, 4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  platform::IgnoreBrokenPipes();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::PrintResults();
  return 0;
}
