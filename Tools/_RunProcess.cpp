#include "Tools/_RunProcess.h"

#include <chrono>

#include "platform/Process.h"
#include "platform/WinCommandLine.h"

namespace {

// A program as a command line names it: a path, relative to the working folder (none: the
// current one), or a name on PATH.
bool NamesProgram(const std::string& program, const std::string& workDir) {
  if (program.find('/') == std::string::npos) return !platform::FindProgram(program).empty();
  return platform::IsProgramFile(program.front() == '/' || workDir.empty() ? program : workDir + "/" + program);
}

// The program and its arguments. A program path with blanks and without quotes (as a browse
// dialog puts one in) is found as Windows finds it: when the first word names no program file,
// the line up to each further blank, and then the whole line, is tried; the first that is one is
// the program and the rest are its arguments.
std::vector<std::string> ProgramAndArguments(const std::string& cmdLine, const std::string& workDir) {
  std::vector<std::string> argv = platform::SplitCommandLine(cmdLine);
  const size_t start = cmdLine.find_first_not_of(" \t");
  if (argv.empty() || argv[0].empty() || cmdLine[start] == '"' || NamesProgram(argv[0], workDir)) return argv;
  for (size_t end = cmdLine.find_first_of(" \t", start); end != std::string::npos;) {
    const size_t next = cmdLine.find_first_of(" \t", end + 1);
    const size_t until = next == std::string::npos ? cmdLine.find_last_not_of(" \t") + 1 : next;
    const std::string program = cmdLine.substr(start, until - start);
    if (until > end + 1 && NamesProgram(program, workDir)) {
      // The rest is split as arguments behind a stand-in first word: the first word of a line
      // is split by rules of its own.
      std::vector<std::string> found = platform::SplitCommandLine("-" + cmdLine.substr(until));
      found.front() = program;
      return found;
    }
    end = next;
  }
  return argv;
}

}  // namespace

bool RunProcessEx(const std::string& CmdLine, const std::string& WorkDir, std::uint32_t& ExitCode,
                  const TRunProcessOptions& Options) {
  platform::SpawnOptions spawn;
  spawn.argv = ProgramAndArguments(CmdLine, WorkDir);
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
