#pragma once
// Pravlo's work without its window: read the hand-over file, wait for Tessaro to end, stop the
// configured service, copy the unpacked update over the installation, clean up, start the
// service and Tessaro again. The window (updatehelper/qt/_frmPravlo.h) only shows what this asks
// it to show; every message box goes through QeltDialogs.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Tools/_TextTable.h"
#include "platform/AtomicFile.h"

// What the installer needs from its window.
class IPravloView {
 public:
  enum TPage { pgStartUp, pgWaiting, pgInstall };

  virtual ~IPravloView() = default;
  virtual void ShowPage(TPage page) = 0;
  virtual void SetFileNameText(const std::string& text) = 0;
  virtual void SetProgress(int position, int maximum) = 0;
  // Handles pending window events; with a wait, keeps handling them for that long without
  // burning the processor.
  virtual void ProcessMessages(std::chrono::milliseconds wait) = 0;
  virtual void BringToFront() = 0;
  virtual void HideWindow() = 0;
  // The texts of the window follow the table's language.
  virtual void LanguageChanged() = 0;
};

// The waits, shortened by tests.
struct TPravloTimings {
  // Between two looks for the running program.
  std::chrono::milliseconds processPoll{250};
  // Between two looks at a stopping service, and how often at most.
  std::chrono::milliseconds servicePoll{100};
  int servicePolls = 300;
  // The pause before the copy: steps of this length.
  std::chrono::milliseconds pauseStep{10};
  int pauseSteps = 500;
  // How long an asked program gets to end before it is killed.
  std::chrono::milliseconds terminateWait{1000};
};

// The texts of Pravlo's window (German, English; French and Italian show German).
TTextTable& PravloTexts();

// The hand-over file's values as Pravlo uses them.
struct TPravloParameters {
  std::string FileToStart;
  std::string Language = "German";
  std::string ExtractedPath;
  std::string ApplicationRootPath;  // with a trailing '/'
  std::int32_t FileCount = 0;
  std::string Params;  // with " PRAVLORESTART" appended
  bool WriteParamFile = false;
};

// Whether the hand-over paths are safe to act on: the root is ownFolder, the extract folder
// empty or a direct child of tempFolder that neither lies in the root nor holds it and is no
// link, and FileToStart a regular file directly in the root.
bool HandOverPathsValid(const TPravloParameters& p, const std::string& ownFolder,
                        const std::string& tempFolder);
// The part of that check about FileToStart alone.
bool ProgramPathValid(const std::string& fileToStart, const std::string& ownFolder);

// Whether a process (other than this one) runs the program file FileName; the file is
// identified by device and inode, so another path to the same file also matches, and a different
// file with the same letters in another case does not.
bool IsProcessRunning(const std::string& FileName, pid_t& ProcessId);
// Asks process ProcessId to end (SIGTERM), and kills it when it has not ended within `wait`.
// Nothing happens unless the process still runs FileName right before each signal, or when it
// is this process.
void TerminateApp(pid_t ProcessId, const std::string& FileName, std::chrono::milliseconds wait);

// Deletes a folder with everything in it; links inside are removed, never followed. Failures
// are ignored.
void DeleteDirectoryTree(const std::string& Path);

class TPravloInstaller {
 public:
  // ownFolder: Pravlo's own folder, where pravlo.xml lies; tempFolder: the temporary folder in
  // which the update client unpacks. Both with a trailing '/'.
  TPravloInstaller(IPravloView& view, std::string ownFolder, std::string tempFolder,
                   TPravloTimings timings = {});

  // The whole run once (the window's timer tick); the window closes afterwards.
  void Run();
  // The "end now" button during the wait.
  void CloseNow();

  // The steps of a run, in their order.
  bool ReadParameters();
  void WaitAndInstall();
  void InstallFiles();
  void CopyFiles(const std::string& Source, const std::string& Target);
  // Refuses the update before anything is copied when a folder it would enter in the
  // installation is a link.
  void RefuseLinksOnTheWay();
  void StepProgress(const std::string& Text);
  // The files and the two clean-up steps; a count below 0 counts as 0, and one so large that
  // the sum would overflow is cut.
  int GaugeMaximum() const;
  void FinishUpdate();

  const TPravloParameters& Parameters() const { return params_; }
  const std::string& ServiceName() const { return serviceName_; }
  bool ServiceWasRunning() const { return serviceWasRunning_; }
  pid_t ProcessId() const { return processId_; }

 private:
  std::string HandOverFile() const { return ownFolder_ + "pravlo.xml"; }
  // A hand-over file that cannot be used: moved aside, so that Tessaro starts normally again,
  // and Tessaro started when its path is known to be sound.
  void SetAsideDamagedHandOver(bool programKnown);
  void StopService();
  void RestartService();
  // Starts Tessaro again; a start that fails is said in a box.
  void StartMainProgram();
  void NotStarted(const std::string& why);
  // A copy made beside its place in the installation, and the file it is to replace.
  struct TStaged {
    std::string shown;
    platform::TStagedCopy copy;
  };
  void CopyTree(int from, const std::shared_ptr<const platform::FileDescriptor>& to, const std::string& target,
                std::vector<TStaged>& staged);
  // Repeats a step on `file` while it fails and the user answers the error box with Retry.
  void UntilDoneOrAborted(const std::string& file, const std::function<void()>& step);
  // Links in the update are never installed; they are named to the user after the copy.
  void ReportSkippedLinks();

  IPravloView& view_;
  std::string ownFolder_;
  std::string tempFolder_;
  TPravloTimings timings_;
  TPravloParameters params_;
  pid_t processId_ = 0;
  std::string serviceName_;
  bool serviceWasRunning_ = false;
  int progress_ = 0;
  std::vector<std::string> skippedLinks_;
};
