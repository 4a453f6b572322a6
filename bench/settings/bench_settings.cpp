// A settings file of 1,000 sections (ten keys each, about 500 KB): open it, change one key and
// write it back (temporary file, flushed to disk, renamed), against pugixml doing the same with
// its own parser and writer: parse, change, save, fdatasync, rename. Goal: at most 1.5 times
// pugixml. Both files are built before any timing, and the heap is given back to the system
// before each side, so neither inherits the other's heap.
// Also opens files of about 1 MB in the older layout (many sections; one section of many keys;
// one value of escapes), which are converted when opened: goal well under a second each.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>

#include "Tools/_XMLIniFile_openxml.h"
#include "Tools/_XMLIniFile_xmlworks.h"
#include "bench/common/Compare.h"
#include "platform/AtomicFile.h"
#include "tests/fixtures/TempDir.h"

namespace {

constexpr int kSections = 1000;
constexpr int kKeys = 10;
constexpr int kRounds = 31;

testing_support::TempDir* dir = nullptr;
std::string ours, theirs;  // the same bytes, one file for each side

void BuildFiles() {
  ours = (*dir / "ours.xml").string();
  theirs = (*dir / "pugixml.xml").string();
  {
    TXMLIniFile ini(ours);
    for (int s = 0; s < kSections; ++s) {
      std::string section = "Tunnel " + std::to_string(s);
      for (int k = 0; k < kKeys; ++k) {
        ini.WriteString(section, "Key" + std::to_string(k),
                        k % 3 ? std::to_string(s * k) : "host-" + std::to_string(s) + ".example & <co>");
      }
    }
  }
  platform::WriteFileAtomic(theirs, platform::ReadWholeFile(ours));
}

class FdWriter : public pugi::xml_writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  void write(const void* data, size_t size) override {
    auto* p = static_cast<const char*>(data);
    while (size) {
      ssize_t n = ::write(fd_, p, size);
      if (n <= 0) throw std::runtime_error("write failed");
      p += n;
      size -= static_cast<size_t>(n);
    }
  }

 private:
  int fd_;
};

double OursOnce(int n) {
  bench::TrimHeap();
  double t0 = bench::Now();
  {
    TXMLIniFile ini(ours);
    ini.WriteString("Tunnel 500", "Key5", std::to_string(n));
  }  // written back here
  return (bench::Now() - t0) * 1e3;
}

double PugixmlOnce(int n) {
  bench::TrimHeap();
  double t0 = bench::Now();
  {
    pugi::xml_document doc;
    if (!doc.load_file(theirs.c_str())) throw std::runtime_error("pugixml cannot parse");
    pugi::xml_node key =
        doc.document_element().find_child_by_attribute("section", "name", "Tunnel 500").find_child_by_attribute("data", "name", "Key5");
    key.text().set(std::to_string(n).c_str());
    std::string temp = theirs + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create");
    FdWriter writer(fd);
    doc.save(writer, "", pugi::format_raw);
    if (fdatasync(fd) != 0 || close(fd) != 0 || std::rename(temp.c_str(), theirs.c_str()) != 0)
      throw std::runtime_error("cannot write");
  }
  return (bench::Now() - t0) * 1e3;
}

void BM_OpenChangeWriteBack(benchmark::State& state) {
  for (auto _ : state) {
    int n = 0;
    auto f = bench::Interleave(kRounds, [&] { return OursOnce(++n); }, [&] { return PugixmlOnce(n); });
    state.SetIterationTime(f.project / 1e3);
    bench::Report(state, "settings: open, change, write back (1,000 sections)", "ms", f,
                  bench::RatioAtMost(1.5, "pugixml"));
  }
}
BENCHMARK(BM_OpenChangeWriteBack)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Older-layout files of about 1 MB, in three shapes.
std::vector<std::string> olderFiles;

void BuildOlderFiles() {
  using namespace XMLIniFile_xmlworks;
  std::vector<TSectionCollectionItem> many, one(1), value(1);
  for (int s = 0; s < 1300; ++s) {
    auto& section = many.emplace_back();
    section.SectionName = "Tunnel " + std::to_string(s);
    for (int k = 0; k < 8; ++k) section.SectionData.push_back({"Key" + std::to_string(k), "host.example"});
  }
  one[0].SectionName = "Global";
  for (int k = 0; k < 16000; ++k) one[0].SectionData.push_back({"Key" + std::to_string(k), "v.1"});
  value[0].SectionName = "Global";
  value[0].SectionData.push_back({"Value", std::string(170000, '.')});  // six bytes each
  for (auto [name, sections] : {std::pair{"many.xml", &many}, {"one.xml", &one}, {"value.xml", &value}}) {
    olderFiles.push_back((*dir / name).string());
    platform::WriteFileAtomic(olderFiles.back(), SaveLegacyCollection(*sections));
  }
}

void BM_OpenOlderLayout(benchmark::State& state) {
  static const char* const shapes[] = {"1,300 sections", "16,000 keys in one section", "one value of escapes"};
  const std::string& file = olderFiles[static_cast<size_t>(state.range(0))];
  for (auto _ : state) {
    std::vector<double> ms;
    for (int r = 0; r < 5; ++r) {
      double t0 = bench::Now();
      TXMLIniFile ini(file);
      ini.SetAutoUpdate(false);  // converted in memory only, so every round reads the older layout
      ms.push_back((bench::Now() - t0) * 1e3);
    }
    bench::Figures f;
    f.project = bench::Median(ms);
    f.hasReference = false;
    state.SetIterationTime(f.project / 1e3);
    bench::Report(state, std::string("settings: open older layout, 1 MB, ") + shapes[state.range(0)], "ms", f,
                  bench::ProjectBelow(1000, "ms"));
  }
}
BENCHMARK(BM_OpenOlderLayout)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testing_support::TempDir temp;
  dir = &temp;
  BuildFiles();
  BuildOlderFiles();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::PrintResults();
  return 0;
}
