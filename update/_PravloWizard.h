#pragma once
// The update wizard without its widgets: five pages walked forward, the busy state that keeps
// Next and Close still while the engine works, the finish texts, the module rows and the
// download figures. The engine drives it through the operations below and learns of the page
// steps through OnStep. The Qt window (TfrmPravlo) derives from it, shows State() and
// supplies the hooks (confirmation, message pump, closing); headless, the hooks do nothing.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Tools/_TextTable.h"
#include "update/_IndySpeed.h"

struct TPravloModuleRow {
  int Id = 0;
  std::string Caption, InstalledVersion, NewVersion, InstalledRelease, NewRelease;
  int ImageIndex = -1;  // 0 no update, 1 update; -1 until marked
};

// What the change-log window is filled with: a module entry, then its change lines.
struct TPravloChangeEntry {
  bool Module = false;
  int Id = 0;
  std::string Text;
};

class TPravloWizard {
 public:
  enum Page { tabWelcome, tabSearchingUpdates, tabShowUpdates, tabDownloadFiles, tabFinished };
  // 0 not set, 1 success, 2 aborted, 3 error, 4 no updates.
  enum FinishStates : std::uint8_t { fsNone, fsSuccess, fsAborted, fsError, fsNoUpdates };

  // Everything a view shows.
  struct TView {
    int Page = tabWelcome;
    bool NextEnabled = true, CloseEnabled = true, ProxyVisible = true, DetailsEnabled = false;
    std::string CloseCaption;
    int SearchProgress = 0;
    bool SearchActivity = false;  // PanelDownloadInfos shown, its bar animated
    int DownloadPanel = 0;        // 0 waiting (bar animated), 1 download, 2 decompression
    std::string TotalSize, SizeDownloaded, Percent, Speed, EstimatedTime;
    std::int32_t DownloadPosition = 0, DownloadMaximum = 0;
    std::string DecompressionPercent;
    int DecompressionProgress = 0;
    std::string Finished;  // lblFinished
    bool ShapeVisible = false;
    std::vector<TPravloModuleRow> Modules, UpdatedModules;
    std::vector<TPravloChangeEntry> ChangeLog;
    int ModulesRevision = 0;  // counts changes of the two row lists
  };

  TPravloWizard();
  virtual ~TPravloWizard() = default;
  TPravloWizard(const TPravloWizard&) = delete;
  TPravloWizard& operator=(const TPravloWizard&) = delete;

  // Set-up before Show.
  void SetProductName(const std::string& name) { productName_ = name; }
  const std::string& ProductName() const { return productName_; }
  // Kept without any "http://".
  void SetServerName(const std::string& name);
  const std::string& ServerName() const { return serverName_; }
  // "German" or "English" (any other name leaves the language as it is).
  void SetLanguage(const std::string& name);
  std::string LanguageName() const;
  std::function<void(int step)> OnStep;
  std::function<void()> OnAbort;
  std::function<void()> OnProxySettings;

  // Operations of the engine.
  void BeginBusy();
  void EndBusy();
  bool Idle() const { return idle_; }
  void ChangePage(int step);
  void GoToFinish();
  void SetFinishState(std::uint8_t state) { finishState_ = state; }
  std::uint8_t FinishState() const { return finishState_; }
  void SetErrorText(const std::string& text) { errorText_ = text; }
  // Entries of the archive that were not unpacked; the success text names them.
  void SetSkippedEntries(std::vector<std::string> names) { skipped_ = std::move(names); }
  const std::string& ErrorText() const { return errorText_; }
  void SetSearchProgress(int percent);
  void ShowSearchActivity(bool on);
  void SetDownloadActive(bool on) { downloadActive_ = on; }
  bool DownloadActive() const { return downloadActive_; }
  void ShowDownloadPanel(int kind);
  void DownloadBegin(std::int32_t total);
  void DownloadProgress(std::int32_t done);
  void DownloadEnd();
  void SetDecompressionProgress(int percent);
  void ClearModules();
  void BeginModules();
  void EndModules();
  void AddModule(int id, const std::string& caption, const std::string& installedVersion, const std::string& newVersion,
                 const std::string& installedRelease, const std::string& newRelease);
  void AddChange(int id, const std::string& text);
  void MarkModule(int id, bool marked);
  // The search cannot start: the finish page says that no update server is set and which
  // setting sets it (finish state 3).
  void ShowNoUpdateServer();
  virtual void ShowAdminRightsRequired() {}
  // An error box with `text`.
  virtual void ShowError(const std::string& /*text*/) {}
  virtual void CloseMainForm() {}

  // Showing: the welcome page with its texts, finish state 0; then the view's modal loop.
  void Show();
  virtual void ShowModal() {}
  virtual void Close() {}
  // Pending window messages (the view's event loop); called by every progress report.
  virtual void ProcessMessages() {}

  // The buttons.
  void NextClick() { ChangePage(+1); }
  void CloseClick();
  void AbortClick();
  void ProxySettingsClick();
  // Whether the window may close now.
  bool CloseQuery() const { return idle_; }

  const TView& State() const { return view_; }
  TTextTable& Texts() { return texts_; }
  const TTextTable& Texts() const { return texts_; }
  std::string Text(const std::string& key) const { return texts_.GetText(key); }

 protected:
  // A Yes/No question; headless it answers Yes.
  virtual bool Confirm(const std::string& /*text*/) { return true; }
  // The state changed; a view shows it now.
  virtual void Refresh() {}
  // The display runs in the finished page's entry.
  void FinishText();

 private:
  void UpdateButtons();
  void EnterPage();
  std::string SkippedList() const;

  TView view_;
  TTextTable texts_;
  TIndySpeed speed_;
  std::string productName_, serverName_, errorText_;
  std::vector<std::string> skipped_;
  bool idle_ = true;
  std::uint8_t finishState_ = fsNone;
  bool downloadActive_ = false;
  bool hasUpdates_ = false;
  bool noUpdateServer_ = false;
};
