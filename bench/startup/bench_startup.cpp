// Start-up as the user waits for it: the whole process, from its start until its window is
// exposed, with 1,000 tunnel files (each with an enciphered password) in its program folder,
// against an empty Qt window program; both under the offscreen platform, in turns. Goal: less
// than three times the empty window.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>

#include "src/_ClientList.h"
#include "bench/common/Compare.h"
#include "tests/fixtures/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTunnels = 1000;
constexpr int kRounds = 9;

testing_support::TempDir* dir = nullptr;

// The program folder: a copy of the program (it finds its folder through its own file), its
// settings and the tunnels folder; and folders of its own for everything per user.
void BuildFolder() {
  fs::create_directories(*dir / "program");
  fs::copy_file(fs::path(BENCH_DIR) / "bench_startup_tessaro", *dir / "program" / "Tessaro");
  testing_support::WriteFile(*dir / "program" / "Tessaro.ini", "[Global]\nTunnelPassPhrase=benchmark\n");
  TClientList list;
  list.ProgramDir = (*dir / "program").string() + "/";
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
  for (const char* sub : {"home", "config", "data", "cache", "runtime", "tmp"}) fs::create_directories(*dir / sub);
  fs::permissions(*dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
}

std::vector<std::string> Environment() {
  const std::string d = dir->str();
  std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "HOME=" + d + "/home", "XDG_CONFIG_HOME=" + d + "/config",
                                  "XDG_DATA_HOME=" + d + "/data", "XDG_CACHE_HOME=" + d + "/cache",
                                  "XDG_RUNTIME_DIR=" + d + "/runtime", "TMPDIR=" + d + "/tmp", "PUTTYDIR=" + d + "/home",
                                  "LANG=C.UTF-8"};
  if (const char* path = getenv("PATH")) env.push_back(std::string("PATH=") + path);
  return env;
}

double Start(const std::string& program) { return bench::RunToEndMs({.argv = {program}, .environment = Environment()}); }

void BM_StartUp(benchmark::State& state) {
  const std::string tessaro = (*dir / "program" / "Tessaro").string();
  const std::string empty = std::string(BENCH_DIR) + "/bench_startup_empty";
  const std::string emptyWithLibraries = std::string(BENCH_DIR) + "/bench_startup_empty_libraries";
  for (auto _ : state) {
    auto samples = bench::InterleaveAll(kRounds, {[&] { return Start(tessaro); }, [&] { return Start(empty); },
                                                  [&] { return Start(emptyWithLibraries); }});
    bench::Figures f{bench::Median(samples[0]), bench::Median(samples[1]), samples[0], samples[1]};
    state.SetIterationTime(f.project / 1e3);
    bench::Report(state, "start-up to a shown window, 1,000 tunnel files", "ms", f, bench::RatioAtMost(3, "empty Qt window"));
    // What loading Tessaro's shared libraries alone costs: the empty window linked with them.
    bench::Figures libraries{bench::Median(samples[2]), bench::Median(samples[1]), samples[2], samples[1]};
    bench::Report(state, "(floor) empty Qt window linked with Tessaro's libraries", "ms", libraries,
                  bench::RatioAtMost(3, "empty Qt window"));
  }
}
BENCHMARK(BM_StartUp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testing_support::TempDir temp;
  dir = &temp;
  BuildFolder();
  // One start of each before the timing, so that both find their libraries in the page cache.
  for (const char* program : {"bench_startup_empty", "bench_startup_empty_libraries"}) Start(std::string(BENCH_DIR) + "/" + program);
  Start((*dir / "program" / "Tessaro").string());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::PrintResults();
  return 0;
}
