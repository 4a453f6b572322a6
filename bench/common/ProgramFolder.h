#pragma once
// A program folder for benchmarks that run the real program as a process: a copy of the program
// (it finds its folder through its own file), plink beside it, its settings and a tunnels
// folder, and folders of its own for everything per user (home, XDG folders, PuTTY's).
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fixtures/TempDir.h"

#include "tests/fixtures/SshServer.h"

class TClient;
class TClientList;
namespace platform {
class Process;
}

namespace bench {

class ProgramFolder {
 public:
  // `tunnels` -L -N tunnels on free loopback ports. With `sshd`, they log in to it (stored
  // password, host key trusted) and open at start when `autoConnect`; without, they point at a
  // host that is never asked.
  ProgramFolder(const std::filesystem::path& program, int tunnels, const testing_support::SshServer* sshd = nullptr,
                bool autoConnect = false);
  std::filesystem::path Program() const { return dir_ / "program" / "Tessaro"; }
  const std::vector<int>& Ports() const { return ports_; }
  // The environment of the program: its own folders, PATH and LANG; no platform or display.
  const std::vector<std::string>& Environment() const { return environment_; }

 private:
  testing_support::TempDir dir_;
  std::vector<int> ports_;
  std::vector<std::string> environment_;
};

// Waits until something listens on every one of `ports` (the program's tunnels are open). Throws
// when the program ends, or nothing new opened for 90 s (a tunnel that fails to open stops the
// others behind its error box). The seconds it took.
double AwaitListening(platform::Process& program, const std::vector<int>& ports);

// The main of a benchmark program that needs the test sshd: starts it (`server` points to it
// meanwhile), runs the benchmarks and prints the results.
int MainWithSshServer(int argc, char** argv, const char* name, testing_support::SshServer*& server);

// The test sshd for a benchmark: started, or false with the reason on standard error.
bool StartSshServer(testing_support::SshServer& sshd, const char* name);

// What a benchmark that runs the main window in its own process needs: broken pipes ignored, the
// application, the benchmark's arguments read, the test sshd started, and a program folder with
// plink beside it and PuTTY's folder trusting the sshd's host key.
class WindowBench {
 public:
  WindowBench(int& argc, char** argv, const char* name);
  bool Ready() const { return ready_; }
  const testing_support::SshServer& Sshd() const { return sshd_; }
  std::string Program() const { return (dir_.path() / "Tessaro").string(); }

 private:
  testing_support::SshServer sshd_;
  bool ready_ = false;
  testing_support::PuttyDir putty_;
  testing_support::TempDir dir_;
};

// A new -N local forwarding of `list` named `name`, through `sshd` on `sshPort` as the test
// account with its stored password, listening on `listenPort`.
TClient* SshdTunnel(TClientList& list, const std::string& name, const testing_support::SshServer& sshd, int sshPort,
                    int listenPort);

// `environment` with the offscreen platform (an X display's is XDisplay::Environment).
std::vector<std::string> Offscreen(std::vector<std::string> environment);

}  // namespace bench
