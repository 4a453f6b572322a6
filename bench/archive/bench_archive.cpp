// Unpacks a .tar.gz of about 50 MB holding 2,000 files, once with TTarGzExtractor and once with
// `tar xzf`; the goal is the extractor within 1.2 times tar's time.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "platform/Process.h"
#include "update/_TarGzExtractor.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 2000;

// File contents that deflate to a bit under half their size, as program files do.
std::string Content(std::mt19937& gen, size_t size) {
  std::geometric_distribution<int> skewed(0.06);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(skewed(gen));
  return s;
}

class Fixture {
 public:
  Fixture() {
    std::string base = (fs::temp_directory_path() / "tessaro-bench-XXXXXX").string();
    if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = base;
    archive_ = dir_ / "update.tar.gz";
    Build();
  }
  ~Fixture() { fs::remove_all(dir_); }
  const fs::path& Archive() const { return archive_; }
  fs::path NewTarget() {
    fs::path t = dir_ / ("t" + std::to_string(++targets_));
    fs::create_directory(t);
    return t;
  }

 private:
  void Build() {
    std::mt19937 gen(42);
    std::uniform_int_distribution<size_t> size(1000, 67000);
    archive* w = archive_write_new();
    archive_write_set_format_pax_restricted(w);
    archive_write_add_filter_gzip(w);
    if (archive_write_open_filename(w, archive_.c_str()) != ARCHIVE_OK) throw std::runtime_error("cannot write archive");
    for (int i = 0; i < kFiles; ++i) {
      std::string data = Content(gen, size(gen));
      archive_entry* e = archive_entry_new();
      std::string name = "dir" + std::to_string(i % 40) + "/sub" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".bin";
      archive_entry_set_pathname(e, name.c_str());
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
      archive_write_header(w, e);
      archive_write_data(w, data.data(), data.size());
      archive_entry_free(e);
    }
    archive_write_close(w);
    archive_write_free(w);
  }

  fs::path dir_;
  fs::path archive_;
  int targets_ = 0;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void BM_TTarGzExtractor(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    fs::path target = f.NewTarget();
    state.ResumeTiming();
    TTarGzExtractor x;
    x.SetFileName(f.Archive().string());
    x.SetDirectory(target.string());
    x.Execute();
    state.PauseTiming();
    if (x.FileCount() != kFiles) state.SkipWithError("wrong entry count");
    fs::remove_all(target);
    state.ResumeTiming();
  }
  state.counters["archive_MB"] = static_cast<double>(fs::file_size(f.Archive())) / 1e6;
}

void BM_TarXzf(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    fs::path target = f.NewTarget();
    state.ResumeTiming();
    auto p = platform::Process::Spawn({.argv = {"tar", "xzf", f.Archive().string(), "-C", target.string()}});
    if (!p || !p->WaitFor(std::chrono::minutes(2)) || p->ExitCode() != 0) state.SkipWithError("tar failed");
    state.PauseTiming();
    fs::remove_all(target);
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_TTarGzExtractor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_TarXzf)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK_MAIN();
