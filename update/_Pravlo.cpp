#include "update/_Pravlo.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "Tools/_Tools.h"
#include "platform/Process.h"

extern char** environ;

namespace {

// The folder as an absolute path with one trailing '/': the helper's path must not depend on
// the folder the child changes into before it starts.
std::string ProgramFolder(const std::string& folder) {
  std::error_code ec;
  return IncludeTrailing(std::filesystem::absolute(folder.empty() ? "." : folder, ec).string(), "/");
}

}  // namespace

bool StartPendingUpdate(const std::string& folder) {
  // A folder of that name is no hand-over file: the helper could not read it, and Tessaro would
  // end at every start.
  struct stat st;
  if (stat((ProgramFolder(folder) + "pravlo.xml").c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  return StartUpdateHelper(folder);
}

bool StartUpdateHelper(const std::string& folder) {
  const std::string dir = ProgramFolder(folder);
  // Only the helper gets the variable: changing our own environment is unsafe once other
  // threads may read it.
  static const char kZoneChecks[] = "SEE_MASK_NOZONECHECKS=";
  std::vector<std::string> environment;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, kZoneChecks, sizeof kZoneChecks - 1) != 0) environment.emplace_back(*e);
  environment.push_back(std::string(kZoneChecks) + "1");

  auto helper = platform::Process::Spawn(
      {.argv = {dir + "Pravlo"}, .workDir = dir, .environment = environment, .newSession = true});
  if (!helper) return false;
  helper->Detach();
  return true;
}
