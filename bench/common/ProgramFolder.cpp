/*
 * Prepares the surroundings in which the program is benchmarked. ProgramFolder's constructor lays
 * out a private folder with saved tunnels, for a process started with Environment(), and
 * AwaitListening then watches Ports() until all of them are open. MainWithSshServer is a whole
 * main, while WindowBench only does the setup: its constructor returns early when the sshd does
 * not start, so Ready() has to be checked before anything else is used.
 */
#include "bench/common/ProgramFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <stdexcept>
#include <thread>

#include "bench/common/Compare.h"
#include "platform/ListeningSockets.h"
#include "platform/Process.h"
#include "platform/Signals.h"
#include "src/_ClientList.h"
#include "tests/fixtures/QtTestApp.h"
#include "tests/fixtures/SshServer.h"

namespace fs = std::filesystem;

namespace bench {

ProgramFolder::ProgramFolder(const fs::path& program, int tunnels, const testing_support::SshServer* sshd,
                             bool autoConnect) {
  const fs::path folder = dir_ / "program";
  fs::create_directories(folder);
  fs::copy_file(program, folder / "Tessaro");
  // Links to the target of the fixture's link, not to the link itself; read_symlink throws if
  // plink there is no link.
  fs::create_symlink(fs::read_symlink(testing_support::ProgramDir() / "plink"), folder / "plink");
  // The same phrase as the PassPhrase callback below returns; the two have to stay alike.
  testing_support::WriteFile(folder / "Tessaro.ini", "[Global]\nTunnelPassPhrase=benchmark\n");
  for (const char* sub : {"home", "config", "data", "cache", "runtime", "tmp", "putty"}) fs::create_directories(dir_ / sub);
  // The XDG rules ask for a runtime folder that only its owner can enter.
  fs::permissions(dir_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  if (sshd) sshd->AcceptHostKey(dir_ / "putty");
  TClientList list;
  list.ProgramDir = folder.string() + "/";
  list.PassPhrase = [] { return std::string("benchmark"); };
  // All ports come from one call: ListenPorts holds none of them open, so separate calls could
  // return the same port twice.
  if (tunnels > 0) ports_ = ListenPorts(tunnels);
  for (int i = 0; i < tunnels; ++i) {
    TClient* c = list.NewClient();
    c->SetName("tunnel " + std::to_string(i));
    c->User = sshd ? sshd->User() : "user";
    c->Password = sshd ? sshd->Password() : "secret";
    c->TunnelHost = sshd ? sshd->Host() : "ssh.example";
    if (sshd) c->SSHPort = sshd->Port();
    c->NoLoginShell = true;
    c->ListenPort = ports_[static_cast<size_t>(i)];
    c->RemotePort = 9;
    c->AutoConnect = sshd && autoConnect;
    c->Save();
  }
  const std::string d = dir_.str();
  environment_ = {"HOME=" + d + "/home", "XDG_CONFIG_HOME=" + d + "/config", "XDG_DATA_HOME=" + d + "/data",
                  "XDG_CACHE_HOME=" + d + "/cache", "XDG_RUNTIME_DIR=" + d + "/runtime", "TMPDIR=" + d + "/tmp",
                  "PUTTYDIR=" + d + "/putty", "LANG=C.UTF-8"};
  if (const char* path = getenv("PATH")) environment_.push_back(std::string("PATH=") + path);
}

// The time counts from this call, not from the program's start, and is only as fine as the 200 ms
// step. An empty list returns at once.
double AwaitListening(platform::Process& program, const std::vector<int>& ports) {
  std::string output;
  const double start = Now();
  double progress = start;
  for (size_t lastOpen = 0;;) {
    while (program.Available()) output += program.Read(65536);
    std::set<int> listening;
    for (const auto& socket : platform::ListeningSockets()) listening.insert(socket.port);
    size_t open = 0;
    for (int port : ports) open += listening.count(port);
    if (open == ports.size()) return Now() - start;
    // The 90 seconds start again whenever the count changes, so 30 tunnels opening 10 seconds
    // apart may take 300 seconds.
    if (open != lastOpen) progress = Now();
    lastOpen = open;
    if (!program.Running() || Now() - progress > 90)
      throw std::runtime_error("only " + std::to_string(open) + " tunnels opened: " + output);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

bool StartSshServer(testing_support::SshServer& sshd, const char* name) {
  std::string missing;
  if (sshd.Start(&missing)) return true;
  std::fprintf(stderr, "%s: needs the sshd fixture: %s\n", name, missing.c_str());
  return false;
}

WindowBench::WindowBench(int& argc, char** argv, const char* name) {
  platform::IgnoreBrokenPipes();
  testing_support::TestApplication();
  benchmark::Initialize(&argc, argv);
  if (!StartSshServer(sshd_, name)) return;
  sshd_.AcceptHostKey(putty_.path());
  fs::create_symlink(testing_support::ProgramDir() / "plink", dir_.path() / "plink");
  ready_ = true;
}

// The client is returned without being saved, so the caller can still change it.
TClient* SshdTunnel(TClientList& list, const std::string& name, const testing_support::SshServer& sshd, int sshPort,
                    int listenPort) {
  TClient* c = list.NewClient();
  c->SetName(name);
  c->User = sshd.User();
  c->Password = sshd.Password();
  c->TunnelHost = sshd.Host();
  c->SSHPort = sshPort;
  c->NoLoginShell = true;
  c->ListenPort = listenPort;
  c->RemotePort = 9;
  return c;
}

int MainWithSshServer(int argc, char** argv, const char* name, testing_support::SshServer*& server) {
  benchmark::Initialize(&argc, argv);
  testing_support::SshServer sshd;
  if (!StartSshServer(sshd, name)) return 1;
  server = &sshd;
  benchmark::RunSpecifiedBenchmarks();
  // The sshd is local to this function, so the caller's pointer is cleared before it would dangle.
  server = nullptr;
  return Finish();
}

std::vector<std::string> Offscreen(std::vector<std::string> environment) {
  environment.push_back("QT_QPA_PLATFORM=offscreen");
  return environment;
}

}  // namespace bench
