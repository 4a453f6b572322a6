// Loading a tunnels folder of 1,000 and of 10,000 tunnel files (each with an enciphered
// password, the group file among them): the cost per file must stay the same, so the whole
// grows linearly.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include "src/_ClientList.h"
#include "tests/fixtures/TempDir.h"

namespace fs = std::filesystem;

namespace {

const char* const kPassPhrase = "bench pass phrase";

// A program folder whose tunnels folder holds `count` tunnel files in two groups.
class Folder {
 public:
  explicit Folder(int count) {
    TClientList list;
    list.ProgramDir = dir_.str() + "/";
    list.PassPhrase = [] { return std::string(kPassPhrase); };
    TGroup* groups[] = {list.NewGroup(), list.NewGroup()};
    TClient* model = list.NewClient();
    model->SetName("@");
    model->User = "user";
    model->Password = "secret";
    model->TunnelHost = "gw.example";
    model->ListenPort = 8080;
    model->RemotePort = 80;
    model->StartScript = "cd /srv";
    model->Group = groups[0];
    model->Save();
    // The other files are copies of the first with their own section name (saving each would
    // measure the disk, not the loading).
    std::string text = testing_support::ReadFile(model->FileName);
    std::string g0 = platform::GUIDToString(groups[0]->ID), g1 = platform::GUIDToString(groups[1]->ID);
    fs::remove(model->FileName);
    for (int i = 0; i < count; ++i) {
      std::string name = "tunnel " + std::to_string(i);
      std::string file = text;
      file.replace(file.find("name=\"@\""), 8, "name=\"" + name + "\"");
      if (i % 2) file.replace(file.find(g0), g0.size(), g1);
      testing_support::WriteFile(fs::path(list.TunnelDir()) / (name + ".xmlt"), file);
    }
    // The list's end writes the group file beside them.
  }
  std::string ProgramDir() const { return dir_.str() + "/"; }

 private:
  testing_support::TempDir dir_;
};

Folder& FolderOf(int count) {
  static std::map<int, std::unique_ptr<Folder>> folders;
  auto& f = folders[count];
  if (!f) f = std::make_unique<Folder>(count);
  return *f;
}

void BM_LoadFromFiles(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  Folder& folder = FolderOf(count);
  for (auto _ : state) {
    state.PauseTiming();
    auto list = std::make_unique<TClientList>();
    list->ProgramDir = folder.ProgramDir();
    list->PassPhrase = [] { return std::string(kPassPhrase); };
    state.ResumeTiming();
    list->LoadFromFiles();
    state.PauseTiming();
    if (list->Count() != count || list->GroupCount() != 2) state.SkipWithError("not every tunnel loaded");
    list.reset();
    state.ResumeTiming();
  }
  // Seconds per file: the same for both sizes when the loading grows linearly.
  state.counters["per_file"] =
      benchmark::Counter(count, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadFromFiles)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
