#pragma once
// Tessaro's main window: the list of tunnels and groups, the tray icon and its menu, the status
// timer that shows the tunnels' states and drives reconnects, the program settings and the
// Tools menu, branding, hiding to the tray and quitting.
#include <QMainWindow>
#include <QPixmap>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "Tools/_TextTable.h"
#include "src/TunnelPrompts.h"
#include "src/_ClientList.h"
#include "src/qt/_frmConnecting.h"

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QUrl;
class TClient;
class TClientList;
class TDXPopUpToPopUpMenu;
class TGroup;
class TListView;
struct TListItem;
class TSkinController;
class TTrayIcon;
class TTunnelFilesReader;
class TfrmExportTunnelSettings;
class TfrmTessaroAbout;
class TfrmTunnelClientGroups;
class TfrmTunnelClientSettings;

// The application's title (the program's name, or the branding module's product name).
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

// The object of a list item or tray entry: a tunnel or a group (tag 1), or (tray only) the
// fixed entries with tag -2 (show the window) and -3 (quit); tag 0 for none.
struct TListObject {
  TClient* client = nullptr;
  TGroup* group = nullptr;
  int tag = 0;
};

class TfrmTCPIPTunnelClientMain;

// What the program does at points of the main window's start-up.
struct TMainWindowStartUp {
  // Gets the window once its controls exist and before the start-up runs (which may wait in a
  // box), so that a signal can reach it meanwhile.
  std::function<void(TfrmTCPIPTunnelClientMain&)> Created;
  // Runs once the tunnels are listed, before any is opened: the program brands and shows the
  // window there, so that slow or failing connects are not waited for with nothing on screen.
  std::function<void(TfrmTCPIPTunnelClientMain&)> BeforeAutoConnect;
  // Runs before the window first measures a text: the program lets fontconfig's start, begun
  // on a thread of its own, end there.
  std::function<void()> BeforeFirstText;
  // The tunnel files, read meanwhile on a thread of their own; none: read by the window.
  TTunnelFilesReader* TunnelFiles = nullptr;
};

class TfrmTCPIPTunnelClientMain : public QMainWindow {
  Q_OBJECT
 public:
  // programFile: the program's file, beside which its settings, Tools.ini, the tunnels folder,
  // plink and the branding module lie. The whole start-up of the window runs here.
  explicit TfrmTCPIPTunnelClientMain(const std::string& programFile, const TMainWindowStartUp& startUp = {});
  ~TfrmTCPIPTunnelClientMain() override;

  // Shows the window unless the program starts minimised to the tray, and waits (briefly) until
  // it is on the screen.
  void ShowOnStart();
  void ApplyBranding();
  // The end of the program: closes nothing by itself; writes the group file, frees the tunnel
  // list and writes the settings. Errors go to the error box (the group file's to stderr). Runs
  // once.
  void FormDestroy();
  // The end of the desktop session (or SIGTERM, SIGINT): the settings are written at once and
  // the following close quits. Always allows the session to end.
  bool WMQueryEndSession();
  // SIGTERM, SIGHUP, SIGINT: the end of the session at once, with nobody there to answer a box:
  // every open box and dialog is closed, and from then on what a box would say goes to standard
  // error instead (a settings file that cannot be written, a tunnel that fails to close). During
  // the start-up no further tunnel is opened, and the end follows as soon as the start-up has
  // returned. A second request changes nothing.
  void EndSession();
  // A second start of the same installation: the window comes out of the tray and to the front
  // (at the start-up, once it is shown).
  void ComeForward();

  bool LoadSettings();
  // The window values of an older version's store, then removed from it.
  void ReadLegacySettings();
  void ReadSettingsFiles();
  void SaveSettings();
  void AddToolButton(const std::string& command, const std::string& caption);
  void ToolButtonClick(QAction* button);
  void ResetTickCounter() { TickCounter = 50; }
  void UpdateLanguageChecks();
  void UpdateViewChecks();
  void PravloCloseApplication();
  // Bound to the tunnel list's password event: asks for a tunnel's password or a key's pass
  // phrase in a prompt made for this one request.
  void ClientListPassword(TClient* tunnel, std::string& password, bool& ok);

  // Commands that open the dialogs. Add, edit and groups stop the status timer while their
  // dialog is open and rebuild the list afterwards.
  TListObject SelectedObject() const;
  void mnuAddClick();
  void menuEditClick();
  void mnuDuplicateClick();
  void Gruppen1Click();
  void dxBarButton1Click();
  void Hilfe2Click();
  void dxBtnPravloClick();

  // The other commands of the menus, the list and the keyboard.
  void menuConnectClick();
  void menuDisConnectClick();
  void lvClientsDblClick();
  void lvClientsKeyPress(int key, bool& handled);
  void menuDeleteClick();
  void dxBarButton2Click();  // import
  void ChangeLanguage();
  void mnuIconClick();
  void mnuListClick();
  void mnuDetailsClick();
  void mnuStartWithWindowsClick();
  void mnuMinimizeClick();
  void Beenden1Click();
  void mnuVisitWebsiteClick();
  void dxBarButton3Click();  // forum

  void RefreshList();
  // The tray menu's entries, as they are when it opens (built then, if the list changed).
  void BuildTrayMenu();
  // An item of the list (the tray menu follows the list) for a tunnel or a group, added to the
  // entries the list is filled with.
  void AddListEntry(std::vector<TListItem>& entries, const std::string& caption, TListObject object, int imageIndex);
  void TimerStatusticTimer();
  // The part of the tick that brings the list icons, tray icon, tip, menu checks and status
  // bar up to date (a plink's end is reported only once they show it), looking at every tunnel
  // and group; run at once when a connect or close ends, a plink ends or the language changes.
  // Keeps the timer running while an icon blinks.
  void ShowStatus();
  void TrayItemClick(QAction* entry);
  void CoolTrayIconClick() { ShowFromTray(); }
  void ShowFromTray();
  void lvClientsInfoTip(int item, QString& infoTip);
  std::string TunnelTip(TClient* tunnel) const;
  void unnel1Click();
  bool IsRunning(const TListObject& object) const;
  bool IsTerminated(const TListObject& object) const;

  // Shows an error nobody handled in an error box; a silent abort shows nothing.
  static void ApplicationEvents1Exception(const std::exception& error);

  // State.
  // The tunnels' questions and errors, as the program's boxes, and their waits on plink.
  TWindowPrompts Prompts;
  std::unique_ptr<TClientList> ClientList;
  bool Quitting = false;
  std::int32_t TickCounter = 0;
  std::vector<std::string> ToolCommands;
  bool ShowPravlo = true;
  std::vector<std::string> PuttySessions;

  // Translation: the window's texts, and the language of every window of the program.
  TLanguageDispatcher siLangDispatcher;
  TTextTable siLang;

  // Controls.
  TListView* lvClients;
  QLabel* StatusPanels[2];
  TTrayIcon* CoolTrayIcon;
  QMenu* PopupMenuTray;
  TDXPopUpToPopUpMenu* DXPopUpToPopUpMenuTray;
  QTimer* TimerStatustic;
  QTimer* TimerCheck;  // the periodic reconnect and keep-alive
  TSkinController* dxSkinController;
  QMenu *Datei1, *unnel1, *Einstellungen1, *dxBarSubItem1, *Sp1, *dxTools, *mnuHelp, *mnuPopUpMain;
  QAction *mnuMinimize, *Beenden1;
  QAction *menuConnect, *menuDisConnect, *mnuAdd, *menuEdit, *mnuDuplicate, *menuDelete, *Gruppen1,
      *dxBarButton1, *dxBarButton2;
  QAction *mnuStartWithWindows, *mnuStartMinimized, *mnuIcon, *mnuList, *mnuDetails, *mnuGerman, *mnuEnglish;
  QAction *dxBtnPravlo, *mnuVisitWebsite, *dxBarButton3, *Hilfe2;
  // The header picture the branding module gives the dialogs that show one.
  std::optional<QPixmap> BrandingPicture;

  // A dialog of the window, made when it is first used rather than at start, then kept.
  template <class T>
  class TDialogOnFirstUse {
   public:
    explicit TDialogOnFirstUse(std::function<T*()> make) : make_(std::move(make)) {}
    T* get() const {
      if (!made_) made_ = make_();
      return made_;
    }
    T* operator->() const { return get(); }
    operator T*() const { return get(); }
    T* IfMade() const { return made_; }

   private:
    std::function<T*()> make_;
    mutable T* made_ = nullptr;
  };
  // The dialogs (the editor owns the scripts dialog, the about box the licence window).
  TDialogOnFirstUse<TfrmTunnelClientSettings> frmTunnelClientSettings;
  TDialogOnFirstUse<TfrmTessaroAbout> frmTessaroAbout;
  TDialogOnFirstUse<TfrmTunnelClientGroups> frmTunnelClientGroups;
  TDialogOnFirstUse<TfrmExportTunnelSettings> frmExportTunnelSettings;

  const std::string& ProgramFolder() const { return programFolder_; }
  const std::string& ProgramFile() const { return programFile_; }
  const std::string& SettingsFileName() const { return settingsFile_; }

 protected:
  void closeEvent(QCloseEvent* event) override;  // FormCloseQuery

 private:
  // The start-up up to the filled list; then the automatic connects and the status timer.
  void FormCreate(TTunnelFilesReader* tunnelFiles);
  void SetUpClientList(TClientList& list);
  void LoadTunnelFiles(TTunnelFilesReader* tunnelFiles);
  void StartTunnels();
  void ClearTrayMenu();
  void UpdateTrayChecks();
  // ShowStatus for what may have changed since it last ran: each tick.
  void UpdateStatus();
  int ShownImage(int row, TClient::TShownState state) const;
  static int GroupImage(const TGroup& group);
  void SetShownImage(int row, int image);
  void AwaitExposed();
  // The controls, one part each; the window's frame and skin in CreateControls.
  void CreateControls(const std::function<void()>& beforeFirstText);
  QAction* NewAction(QMenu* menu, const char* name, bool checkable = false);
  QMenu* NewMenu(QWidget* parent, const char* name);
  void CreateMenus();
  void CreateFileMenu();
  void CreateTunnelMenu();
  void CreateSettingsMenu();
  void CreateHelpMenu();
  void CreateListMenu();
  void CreateList();
  void CreateStatusBar();
  void CreateTray();
  void CreateTimer();
  void ConnectDialogCommands();
  TfrmTunnelClientSettings* NewTunnelEditor();
  TfrmTessaroAbout* NewAboutBox();
  TfrmTunnelClientGroups* NewGroupsDialog();
  TfrmExportTunnelSettings* NewExportDialog();
  QList<QIcon> DialogListPictures() const;
  void RunCheck();
  template <class F>
  void WithTimerStopped(F&& body);
  // While a dialog that stops the timers is open, or a connect or close waits on plink, the
  // timers are held: neither runs, a tick already queued does nothing, the status waits, and
  // the last release starts both again (the status then shows what happened meanwhile).
  void HoldTimers();
  void ReleaseTimers();
  // The status timer starts, unless the timers are held (their release starts it).
  void StartStatusTimer();
  void Retranslate();
  // The web address of a setting (http or https with a host), empty when there is none.
  QUrl LinkAddress(const char* key) const;
  void OpenLink(const char* key);
  // The web link items are enabled only with an address, and say why in their tip.
  void UpdateLinkItems();
  template <class F>
  void Guarded(F&& body);
  // Writes the group file as the program ends (a failure goes to `report`), then frees the list.
  void EndClientList(const std::function<void(const std::exception&)>& report);

  std::string programFile_;
  std::string programFolder_;
  std::string settingsFile_;
  bool startMinimized_ = false;
  bool trayMenuBuilt_ = false;
  bool starting_ = true;
  bool endAfterStart_ = false;
  bool ending_ = false;
  bool shownOnStart_ = false;
  // What the status shows, so that a tick touches only what may have changed.
  struct TShownTunnel {
    TClient* client;
    int row;  // in the list, -1 when not listed
    TClient::TShownState state;  // as last shown
  };
  struct TShownStatus {
    std::unordered_map<const TClient*, int> rows;  // the list row of each listed tunnel
    std::vector<std::pair<int, TGroup*>> groups;   // the row of each group
    std::vector<TShownTunnel> tunnels;             // in the order of the tunnel list
    unsigned listChanges = 0;                      // the tunnel list's count of changes they are of
    std::vector<size_t> blinking;                  // tunnels whose plink ended
    size_t next = 0;                               // the tunnel a tick compares next
    bool everything = true;                        // look at every tunnel and group next
  } shown_;
  // The tunnels in the list's order again, after tunnels were added or removed.
  void ShownTunnelsAnew();
  bool forwardAfterStart_ = false;
  bool destroyed_ = false;
  int timerHolds_ = 0;
};
