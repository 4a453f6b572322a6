#pragma once
// Starts a program from a command line in a working folder and returns at once or waits for it:
// scripts, Tools menu entries, the helpers' restarts, an installer. The command line is split
// by the Windows rules and handed to exec; nothing goes through a shell. The program gets
// standard input, output and error of ours and no other descriptor.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Called between two waits while the process runs. Setting Terminate kills the process, which
// then reports exit code 1.
using TRunProcessWaitEvent = std::function<void(bool& Terminate)>;

// The exit code reported for a process that still runs.
constexpr std::uint32_t kStillActive = 259;

// How a program is started and waited for; the defaults start it and return at once.
struct TRunProcessOptions {
  // Wait until the program ends: through OnWait every Interval ms when it is set, else without
  // limit when WaitInfinite, else by polling every Interval ms.
  bool Wait = false;
  // "name=value" lines that replace the whole environment; none: the program gets ours.
  std::optional<std::vector<std::string>> Environment;
  TRunProcessWaitEvent OnWait;
  std::uint16_t Interval = 10;
  bool WaitInfinite = true;
};

// Starts CmdLine in WorkDir (empty: our current folder). Returns false, with nothing raised or
// shown and ExitCode unchanged, when the program could not be started (none named, not found,
// folder missing). Otherwise ExitCode is the exit code, or kStillActive while the process
// runs. A process not waited for runs on and is reaped in the background. Exceptions of OnWait
// pass to the caller; the process runs on.
bool RunProcessEx(const std::string& CmdLine, const std::string& WorkDir, std::uint32_t& ExitCode,
                  const TRunProcessOptions& Options = {});

// RunProcessEx without the exit code.
bool RunProcess(const std::string& CmdLine, const std::string& WorkDir, const TRunProcessOptions& Options = {});
