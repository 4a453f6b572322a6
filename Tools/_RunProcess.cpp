#include "Tools/_RunProcess.h"

#include <chrono>

#include "platform/Process.h"
#include "platform/WinCommandLine.h"

bool RunProcessEx(const std::string& CmdLine, const std::string& WorkDir, std::uint32_t& ExitCode,
                  const TRunProcessOptions& Options) {
  platform::SpawnOptions spawn;
  spawn.argv = platform::SplitCommandLine(CmdLine);
  if (spawn.argv.empty() || spawn.argv[0].empty()) return false;
  spawn.workDir = WorkDir;
  spawn.environment = Options.Environment;
  auto process = platform::Process::Spawn(spawn);
  if (!process) return false;

  // However we leave, the process is no longer ours: it runs on and is reaped when it ends.
  struct Release {
    platform::Process& p;
    ~Release() { p.Detach(); }
  } release{*process};

  const std::chrono::milliseconds step(Options.Interval);
  bool killed = false;
  if (Options.Wait) {
    if (Options.OnWait) {
      bool terminate = false;
      while (!process->WaitFor(step)) {
        Options.OnWait(terminate);
        if (terminate && process->Running()) {
          process->Kill();
          killed = true;
        }
      }
    } else if (Options.WaitInfinite) {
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

bool RunProcess(const std::string& CmdLine, const std::string& WorkDir, const TRunProcessOptions& Options) {
  std::uint32_t ignored = 0;
  return RunProcessEx(CmdLine, WorkDir, ignored, Options);
}
