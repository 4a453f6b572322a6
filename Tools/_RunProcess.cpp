#include "Tools/_RunProcess.h"

#include <chrono>

#include "platform/Process.h"
#include "platform/WinCommandLine.h"

bool RunProcessEx(const std::string& CmdLine, const std::string& WorkDir, std::uint32_t& ExitCode, bool Wait,
                  const std::optional<std::vector<std::string>>& Environment, const TRunProcessWaitEvent& OnWait,
                  std::uint16_t Interval, bool WaitInfinite) {
  platform::SpawnOptions options;
  options.argv = platform::SplitCommandLine(CmdLine);
  if (options.argv.empty() || options.argv[0].empty()) return false;
  options.workDir = WorkDir;
  options.environment = Environment;
  auto process = platform::Process::Spawn(options);
  if (!process) return false;

  // However we leave, the process is no longer ours: it runs on and is reaped when it ends.
  struct Release {
    platform::Process& p;
    ~Release() { p.Detach(); }
  } release{*process};

  const std::chrono::milliseconds step(Interval);
  bool killed = false;
  if (Wait) {
    if (OnWait) {
      bool terminate = false;
      while (!process->WaitFor(step)) {
        OnWait(terminate);
        if (terminate && process->Running()) {
          process->Kill();
          killed = true;
        }
      }
    } else if (WaitInfinite) {
      process->Wait();
    } else {
      while (!process->WaitFor(step)) {
      }
    }
  }
  const auto code = process->ExitCode();
  ExitCode = killed ? 1 : code ? static_cast<std::uint32_t>(*code) : kStillActive;
  return true;
}

bool RunProcess(const std::string& CmdLine, const std::string& WorkDir, bool Wait,
                const std::optional<std::vector<std::string>>& Environment, const TRunProcessWaitEvent& OnWait,
                std::uint16_t Interval, bool WaitInfinite) {
  std::uint32_t ignored = 0;
  return RunProcessEx(CmdLine, WorkDir, ignored, Wait, Environment, OnWait, Interval, WaitInfinite);
}
