#pragma once
// Child processes: stands in for CreateProcess, anonymous pipes, GetExitCodeProcess,
// TerminateProcess and the close request posted to a program's window.
#include <atomic>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileDescriptor.h"

namespace platform {

// An executable regular file.
bool IsProgramFile(const std::string& path);
// The program file: a name with a '/' as it is, else the first executable file of that name
// in PATH (looked up here, in the parent); empty when there is none.
std::string FindProgram(const std::string& name);

struct SpawnOptions {
  std::vector<std::string> argv;  // argv[0] is the program; a name without '/' is looked up in PATH
  std::string workDir;            // empty: the caller's current folder
  std::optional<std::vector<std::string>> environment;  // "name=value" lines; replaces the whole environment
  bool newSession = false;  // setsid: no controlling terminal, so prompts go to the pipes
  bool pipeInput = false;   // standard input from a pipe the caller writes
  bool pipeOutput = false;  // standard output and error into one pipe the caller reads
  // The signal the child gets when this program ends, however it ends (kill -9 included);
  // 0: the child outlives us. It follows the process, not the thread that asked for the child.
  int parentDeathSignal = 0;
};

// A descriptor that becomes readable whenever a child of the program has ended (-1 when the
// program's own SIGCHLD handling does not let us count ends): an event loop watches it and asks
// its processes then, instead of polling. Drain it before asking.
int ChildEndNotifier();
void DrainChildEndNotifier();

// One started child. Every descriptor of ours is close-on-exec, and the child gets none of the
// caller's descriptors beyond 0, 1 and 2.
class Process {
 public:
  // nullptr when the program could not be started; *error then says why.
  static std::unique_ptr<Process> Spawn(const SpawnOptions& options, std::string* error = nullptr);
  ~Process();  // kills and reaps a child that still runs
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t Pid() const { return pid_; }

  // Standard input. False when there is no input pipe or the write failed (a child that closed
  // its input fails it: programs ignore SIGPIPE from their start, platform/Signals.h), or when
  // the child has not taken all bytes within `timeout` (when given).
  bool Write(std::string_view bytes, std::optional<std::chrono::milliseconds> timeout = std::nullopt);
  // Output pipe, never blocking: bytes ready to read, and a read of at most `max` bytes.
  size_t Available() const;
  std::string Read(size_t max);
  // Waits up to `timeout` for output (or the pipe's end); true when there is some to read.
  bool WaitForOutput(std::chrono::milliseconds timeout);
  // From now on a thread of the program reads the output pipe whenever the child writes, so a
  // child that talks for its whole life never blocks on a full pipe; the last `keep` bytes are
  // kept for LastOutput(). Read, Available and WaitForOutput are not for use after it.
  void KeepReadingOutput(size_t keep);
  std::string LastOutput() const;

  // Exit state. Running() reaps the child once it has ended. It asks the system only when some
  // child has ended since it last did (a SIGCHLD handler of this library counts the ends and
  // calls the handler that was there before), so asking often costs nothing; and after an end
  // one look over all children answers for each of them, so a thousand children still running
  // do not cost a thousand system calls.
  bool Running();
  std::optional<int> ExitCode();  // the exit status, 128+signal when killed; empty while running
  // Waits up to `timeout` for the end; true when the child has ended.
  bool WaitFor(std::chrono::milliseconds timeout);
  // Waits without a bound: only for callers that asked for exactly that.
  int Wait();

  void RequestClose();  // SIGTERM to the child's process group when it has its own session
  void Kill();          // SIGKILL unless already reaped, then reap
  // Gives up ownership without killing: the child runs on and is reaped in the background.
  void Detach();

 private:
  Process() = default;
  void Reap(int status);
  void Unwatch();  // no longer among the children whose ends are looked for together
  void Signal(int sig);
  pid_t pid_ = -1;
  bool newSession_ = false;
  bool reaped_ = false;
  int status_ = 0;
  unsigned endsSeen_ = 0;  // the count of child ends at the last answer
  FileDescriptor pidfd_;   // readable once the child has ended
  std::atomic<bool> ended_{false};  // found ended by a look over all children
  std::uint64_t keptOutput_ = 0;  // the output's place with the reading thread, 0: none
  FileDescriptor inWrite_;
  FileDescriptor outRead_;
};

}  // namespace platform
