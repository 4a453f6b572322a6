#pragma once
// Starts, stops and queries a service of the local machine by name. Services are systemd units
// here, driven through systemctl; the status keeps the Windows service record's seven fields and
// state numbers, which the callers test. Each operation has a raising form (platform::EOSError
// with a Windows error code) and a Try form that never raises.
#include <cstdint>
#include <string>

namespace ntservice {

constexpr std::uint32_t SERVICE_WIN32_OWN_PROCESS = 0x10;
constexpr std::uint32_t SERVICE_STOPPED = 1;
constexpr std::uint32_t SERVICE_START_PENDING = 2;
constexpr std::uint32_t SERVICE_STOP_PENDING = 3;
constexpr std::uint32_t SERVICE_RUNNING = 4;
constexpr std::uint32_t SERVICE_CONTINUE_PENDING = 5;
constexpr std::uint32_t SERVICE_PAUSE_PENDING = 6;
constexpr std::uint32_t SERVICE_PAUSED = 7;
constexpr std::uint32_t SERVICE_ACCEPT_STOP = 1;

// Error codes raised.
constexpr unsigned ERROR_FILE_NOT_FOUND = 2;              // systemctl cannot be run
constexpr unsigned ERROR_ACCESS_DENIED = 5;
constexpr unsigned ERROR_INVALID_NAME = 123;              // empty or unsafe service name
constexpr unsigned ERROR_SERVICE_REQUEST_TIMEOUT = 1053;  // systemctl did not answer in time
constexpr unsigned ERROR_SERVICE_ALREADY_RUNNING = 1056;
constexpr unsigned ERROR_SERVICE_DOES_NOT_EXIST = 1060;
constexpr unsigned ERROR_SERVICE_NOT_ACTIVE = 1062;
constexpr unsigned ERROR_EXCEPTION_IN_SERVICE = 1064;     // any other failure systemctl reports
constexpr unsigned ERROR_SERVICE_SPECIFIC_ERROR = 1066;

struct TServiceStatus {
  std::uint32_t dwServiceType = 0;
  std::uint32_t dwCurrentState = 0;  // 1 stopped; 0 only after a failed TryQueryNTServiceStatus
  std::uint32_t dwControlsAccepted = 0;
  std::uint32_t dwWin32ExitCode = 0;
  std::uint32_t dwServiceSpecificExitCode = 0;
  std::uint32_t dwCheckPoint = 0;
  std::uint32_t dwWaitHint = 0;
};

// The service manager's program: set here, else $TESSARO_SYSTEMCTL, else /usr/bin/systemctl.
void SetSystemctlPath(const std::string& path);
std::string SystemctlPath();

// Starts a stopped service; one in any other state raises ERROR_SERVICE_ALREADY_RUNNING.
void StartNTService(const std::string& name);
// Asks a running service to stop and returns without waiting for it (callers poll the state);
// a service that is not running raises ERROR_SERVICE_NOT_ACTIVE.
void StopNTService(const std::string& name);
void QueryNTServiceStatus(const std::string& name, TServiceStatus& status);

bool TryStartNTService(const std::string& name);
bool TryStopNTService(const std::string& name);
// On failure only dwCurrentState changes, to 0.
void TryQueryNTServiceStatus(const std::string& name, TServiceStatus& status);

// The service the installation in `root` (with a trailing '/') runs: the name in
// custom/qeltmussvc.cfg, section Global, key ServiceName (default QeltMUSService); empty when
// the file is missing or names none.
std::string ConfiguredServiceName(const std::string& root);

// The state number of a unit's ActiveState and FreezerState (empty: none reported); 0 for a
// state it does not know.
std::uint32_t ServiceStateOf(const std::string& activeState, const std::string& freezerState);

}  // namespace ntservice
