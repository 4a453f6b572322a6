// Opens a settings file of 1,000 sections (ten keys each, about 500 KB), changes one key and
// writes it back (atomically, flushed to disk), and compares that with pugixml only parsing the
// same file. Prints the ratio at the end.
#include <benchmark/benchmark.h>
#include <map>
#include <pugixml.hpp>
#include <string>

#include "Tools/_XMLIniFile_openxml.h"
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
