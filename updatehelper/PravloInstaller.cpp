#include "updatehelper/PravloInstaller.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <thread>

#include "Tools/QeltDialogs.h"
#include "Tools/_AnsiStringFile.h"
#include "Tools/_NTServiceUtils.h"
#include "Tools/_Tools.h"
#include "Tools/_XMLIniFile_openxml.h"
#include "platform/AnsiCodePage.h"
#include "platform/AtomicFile.h"
#include "platform/Convert.h"
#include "platform/Exception.h"
#include "platform/FileDescriptor.h"
#include "platform/Process.h"
#include "platform/UnicodeText.h"
#include "platform/WinCommandLine.h"
#include "updatehelper/HandOverPaths.h"

namespace fs = std::filesystem;
using namespace QeltDialogs;

TTextTable& PravloTexts() {
  static TTextTable texts{
      {"Label2", "Neue Dateien werden installiert.", "Installing new files."},
      {"Label3", "Warte bis die zu aktualsierende Anwendung beendet wurde...",
       "Wait for the termination of the application to update..."},
      {"btnCloseNow", "Anwendung jetzt beenden", "Terminate Application now"},
      {"sDeleteTempFile", "Lösche temporäre Dateien...", "Deleting temporary files..."},
      {"IDS_UPDFB",
       "Die Update Informations-Datei ist beschädigt. Das Update kann nicht installiert werden.",
       "File with the updateinformations is corrupted. Can't install update!"},
      {"IDS_DNF",
       "Update-Verzeichnis '%s' existiert nicht! Die neuen Dateien können nicht kopiert "
       "werden.\r\nBitte wiederholen Sie den Pravlo.",
       ""},
      {"IDS_LINK",
       "Das Update wird nicht installiert: '%s' ist ein symbolischer Link. Pravlo schreibt nur "
       "innerhalb des Installations-Verzeichnisses.",
       "The update is not installed: '%s' is a symbolic link. Pravlo writes only inside the "
       "installation folder."},
      {"IDS_LINKSKIPPED", "Symbolische Links im Update wurden nicht installiert:%s",
       "Symbolic links in the update were not installed:%s"},
      {"IDS_NOSTART", "Die Anwendung '%s' konnte nicht gestartet werden: %s",
       "The application '%s' could not be started: %s"},
      {"IDS_CPERR",
       "Beim kopieren der Dateien ist ein Fehler aufgetreten!\r\n\r\nDatei: %s\r\n"
       "Fehlermeldung: %s\r\n\r\nMögliche Ursachen:\r\n"
       "-Das Programm ist noch auf einem anderen Computer geöffnet.\r\n"
       "-Ihre Berechtigungen reichen nicht aus, um die neuen Dateien zu installieren.",
       ""},
  };
  return texts;
}

namespace {

const char kRestartWord[] = " PRAVLORESTART";
const char* const kLanguages[] = {"German", "English", "French", "Italian"};

bool IsRealFolder(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether process pid runs the file with this device and inode.
bool RunsFile(pid_t pid, const struct stat& file) {
  struct stat st {};
  const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
  return stat(exe.c_str(), &st) == 0 && st.st_dev == file.st_dev && st.st_ino == file.st_ino;
}

bool RunsProgram(pid_t pid, const std::string& fileName) {
  struct stat file {};
  return pid > 0 && pid != getpid() && stat(fileName.c_str(), &file) == 0 && RunsFile(pid, file);
}

std::string Format(const char* key, std::initializer_list<std::string_view> args) {
  return FormatText(PravloTexts().GetText(key), args);
}

platform::Exception FolderError(const std::string& folder, int err) {
  return platform::Exception("Cannot create folder \"" + folder + "\". " + std::strerror(err));
}

// The names in an open folder, in the order the file system gives them.
std::vector<std::string> EntriesOf(int folder) {
  std::vector<std::string> names;
  DIR* dir = fdopendir(fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!dir) return names;
  while (const dirent* entry = readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.emplace_back(entry->d_name);
  closedir(dir);
  return names;
}

bool IsLinkAt(int folder, const std::string& name) {
  struct stat st {};
  return fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Every step below the installation and the extract folder goes one name at a time from an open
// folder and never through a link, so nothing planted there can lead the copy elsewhere.
platform::FileDescriptor OpenFolderAt(int folder, const std::string& name) {
  return platform::FileDescriptor(
      openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

platform::Exception LinkInInstallation(const std::string& path) {
  return platform::Exception(Format("IDS_LINK", {path}));
}

// The installation's folder `name` in `folder`, created when missing. A link in its place
// refuses the update.
platform::FileDescriptor InstallationFolderAt(int folder, const std::string& name, const std::string& shown) {
  if (mkdirat(folder, name.c_str(), 0777) != 0 && errno != EEXIST) throw FolderError(shown, errno);
  platform::FileDescriptor opened = OpenFolderAt(folder, name);
  if (!opened) {
    const int err = errno;
    if (IsLinkAt(folder, name)) throw LinkInInstallation(shown);
    throw FolderError(shown, err);
  }
  return opened;
}

// The first folder of the installation that the update would enter and that is a link; empty
// when there is none.
std::string LinkOnTheWay(int from, int to, const std::string& target) {
  for (const std::string& name : EntriesOf(from)) {
    struct stat st {};
    if (fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) continue;
    if (IsLinkAt(to, name)) return target + name;
    const platform::FileDescriptor source = OpenFolderAt(from, name), folder = OpenFolderAt(to, name);
    if (!source || !folder) continue;
    std::string found = LinkOnTheWay(source.Get(), folder.Get(), target + name + "/");
    if (!found.empty()) return found;
  }
  return {};
}

// The system's reason of a failed write, without the path the write names ("Cannot create file
// "<path>". <reason>"): the box names the file itself.
std::string ReasonOf(const platform::Exception& e) {
  const std::string message = e.what();
  const size_t at = message.rfind("\". ");
  return message.starts_with("Cannot create file \"") && at != std::string::npos ? message.substr(at + 3) : message;
}

// Copies the regular file `name` of folder `from` into folder `to`, beside the file it replaces
// (see TStagedCopy). The source is opened once, never through a link and without waiting on a
// pipe, and read from that very descriptor, so swapping it meanwhile cannot bring in another
// file; a link in the target's place is replaced, never followed.
platform::TStagedCopy StageFileAt(int from, const std::string& name, const std::shared_ptr<const platform::FileDescriptor>& to) {
  const platform::FileDescriptor source(
      openat(from, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!source || fstat(source.Get(), &st) != 0) throw platform::Exception(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) throw platform::Exception("Not a regular file");
  return platform::TStagedCopy(to, name, source.Get(), st.st_mode & 0777);
}

}  // namespace

bool ProgramPathValid(const std::string& fileToStart, const std::string& ownFolder) {
  if (fileToStart.empty() || fileToStart.back() == '/') return false;
  const fs::path program(fileToStart);
  if (!program.is_absolute() || program.lexically_normal() != program) return false;
  if (ResolvedFolder(program.parent_path().string()) != ResolvedFolder(ownFolder)) return false;
  struct stat st {};
  return lstat(fileToStart.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool HandOverPathsValid(const TPravloParameters& p, const std::string& ownFolder,
                        const std::string& tempFolder) {
  const fs::path own = ResolvedFolder(ownFolder);
  if (own.empty() || !fs::path(p.ApplicationRootPath).is_absolute() ||
      ResolvedFolder(p.ApplicationRootPath) != own)
    return false;
  if (!ProgramPathValid(p.FileToStart, ownFolder)) return false;
  // No extract folder at all is a missing one, which the installation reports itself.
  return p.ExtractedPath.empty() || IsExtractFolder(p.ExtractedPath, tempFolder, ownFolder);
}

bool IsProcessRunning(const std::string& FileName, pid_t& ProcessId) {
  struct stat file {};
  if (FileName.empty() || stat(FileName.c_str(), &file) != 0) return false;
  std::error_code ec;
  for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid == getpid() || !RunsFile(pid, file)) continue;
    ProcessId = pid;
    return true;
  }
  return false;
}

void TerminateApp(pid_t ProcessId, const std::string& FileName, std::chrono::milliseconds wait) {
  if (ProcessId <= 0 || ProcessId == getpid()) return;
  // A process descriptor keeps naming this very process, so a number taken over by another
  // process after the identity check can never receive the signals.
  const platform::FileDescriptor pidfd(static_cast<int>(syscall(SYS_pidfd_open, ProcessId, 0)));
  if (!pidfd) return;
  const int fd = pidfd.Get();
  auto send = [&](int sig) {
    if (RunsProgram(ProcessId, FileName)) syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0);
  };
  send(SIGTERM);
  pollfd pfd{fd, POLLIN, 0};
  int r;
  do r = poll(&pfd, 1, static_cast<int>(wait.count()));
  while (r < 0 && errno == EINTR);
  if (r == 0) send(SIGKILL);
}

void DeleteDirectoryTree(const std::string& Path) {
  std::error_code ec;
  fs::remove_all(ExcludeTrailing(Path, "/"), ec);
}

TPravloInstaller::TPravloInstaller(IPravloView& view, std::string ownFolder, std::string tempFolder,
                                   TPravloTimings timings)
    : view_(view),
      ownFolder_(IncludeTrailing(ownFolder, "/")),
      tempFolder_(IncludeTrailing(tempFolder, "/")),
      timings_(timings) {
  PravloTexts().SetLanguage(TLanguageDispatcher::German);
}

void TPravloInstaller::Run() {
  view_.BringToFront();
  try {
    if (ReadParameters()) WaitAndInstall();
  } catch (const platform::EAbort&) {
  } catch (const std::exception& e) {
    MessageDlg(e.what(), mtError, {mbOK});
  }
}

void TPravloInstaller::CloseNow() { TerminateApp(processId_, params_.FileToStart, timings_.terminateWait); }

bool TPravloInstaller::ReadParameters() {
  std::unique_ptr<TXMLIniFile> ini;
  try {
    ini = std::make_unique<TXMLIniFile>(HandOverFile(), TXMLIniFile::TWriteBack::Always);
  } catch (const platform::Exception&) {
    SetAsideDamagedHandOver(false);
    throw;
  }
  TPravloParameters p;
  p.Params = kRestartWord;  // also when a damaged file is left before its Params
  bool valid = true;
  try {
    // A missing section reads every key as empty, so the count fails.
    const std::string s = "Pravlo";
    p.FileToStart = ini->ReadString(s, "FileToStart", "");
    p.ExtractedPath = ini->ReadString(s, "ExtractedPath", "");
    p.ApplicationRootPath = ini->ReadString(s, "ApplicationRootPath", "");
    const auto count = platform::TryStrToInt(ini->ReadString(s, "FileCount", "0"));
    if (!count) throw platform::Exception("FileCount is not a number");
    p.FileCount = *count;
    p.Params = ini->ReadString(s, "Params", "") + kRestartWord;
    p.Language = ini->ReadString(s, "Language", "German");
    p.WriteParamFile = ini->ReadBool(s, "WriteParamFile", false);
    if (!p.ApplicationRootPath.empty()) p.ApplicationRootPath = IncludeTrailing(p.ApplicationRootPath, "/");
  } catch (const std::exception&) {
    valid = false;
  }
  // Nothing is stopped or copied on paths that lead elsewhere than the update client writes.
  if (valid) valid = HandOverPathsValid(p, ownFolder_, tempFolder_);
  if (!valid) {
    ini->SetAutoUpdate(false);
    ini.reset();
    params_ = p;
    MessageDlg(PravloTexts().GetText("IDS_UPDFB", TLanguageDispatcher::German), mtError, {mbOK});
    SetAsideDamagedHandOver(ProgramPathValid(p.FileToStart, ownFolder_));
    return false;
  }
  params_ = p;
  // This copy of the settings file writes back what it read. Written here rather than when it
  // is freed, so that a failure is shown and ends the run.
  ini->UpdateFile();
  ini->SetAutoUpdate(false);
  ini.reset();

  bool known = false;
  for (int i = 0; i < 4; ++i)
    if (platform::SameTextIgnoreCase(params_.Language, kLanguages[i])) {
      known = true;
      PravloTexts().SetLanguage(i == 1 ? TLanguageDispatcher::English : TLanguageDispatcher::German);
    }
  if (!known) params_.Language = PravloTexts().Language() == TLanguageDispatcher::English ? "English" : "German";
  view_.LanguageChanged();
  return true;
}

void TPravloInstaller::SetAsideDamagedHandOver(bool programKnown) {
  const std::string file = HandOverFile();
  if (rename(file.c_str(), (file + ".damaged").c_str()) != 0) unlink(file.c_str());
  if (programKnown) StartMainProgram();
}

void TPravloInstaller::WaitAndInstall() {
  view_.BringToFront();
  pid_t pid = 0;
  while (IsProcessRunning(params_.FileToStart, pid)) {
    processId_ = pid;
    view_.ShowPage(IPravloView::pgWaiting);
    view_.ProcessMessages(timings_.processPoll);
  }
  view_.ShowPage(IPravloView::pgInstall);
  StopService();
  for (int i = 0; i < timings_.pauseSteps; ++i) view_.ProcessMessages(timings_.pauseStep);
  InstallFiles();
}

void TPravloInstaller::StopService() {
  serviceName_ = ntservice::ConfiguredServiceName(params_.ApplicationRootPath);
  if (serviceName_.empty()) return;
  ntservice::TServiceStatus status;
  ntservice::TryQueryNTServiceStatus(serviceName_, status);
  // A failed query (state 0) counts as running: the start afterwards is tried, and fails
  // quietly when there is no such service, rather than leaving a server stopped.
  serviceWasRunning_ = status.dwCurrentState != ntservice::SERVICE_STOPPED;
  view_.SetFileNameText("Stopping Service '" + serviceName_ + "'...");
  view_.ProcessMessages(std::chrono::milliseconds(0));
  ntservice::TryStopNTService(serviceName_);
  ntservice::TryQueryNTServiceStatus(serviceName_, status);
  for (int i = 0; i < timings_.servicePolls && status.dwCurrentState != ntservice::SERVICE_STOPPED &&
                  status.dwCurrentState != 0;
       ++i) {
    view_.ProcessMessages(timings_.servicePoll);
    ntservice::TryQueryNTServiceStatus(serviceName_, status);
  }
}

void TPravloInstaller::RestartService() {
  // Only an update that was installed whole restarts it: after a failure the installation may
  // be half-copied.
  if (serviceName_.empty() || !serviceWasRunning_) return;
  view_.SetFileNameText("Starting Service '" + serviceName_ + "'...");
  view_.ProcessMessages(std::chrono::milliseconds(0));
  ntservice::TryStartNTService(serviceName_);
}

void TPravloInstaller::InstallFiles() {
  if (params_.ExtractedPath.empty() || !IsRealFolder(params_.ExtractedPath)) {
    MessageDlg(Format("IDS_DNF", {params_.ExtractedPath}), mtError, {mbOK});
    unlink(HandOverFile().c_str());
    unlink((params_.ApplicationRootPath + "pravlo.pvx.new").c_str());
    return;
  }
  RefuseLinksOnTheWay();
  CopyFiles(params_.ExtractedPath, params_.ApplicationRootPath);
  // The new state takes the place of the old one (one rename; a failure leaves the old) before
  // the hand-over goes: a Pravlo ended between the two would leave the old state for good, and
  // the installed update would be offered again.
  rename((params_.ApplicationRootPath + "pravlo.pvx.new").c_str(), (params_.ApplicationRootPath + "pravlo.pvx").c_str());
  ReportSkippedLinks();
  StepProgress(PravloTexts().GetText("sDeleteTempFile"));
  unlink(HandOverFile().c_str());
  DeleteDirectoryTree(params_.ExtractedPath);
  StepProgress(PravloTexts().GetText("sDeleteTempFile"));
  view_.BringToFront();
  const int maximum = GaugeMaximum();
  if (progress_ < maximum) {
    progress_ = maximum;
    view_.SetProgress(progress_, maximum);
    view_.ProcessMessages(std::chrono::milliseconds(0));
  }
  FinishUpdate();
}

void TPravloInstaller::CopyFiles(const std::string& Source, const std::string& Target) {
  // A trailing '/' would make even O_NOFOLLOW follow a link.
  const platform::FileDescriptor from(
      open(ExcludeTrailing(Source, "/").c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!from) return;
  const std::string target = IncludeTrailing(Target, "/");
  fs::create_directories(target);
  auto to = std::make_shared<const platform::FileDescriptor>(open(target.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!*to) throw FolderError(target, errno);
  // Every file is copied beside its place before the first one replaces an installed file: a
  // copy that fails (a full disk, a file-size limit) or is aborted leaves the installation as it
  // was, and the copies made are removed.
  std::vector<TStaged> staged;
  CopyTree(from.Get(), to, target, staged);
  for (TStaged& file : staged) UntilDoneOrAborted(file.shown, [&] { file.copy.Commit(); });
}

void TPravloInstaller::CopyTree(int from, const std::shared_ptr<const platform::FileDescriptor>& to,
                                const std::string& target, std::vector<TStaged>& staged) {
  const std::vector<std::string> names = EntriesOf(from);
  // Copies that a Pravlo killed part-way left of these files go first: no one else writes them.
  platform::RemoveLeftCopies(to->Get(), {names.begin(), names.end()});
  for (const std::string& name : names) {
    struct stat st {};
    if (fstatat(from, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      const platform::FileDescriptor source = OpenFolderAt(from, name);
      if (!source) continue;
      auto folder = std::make_shared<const platform::FileDescriptor>(InstallationFolderAt(to->Get(), name, target + name));
      CopyTree(source.Get(), folder, target + name + "/", staged);
    } else if (S_ISREG(st.st_mode)) {
      StepProgress(name);
      UntilDoneOrAborted(target + name, [&] { staged.push_back({target + name, StageFileAt(from, name, to)}); });
    } else if (S_ISLNK(st.st_mode)) {
      skippedLinks_.push_back(target + name);
    }
  }
}

void TPravloInstaller::UntilDoneOrAborted(const std::string& file, const std::function<void()>& step) {
  while (true) {
    try {
      step();
      return;
    } catch (const platform::Exception& e) {
      const int answer = MessageDlg(Format("IDS_CPERR", {file, ReasonOf(e)}), mtError, {mbAbort, mbRetry});
      if (answer == mrAbort) throw platform::EAbort();
    }
  }
}

void TPravloInstaller::RefuseLinksOnTheWay() {
  const std::string root = params_.ApplicationRootPath;
  const platform::FileDescriptor from(open(ExcludeTrailing(params_.ExtractedPath, "/").c_str(),
                                           O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const platform::FileDescriptor to(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!from || !to) return;  // the copy reports it
  const std::string link = LinkOnTheWay(from.Get(), to.Get(), root);
  if (!link.empty()) throw LinkInInstallation(link);
}

void TPravloInstaller::ReportSkippedLinks() {
  if (skippedLinks_.empty()) return;
  std::string list;
  for (const std::string& link : skippedLinks_) list += "\r\n" + link;
  MessageDlg(Format("IDS_LINKSKIPPED", {list}), mtWarning, {mbOK});
}

void TPravloInstaller::StepProgress(const std::string& Text) {
  view_.SetFileNameText(Text);
  ++progress_;
  view_.SetProgress(progress_, GaugeMaximum());
  view_.ProcessMessages(std::chrono::milliseconds(0));
}

int TPravloInstaller::GaugeMaximum() const {
  return std::clamp(params_.FileCount, 0, std::numeric_limits<int>::max() - 2) + 2;
}

void TPravloInstaller::FinishUpdate() {
  const std::string root = params_.ApplicationRootPath;
  if (params_.WriteParamFile)
    SaveAnsiStringToFile(root + "updateparam.txt", platform::Utf8ToAnsi(params_.Params));
  view_.HideWindow();
  view_.ProcessMessages(std::chrono::milliseconds(0));
  RestartService();
  StartMainProgram();
}

void TPravloInstaller::StartMainProgram() {
  // The program and its arguments go to exec one by one; Params keeps the command-line
  // splitting it was written for.
  std::vector<std::string> argv = platform::SplitCommandLine("p " + params_.Params);
  argv[0] = params_.FileToStart;
  platform::SpawnOptions options;
  options.workDir = fs::path(params_.FileToStart).parent_path().string();
  options.newSession = true;
  // Started through pkexec, Pravlo runs as the administrator: Tessaro goes back to the user who
  // asked for it, with that user's groups and home.
  const char* invoker = std::getenv("PKEXEC_UID");
  const std::optional<std::int32_t> uid = invoker ? platform::TryStrToInt(invoker) : std::nullopt;
  if (getuid() == 0 && uid && *uid > 0) {
    const passwd* user = getpwuid(static_cast<uid_t>(*uid));
    if (!user) return NotStarted("no user has the number " + std::to_string(*uid));
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=" + std::to_string(user->pw_uid),
                               "--regid=" + std::to_string(user->pw_gid), "--init-groups", "--"});
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      if (!entry.starts_with("HOME=") && !entry.starts_with("USER=") && !entry.starts_with("LOGNAME=") &&
          !entry.starts_with("PKEXEC_UID="))
        environment.emplace_back(entry);
    }
    environment.push_back(std::string("HOME=") + user->pw_dir);
    environment.push_back(std::string("USER=") + user->pw_name);
    environment.push_back(std::string("LOGNAME=") + user->pw_name);
    options.environment = std::move(environment);
  }
  options.argv = argv;
  std::string error;
  if (auto process = platform::Process::Spawn(options, &error)) {
    process->Detach();
    return;
  }
  NotStarted(error);
}

void TPravloInstaller::NotStarted(const std::string& why) {
  MessageDlg(Format("IDS_NOSTART", {params_.FileToStart, why}), mtError, {mbOK});
}
