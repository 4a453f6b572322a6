// Unpacks a .tar.gz of about 50 MB holding 2,000 files with TTarGzExtractor, with bsdtar and with
// `tar xzf`, in turns; the goal is the extractor within bsdtar's time (the same library's own
// tool). The archive is built before any timing; the tools' times include starting them.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>

#include "bench/common/Compare.h"
#include "platform/Process.h"
#include "update/_TarGzExtractor.h"

namespace fs = std::filesystem;

namespace {

// Used both to build the archive and to check the extractor's count, so the two cannot drift
// apart.
constexpr int kFiles = 2000;
constexpr int kRounds = 15;

// File contents that deflate to a bit under half their size, as program files do.
std::string Content(std::mt19937& gen, size_t size) {
  // Small byte values are the likeliest, with a mean near 16 (0.94 / 0.06). The draws are
  // independent, so compression has to come from the uneven byte frequencies.
  std::geometric_distribution<int> skewed(0.06);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(skewed(gen));
  return s;
}

class Fixture {
 public:
  Fixture() {
    // mkdtemp replaces the six X's in place, so it needs this writable string, which afterwards
    // holds the real directory name.
    std::string base = (fs::temp_directory_path() / "tessaro-bench-XXXXXX").string();
    if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
    dir_ = base;
    archive_ = dir_ / "update.tar.gz";
    Build();
  }
  ~Fixture() { fs::remove_all(dir_); }
  const fs::path& Archive() const { return archive_; }
  // Each call gives a new, empty directory (t1, t2, ...), so no run overwrites another's files. It
  // must exist beforehand because tar's -C changes into it.
  fs::path NewTarget() {
    fs::path t = dir_ / ("t" + std::to_string(++targets_));
    fs::create_directory(t);
    return t;
  }

 private:
  void Build() {
    // The fixed seed repeats the same sizes and contents on every run with the same standard
    // library.
    std::mt19937 gen(42);
    // The mean is 34,000 bytes, so 2,000 files come to about 68 MB before compression.
    std::uniform_int_distribution<size_t> size(1000, 67000);
    archive* w = archive_write_new();
    archive_write_set_format_pax_restricted(w);
    archive_write_add_filter_gzip(w);
    if (archive_write_open_filename(w, archive_.c_str()) != ARCHIVE_OK) throw std::runtime_error("cannot write archive");
    for (int i = 0; i < kFiles; ++i) {
      std::string data = Content(gen, size(gen));
      archive_entry* e = archive_entry_new();
      // 40 and 7 share no factor, so the files spread over 280 directories; file 45 becomes
      // dir5/sub3/file45.bin. No directory entries are written, so unpacking has to create the
      // parents.
      std::string name = "dir" + std::to_string(i % 40) + "/sub" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".bin";
      archive_entry_set_pathname(e, name.c_str());
      archive_entry_set_filetype(e, AE_IFREG);
      archive_entry_set_perm(e, 0644);
      // The size goes into the tar header, ahead of the data, so it must be set before the header
      // is written.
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

// Built on the first call and removed with its directory at normal exit.
Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Only run is timed: creating and deleting the target stay outside the clock. The result is in
// milliseconds.
double Unpack(Fixture& f, const std::function<void(const fs::path&)>& run) {
  fs::path target = f.NewTarget();
  double t0 = bench::Now();
  run(target);
  double ms = (bench::Now() - t0) * 1e3;
  fs::remove_all(target);
  return ms;
}

void Ours(const fs::path& target) {
  TTarGzExtractor x;
  x.SetFileName(Shared().Archive().string());
  x.SetDirectory(target.string());
  x.Execute();
  if (x.FileCount() != kFiles) throw std::runtime_error("wrong entry count");
}

void Tool(std::vector<std::string> argv, const fs::path& target) {
  // The archive must come first, because the "f" ending the option group takes the next argument
  // as its file name.
  argv.insert(argv.end(), {Shared().Archive().string(), "-C", target.string()});
  bench::RunToEndMs({.argv = argv});
}

void BM_Unpack(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    // Three sides in turns; each pair of figures from the same rounds.
    auto samples = bench::InterleaveAll(
        kRounds, {[&] { return Unpack(f, Ours); },
                  [&] { return Unpack(f, [](const fs::path& t) { Tool({"bsdtar", "-xzf"}, t); }); },
                  [&] { return Unpack(f, [](const fs::path& t) { Tool({"tar", "xzf"}, t); }); }});
    const auto &ours = samples[0], &bsdtar = samples[1], &tar = samples[2];
    bench::Figures vsBsdtar = bench::Pair(ours, bsdtar);
    bench::Figures vsTar = bench::Pair(ours, tar);
    // Manual time is given in seconds, hence the division.
    state.SetIterationTime(vsBsdtar.project / 1e3);
    bench::Report(state, "unpack 50 MB, 2,000 files, against bsdtar", "ms", vsBsdtar, bench::RatioAtMost(1.0, "bsdtar"));
    bench::Report(state, "unpack 50 MB, 2,000 files, against tar xzf", "ms", vsTar, bench::RatioAtMost(1.0, "tar xzf"));
  }
  state.counters["archive_MB"] = static_cast<double>(fs::file_size(f.Archive())) / 1e6;
}

}  // namespace

// One iteration is enough, since the body itself runs all the rounds.
BENCHMARK(BM_Unpack)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Shared();  // the archive, before any timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::PrintResults();
  return 0;
}
