#include "update/_PravloElevation.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "Tools/_NTServiceUtils.h"
#include "platform/Process.h"

namespace {

constexpr char kHelper[] = "Pravlo";

// Pravlo's window needs the display and the session bus; the hand-over's extract folder lies in
// TMPDIR; SEE_MASK_NOZONECHECKS is the helper's own. Nothing of the user's home goes along, so
// the administrator's Pravlo writes nothing there.
constexpr const char* kHandedOn[] = {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR",
                                     "DBUS_SESSION_BUS_ADDRESS", "LANG", "LC_ALL", "LANGUAGE", "TMPDIR",
                                     "QT_QPA_PLATFORM", "TESSARO_SYSTEMCTL", "SEE_MASK_NOZONECHECKS"};

// The name the kernel shows for a process; empty once it has gone.
std::string CommandName(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(file, name);
  return name;
}

}  // namespace

bool HelperNeedsAdministrator(const std::string& folder) {
  // The effective rights decide, as they do for the copy.
  return faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0 ||
         !ntservice::ConfiguredServiceName(folder).empty();
}

std::vector<std::string> ElevatedHelperEnvironment(const std::vector<std::string>& environment) {
  std::vector<std::string> handedOn;
  for (const auto& entry : environment)
    for (const char* name : kHandedOn)
      if (entry.rfind(std::string(name) + "=", 0) == 0) handedOn.push_back(entry);
  return handedOn;
}

bool StartHelperElevated(const std::string& folder, const std::vector<std::string>& environment, std::string* why,
                         std::chrono::milliseconds answerBound) {
  auto refuse = [why](const std::string& text) {
    if (why) *why = text;
    return false;
  };
  // pkexec starts its program in the administrator's home: env sets the folder again.
  std::vector<std::string> argv = {"pkexec", "/usr/bin/env", "-C", folder};
  for (auto& entry : ElevatedHelperEnvironment(environment)) argv.push_back(std::move(entry));
  argv.push_back(folder + kHelper);
  auto pkexec =
      platform::Process::Spawn({.argv = argv, .workDir = folder, .environment = environment, .newSession = true});
  if (!pkexec)
    return refuse(
        "The update needs administrator rights to be installed, and pkexec (polkit), which asks for them, "
        "was not found. Nothing was changed; install pkexec or install the update as the administrator.");

  // Once the password is given, pkexec becomes env and env becomes Pravlo.
  for (auto end = std::chrono::steady_clock::now() + answerBound; std::chrono::steady_clock::now() < end;) {
    if (auto code = pkexec->ExitCode()) {
      if (*code == 0) return true;  // Pravlo has run already
      if (*code == 126 || *code == 127)
        return refuse("The administrator's password was not given, so the update was not installed. "
                      "Nothing was changed; it is offered again at the next start.");
      return refuse("Pravlo could not be started through pkexec (exit code " + std::to_string(*code) +
                    "). Nothing was changed.");
    }
    if (CommandName(pkexec->Pid()) == kHelper) {
      pkexec->Detach();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pkexec->Kill();
  return refuse("The administrator's password was not given in time, so the update was not installed. "
                "Nothing was changed.");
}
