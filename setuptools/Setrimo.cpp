// The three exports of libSetrimo.so.
#include "setuptools/Setrimo.h"

#include <chrono>
#include <filesystem>
#include <iostream>

#include "Tools/_AnsiStringFile.h"
#include "Tools/_IniFile.h"
#include "Tools/_NTServiceUtils.h"
#include "Tools/_RunProcess.h"
#include "Tools/_SystemFunctions.h"
#include "Tools/_Tools.h"
#include "platform/AnsiCodePage.h"
#include "platform/Exception.h"
#include "platform/Guid.h"
#include "platform/UnicodeText.h"
#include "setuptools/SaveSettings.h"
#include "setuptools/_CorvaneDatabaseRepository.h"
#include "setuptools/_FileACLUtils.h"
#include "setuptools/_QeltDBTools.h"

namespace {

// The service registration is an outside program; it gets this long before it is stopped.
constexpr auto kRegistrationTimeout = std::chrono::minutes(5);

std::string Text(const char* p) { return p ? std::string(p) : std::string(); }

std::string CustomFile(const std::string& dir, const char* name) {
  // An empty folder would put the files below the root folder.
  if (dir.empty()) throw platform::Exception("No installation folder given");
  return IncludeTrailing(dir, "/") + "custom/" + name;
}

TStringData* Value(const std::string& text) { return new TStringData(platform::Utf8ToUtf16(text)); }

// The installation identifier: made once, then read back. Nothing but a GUID is accepted, as
// it becomes part of folder names.
std::string InstallationId(const std::string& appDir) {
  const std::string idFile = CustomFile(appDir, "UniqueApplication.cvid");
  if (!std::filesystem::exists(idFile)) {
    std::filesystem::create_directories(std::filesystem::path(idFile).parent_path());
    const std::string id = ValidFileName(platform::GUIDToString(platform::CreateGUID()), false, 260);
    SaveAnsiStringToFile(idFile, platform::Utf8ToAnsi(id));
  }
  return idFile;
}

std::string ReadInstallationId(const std::string& idFile) {
  std::string id = ReadTextFile(idFile);
  const size_t b = id.find_first_not_of(" \t\r\n");
  const size_t e = id.find_last_not_of(" \t\r\n");
  id = b == std::string::npos ? std::string() : id.substr(b, e - b + 1);
  if (!platform::StringToGUID(id))
    throw platform::Exception("The installation identifier in " + idFile + " is not a GUID");
  return id;
}

bool SetupDataStorePath(const std::string& appDir, const std::string& dataStorePath) {
  const std::string idFile = InstallationId(appDir);
  if (dataStorePath.empty() || dataStorePath == "{extdb}") return true;
  const std::string appId = ReadInstallationId(idFile);

  // A store inside the maker's documents folders is left alone: not made, its rights unchanged.
  const std::string expanded = ExpandDBMacros(appDir, dataStorePath, appId);
  const std::string publicDocs = ExpandDBMacros(appDir, "$PublicDocuments$", appId);
  const std::string userDocs = ExpandDBMacros(appDir, "$UserDocuments$", appId);
  if (expanded.find(publicDocs) == std::string::npos &&
      expanded.find(userDocs) == std::string::npos) {
    // Raises when no folder of its own is there; a refused grant is no failure.
    ForceSharedDirectory(expanded);
  }

  TSaveSettings settings;
  settings.SetUseStoragePath(false);
  settings.SetFileName(CustomFile(appDir, "custom.xml"));
  TIntf<TCorvaneDatabaseRepository> repository = new TCorvaneDatabaseRepository(true, {});
  const std::string title =
      platform::Utf16ToUtf8(StringDataToStr(settings.ReadString(u"System", u"Title").get(), false));
  repository->Load(appDir, CustomFile(appDir, "qeltdb.xml"), title, appId);

  std::int32_t index = repository->GetMainIndex();
  if (index == -1) index = repository->Add(2, new TStringData());
  repository->SetActive(index, true);
  repository->SetDBAccessDLL(index, Value("qelt2dbisam.dll"));
  repository->SetDatabase(index, Value("corvanedb"));
  repository->SetDBHost(index, Value("$DataStoragePath$db"));
  repository->SetDBUser(index, Value(""));
  repository->SetDBPassword(index, Value(""));
  repository->SetStartParam(index, Value("SYNCDB"));
  repository->WriteValue(index, u"DataStoragePath", Value(dataStorePath));
  repository->WriteValue(index, u"DocumentsPath", Value("$DataStoragePath$docroot"));
  repository->WriteValue(index, u"DocumentsRepType", Value("local"));
  repository->Save();
  return true;
}

// The installer learns of a failure by the result; the reason goes to standard error.
void Report(const char* function, const std::exception& e) {
  std::cerr << "Setrimo: " << function << ": " << e.what() << "\n";
}

// Runs the server's service registration and waits for it, within a bound. SETRIMO_OK, or the
// code of what went wrong (also written to standard error).
std::int32_t RegisterService(const std::string& installDir) {
  const std::string program = IncludeTrailing(installDir, "/") + "QeltMultiUserServerSVC";
  std::int32_t result = SETRIMO_OK;
  std::string what;
  if (program.find('"') != std::string::npos) {
    result = SETRIMO_REGISTRATION_NOT_STARTED;
    what = "a quotation mark in the program's path";
  } else {
    const auto deadline = std::chrono::steady_clock::now() + kRegistrationTimeout;
    bool timedOut = false;
    std::uint32_t exitCode = 0;
    auto untilDeadline = [&](bool& terminate) {
      if (std::chrono::steady_clock::now() >= deadline) terminate = timedOut = true;
    };
    const bool started = RunProcessEx("\"" + program + "\" -install", installDir, exitCode,
                                      {.Wait = true, .OnWait = untilDeadline, .Interval = 100});
    if (!started) {
      result = SETRIMO_REGISTRATION_NOT_STARTED;
      what = "cannot be run";
    } else if (timedOut) {
      result = SETRIMO_REGISTRATION_TIMEOUT;
      what = "did not end in time and was stopped";
    } else if (exitCode != 0) {
      result = SETRIMO_REGISTRATION_FAILED;
      what = "ended with exit code " + std::to_string(exitCode);
    }
  }
  if (result != SETRIMO_OK) std::cerr << "Setrimo: QeltMUSStartService: registration " << program << ": " << what << "\n";
  return result;
}

std::int32_t StartService(const std::string& installDir, bool install) {
  const std::string cfgFile = CustomFile(installDir, "qeltmussvc.cfg");
  std::string serviceName = "QeltMUSService";
  if (std::filesystem::exists(cfgFile))
    serviceName = TIniFile(cfgFile).ReadString("Global", "ServiceName", "QeltMUSService");

  // A registration that fails does not keep the service from starting (it may be registered
  // already); it is reported only when the start fails too.
  std::int32_t registration = SETRIMO_OK;
  if (install) registration = RegisterService(installDir);
  try {
    ntservice::StartNTService(serviceName);
  } catch (const platform::EOSError& e) {
    Report("QeltMUSStartService", e);
    return registration | static_cast<std::int32_t>(e.ErrorCode & 0xFFFF);
  } catch (const std::exception& e) {
    Report("QeltMUSStartService", e);
    return registration | SETRIMO_FAILED;
  }
  return SETRIMO_OK;
}

}  // namespace

extern "C" {

SETRIMO_EXPORT bool VuskSetupDataStorePath(const char* AppDir, const char* DataStorePath) {
  try {
    return SetupDataStorePath(Text(AppDir), Text(DataStorePath));
  } catch (const std::exception& e) {
    Report("VuskSetupDataStorePath", e);
  } catch (...) {
  }
  return false;
}

SETRIMO_EXPORT bool WriteFileVersionToFile(const char* FileName, const char* OutFileName) {
  try {
    const std::string fileName = Text(FileName);
    // A folder is no file whose version could be read.
    if (fileName.empty() || !std::filesystem::exists(fileName) || std::filesystem::is_directory(fileName))
      return false;
    SaveAnsiStringToFile(Text(OutFileName),
                         platform::Utf8ToAnsi(FileVersionToStr(GetFileVersion(fileName))));
    return true;
  } catch (const std::exception& e) {
    Report("WriteFileVersionToFile", e);
  } catch (...) {
  }
  return false;
}

SETRIMO_EXPORT int32_t QeltMUSStartService(const char* InstallDir, int32_t Install) {
  try {
    return StartService(Text(InstallDir), (Install & 0xFF) != 0);
  } catch (const std::exception& e) {
    Report("QeltMUSStartService", e);
  } catch (...) {
  }
  return SETRIMO_FAILED;
}

}  // extern "C"
