#include "update/_PravloTarGzExtractor.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "Tools/_SystemFunctions.h"
#include "Tools/_Tools.h"
#include "Tools/_XMLIniFile_openxml.h"
#include "platform/FileDescriptor.h"
#include "updatehelper/HandOverPaths.h"

namespace {

// The update handed over before and not installed is of no use once this one replaces it. Its
// folder is removed only where Pravlo would install from it, and not while a Pravlo works on
// the installation, which may be about to.
void RemoveReplacedExtractFolder(const std::string& folder, const std::string& current, const std::string& root) {
  if (folder.empty() || ResolvedFolder(folder) == ResolvedFolder(current) ||
      !IsExtractFolder(folder, GetTempDir(), root))
    return;
  const auto claim = ClaimInstallation(root);
  std::error_code ec;
  if (claim) std::filesystem::remove_all(ExcludeTrailing(folder, "/"), ec);
}

}  // namespace

void TPravloTarGzExtractor::SetApplicationRootPath(const std::string& value) {
  applicationRootPath_ = value.empty() ? value : IncludeTrailing(value, "/");
}

void TPravloTarGzExtractor::Execute() {
  TTarGzExtractor::Execute();
  if (saveParameters_) SaveParameterFile();
  DeleteArchive();
}

bool TPravloTarGzExtractor::DeleteArchive() { return unlink(FileName().c_str()) == 0; }

bool TPravloTarGzExtractor::ContainsFile(const std::string& text) const {
  return std::any_of(Entries().begin(), Entries().end(),
                     [&](const std::string& entry) { return entry.find(text) != std::string::npos; });
}

void TPravloTarGzExtractor::SaveParameterFile() {
  // Without a program folder the file would land in whatever folder is current.
  if (applicationRootPath_.empty()) throw platform::Exception("ApplicationRootPath not set.");
  TXMLIniFile ini(applicationRootPath_ + "pravlo.xml");
  // A key that cannot be written must not leave the keys before it in a file of their own: a
  // hand-over file without its extract folder would still make Tessaro start the helper.
  ini.SetAutoUpdate(false);
  const std::string section = "Pravlo";
  const std::string replaced = ini.ReadString(section, "ExtractedPath", "");
  ini.WriteString(section, "ApplicationRootPath", applicationRootPath_);
  ini.WriteString(section, "ExtractedPath", Directory());
  ini.WriteString(section, "FileToStart", fileToStart_);
  ini.WriteInteger(section, "FileCount", FileCount());
  ini.WriteString(section, "Params", params_);
  ini.WriteBool(section, "WriteParamFile", writeParamFile_);
  if (!language_.empty()) ini.WriteString(section, "Language", language_);
  ini.UpdateFile();
  RemoveReplacedExtractFolder(replaced, Directory(), applicationRootPath_);
}

bool CheckWriteAccess(const std::string& folder) {
  std::string probe = IncludeTrailing(folder, "/") + "check_access.XXXXXX.file";
  platform::FileDescriptor fd(mkostemps(probe.data(), 5, O_CLOEXEC));
  if (!fd) return false;
  const bool closed = fd.Close() == 0;
  unlink(probe.c_str());
  return closed;
}
