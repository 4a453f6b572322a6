/*
 * Controls systemd units by running systemctl as a child process and translating its text output
 * into Windows state numbers and error codes. Start and stop first query the unit, which also
 * checks the name, and then run their own command only if the state allows it. RunSystemctl
 * collects output and exit code, and RaiseFailure turns a failed run into an EOSError. The Try
 * functions wrap the raising ones. The only state shared between calls is the program path,
 * guarded by a mutex.
 */
#include "Tools/_NTServiceUtils.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>

#include "Tools/_IniFile.h"
#include "platform/Exception.h"
#include "platform/Process.h"

namespace ntservice {
namespace {

using platform::EOSError;

// A start waits for the unit's own start job; systemd's default job timeout is 90 s.
constexpr auto kSystemctlTimeout = std::chrono::seconds(120);

// Guards g_path. SystemctlPath returns a copy made under the lock, so a concurrent
// SetSystemctlPath cannot change a string in use.
std::mutex g_pathMutex;
std::string g_path;

struct RunResult {
  int exitCode = 0;
  std::string output;
};

// Runs systemctl with the arguments, its output collected, bounded by kSystemctlTimeout.
RunResult RunSystemctl(std::vector<std::string> args) {
  platform::SpawnOptions options;
  // The first element is the program itself. Without --no-pager, systemctl may hand its output to
  // a pager that waits for a key.
  options.argv = {SystemctlPath(), "--no-pager"};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.pipeOutput = true;
  std::string error;
  auto process = platform::Process::Spawn(options, &error);
  if (!process)
    throw EOSError(ERROR_FILE_NOT_FOUND, "The service manager cannot be run (" +
                                             options.argv[0] + "): " + error);
  RunResult result;
  const auto deadline = std::chrono::steady_clock::now() + kSystemctlTimeout;
  while (true) {
    // The 20 ms wait paces the loop. The pipe is emptied in each round because a child blocked on
    // a full pipe would never end.
    const bool ended = process->WaitFor(std::chrono::milliseconds(20));
    while (process->Available() > 0) result.output += process->Read(65536);
    // Tested before the deadline, so a process that ends in the last slice counts as finished and
    // not as timed out.
    if (ended) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      process->Kill();
      throw EOSError(ERROR_SERVICE_REQUEST_TIMEOUT,
                     "The service did not respond to the start or control request in a timely "
                     "fashion.");
    }
  }
  // Picks up what was written after the loop's last look at the pipe.
  result.output += process->Read(65536);
  // A process without an exit code gets -1, which the callers treat as a failure like any other
  // nonzero code.
  result.exitCode = process->ExitCode().value_or(-1);
  return result;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// A name goes to systemctl as one argument after "--"; a glob or path character would make it
// name other units, so such names are refused.
void CheckName(const std::string& name) {
  // The limit counts bytes, not characters.
  bool ok = !name.empty() && name.size() <= 256;
  // The bytes are taken as unsigned: as signed values, those of a UTF-8 name from 0x80 up would be
  // negative and fail the test for control characters.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == '*' || c == '?' || c == '[' ||
        c == ']')
      ok = false;
  if (!ok) throw EOSError(ERROR_INVALID_NAME, "The service name is invalid: '" + name + "'");
}

// Sorts a failure by its message, and the order decides: "Access denied" with exit code 5 raises
// ERROR_ACCESS_DENIED, not ERROR_SERVICE_DOES_NOT_EXIST. Whatever matches neither group becomes
// ERROR_EXCEPTION_IN_SERVICE, with the exit code as text when there was no output.
[[noreturn]] void RaiseFailure(const RunResult& r) {
  const std::string message = Trimmed(r.output);
  if (message.find("Access denied") != std::string::npos ||
      message.find("authentication required") != std::string::npos ||
      message.find("Permission denied") != std::string::npos)
    throw EOSError(ERROR_ACCESS_DENIED, message);
  if (message.find("not found") != std::string::npos || r.exitCode == 5)
    throw EOSError(ERROR_SERVICE_DOES_NOT_EXIST, message);
  throw EOSError(ERROR_EXCEPTION_IN_SERVICE,
                 message.empty() ? "systemctl ended with code " + std::to_string(r.exitCode)
                                 : message);
}

}  // namespace

void SetSystemctlPath(const std::string& path) {
  std::lock_guard lock(g_pathMutex);
  g_path = path;
}

std::string SystemctlPath() {
  {
    std::lock_guard lock(g_pathMutex);
    // Setting an empty path brings the environment variable and the default back into use.
    if (!g_path.empty()) return g_path;
  }
  if (const char* env = std::getenv("TESSARO_SYSTEMCTL"); env && *env) return env;
  return "/usr/bin/systemctl";
}

// The freezer state counts only for a unit that is up: "active" with "frozen" gives 7 (paused),
// "active" with an empty freezer state 4 (running), and "inactive" with "frozen" still 1
// (stopped).
std::uint32_t ServiceStateOf(const std::string& activeState, const std::string& freezerState) {
  if (activeState == "inactive" || activeState == "failed") return SERVICE_STOPPED;
  if (activeState == "activating") return SERVICE_START_PENDING;
  if (activeState == "deactivating" || activeState == "maintenance") return SERVICE_STOP_PENDING;
  if (activeState == "active" || activeState == "reloading" || activeState == "refreshing") {
    if (freezerState == "frozen") return SERVICE_PAUSED;
    if (freezerState == "freezing") return SERVICE_PAUSE_PENDING;
    if (freezerState == "thawing") return SERVICE_CONTINUE_PENDING;
    return SERVICE_RUNNING;
  }
  return 0;
}

void QueryNTServiceStatus(const std::string& name, TServiceStatus& status) {
  CheckName(name);
  // systemctl show also succeeds for a unit that does not exist, so the exit code does not tell;
  // LoadState is asked for and checked below.
  const RunResult r = RunSystemctl(
      {"show", "--property=LoadState,ActiveState,FreezerState,Result,ExecMainStatus", "--", name});
  if (r.exitCode != 0) RaiseFailure(r);
  std::map<std::string, std::string> properties;
  size_t start = 0;
  while (start < r.output.size()) {
    size_t end = r.output.find('\n', start);
    if (end == std::string::npos) end = r.output.size();
    const std::string line = r.output.substr(start, end - start);
    // Split at the first '=', so a value may contain more of them. A property that was not printed
    // reads as empty later: without FreezerState the unit counts as not frozen, without
    // ActiveState its state is unknown and raises.
    const size_t eq = line.find('=');
    if (eq != std::string::npos) properties[line.substr(0, eq)] = line.substr(eq + 1);
    start = end + 1;
  }
  if (properties["LoadState"] == "not-found")
    throw EOSError(ERROR_SERVICE_DOES_NOT_EXIST,
                   "The specified service does not exist as an installed service: " + name);
  const std::uint32_t state = ServiceStateOf(properties["ActiveState"], properties["FreezerState"]);
  if (state == 0)
    throw EOSError(ERROR_EXCEPTION_IN_SERVICE,
                   "Unknown state '" + properties["ActiveState"] + "' of service " + name);
  TServiceStatus s;
  s.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  s.dwCurrentState = state;
  s.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
  const std::string result = properties["Result"];
  // A unit that failed with Result "exit-code" and ExecMainStatus 3 gets
  // ERROR_SERVICE_SPECIFIC_ERROR and the specific code 3. One that stopped with "success" keeps 0
  // in both fields.
  if (state == SERVICE_STOPPED && !result.empty() && result != "success") {
    s.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
    s.dwServiceSpecificExitCode =
        static_cast<std::uint32_t>(std::strtoul(properties["ExecMainStatus"].c_str(), nullptr, 10));
  }
  // Assigned only here, so a query that raises leaves the caller's record untouched;
  // TryQueryNTServiceStatus relies on this.
  status = s;
}

void StartNTService(const std::string& name) {
  // systemctl start succeeds for a unit that runs already; the callers learn from the error
  // that the service was not stopped.
  TServiceStatus status;
  QueryNTServiceStatus(name, status);
  if (status.dwCurrentState != SERVICE_STOPPED)
    throw EOSError(ERROR_SERVICE_ALREADY_RUNNING,
                   "An instance of the service is already running: " + name);
  const RunResult r = RunSystemctl({"start", "--", name});
  if (r.exitCode != 0) RaiseFailure(r);
}

void StopNTService(const std::string& name) {
  TServiceStatus status;
  QueryNTServiceStatus(name, status);
  if (status.dwCurrentState == SERVICE_STOPPED)
    throw EOSError(ERROR_SERVICE_NOT_ACTIVE, "The service has not been started: " + name);
  // With --no-block systemctl returns once the stop is queued, so success means the request was
  // accepted, not that the unit has stopped.
  const RunResult r = RunSystemctl({"stop", "--no-block", "--", name});
  if (r.exitCode != 0) RaiseFailure(r);
}

// False covers every failure, including a service that was already running.
bool TryStartNTService(const std::string& name) {
  try {
    StartNTService(name);
    return true;
  } catch (...) {
    return false;
  }
}

bool TryStopNTService(const std::string& name) {
  try {
    StopNTService(name);
    return true;
  } catch (...) {
    return false;
  }
}

void TryQueryNTServiceStatus(const std::string& name, TServiceStatus& status) {
  try {
    QueryNTServiceStatus(name, status);
  } catch (...) {
    status.dwCurrentState = 0;
  }
}

std::string ConfiguredServiceName(const std::string& root) {
  const std::string config = root + "custom/qeltmussvc.cfg";
  struct stat st {};
  // A missing file must give an empty name, not the default one, so its presence is checked before
  // the ini reader is asked.
  if (stat(config.c_str(), &st) != 0) return {};
  return TIniFile(config).ReadString("Global", "ServiceName", "QeltMUSService");
}

}  // namespace ntservice
