// Memory of importing a tunnel file as large as the default bound (16 MiB): the growth of the
// resident memory at its peak (VmHWM after the import, less VmRSS before), each side in a process
// of its own, against reading the same file whole and parsing it with pugixml alone. Goal: at
// most twice pugixml's.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

#include <pugixml.hpp>

#include "bench/common/Compare.h"
#include "platform/AtomicFile.h"
#include "src/_ClientList.h"
#include "tests/fixtures/ScriptedPrompts.h"
#include "tests/fixtures/TempDir.h"

namespace {

// A value of /proc/self/status in KiB.
double StatusKiB(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size()));
  throw std::runtime_error(std::string("no ") + key);
}

// Runs `work` in a child process; the MiB its resident memory grew at the peak.
double PeakGrowthMiB(const std::function<void()>& work) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    bench::TrimHeap();
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const double before = StatusKiB("VmRSS:");
    double growth = -1;
    try {
      work();
      growth = (StatusKiB("VmHWM:") - before) / 1024;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
    }
    (void)!write(fds[1], &growth, sizeof growth);
    _exit(0);
  }
  close(fds[1]);
  double growth = -1;
  const bool read = ::read(fds[0], &growth, sizeof growth) == sizeof growth;
  close(fds[0]);
  waitpid(child, nullptr, 0);
  if (!read || growth < 0) throw std::runtime_error("the measuring process failed");
  return growth;
}

void BM_ImportMemory(benchmark::State& state) {
  testing_support::TempDir dir;
  const std::string file = dir.str() + "/import.xmlt";
  {
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<inifile><section name=\"big\">"
                             "<data name=\"Type\">1</data><data name=\"Pad\">";
    const std::string tail = "</data></section></inifile>\r\n";
    const size_t size = TClientList::kDefaultFileSizeLimit;
    platform::WriteFileAtomic(file, head + std::string(size - head.size() - tail.size(), 's') + tail);
  }
  auto import = [&] {
    return PeakGrowthMiB([&] {
      testing_support::TempDir program;
      testing_support::ScriptedPrompts prompts;
      TClientList list;
      list.Prompts = &prompts;
      list.ProgramDir = program.str() + "/";
      bool groupsChanged = false;
      list.ImportFile(file, groupsChanged);
      if (list.Count() != 1 || !prompts.errors.empty()) throw std::runtime_error("not imported");
    });
  };
  auto parse = [&] {
    return PeakGrowthMiB([&] {
      const std::string bytes = platform::ReadWholeFile(file);
      pugi::xml_document doc;
      if (!doc.load_buffer(bytes.data(), bytes.size())) throw std::runtime_error("not parsed");
    });
  };
  for (auto _ : state) {
    auto f = bench::Interleave(5, import, parse);
    bench::Report(state, "import of a 16 MiB tunnel file: peak memory", "MiB", f, bench::RatioAtMost(2.0, "pugixml"));
  }
}
BENCHMARK(BM_ImportMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return bench::Finish();
}
