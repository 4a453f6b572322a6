// Start-up as the user waits for it: the whole process, from its start until its window is
// exposed, with 1,000 tunnel files (each with an enciphered password) in its program folder,
// against an empty Qt window program, in turns. Measured twice: under an X server with a window
// manager (Xvfb and openbox, the window is exposed only once the manager has mapped it), goal
// less than three times the empty window; and under the offscreen platform, goal less than four
// times. Each round's pair gives one ratio.
#include <benchmark/benchmark.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "src/_ClientList.h"
#include "bench/common/Compare.h"
#include "tests/fixtures/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTunnels = 1000;
constexpr int kRounds = 21;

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

// platform: "offscreen", or an X display such as ":93".
std::vector<std::string> Environment(const std::string& platform) {
  const std::string d = dir->str();
  std::vector<std::string> env = {"HOME=" + d + "/home", "XDG_CONFIG_HOME=" + d + "/config",
                                  "XDG_DATA_HOME=" + d + "/data", "XDG_CACHE_HOME=" + d + "/cache",
                                  "XDG_RUNTIME_DIR=" + d + "/runtime", "TMPDIR=" + d + "/tmp", "PUTTYDIR=" + d + "/home",
                                  "LANG=C.UTF-8"};
  if (platform == "offscreen") {
    env.push_back("QT_QPA_PLATFORM=offscreen");
  } else {
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("DISPLAY=" + platform);
  }
  if (const char* path = getenv("PATH")) env.push_back(std::string("PATH=") + path);
  return env;
}

bool Succeeds(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  try {
    bench::RunToEndMs({.argv = argv, .environment = env}, 10);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void WaitUntil(const std::string& what, const std::function<bool()>& ready) {
  for (int i = 0; i < 200; ++i) {
    if (ready()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error(what + " did not come up");
}

// An X server of its own with a window manager on it, for as long as the object lives.
class XDisplay {
 public:
  XDisplay() {
    // A free display number; another run may take the same one at the same time, then the
    // server ends at once and the next number is tried.
    for (int n = 90; !server_ && n < 190; ++n) {
      if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock")) continue;
      name_ = ":" + std::to_string(n);
      std::string error;
      server_ = platform::Process::Spawn(
          {.argv = {"Xvfb", name_, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, .pipeOutput = true,
           .parentDeathSignal = SIGTERM},
          &error);
      if (!server_) throw std::runtime_error("Xvfb does not start: " + error);
      auto env = Environment(name_);
      WaitUntil("Xvfb " + name_, [&] { return !server_->Running() || Succeeds({"xdpyinfo"}, env); });
      if (!server_->Running()) server_.reset();
    }
    if (!server_) throw std::runtime_error("no free X display");
    auto env = Environment(name_);
    std::string error;
    manager_ = platform::Process::Spawn({.argv = {"openbox"}, .environment = env, .pipeOutput = true,
                                         .parentDeathSignal = SIGTERM},
                                        &error);
    if (!manager_) throw std::runtime_error("openbox does not start: " + error);
    // The manager is ready once it has announced itself on the root window.
    WaitUntil("openbox", [&] { return Succeeds({"sh", "-c", "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"}, env); });
  }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  std::unique_ptr<platform::Process> server_, manager_;  // the manager ends first
};

double Start(const std::string& program, const std::string& platform) {
  return bench::RunToEndMs({.argv = {program}, .environment = Environment(platform)});
}

std::string Program(const char* name) { return std::string(BENCH_DIR) + "/" + name; }

void Compare(benchmark::State& state, const std::string& platform, const std::string& label, double goal) {
  const std::string tessaro = (*dir / "program" / "Tessaro").string();
  const std::string empty = Program("bench_startup_empty");
  const std::string emptyWithLibraries = Program("bench_startup_empty_libraries");
  // One start of each before the timing, so that all find their libraries in the page cache.
  for (const auto& p : {tessaro, empty, emptyWithLibraries}) Start(p, platform);
  for (auto _ : state) {
    auto samples = bench::InterleaveAll(kRounds, {[&] { return Start(tessaro, platform); }, [&] { return Start(empty, platform); },
                                                  [&] { return Start(emptyWithLibraries, platform); }});
    bench::Figures f = bench::Pair(samples[0], samples[1]);
    state.SetIterationTime(f.project / 1e3);
    bench::Report(state, "start-up until the window is exposed, 1,000 tunnel files, " + label, "ms", f,
                  bench::RatioAtMost(goal, "empty Qt window"));
    // What loading Tessaro's shared libraries alone costs: the empty window linked with them.
    bench::Report(state, "(floor) empty Qt window linked with Tessaro's libraries, " + label, "ms",
                  bench::Pair(samples[2], samples[1]), bench::RatioAtMost(goal, "empty Qt window"));
  }
}

void BM_StartUpX(benchmark::State& state) {
  XDisplay display;
  Compare(state, display.Name(), "X with a window manager", 3);
}
BENCHMARK(BM_StartUpX)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartUpOffscreen(benchmark::State& state) { Compare(state, "offscreen", "offscreen", 4); }
BENCHMARK(BM_StartUpOffscreen)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testing_support::TempDir temp;
  dir = &temp;
  BuildFolder();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::PrintResults();
  return 0;
}
