// The CPU the real program takes while it only waits, with 200 tunnels open: Tessaro runs under
// the offscreen platform on a program folder whose 200 tunnels open at start (stored password,
// trusted host key) to the test sshd. Once every plink listens on its port, the CPU time of all
// Tessaro's threads (nanoseconds, from the scheduler) is measured over a fixed time, together
// with that of an empty Qt window program that stays open over the same time (at least 60 s, so
// that a connection check, every 25 s, falls inside). Goal: under 0.1 % of one core.
// Needs root and the test account of ./test.sh.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "src/_ClientList.h"
#include "bench/common/Compare.h"
#include "tests/fixtures/SshServer.h"
#include "tests/fixtures/TempDir.h"
#include "platform/Process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const int kTunnels = getenv("BENCH_IDLE_TUNNELS") ? std::atoi(getenv("BENCH_IDLE_TUNNELS")) : 200;
const double kSeconds = getenv("BENCH_IDLE_SECONDS") ? std::atof(getenv("BENCH_IDLE_SECONDS")) : 60;

// Nanoseconds on a CPU, all threads of the process.
double CpuNs(pid_t pid) {
  double ns = 0;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* d = opendir(tasks.c_str());
  if (!d) throw std::runtime_error("process " + std::to_string(pid) + " is gone");
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream in(tasks + "/" + e->d_name + "/schedstat");
    double run = 0;
    if (in >> run) ns += run;
  }
  closedir(d);
  return ns;
}

// The local ports that something listens on (IPv4).
std::set<int> ListeningPorts() {
  std::set<int> ports;
  std::ifstream in("/proc/net/tcp");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state == "0A") ports.insert(std::stoi(local.substr(local.find(':') + 1), nullptr, 16));
  }
  return ports;
}

struct Setup {
  testing_support::SshServer sshd;
  testing_support::TempDir dir;
  std::vector<int> ports;
  std::vector<std::string> environment;
};
Setup* g = nullptr;

void BuildFolder() {
  fs::path program = g->dir / "program";
  fs::create_directories(program);
  fs::copy_file(fs::path(PROGRAM_DIR) / "Tessaro", program / "Tessaro");
  fs::create_symlink(fs::read_symlink(fs::path(PROGRAM_DIR) / "plink"), program / "plink");
  testing_support::WriteFile(program / "Tessaro.ini", "[Global]\nTunnelPassPhrase=benchmark\n");
  for (const char* sub : {"home", "config", "data", "cache", "runtime", "tmp", "putty"}) fs::create_directories(g->dir / sub);
  fs::permissions(g->dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  g->sshd.AcceptHostKey(g->dir / "putty");
  TClientList list;
  list.ProgramDir = program.string() + "/";
  list.PassPhrase = [] { return std::string("benchmark"); };
  const std::vector<int> ports = bench::ListenPorts(kTunnels);
  for (int i = 0; i < kTunnels; ++i) {
    TClient* c = list.NewClient();
    c->SetName("t" + std::to_string(i));
    c->User = g->sshd.User();
    c->Password = g->sshd.Password();
    c->TunnelHost = g->sshd.Host();
    c->SSHPort = g->sshd.Port();
    c->NoLoginShell = true;
    c->ListenPort = ports[static_cast<size_t>(i)];
    c->RemotePort = 9;
    c->AutoConnect = true;
    c->Save();
    g->ports.push_back(c->ListenPort);
  }
  const std::string d = g->dir.str();
  g->environment = {"QT_QPA_PLATFORM=offscreen", "HOME=" + d + "/home", "XDG_CONFIG_HOME=" + d + "/config",
                    "XDG_DATA_HOME=" + d + "/data", "XDG_CACHE_HOME=" + d + "/cache",
                    "XDG_RUNTIME_DIR=" + d + "/runtime", "TMPDIR=" + d + "/tmp", "PUTTYDIR=" + d + "/putty",
                    "LANG=C.UTF-8"};
  if (const char* path = getenv("PATH")) g->environment.push_back(std::string("PATH=") + path);
}

void BM_IdleWith200Tunnels(benchmark::State& state) {
  for (auto _ : state) {
    auto tessaro = platform::Process::Spawn({.argv = {(g->dir / "program" / "Tessaro").string()},
                                             .environment = g->environment, .pipeOutput = true});
    auto empty = platform::Process::Spawn({.argv = {std::string(BENCH_DIR) + "/bench_idle_empty"},
                                           .environment = g->environment, .pipeOutput = true});
    if (!tessaro || !empty) throw std::runtime_error("cannot start the programs");
    std::string output;
    // Every tunnel open: its plink listens on its port. Bounded, however slow the opens are.
    // Bounded: a tunnel that fails to open stops the others behind its error box.
    auto start = std::chrono::steady_clock::now(), progress = start;
    for (int lastOpen = 0;;) {
      while (tessaro->Available()) output += tessaro->Read(65536);
      auto listening = ListeningPorts();
      int open = 0;
      for (int port : g->ports) open += listening.count(port) > 0;
      if (open == kTunnels) break;
      if (open != lastOpen) progress = std::chrono::steady_clock::now();
      lastOpen = open;
      if (!tessaro->Running() || std::chrono::steady_clock::now() - progress > 90s)
        throw std::runtime_error("only " + std::to_string(open) + " tunnels opened: " + output);
      std::this_thread::sleep_for(200ms);
    }
    std::fprintf(stderr, "bench_idle: %d tunnels open after %.0f s\n", kTunnels,
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::this_thread::sleep_for(2s);  // the last open's aftermath
    double t0 = bench::Now(), a0 = CpuNs(tessaro->Pid()), b0 = CpuNs(empty->Pid());
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    if (!empty->Running()) throw std::runtime_error("the empty window ended during the measurement");
    double a1 = CpuNs(tessaro->Pid()), b1 = CpuNs(empty->Pid()), wall = bench::Now() - t0;
    bench::Figures f{100 * (a1 - a0) / 1e9 / wall, 100 * (b1 - b0) / 1e9 / wall, {}, {}, true};
    state.SetIterationTime(wall);
    bench::Report(state, "idle CPU, " + std::to_string(kTunnels) + " tunnels open, " + std::to_string(int(kSeconds)) + " s",
                  "%", f, bench::ProjectBelow(0.1, "%"));
    // Ends as at the end of the session: its tunnels close, its plinks end.
    tessaro->RequestClose();
    if (!tessaro->WaitFor(60s)) tessaro->Kill();
    empty->Kill();
  }
}
BENCHMARK(BM_IdleWith200Tunnels)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Setup setup;
  g = &setup;
  std::string missing;
  if (!setup.sshd.Start(&missing)) {
    std::fprintf(stderr, "bench_idle: needs the sshd fixture: %s\n", missing.c_str());
    return 1;
  }
  BuildFolder();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::PrintResults();
  return 0;
}
