// Opens a settings file of 1,000 sections (ten keys each, about 500 KB), changes one key and
// writes it back (atomically, flushed to disk), and compares that with pugixml only parsing the
// same file. Prints the ratio at the end.
// Also opens files of about 1 MB in the older layout (many sections; one section of many keys;
// one value of escapes), which are converted when opened: the goal is well under a second each.
#include <benchmark/benchmark.h>
#include <map>
#include <pugixml.hpp>
#include <string>

#include "Tools/_XMLIniFile_openxml.h"
#include "Tools/_XMLIniFile_xmlworks.h"
#include "platform/AtomicFile.h"
#include "tests/fixtures/TempDir.h"

namespace {

constexpr int kSections = 1000;
constexpr int kKeys = 10;

class Fixture {
 public:
  Fixture() : file_((dir_ / "settings.xml").string()) {
    TXMLIniFile ini(file_);
    for (int s = 0; s < kSections; ++s) {
      std::string section = "Tunnel " + std::to_string(s);
      for (int k = 0; k < kKeys; ++k) {
        ini.WriteString(section, "Key" + std::to_string(k),
                        k % 3 ? std::to_string(s * k) : "host-" + std::to_string(s) + ".example & <co>");
      }
    }
  }
  const std::string& File() const { return file_; }

 private:
  testing_support::TempDir dir_;
  std::string file_;
};

Fixture& Files() {
  static Fixture fixture;
  return fixture;
}

void BM_OpenChangeWriteBack(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    TXMLIniFile ini(Files().File());
    ini.WriteString("Tunnel 500", "Key5", std::to_string(++n));
  }
}
BENCHMARK(BM_OpenChangeWriteBack)->Unit(benchmark::kMillisecond);

void BM_OpenOnly(benchmark::State& state) {
  for (auto _ : state) {
    TXMLIniFile ini(Files().File());
    benchmark::DoNotOptimize(ini.ReadString("Tunnel 999", "Key9", ""));
  }
}
BENCHMARK(BM_OpenOnly)->Unit(benchmark::kMillisecond);

// Older-layout files of about 1 MB, in three shapes.
class OlderLayout {
 public:
  OlderLayout() {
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
      files_.push_back((dir_ / name).string());
      platform::WriteFileAtomic(files_.back(), SaveLegacyCollection(*sections));
    }
  }
  const std::string& File(int k) const { return files_[k]; }

 private:
  testing_support::TempDir dir_;
  std::vector<std::string> files_;
};

void BM_OpenOlderLayout(benchmark::State& state) {
  static OlderLayout files;
  const std::string& file = files.File(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    TXMLIniFile ini(file);
    ini.SetAutoUpdate(false);  // converted in memory only, so every round reads the older layout
  }
  state.counters["bytes"] = static_cast<double>(platform::ReadWholeFile(file).size());
}
BENCHMARK(BM_OpenOlderLayout)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_PugixmlParseOnly(benchmark::State& state) {
  for (auto _ : state) {
    pugi::xml_document doc;
    benchmark::DoNotOptimize(doc.load_file(Files().File().c_str()));
  }
}
BENCHMARK(BM_PugixmlParseOnly)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    double pugi = times_["BM_PugixmlParseOnly"];
    if (pugi > 0) {
      std::printf("open + change + write back : pugixml parse = %.2f\n", times_["BM_OpenChangeWriteBack"] / pugi);
      std::printf("open                       : pugixml parse = %.2f\n", times_["BM_OpenOnly"] / pugi);
    }
    const char* shapes[] = {"1,300 sections", "16,000 keys in one section", "one value of escapes"};
    for (int k = 0; k < 3; ++k) {
      double ms = times_["BM_OpenOlderLayout/" + std::to_string(k)];
      std::printf("older layout, about 1 MB, %-27s: %.0f ms (goal: well under 1000 ms)\n", shapes[k], ms);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
