// A form description of 200,000 field lines (about 3.6 MB), read the way the search reads it:
// the lines split, each field given its first line's value, the placeholders filled in. The
// search's window is frozen for that time, so the goal is under a second.
#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>

#include "bench/common/Compare.h"
#include "update/_Pravlo.h"

namespace {

constexpr int kLines = 200000;

std::string Form() {
  std::string text = "http://127.0.0.1/post?lang=<lang>\r\n";
  for (int i = 0; i < kLines; ++i) {
    // Every tenth name repeats an earlier one in other letters.
    const std::string name = i % 10 == 9 ? "FIELD" + std::to_string(i - 9) : "field" + std::to_string(i);
    text += name + "=v<upnum>-" + std::to_string(i) + "\r\n";
  }
  return text + "65536";
}

void BM_ReadForm(benchmark::State& state) {
  const std::string text = Form();
  TPravlo engine;
  engine.ClientIdentifier = "client-42";
  for (auto _ : state) {
    std::vector<double> ms;
    for (int r = 0; r < 5; ++r) {
      const double t0 = bench::Now();
      const TFormDescription form = ReadFormDescription(text);
      std::vector<std::pair<std::string, std::string>> fields;
      fields.reserve(form.Fields.size());
      for (const auto& [name, value] : form.Fields) fields.emplace_back(name, engine.ExpandPlaceholders(value));
      ms.push_back((bench::Now() - t0) * 1e3);
      if (fields.size() != kLines || fields[19].second != "vclient-42-10") throw std::runtime_error("wrong fields");
    }
    bench::Figures f;
    f.project = bench::Median(ms);
    f.projectSamples = ms;
    f.hasReference = false;
    state.SetIterationTime(f.project / 1e3);
    bench::Report(state, "update search: read a form of 200,000 lines", "ms", f, bench::ProjectBelow(1000, "ms"));
  }
}
BENCHMARK(BM_ReadForm)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::PrintResults();
  return 0;
}
