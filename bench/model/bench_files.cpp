// Loading a tunnels folder of 1,000 and of 10,000 tunnel files (each with an enciphered
// password, the group file among them), against reading the same files alone (listing the
// folder, reading each file whole), in turns. Goal: at most twice the plain read (per-pair median).
// And an older version's store of 40,000 tunnel keys: read, walked as the take-over walks it
// (every key opened, its values read, the key deleted) and written back; goal: well under a
// second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>

#include "src/_ClientList.h"
#include "tests/fixtures/TempDir.h"
#include "bench/common/Compare.h"
#include "platform/AtomicFile.h"
#include "platform/Registry.h"
#include "platform/UnicodeText.h"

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
    list.SaveGroups();  // the group file beside them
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

double LoadOnce(const Folder& folder, int count) {
  auto list = std::make_unique<TClientList>();
  list->ProgramDir = folder.ProgramDir();
  list->PassPhrase = [] { return std::string(kPassPhrase); };
  bench::TrimHeap();
  double t0 = bench::Now();
  list->LoadFromFiles();
  double ms = (bench::Now() - t0) * 1e3;
  if (list->Count() != count || list->GroupCount() != 2) throw std::runtime_error("not every tunnel loaded");
  return ms;
}

double ReadOnce(const Folder& folder, int count) {
  bench::TrimHeap();
  double t0 = bench::Now();
  size_t files = 0, bytes = 0;
  for (const auto& e : fs::directory_iterator(folder.ProgramDir() + "tunnels")) {
    bytes += platform::ReadWholeFile(e.path().string()).size();
    ++files;
  }
  double ms = (bench::Now() - t0) * 1e3;
  if (files != static_cast<size_t>(count) + 1 || bytes == 0) throw std::runtime_error("not every file read");
  return ms;
}

void BM_LoadFromFiles(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  Folder& folder = FolderOf(count);
  for (auto _ : state) {
    auto f = bench::Interleave(count > 1000 ? 9 : 21, [&] { return LoadOnce(folder, count); },
                               [&] { return ReadOnce(folder, count); });
    state.SetIterationTime(f.project / 1e3);
    state.counters["us_per_file"] = f.project * 1e3 / count;
    bench::Report(state, "tunnel files: load " + std::string(count > 1000 ? "10,000" : "1,000"), "ms", f,
                  bench::RatioAtMost(2, "plain read"));
  }
}
BENCHMARK(BM_LoadFromFiles)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A store as the registry editor exports it (UTF-16LE): `count` tunnel keys of eight values.
std::string StoreOf(int count) {
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Maker\\App]\r\n\r\n";
  for (int i = 0; i < count; ++i) {
    text += "[HKEY_CURRENT_USER\\SOFTWARE\\Maker\\App\\tunnel " + std::to_string(i) +
            "]\r\n\"Server\"=\"gw.example\"\r\n\"LocalPort\"=dword:00001f90\r\n\"RemotePort\"=dword:00000050\r\n"
            "\"Compression\"=dword:00000001\r\n\"AutoActive\"=dword:00000000\r\n\"User\"=\"user\"\r\n"
            "\"Protocol\"=dword:00000001\r\n\"Note\"=hex(1):0a,00,00,00\r\n\r\n";
  }
  return "\xFF\xFE" + platform::Utf8ToUtf16LeBytes(text);
}

void BM_RegistryTakeOver(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  testing_support::TempDir dir;
  const std::string file = dir.str() + "/registry.reg", copy = dir.str() + "/copy.reg";
  const std::string store = StoreOf(count);
  auto takeOver = [&] {
    testing_support::WriteFile(file, store);
    fs::remove(file + ".orig");
    bench::TrimHeap();
    double t0 = bench::Now();
    platform::TRegistry reg(file);
    reg.OpenKey("SOFTWARE\\Maker\\App", false);
    const std::vector<std::string> names = reg.GetKeyNames();
    long sum = 0;
    for (const std::string& name : names) {
      reg.OpenKey("SOFTWARE\\Maker\\App\\" + name, false);
      sum += reg.ReadInteger("LocalPort") + static_cast<long>(reg.ReadString("Server").size());
      reg.DeleteKey("SOFTWARE\\Maker\\App\\" + name);
    }
    reg.UpdateFile();
    double ms = (bench::Now() - t0) * 1e3;
    if (names.size() != static_cast<size_t>(count) || sum == 0) throw std::runtime_error("not every key read");
    return ms;
  };
  auto plainRead = [&] {
    testing_support::WriteFile(copy, store);
    bench::TrimHeap();
    double t0 = bench::Now();
    const size_t bytes = platform::ReadWholeFile(copy).size();
    double ms = (bench::Now() - t0) * 1e3;
    if (bytes != store.size()) throw std::runtime_error("not read whole");
    return ms;
  };
  for (auto _ : state) {
    auto f = bench::Interleave(5, takeOver, plainRead);
    state.SetIterationTime(f.project / 1e3);
    bench::Report(state, "older store: take over 40,000 keys", "ms", f, bench::ProjectBelow(1000, "ms"));
  }
}
BENCHMARK(BM_RegistryTakeOver)->Arg(40000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The folders, before any timing; the first load of each (its group file written) too.
  for (int count : {1000, 10000}) LoadOnce(FolderOf(count), count);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bench::PrintResults();
  return 0;
}
