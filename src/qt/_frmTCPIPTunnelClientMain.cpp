#include "src/qt/_frmTCPIPTunnelClientMain.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLinearGradient>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStatusBar>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>

#include "Tools/QeltDialogs.h"
#include "Tools/_CryptoTools.h"
#include "Tools/_IniFile.h"
#include "Tools/_RunProcess.h"
#include "controls/ListView.h"
#include "controls/LookAndFeel.h"
#include "controls/MenuCaption.h"
#include "controls/QeltDialogsQt.h"
#include "controls/TrayIcon.h"
#include "controls/_DXPopUpToPopUpMenu.h"
#include "controls/_VuskLogoData.h"
#include "controls/logic/QeltDialogs_FormsLogic.h"
#include "controls/dxSkinCorvane.h"
#include "platform/Exception.h"
#include "platform/Process.h"
#include "platform/UnicodeText.h"
#include "src/Autostart.h"
#include "src/TunnelFilesReader.h"
#include "src/TunnelGroups.h"
#include "src/_ClientList.h"
#include "src/_PuttyPrograms.h"
#include "src/qt/TunnelDialogQt.h"
#include "src/qt/_frmEnterPassword.h"
#include "src/qt/_frmExportTunnelSettings.h"
#include "src/qt/_frmTessaroAbout.h"
#include "src/qt/_frmTunnelClientGroups.h"
#include "src/qt/_frmTunnelClientSettings.h"
#include "update/_CorvaneProxySettings.h"
#include "update/_Pravlo.h"
#include "update/qt/_frmPravlo.h"

Q_DECLARE_METATYPE(TListObject)

namespace {

const char* const kGlobal = "Global";
// Tunnels a tick compares with what the window shows, in turn (all of a short list).
constexpr int kTunnelsComparedPerTick = 16;

// The window's texts, German and English.
const std::initializer_list<TTextItem> kTexts = {
    {"Datei1", "&Datei", "File"},
    {"mnuMinimize", "Minimieren", "Minimize"},
    {"Beenden1", "&Beenden", "Close"},
    {"unnel1", "&Tunnel", "Tunnel"},
    {"menuConnect", "&Verbinden", "Connect"},
    {"menuDisConnect", "&Trennen", "Disconnect"},
    {"mnuAdd", "&Hinzufügen...", "Add..."},
    {"menuEdit", "B&earbeiten...", "Edit..."},
    {"mnuDuplicate", "Duplizieren", "Duplicate"},
    {"menuDelete", "&Löschen", "Delete"},
    {"Gruppen1", "&Gruppen...", "Groups..."},
    {"dxBarButton1", "Exportieren...", "Export..."},
    {"dxBarButton2", "Importieren...", "Import..."},
    {"Einstellungen1", "Einstellungen", "Settings"},
    {"mnuStartWithWindows", "Mit Windows starten", "Start with Windows"},
    {"mnuStartMinimized", "Minimiert starten", "Start Minimized"},
    {"dxBarSubItem1", "Ansichten", "Views"},
    {"mnuIcon", "Symbole", "Symbols"},
    {"mnuList", "Liste", "List"},
    {"mnuDetails", "Details", "Details"},
    {"Sp1", "Sprache", "Language"},
    {"mnuGerman", "Deutsch", "German"},
    {"mnuEnglish", "English", "English"},
    {"dxTools", "Tools", "Tools"},
    {"mnuHelp", "&Hilfe", "Help"},
    {"dxBtnPravlo", "Pravlo...", "Pravlo..."},
    {"mnuVisitWebsite", "Webseite besuchen...", "Visit Website..."},
    {"dxBarButton3", "Forum besuchen...", "Visit Forum..."},
    {"Hilfe2", "&Über...", "About..."},
    {"ColName", "Tunnel Name", "Tunnel name"},
    {"ColLocalPort", "Lokaler Port", "Local port"},
    {"ColHost", "SSH Host", "SSH host"},
    {"ColRemotePort", "Remote Port", "Remote port"},
    {"ActiveTunnels", "%s SSH Tunnel verbunden", "%s SSH Tunnel connected"},
    {"NoActiveTunnels", "Kein Tunnel verbunden", "No Tunnel connected"},
    {"Open", "Ö&ffnen", "O&pen"},
    {"Close", "&Beenden", "Clo&se"},
    {"ReallyDelete", "Wollen Sie den ausgewählten Eintrag wirklich löschen?", "Do you really want delete this entry?"},
    {"NoAddress", "Keine Adresse eingestellt: %s in [Global] von %s.", "No address set: %s in [Global] of %s."},
    {"OpenDialogImport.Title", "Tunnel von Datei importieren", "Import tunnel from file"},
    {"OpenDialogImport.Filter", "Tessaro im XML Format (*.xmlt)|*.xmlt|Alle Dateien|*.*",
     "Tessaro in XML Format (*.xmlt)|*.xmlt|All Files|*.*"},
};

// The key of an older version's store (relative to the user's part of it).
const char kRegistryBase[] = "SOFTWARE\\Corvane software gmbh\\Tessaro";
// The name of the autostart entry.
const char kAutostartName[] = "Tessaro";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The hourglass while a call runs, the normal cursor afterwards (also after an error).
struct THourglass {
  THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~THourglass() { QApplication::restoreOverrideCursor(); }
};

// Every "$APP$" of a command, in any letter case, becomes the program folder.
std::string ExpandAppPlaceholder(const std::string& command, const std::string& folder) {
  return platform::ReplaceTextIgnoreCase(command, "$APP$", folder);
}

// The images of list items: 0 tunnel closed, 1 tunnel open, 2 group not connected, 3 group
// connected; and the program's icon.
void DrawTube(QPainter& p, const QRectF& r, const QColor& c) {
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  g.setColorAt(0, c.lighter(150));
  g.setColorAt(0.5, c);
  g.setColorAt(1, c.darker(150));
  p.setPen(QPen(c.darker(200), std::max(1.0, r.height() / 10)));
  p.setBrush(g);
  p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
  p.setBrush(c.darker(250));
  p.drawEllipse(QRectF(r.right() - r.height(), r.top(), r.height(), r.height()).adjusted(2, 2, -2, -2));
}

QIcon ListImage(int index, int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor colour = index % 2 ? QColor(0x2E, 0xA0, 0x3C) : QColor(0x8A, 0x8F, 0x99);
  const double s = size;
  if (index < 2) {
    DrawTube(p, QRectF(s * 0.06, s * 0.3, s * 0.88, s * 0.4), colour);
  } else {
    DrawTube(p, QRectF(s * 0.06, s * 0.08, s * 0.8, s * 0.36), colour);
    DrawTube(p, QRectF(s * 0.14, s * 0.56, s * 0.8, s * 0.36), colour);
  }
  return QIcon(pm);
}

QIcon AppIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = size;
    QLinearGradient g(0, 0, 0, s);
    g.setColorAt(0, QColor(0x4A, 0x86, 0xD6));
    g.setColorAt(1, QColor(0x1F, 0x4E, 0x9A));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s / 5, s / 5);
    DrawTube(p, QRectF(s * 0.14, s * 0.34, s * 0.72, s * 0.32), QColor(0xE8, 0xEE, 0xF8));
    icon.addPixmap(pm);
  }
  return icon;
}

QList<QIcon> ImageList(int size) {
  QList<QIcon> list;
  for (int i = 0; i < 4; ++i) list << ListImage(i, size);
  return list;
}

}  // namespace

QString ApplicationTitle() {
  QVariant title = qApp->property("TessaroTitle");
  return title.isValid() ? title.toString() : QCoreApplication::applicationName();
}

void SetApplicationTitle(const QString& title) { qApp->setProperty("TessaroTitle", title); }

void TfrmTCPIPTunnelClientMain::ApplicationEvents1Exception(const std::exception& error) {
  if (dynamic_cast<const platform::EAbort*>(&error)) return;
  QeltDialogs::MessageDlg(error.what(), QeltDialogs::mtError, {QeltDialogs::mbOK});
}

template <class F>
void TfrmTCPIPTunnelClientMain::Guarded(F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    ApplicationEvents1Exception(e);
  }
}

TfrmTCPIPTunnelClientMain::TfrmTCPIPTunnelClientMain(const std::string& programFile, const TMainWindowStartUp& startUp)
    : siLang(kTexts),
      frmTunnelClientSettings([this] { return NewTunnelEditor(); }),
      frmTessaroAbout([this] { return NewAboutBox(); }),
      frmTunnelClientGroups([this] { return NewGroupsDialog(); }),
      frmExportTunnelSettings([this] { return NewExportDialog(); }) {
  std::filesystem::path file = std::filesystem::absolute(programFile);
  programFile_ = file.string();
  programFolder_ = file.parent_path().string() + "/";
  settingsFile_ = std::filesystem::path(file).replace_extension(".ini").string();
  siLang.SetDispatcher(&siLangDispatcher);
  siLangDispatcher.AddListener([this] { Retranslate(); });
  CreateControls(startUp.BeforeFirstText);
  if (startUp.Created) startUp.Created(*this);
  FormCreate(startUp.TunnelFiles);
  ConnectDialogCommands();
  if (startUp.BeforeAutoConnect) startUp.BeforeAutoConnect(*this);
  StartTunnels();
  starting_ = false;
  if (endAfterStart_) {
    ending_ = false;  // the end was waiting for the start-up: now it comes
    QTimer::singleShot(0, this, [this] { EndSession(); });
  }
}

// The dialogs' lists show the pictures of the main list: a group, a closed tunnel.
QList<QIcon> TfrmTCPIPTunnelClientMain::DialogListPictures() const {
  const QList<QIcon> small = ImageList(16);
  return {small[2], small[0]};
}

// The dialogs are made on first use: the start-up does not wait for windows the user may never
// open. Each gets the branding's header picture when there is one.
TfrmTunnelClientSettings* TfrmTCPIPTunnelClientMain::NewTunnelEditor() {
  auto* editor = new TfrmTunnelClientSettings(&siLangDispatcher, this);
  editor->PuttySessions = &PuttySessions;
  if (BrandingPicture) editor->SetHeaderPicture(*BrandingPicture);
  return editor;
}

TfrmTessaroAbout* TfrmTCPIPTunnelClientMain::NewAboutBox() { return new TfrmTessaroAbout(&siLangDispatcher, this); }

TfrmTunnelClientGroups* TfrmTCPIPTunnelClientMain::NewGroupsDialog() {
  auto* groups = new TfrmTunnelClientGroups(&siLangDispatcher, this);
  groups->ClientList = ClientList.get();
  groups->TunnelEditor = frmTunnelClientSettings;
  groups->ImageList = DialogListPictures();
  if (BrandingPicture) groups->SetHeaderPicture(*BrandingPicture);
  return groups;
}

TfrmExportTunnelSettings* TfrmTCPIPTunnelClientMain::NewExportDialog() {
  auto* exporter = new TfrmExportTunnelSettings(&siLangDispatcher, this);
  exporter->ClientList = ClientList.get();
  exporter->ImageList = DialogListPictures();
  if (BrandingPicture) exporter->SetHeaderPicture(*BrandingPicture);
  return exporter;
}

void TfrmTCPIPTunnelClientMain::ConnectDialogCommands() {
  connect(mnuAdd, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::mnuAddClick);
  connect(menuEdit, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::menuEditClick);
  connect(mnuDuplicate, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::mnuDuplicateClick);
  connect(Gruppen1, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::Gruppen1Click);
  connect(dxBarButton1, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::dxBarButton1Click);
  connect(Hilfe2, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::Hilfe2Click);
}

TListObject TfrmTCPIPTunnelClientMain::SelectedObject() const {
  const int selected = lvClients->Selected();
  return selected >= 0 ? lvClients->Data(selected).value<TListObject>() : TListObject{};
}

template <class F>
void TfrmTCPIPTunnelClientMain::WithTimerStopped(F&& body) {
  HoldTimers();
  Guarded([&] {
    body();
    RefreshList();
  });
  ReleaseTimers();
}

void TfrmTCPIPTunnelClientMain::HoldTimers() {
  ++timerHolds_;
  TimerStatustic->stop();
  TimerCheck->stop();
}

void TfrmTCPIPTunnelClientMain::ReleaseTimers() {
  if (--timerHolds_ > 0 || destroyed_) return;
  TimerStatustic->start();
  TimerCheck->start();
}

void TfrmTCPIPTunnelClientMain::StartStatusTimer() {
  if (timerHolds_ == 0) TimerStatustic->start();
}

void TfrmTCPIPTunnelClientMain::mnuAddClick() {
  WithTimerStopped([&] {
    frmTunnelClientSettings->EditClient(ClientList->NewClient());
    frmTunnelClientSettings->exec();
  });
}

void TfrmTCPIPTunnelClientMain::menuEditClick() {
  const TListObject s = SelectedObject();
  if (!s.client && !s.group) return;
  WithTimerStopped([&] {
    if (s.client) {
      frmTunnelClientSettings->EditClient(s.client);
      frmTunnelClientSettings->exec();
    } else {
      frmTunnelClientGroups->EditGroup(s.group);
    }
  });
}

void TfrmTCPIPTunnelClientMain::mnuDuplicateClick() {
  const TListObject s = SelectedObject();
  if (!s.client) return;
  Guarded([&] { DuplicateTunnel(*ClientList, *s.client); });
  RefreshList();
}

void TfrmTCPIPTunnelClientMain::Gruppen1Click() {
  WithTimerStopped([&] {
    frmTunnelClientGroups->FillGroups();
    frmTunnelClientGroups->exec();
  });
}

void TfrmTCPIPTunnelClientMain::dxBarButton1Click() { frmExportTunnelSettings->exec(); }

void TfrmTCPIPTunnelClientMain::Hilfe2Click() {
  frmTessaroAbout->WebSiteAddress = LinkAddress("WebsiteUrl").toString().toStdString();
  QeltDialogs::CenterFormOnWindow(frmTessaroAbout, this);
  frmTessaroAbout->exec();
}

TfrmTCPIPTunnelClientMain::~TfrmTCPIPTunnelClientMain() {
  // The dialogs listen to this window's language: they go before it does.
  delete frmTunnelClientSettings.IfMade();
  delete frmTessaroAbout.IfMade();
  delete frmTunnelClientGroups.IfMade();
  delete frmExportTunnelSettings.IfMade();
  delete Prompts.Window();
  if (destroyed_) return;
  // Without an explicit end (tests), the same steps; nobody is left to show an error to.
  destroyed_ = true;
  try {
    EndClientList([](const std::exception& e) { std::cerr << "Tessaro: " << e.what() << "\n"; });
    SaveSettings();
  } catch (const std::exception& e) {
    std::cerr << "Tessaro: " << e.what() << "\n";
  }
}

void TfrmTCPIPTunnelClientMain::CreateControls(const std::function<void()>& beforeFirstText) {
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setMinimumSize(450, 250);
  resize(560, 340);
  if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(AppIcon());
  dxSkinController = new TSkinController(this);
  CreateMenus();
  CreateList();
  if (beforeFirstText) beforeFirstText();
  CreateStatusBar();
  CreateTray();
  CreateTimer();
  Retranslate();
}

QAction* TfrmTCPIPTunnelClientMain::NewAction(QMenu* menu, const char* name, bool checkable) {
  auto* a = new QAction(this);
  a->setObjectName(name);
  a->setCheckable(checkable);
  if (menu) menu->addAction(a);
  return a;
}

QMenu* TfrmTCPIPTunnelClientMain::NewMenu(QWidget* parent, const char* name) {
  auto* m = new QMenu(parent);
  m->setObjectName(name);
  return m;
}

void TfrmTCPIPTunnelClientMain::CreateMenus() {
  CreateFileMenu();
  CreateTunnelMenu();
  CreateSettingsMenu();
  dxTools = NewMenu(this, "dxTools");
  CreateHelpMenu();
  for (QMenu* m : {Datei1, unnel1, Einstellungen1, dxTools, mnuHelp}) menuBar()->addMenu(m);
  CreateListMenu();
}

void TfrmTCPIPTunnelClientMain::CreateFileMenu() {
  Datei1 = NewMenu(this, "Datei1");
  mnuMinimize = NewAction(Datei1, "mnuMinimize");
  Datei1->addSeparator();
  Beenden1 = NewAction(Datei1, "Beenden1");
  Beenden1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  connect(Beenden1, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::Beenden1Click);
  connect(mnuMinimize, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::mnuMinimizeClick);
}

void TfrmTCPIPTunnelClientMain::CreateTunnelMenu() {
  unnel1 = NewMenu(this, "unnel1");
  menuConnect = NewAction(unnel1, "menuConnect");
  menuDisConnect = NewAction(unnel1, "menuDisConnect");
  unnel1->addSeparator();
  mnuAdd = NewAction(unnel1, "mnuAdd");
  mnuAdd->setShortcut(QKeySequence(Qt::Key_Insert));
  menuEdit = NewAction(unnel1, "menuEdit");
  menuEdit->setShortcut(QKeySequence(Qt::Key_F2));
  mnuDuplicate = NewAction(unnel1, "mnuDuplicate");
  menuDelete = NewAction(unnel1, "menuDelete");
  menuDelete->setShortcut(QKeySequence(Qt::Key_Delete));
  unnel1->addSeparator();
  Gruppen1 = NewAction(unnel1, "Gruppen1");
  unnel1->addSeparator();
  dxBarButton1 = NewAction(unnel1, "dxBarButton1");
  dxBarButton2 = NewAction(unnel1, "dxBarButton2");
  connect(unnel1, &QMenu::aboutToShow, this, &TfrmTCPIPTunnelClientMain::unnel1Click);
  connect(menuConnect, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::menuConnectClick);
  connect(menuDisConnect, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::menuDisConnectClick);
  connect(menuDelete, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::menuDeleteClick);
  connect(dxBarButton2, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::dxBarButton2Click);
}

void TfrmTCPIPTunnelClientMain::CreateSettingsMenu() {
  Einstellungen1 = NewMenu(this, "Einstellungen1");
  mnuStartWithWindows = NewAction(Einstellungen1, "mnuStartWithWindows", true);
  mnuStartMinimized = NewAction(Einstellungen1, "mnuStartMinimized", true);
  Einstellungen1->addSeparator();
  dxBarSubItem1 = NewMenu(Einstellungen1, "dxBarSubItem1");
  Einstellungen1->addMenu(dxBarSubItem1);
  mnuIcon = NewAction(dxBarSubItem1, "mnuIcon", true);
  mnuList = NewAction(dxBarSubItem1, "mnuList", true);
  mnuDetails = NewAction(dxBarSubItem1, "mnuDetails", true);
  Einstellungen1->addSeparator();
  Sp1 = NewMenu(Einstellungen1, "Sp1");
  Einstellungen1->addMenu(Sp1);
  mnuGerman = NewAction(Sp1, "mnuGerman", true);
  mnuEnglish = NewAction(Sp1, "mnuEnglish", true);
  connect(mnuStartWithWindows, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::mnuStartWithWindowsClick);
  connect(mnuIcon, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::mnuIconClick);
  connect(mnuList, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::mnuListClick);
  connect(mnuDetails, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::mnuDetailsClick);
  connect(mnuGerman, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::ChangeLanguage);
  connect(mnuEnglish, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::ChangeLanguage);
}

void TfrmTCPIPTunnelClientMain::CreateHelpMenu() {
  mnuHelp = NewMenu(this, "mnuHelp");
  dxBtnPravlo = NewAction(mnuHelp, "dxBtnPravlo");
  connect(dxBtnPravlo, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::dxBtnPravloClick);
  mnuHelp->addSeparator();
  mnuVisitWebsite = NewAction(mnuHelp, "mnuVisitWebsite");
  dxBarButton3 = NewAction(mnuHelp, "dxBarButton3");
  connect(mnuVisitWebsite, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::mnuVisitWebsiteClick);
  connect(dxBarButton3, &QAction::triggered, this, &TfrmTCPIPTunnelClientMain::dxBarButton3Click);
  mnuHelp->addSeparator();
  Hilfe2 = NewAction(mnuHelp, "Hilfe2");
  mnuHelp->setToolTipsVisible(true);  // why a link is disabled
}

// The list's context menu shares the Tunnel menu's commands.
void TfrmTCPIPTunnelClientMain::CreateListMenu() {
  mnuPopUpMain = NewMenu(this, "mnuPopUpMain");
  mnuPopUpMain->addActions({menuConnect, menuDisConnect});
  mnuPopUpMain->addSeparator();
  mnuPopUpMain->addActions({mnuAdd, menuEdit});
  mnuPopUpMain->addSeparator();
  mnuPopUpMain->addActions({menuDelete, mnuDuplicate});
  connect(mnuPopUpMain, &QMenu::aboutToShow, this, &TfrmTCPIPTunnelClientMain::unnel1Click);
}

void TfrmTCPIPTunnelClientMain::CreateList() {
  lvClients = new TListView(this);
  lvClients->setObjectName("lvClients");
  lvClients->SetLargeImages(ImageList(32));
  lvClients->SetSmallImages(ImageList(16));
  lvClients->SetPopupMenu(mnuPopUpMain);
  connect(lvClients, &TListView::InfoTip, this, &TfrmTCPIPTunnelClientMain::lvClientsInfoTip);
  connect(lvClients, &TListView::DblClick, this, &TfrmTCPIPTunnelClientMain::lvClientsDblClick);
  connect(lvClients, &TListView::KeyPress, this, &TfrmTCPIPTunnelClientMain::lvClientsKeyPress);
  // The commands' shortcuts follow the selection at once, not only when a menu opens.
  connect(static_cast<QAbstractItemView*>(lvClients->CurrentView())->selectionModel(),
          &QItemSelectionModel::selectionChanged, this, &TfrmTCPIPTunnelClientMain::unnel1Click);
  setCentralWidget(lvClients);
}

void TfrmTCPIPTunnelClientMain::CreateStatusBar() {
  for (auto& panel : StatusPanels) panel = new QLabel(this);
  StatusPanels[0]->setFixedWidth(220);
  StatusPanels[0]->setText("Corvane software gmbh");
  statusBar()->addWidget(StatusPanels[0]);
  statusBar()->addWidget(StatusPanels[1], 1);
  statusBar()->setSizeGripEnabled(false);
}

void TfrmTCPIPTunnelClientMain::CreateTray() {
  PopupMenuTray = NewMenu(this, "PopupMenuTray");
  connect(PopupMenuTray, &QMenu::aboutToShow, this, &TfrmTCPIPTunnelClientMain::BuildTrayMenu);
  DXPopUpToPopUpMenuTray = new TDXPopUpToPopUpMenu(this);
  DXPopUpToPopUpMenuTray->SetBarPopupMenu(PopupMenuTray);
  CoolTrayIcon = new TTrayIcon(this);
  CoolTrayIcon->SetPopupMenu(DXPopUpToPopUpMenuTray);
  CoolTrayIcon->SetMinimizeToTray(true);
  CoolTrayIcon->SetIcon(QApplication::windowIcon());
  CoolTrayIcon->SetHint("Tessaro");
  connect(CoolTrayIcon, &TTrayIcon::OnClick, this, &TfrmTCPIPTunnelClientMain::CoolTrayIconClick);
}

void TfrmTCPIPTunnelClientMain::CreateTimer() {
  // A connect's or close's wait on plink holds the timers as an open dialog does.
  Prompts.Language = &siLangDispatcher;
  Prompts.Parent = this;
  Prompts.OnHold = [this] { HoldTimers(); };
  Prompts.OnRelease = [this] { ReleaseTimers(); };
  // The status timer runs while an icon blinks (a tunnel ended; its reconnect is due at the
  // next check) and for one tick after anything changed; the check has a timer of its own,
  // so nothing runs every 500 ms while nothing happens.
  TimerStatustic = new QTimer(this);
  TimerStatustic->setInterval(500);
  TimerCheck = new QTimer(this);
  TimerCheck->setInterval(500 * 50);
  // The ticks count the period anew as soon as the check timer fires, so that a tick due at the
  // same moment does not run the check a second time.
  connect(TimerCheck, &QTimer::timeout, this, &TfrmTCPIPTunnelClientMain::ResetTickCounter);
  // Queued like the tick: a check that waits in a box lets the next one come.
  connect(
      TimerCheck, &QTimer::timeout, this,
      [this] {
        if (destroyed_ || timerHolds_ > 0) return;
        ShowStatus();  // an end shows before the check reports it
        Guarded([&] { RunCheck(); });
        ShowStatus();
      },
      Qt::QueuedConnection);
  // Queued: a tick that waits in a box (a tunnel dropped) returns from the timer's own event,
  // so the timer keeps firing in the box's event loop and the other tunnels stay watched.
  connect(TimerStatustic, &QTimer::timeout, this, &TfrmTCPIPTunnelClientMain::TimerStatusticTimer,
          Qt::QueuedConnection);
  // After the tick, the commands follow a tunnel that ended or came back by itself.
  connect(TimerStatustic, &QTimer::timeout, this, &TfrmTCPIPTunnelClientMain::unnel1Click, Qt::QueuedConnection);
  // A plink that ended is shown at once, not at the next tick.
  if (const int childEnds = platform::ChildEndNotifier(); childEnds >= 0) {
    auto* notifier = new QSocketNotifier(childEnds, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
      platform::DrainChildEndNotifier();
      QMetaObject::invokeMethod(this, [this] { ShowStatus(); }, Qt::QueuedConnection);
      QMetaObject::invokeMethod(this, &TfrmTCPIPTunnelClientMain::unnel1Click, Qt::QueuedConnection);
    });
  }
}

void TfrmTCPIPTunnelClientMain::Retranslate() {
  for (QMenu* m : findChildren<QMenu*>())
    if (siLang.Contains(m->objectName().toStdString())) m->setTitle(Q(siLang.GetText(m->objectName().toStdString())));
  for (QAction* a : findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly))
    if (siLang.Contains(a->objectName().toStdString())) a->setText(Q(siLang.GetText(a->objectName().toStdString())));
  lvClients->SetColumns({Q(siLang.GetText("ColName")), Q(siLang.GetText("ColLocalPort")), Q(siLang.GetText("ColHost")),
                         Q(siLang.GetText("ColRemotePort"))},
                        {139, 70, 139, 70});
  for (QAction* entry : PopupMenuTray->actions()) {
    int tag = entry->data().value<TListObject>().tag;
    if (tag == -2) entry->setText(Q(siLang.GetText("Open")));
    if (tag == -3) entry->setText(Q(siLang.GetText("Close")));
  }
  dxBtnPravlo->setVisible(ShowPravlo);
  UpdateLinkItems();
  shown_.everything = true;  // the status texts, in the new language at the next tick
}

void TfrmTCPIPTunnelClientMain::FormCreate(TTunnelFilesReader* tunnelFiles) {
  ToolCommands.clear();
  ShowPravlo = true;
  ResetTickCounter();
  ClientList = std::make_unique<TClientList>();
  SetUpClientList(*ClientList);
  dxBtnPravlo->setEnabled(true);
  setWindowTitle(ApplicationTitle());

  // A step that fails is shown in the error box; the start-up goes on with the next one, so
  // the list, the status display and the reconnects still come up.
  bool imported = false;
  Guarded([&] { imported = LoadSettings(); });
  UpdateLinkItems();
  if (!imported) LoadTunnelFiles(tunnelFiles);
  RefreshList();
  Guarded([&] { PuttySessions = ReadPuttySessions(); });
  startMinimized_ = mnuStartMinimized->isChecked();
  CoolTrayIcon->Show();
}

void TfrmTCPIPTunnelClientMain::SetUpClientList(TClientList& list) {
  list.Prompts = &Prompts;
  list.Lang = &siLang;
  list.ProgramDir = programFolder_;
  list.RegistryBase = kRegistryBase;
  list.RegistryFile = TClientList::DefaultRegistryFile();
  list.OnPassword = [this](TClient* tunnel, std::string& password, bool& ok) { ClientListPassword(tunnel, password, ok); };
  // Stored tunnel passwords are enciphered under the pass phrase of the settings, else under
  // the built-in one every installation shares (so exported files move between them).
  list.PassPhrase = [this, phrase = std::optional<std::string>()]() mutable {
    if (!phrase) phrase = TIniFile(settingsFile_).ReadString(kGlobal, "TunnelPassPhrase", "");
    return *phrase;
  };
  list.FileSizeLimit = TClientList::FileSizeLimitOf(TIniFile(settingsFile_));
}

void TfrmTCPIPTunnelClientMain::LoadTunnelFiles(TTunnelFilesReader* tunnelFiles) {
  if (!tunnelFiles || !tunnelFiles->Started()) {
    Guarded([&] { ClientList->LoadFromFiles(); });
    return;
  }
  std::unique_ptr<TClientList> list = tunnelFiles->Take(Prompts);
  SetUpClientList(*list);
  ClientList = std::move(list);
  if (std::exception_ptr error = tunnelFiles->Error()) Guarded([&] { std::rethrow_exception(error); });
}

void TfrmTCPIPTunnelClientMain::StartTunnels() {
  if (!endAfterStart_) Guarded([&] { ClientList->AutoConnectAll(); });
  // Tunnels that just opened show at once; a minimised start shows the status at once anyway.
  bool opened = false;
  for (int i = 0; i < ClientList->Count() && !opened; ++i)
    opened = ClientList->Items(i)->State() != TClient::TShownState::Closed;
  if (opened || startMinimized_) ShowStatus();
  TimerStatustic->start();
  TimerCheck->start();
}

void TfrmTCPIPTunnelClientMain::ClientListPassword(TClient* tunnel, std::string& password, bool& ok) {
  auto prompt = std::make_unique<TfrmEnterPassword>(&siLangDispatcher);
  prompt->SetTunnelName(tunnel->Name());
  QeltDialogs::CenterFormOnWindow(prompt.get(), this);
  prompt->exec();
  ok = prompt->OK;
  password = prompt->Password;
}

namespace {
// A position (the frame's, as stored) and a size (the inside's) fitted onto the free area of the
// screen the window mostly lies on (else the primary one): the window with its frame no larger
// than that area and moved onto it; one that fits is kept as it is. A window larger than the
// screen costs memory for every pixel, and one beyond its edges cannot be reached. The frame is
// known once the window is shown and counts as none before.
void PlaceOnItsScreen(QWidget& window, int left, int top, int width, int height) {
  const QSize frame = window.frameGeometry().size() - window.size();
  const QSize size = QSize(width, height).expandedTo(window.minimumSize()).boundedTo(window.maximumSize());
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    window.move(left, top);
    window.resize(size);
    return;
  }
  // Far beyond the desktop counts as just beyond it, so that the far edges stay whole numbers.
  const QRect desktop = screen->virtualGeometry();
  const QSize outer = size + frame;
  const QRect stored(QPoint(std::clamp(left, desktop.left() - outer.width(), desktop.right() + 1),
                            std::clamp(top, desktop.top() - outer.height(), desktop.bottom() + 1)),
                     outer);
  qint64 most = 0;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect common = stored.intersected(s->geometry());
    if (qint64(common.width()) * common.height() > most) {
      most = qint64(common.width()) * common.height();
      screen = s;
    }
  }
  const QRect area = screen->availableGeometry();
  const TRect placed =
      QeltDialogForms::PlaceOnScreen({stored.left(), stored.top(), stored.right() + 1, stored.bottom() + 1},
                                     {area.left(), area.top(), area.right() + 1, area.bottom() + 1});
  const QPoint pos(placed.Left, placed.Top);
  const QSize inside = QSize(RectWidth(placed), RectHeight(placed)) - frame;
  if (window.isVisible() && pos == window.pos() && inside == window.size()) return;  // no needless move
  window.move(pos);
  window.resize(inside);
}
}  // namespace

void TfrmTCPIPTunnelClientMain::ShowOnStart() {
  if (endAfterStart_) return;  // the session ends: nothing to show
  shownOnStart_ = true;
  if (!startMinimized_ || forwardAfterStart_) {
    show();
    AwaitExposed();
    PlaceOnItsScreen(*this, x(), y(), width(), height());  // now with its frame
  } else {
    CoolTrayIcon->MinimizeMainForm();  // in the tray, or on the task bar when there is no tray
  }
}

namespace {
// Ends an event loop once a window is on the screen.
class TExposeWatch : public QObject {
 public:
  TExposeWatch(QWindow* window, QEventLoop* loop) : window_(window), loop_(loop) { window->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Expose && window_->isExposed()) QTimer::singleShot(0, loop_, &QEventLoop::quit);
    return false;
  }

 private:
  QWindow* window_;
  QEventLoop* loop_;
};
}  // namespace

// A shown window is painted only from the event loop, once the window manager has mapped it;
// what the start-up does next may keep the loop busy for long.
void TfrmTCPIPTunnelClientMain::AwaitExposed() {
  QWindow* window = windowHandle();
  if (!window || window->isExposed()) return;
  QEventLoop loop;
  TExposeWatch watch(window, &loop);
  QTimer::singleShot(2000, &loop, &QEventLoop::quit);  // a display that never maps it
  loop.exec();
}

bool TfrmTCPIPTunnelClientMain::LoadSettings() {
  siLangDispatcher.SetActiveLanguage(TLanguageDispatcher::English);
  // On the primary screen, which need not lie at the desktop's origin.
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
  move(screen.x() + (screen.width() - width()) / 2, screen.y() + (screen.height() - height()) / 2);
  // A store that cannot be read is reported once; the settings and tunnel files are read as
  // usual and the store stays as it is.
  bool storeRead = true;
  try {
    ReadLegacySettings();
  } catch (const std::exception& e) {
    storeRead = false;
    ApplicationEvents1Exception(e);
  }
  ReadSettingsFiles();
  UpdateLanguageChecks();
  dxBtnPravlo->setVisible(ShowPravlo);
  ClientList->RegistryBase = kRegistryBase;
  if (!storeRead) return false;
  const bool groups = ClientList->ImportRegistryGroups();
  const bool tunnels = ClientList->ImportRegistryClients();
  return groups || tunnels;
}

void TfrmTCPIPTunnelClientMain::ReadLegacySettings() {
  const std::optional<std::map<std::string, std::int32_t>> values = ClientList->TakeOverWindowValues(settingsFile_);
  if (!values) return;
  // A value that is missing, or of another type, takes the fallback.
  auto integer = [&](const char* name, int fallback) {
    const auto it = values->find(name);
    return it == values->end() ? fallback : it->second;
  };
  siLangDispatcher.SetActiveLanguage(integer("Language", TLanguageDispatcher::English));
  resize(integer("PosWidth", minimumWidth()), height());
  resize(width(), integer("PosHeight", minimumHeight()));
  const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
  move(integer("PosLeft", screen.x() + (screen.width() - width()) / 2), y());
  move(x(), integer("PosTop", screen.y() + (screen.height() - height()) / 2));
  mnuStartWithWindows->setChecked(integer("StartWithWindows", 0) != 0);
  mnuStartMinimized->setChecked(integer("MinimizeOnStart", 0) != 0);
}

void TfrmTCPIPTunnelClientMain::ReadSettingsFiles() {
  {
    TIniFile ini(settingsFile_);
    siLangDispatcher.SetActiveLanguage(ini.ReadInteger(kGlobal, "Language", siLangDispatcher.ActiveLanguage()));
    mnuStartWithWindows->setChecked(ini.ReadBool(kGlobal, "StartWithWindows", mnuStartWithWindows->isChecked()));
    mnuStartMinimized->setChecked(ini.ReadBool(kGlobal, "MinimizeOnStart", mnuStartMinimized->isChecked()));
    PlaceOnItsScreen(*this, ini.ReadInteger(kGlobal, "PosLeft", x()), ini.ReadInteger(kGlobal, "PosTop", y()),
                     ini.ReadInteger(kGlobal, "PosWidth", width()), ini.ReadInteger(kGlobal, "PosHeight", height()));
    lvClients->SetViewStyle(ini.ReadInteger(kGlobal, "ViewStyle", 0));
    UpdateViewChecks();
    ShowPravlo = ini.ReadBool(kGlobal, "Pravlo", true);
  }
  TIniFile tools(programFolder_ + "Tools.ini");
  for (const auto& section : tools.Sections()) {
    std::string command = ExpandAppPlaceholder(tools.ReadString(section, "Exec", ""), programFolder_);
    AddToolButton(command, tools.ReadString(section, "Caption", "-"));
  }
}

void TfrmTCPIPTunnelClientMain::SaveSettings() {
  TIniFile ini(settingsFile_);
  ini.SetFileMode(0600);  // it keeps the pass phrase of the stored tunnel passwords
  ini.WriteInteger(kGlobal, "Language", siLangDispatcher.ActiveLanguage());
  ini.WriteBool(kGlobal, "StartWithWindows", mnuStartWithWindows->isChecked());
  ini.WriteBool(kGlobal, "MinimizeOnStart", mnuStartMinimized->isChecked());
  ini.WriteInteger(kGlobal, "PosLeft", x());
  ini.WriteInteger(kGlobal, "PosTop", y());
  ini.WriteInteger(kGlobal, "PosWidth", width());
  ini.WriteInteger(kGlobal, "PosHeight", height());
  ini.WriteInteger(kGlobal, "ViewStyle", lvClients->GetViewStyle());
  ini.UpdateFile();
}

void TfrmTCPIPTunnelClientMain::AddToolButton(const std::string& command, const std::string& caption) {
  auto* button = new QAction(Q(caption), this);
  button->setObjectName("ToolButton");
  button->setData(int(ToolCommands.size()));
  ToolCommands.push_back(command);
  connect(button, &QAction::triggered, this, [this, button] { ToolButtonClick(button); });
  dxTools->addAction(button);
}

void TfrmTCPIPTunnelClientMain::ToolButtonClick(QAction* button) {
  size_t tag = size_t(button->data().toInt());
  if (tag < ToolCommands.size()) RunProcess(ToolCommands[tag], "");
}

void TfrmTCPIPTunnelClientMain::UpdateLanguageChecks() {
  mnuGerman->setChecked(siLangDispatcher.ActiveLanguage() == TLanguageDispatcher::German);
  mnuEnglish->setChecked(siLangDispatcher.ActiveLanguage() == TLanguageDispatcher::English);
}

void TfrmTCPIPTunnelClientMain::UpdateViewChecks() {
  int style = lvClients->GetViewStyle();
  mnuIcon->setChecked(style == TListView::vsIcon);
  mnuList->setChecked(style == TListView::vsList);
  mnuDetails->setChecked(style == TListView::vsReport);
}

namespace {
void SetObjectActive(const TListObject& s, bool value) {
  if (s.client) {
    s.client->SetActive(value);
  } else {
    s.group->SetActive(value);
  }
}
}  // namespace

void TfrmTCPIPTunnelClientMain::menuConnectClick() {
  if (Prompts.Busy()) return;
  const TListObject s = SelectedObject();
  if ((!s.client && !s.group) || IsRunning(s)) return;
  Guarded([&] {
    THourglass hourglass;
    SetObjectActive(s, true);
  });
  unnel1Click();
  ShowStatus();
}

void TfrmTCPIPTunnelClientMain::menuDisConnectClick() {
  if (Prompts.Busy()) return;
  const TListObject s = SelectedObject();
  if (!s.client && !s.group) return;
  const bool running = IsRunning(s);
  if (!running && !IsTerminated(s)) return;
  Guarded([&] {
    if (running) {
      SetObjectActive(s, false);
    } else {
      s.client->SetTerminated(false);  // it only stops blinking
    }
  });
  unnel1Click();
  ShowStatus();
}

void TfrmTCPIPTunnelClientMain::lvClientsDblClick() {
  if (Prompts.Busy()) return;
  const TListObject s = SelectedObject();
  if (!s.client && !s.group) return;
  Guarded([&] {
    THourglass hourglass;
    SetObjectActive(s, !IsRunning(s));
  });
  unnel1Click();
  ShowStatus();
}

void TfrmTCPIPTunnelClientMain::lvClientsKeyPress(int key, bool& handled) {
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return;
  handled = true;
  lvClientsDblClick();
}

void TfrmTCPIPTunnelClientMain::menuDeleteClick() {
  const TListObject s = SelectedObject();
  if (!s.client && !s.group) return;
  if (QeltDialogs::MessageDlg(siLang.GetText("ReallyDelete"), QeltDialogs::mtConfirmation,
                              {QeltDialogs::mbYes, QeltDialogs::mbNo}) != QeltDialogs::mrYes)
    return;
  Guarded([&] {
    if (s.client) {
      s.client->Delete();
    } else {
      ClientList->DeleteGroup(s.group);
    }
  });
  RefreshList();
}

void TfrmTCPIPTunnelClientMain::dxBarButton2Click() {
  const QString file = RunFileDialog(this, false, Q(siLang.GetText("OpenDialogImport.Title")),
                                     QtNameFilters(siLang.GetText("OpenDialogImport.Filter")), QString(), "xmlt");
  if (file.isEmpty()) return;
  Guarded([&] {
    bool groupsChanged = false;
    ClientList->ImportFile(file.toStdString(), groupsChanged);
    if (groupsChanged) ClientList->SaveGroups();
  });
  RefreshList();
}

void TfrmTCPIPTunnelClientMain::ChangeLanguage() {
  // Whichever item was clicked: the other language.
  siLangDispatcher.SetActiveLanguage(siLangDispatcher.ActiveLanguage() == TLanguageDispatcher::German
                                         ? TLanguageDispatcher::English
                                         : TLanguageDispatcher::German);
  UpdateLanguageChecks();
  dxBtnPravlo->setVisible(ShowPravlo);
  ShowStatus();  // the status bar and tray tip in the new language
}

void TfrmTCPIPTunnelClientMain::mnuIconClick() {
  lvClients->SetViewStyle(TListView::vsIcon);
  UpdateViewChecks();
}

void TfrmTCPIPTunnelClientMain::mnuListClick() {
  lvClients->SetViewStyle(TListView::vsList);
  UpdateViewChecks();
}

void TfrmTCPIPTunnelClientMain::mnuDetailsClick() {
  lvClients->SetViewStyle(TListView::vsReport);
  UpdateViewChecks();
}

void TfrmTCPIPTunnelClientMain::mnuStartWithWindowsClick() {
  Guarded([&] { SetAutostart(kAutostartName, programFile_, mnuStartWithWindows->isChecked()); });
}

void TfrmTCPIPTunnelClientMain::mnuMinimizeClick() { CoolTrayIcon->MinimizeMainForm(); }

void TfrmTCPIPTunnelClientMain::Beenden1Click() {
  Quitting = true;
  close();
}

void TfrmTCPIPTunnelClientMain::mnuVisitWebsiteClick() { OpenLink("WebsiteUrl"); }

void TfrmTCPIPTunnelClientMain::dxBarButton3Click() { OpenLink("ForumUrl"); }

QUrl TfrmTCPIPTunnelClientMain::LinkAddress(const char* key) const {
  return WebAddress(TIniFile(settingsFile_).ReadString(kGlobal, key, ""));
}

void TfrmTCPIPTunnelClientMain::OpenLink(const char* key) { OpenInBrowser(LinkAddress(key)); }

void TfrmTCPIPTunnelClientMain::UpdateLinkItems() {
  const std::string settings = std::filesystem::path(settingsFile_).filename().string();
  for (auto [item, key] : {std::pair{mnuVisitWebsite, "WebsiteUrl"}, std::pair{dxBarButton3, "ForumUrl"}}) {
    const bool set = !LinkAddress(key).isEmpty();
    item->setEnabled(set);
    item->setToolTip(set ? QString() : Q(FormatText(siLang.GetText("NoAddress"), {key, settings})));
  }
}

void TfrmTCPIPTunnelClientMain::PravloCloseApplication() {
  Quitting = true;
  close();
}

void TfrmTCPIPTunnelClientMain::dxBtnPravloClick() {
  // The update server, the values it knows this client by and the key its archives are
  // signed with are settings of the program.
  TIniFile ini(settingsFile_);
  // The program restarted after the update is the one running, whatever its file is called.
  RunPravlo({.ProgramFile = programFile_,
             .UpdateServer = ini.ReadString(kGlobal, "UpdateServer", ""),
             .ClientIdentifier = ini.ReadString(kGlobal, "UpdateClientId", ""),
             .AnswerKey = ini.ReadString(kGlobal, "UpdateAnswerKey", ""),
             .SignatureKey = ini.ReadString(kGlobal, "UpdatePublicKey", ""),
             .Limits = ReadPravloLimits(ini, kGlobal),
             .ProxyPassPhrase = ini.ReadString(kGlobal, "ProxyPassPhrase", kDefaultProxyPassPhrase),
             .German = siLangDispatcher.ActiveLanguage() == TLanguageDispatcher::German,
             .OnCloseApplication = [this] { PravloCloseApplication(); }});
}

void TfrmTCPIPTunnelClientMain::ApplyBranding() {
  const std::string module = programFolder_ + "LogoData.qeltd";
  bool branded = false;
  if (std::filesystem::exists(module)) {
    TVuskLogoData logo;
    try {
      logo.LoadFromFile(module);
      branded = logo.IsLoaded();
    } catch (const std::exception& e) {
      // A module without its configuration brands nothing: the program starts as it is.
      std::cerr << "Tessaro: " << module << ": " << e.what() << "\n";
    }
    if (branded) {
      logo.ApplySkin(*dxSkinController);
      QIcon icon;
      logo.LoadIcon(icon, "LOGOMAINICON");
      if (!icon.isNull()) {  // a module without an icon keeps the program's own
        QApplication::setWindowIcon(icon);
        CoolTrayIcon->SetIcon(icon);
      }
      QPixmap picture;
      logo.LoadPicture(picture, "LOGOMAINICON");
      if (!picture.isNull()) {
        BrandingPicture = picture;  // for the dialogs made later
        for (TTunnelDialog* d : std::initializer_list<TTunnelDialog*>{
                 frmTunnelClientSettings.IfMade(), frmTunnelClientGroups.IfMade(), frmExportTunnelSettings.IfMade()})
          if (d) d->SetHeaderPicture(picture);
      }
      const auto& config = logo.Config();
      SetApplicationTitle(Q(config.ReadString("ProductInfo", "Name", ApplicationTitle().toStdString())));
      setWindowTitle(ApplicationTitle());
      StatusPanels[0]->setText(Q(config.ReadString("ProductInfo", "Copyright", StatusPanels[0]->text().toStdString())));
      mnuHelp->menuAction()->setVisible(config.ReadBool("Menus", "mnuHelp.Visible", true));
    }
  }
  if (!branded) LoadBuiltInSkin(*dxSkinController);
}

void TfrmTCPIPTunnelClientMain::closeEvent(QCloseEvent* event) {
  if (!Quitting) {
    // The close button only hides the program in the tray; the tunnels stay open.
    event->ignore();
    CoolTrayIcon->MinimizeMainForm();
    return;
  }
  if (starting_) {
    // Quit while the start-up opens tunnels (the window is shown by then): no further tunnel
    // opens, and the window closes as soon as the start-up has returned.
    event->ignore();
    EndSession();
    return;
  }
  Guarded([&] {
    if (ClientList) ClientList->DisconnectAll();
  });
  event->accept();
  QCoreApplication::quit();
}

bool TfrmTCPIPTunnelClientMain::WMQueryEndSession() {
  Guarded([&] { SaveSettings(); });
  Quitting = true;
  return true;
}

void TfrmTCPIPTunnelClientMain::EndSession() {
  if (ending_) return;
  ending_ = true;
  // Nobody answers a box any more: each says its text on standard error and counts as Cancel,
  // and the open ones close.
  TDialogPrompts::CancelEveryBoxFromNowOn();
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) dialog->reject();
  WMQueryEndSession();  // the settings at once, also while the start-up still runs
  if (!starting_) {
    // From the event loop, once the closed dialogs have returned.
    QTimer::singleShot(0, this, [this] { close(); });
    return;
  }
  endAfterStart_ = true;
  if (ClientList) ClientList->Ending = true;
}

void TfrmTCPIPTunnelClientMain::ComeForward() {
  if (!shownOnStart_) {
    forwardAfterStart_ = true;  // shown by the start-up, also when it starts in the tray
    return;
  }
  ShowFromTray();
}

void TfrmTCPIPTunnelClientMain::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  TimerStatustic->stop();
  TimerCheck->stop();
  // A quit that did not come through the window's close (the session manager ended the
  // program) still closes the open tunnels the usual way.
  if (Quitting && ClientList) Guarded([&] { ClientList->DisconnectAll(); });
  // A group file that cannot be written is shown as the settings file's error is.
  EndClientList([this](const std::exception& e) { ApplicationEvents1Exception(e); });
  Guarded([&] { SaveSettings(); });
  PuttySessions.clear();
  ToolCommands.clear();
}

void TfrmTCPIPTunnelClientMain::EndClientList(const std::function<void(const std::exception&)>& report) {
  // As ever at the end, a group file that cannot be written does not hold the program up.
  try {
    if (ClientList) ClientList->SaveGroupsAtEnd();
  } catch (const std::exception& e) {
    report(e);
  } catch (...) {
  }
  ClientList.reset();
}

void TfrmTCPIPTunnelClientMain::RefreshList() {
  // The tray menu is built when it is next opened; its entries must not outlive their objects.
  ClearTrayMenu();
  // The list gets all its items at once: one layout, not one per item.
  std::vector<TListItem> entries;
  entries.reserve(size_t(ClientList->Count() + ClientList->GroupCount()));
  for (int i = 0; i < ClientList->Count(); ++i) {
    TClient* c = ClientList->Items(i);
    if (c->IsListed()) AddListEntry(entries, c->Name(), {c, nullptr}, 0);
  }
  for (int i = 0; i < ClientList->GroupCount(); ++i) {
    TGroup* g = ClientList->GroupItems(i);
    AddListEntry(entries, g->Caption, {nullptr, g}, 2);
  }
  lvClients->SetItems(std::move(entries));
  shown_.rows.clear();
  shown_.groups.clear();
  for (int i = 0; i < lvClients->Count(); ++i) {
    const TListObject o = lvClients->Data(i).value<TListObject>();
    if (o.client) shown_.rows[o.client] = i;
    if (o.group) shown_.groups.emplace_back(i, o.group);
  }
  ShownTunnelsAnew();  // and everything is looked at next
  unnel1Click();
  StartStatusTimer();  // the next tick sets the icons
}

void TfrmTCPIPTunnelClientMain::ClearTrayMenu() {
  for (QAction* entry : PopupMenuTray->actions()) {
    PopupMenuTray->removeAction(entry);
    delete entry;
  }
  trayMenuBuilt_ = false;
}

// The tray menu mirrors the list: built when it is opened (not with every change of the list,
// nor at start), with the check marks of the moment.
void TfrmTCPIPTunnelClientMain::BuildTrayMenu() {
  if (trayMenuBuilt_) return;
  trayMenuBuilt_ = true;
  // In the list's order: by caption, equal captions in the order they were added.
  QList<QAction*> entries;
  for (int i = 0; i < lvClients->Count(); ++i) {
    auto object = lvClients->Data(i).value<TListObject>();
    auto* entry = new QAction(MenuCaption(lvClients->Caption(i)), PopupMenuTray);
    entry->setCheckable(true);
    entry->setData(QVariant::fromValue(object));
    connect(entry, &QAction::triggered, this, [this, entry] { TrayItemClick(entry); });
    entries << entry;
  }
  PopupMenuTray->addActions(entries);
  PopupMenuTray->addSeparator();
  for (int tag : {-2, -3}) {
    auto* entry = new QAction(Q(siLang.GetText(tag == -2 ? "Open" : "Close")), PopupMenuTray);
    entry->setData(QVariant::fromValue(TListObject{nullptr, nullptr, tag}));
    connect(entry, &QAction::triggered, this, [this, entry] { TrayItemClick(entry); });
    PopupMenuTray->addAction(entry);
  }
  UpdateTrayChecks();
}

void TfrmTCPIPTunnelClientMain::UpdateTrayChecks() {
  for (QAction* entry : PopupMenuTray->actions()) {
    auto o = entry->data().value<TListObject>();
    if (o.tag <= 0) continue;
    entry->setChecked(o.client ? o.client->State() == TClient::TShownState::Open : o.group->Connected);
  }
}

void TfrmTCPIPTunnelClientMain::AddListEntry(std::vector<TListItem>& entries, const std::string& caption,
                                             TListObject object, int imageIndex) {
  object.tag = 1;
  QStringList sub;  // made whole: a thousand tunnels are listed at start
  if (object.client)
    sub = {QString::number(object.client->ListenPort), Q(object.client->TunnelHost),
           QString::number(object.client->RemotePort)};
  entries.push_back({Q(caption), std::move(sub), QVariant::fromValue(object), imageIndex, imageIndex});
}

void TfrmTCPIPTunnelClientMain::TimerStatusticTimer() {
  if (destroyed_ || timerHolds_ > 0) return;
  UpdateStatus();
  if (--TickCounter > 0) return;
  Guarded([&] { RunCheck(); });
  ShowStatus();  // what the check reopened or closed
}

void TfrmTCPIPTunnelClientMain::ShowStatus() {
  shown_.everything = true;
  UpdateStatus();
}

int TfrmTCPIPTunnelClientMain::GroupImage(const TGroup& group) { return group.Connected ? 3 : 2; }

// A tunnel's icon: 1 open, 0 closed; one that ended blinks between the two.
int TfrmTCPIPTunnelClientMain::ShownImage(int row, TClient::TShownState state) const {
  if (state == TClient::TShownState::Ended) return lvClients->ImageIndex(row) == 0 ? 1 : 0;
  return state == TClient::TShownState::Open ? 1 : 0;
}

void TfrmTCPIPTunnelClientMain::SetShownImage(int row, int image) {
  lvClients->SetImageIndex(row, image);
  lvClients->SetStateIndex(row, image);
}

void TfrmTCPIPTunnelClientMain::ShownTunnelsAnew() {
  shown_.tunnels.clear();
  shown_.tunnels.reserve(size_t(ClientList->Count()));
  for (int i = 0; i < ClientList->Count(); ++i) {
    TClient* c = ClientList->Items(i);
    const auto row = shown_.rows.find(c);
    shown_.tunnels.push_back({c, row == shown_.rows.end() ? -1 : row->second, TClient::TShownState::Closed});
  }
  shown_.listChanges = ClientList->Changes();
  shown_.blinking.clear();
  shown_.everything = true;
}

// A tick touches only what may show differently: the blinking icons and a report of a plink's
// end. Everything is looked at after a change (a connect or close, a plink that ended, the list
// rebuilt, the language), and when a tick finds a tunnel or group that shows otherwise than it
// is: each tick compares every group and a few tunnels in turn, so that no change stays unseen
// for long. Only what differs from what is shown is changed, in one repaint.
void TfrmTCPIPTunnelClientMain::UpdateStatus() {
  if (destroyed_ || timerHolds_ > 0) return;
  using State = TClient::TShownState;
  Guarded([&] {
    std::vector<TClient*> endsToReport;
    // A tunnel added or deleted (a connection test's) moves the others: their pointers are
    // taken anew.
    if (shown_.listChanges != ClientList->Changes()) ShownTunnelsAnew();
    auto& tunnels = shown_.tunnels;
    // Reopened or stopped: the count changes too.
    for (size_t i = 0; i < shown_.blinking.size() && !shown_.everything; ++i)
      shown_.everything = tunnels[shown_.blinking[i]].client->State() != State::Ended;
    for (size_t k = 0; k < std::min(tunnels.size(), size_t(kTunnelsComparedPerTick)) && !shown_.everything; ++k) {
      const TShownTunnel& t = tunnels[shown_.next = (shown_.next + 1) % tunnels.size()];
      shown_.everything = t.client->State() != t.state;
    }
    for (size_t i = 0; i < shown_.groups.size() && !shown_.everything; ++i)
      shown_.everything = lvClients->ImageIndex(shown_.groups[i].first) != GroupImage(*shown_.groups[i].second);
    {
      TListView::TUpdate oneRepaint(*lvClients);
      if (!shown_.everything) {
        for (size_t i : shown_.blinking) {
          const TShownTunnel& t = tunnels[i];
          if (t.row >= 0) SetShownImage(t.row, ShownImage(t.row, State::Ended));
          if (!t.client->Terminated()) endsToReport.push_back(t.client);
        }
      }
      if (shown_.everything) {
        endsToReport.clear();
        shown_.blinking.clear();
        int open = 0;
        for (size_t i = 0; i < tunnels.size(); ++i) {
          TShownTunnel& t = tunnels[i];
          t.state = t.client->State();
          if (t.row >= 0) SetShownImage(t.row, ShownImage(t.row, t.state));
          if (t.state == State::Open) ++open;
          if (t.state != State::Ended) continue;
          shown_.blinking.push_back(i);
          if (!t.client->Terminated()) endsToReport.push_back(t.client);
        }
        for (const auto& [row, group] : shown_.groups) SetShownImage(row, GroupImage(*group));
        UpdateTrayChecks();
        StatusPanels[1]->setText(open > 0 ? Q(FormatText(siLang.GetText("ActiveTunnels"), {std::to_string(open)}))
                                           : Q(siLang.GetText("NoActiveTunnels")));
        CoolTrayIcon->SetIcon(open > 0 ? lvClients->LargeImages().value(1) : QApplication::windowIcon());
        CoolTrayIcon->SetHint(StatusPanels[1]->text());
        shown_.everything = false;
      }
    }
    // Only now, with the end on show, its report (a box that waits for the user). A box lets
    // the menus run: a tunnel deleted meanwhile is not asked.
    const unsigned listChanges = ClientList->Changes();
    for (TClient* c : endsToReport)
      if (ClientList->Changes() == listChanges || ClientList->IndexOf(c) >= 0) c->IsConnected();
  });
  bool blinking = !shown_.blinking.empty();
  if (blinking)
    StartStatusTimer();
  else
    TimerStatustic->stop();
}

// The periodic reconnect and keep-alive, about every 25 s: by the check timer, or while the
// status timer runs, every 50th tick (whichever comes first starts the period anew).
void TfrmTCPIPTunnelClientMain::RunCheck() {
  ResetTickCounter();
  TimerCheck->start();
  // Its reconnects show that they wait without taking the focus from what the user does.
  Prompts.Quiet = true;
  struct TLoudAgain {
    TWindowPrompts& prompts;
    ~TLoudAgain() { prompts.Quiet = false; }
  } loudAgain{Prompts};
  ClientList->CheckConnections();
}

void TfrmTCPIPTunnelClientMain::TrayItemClick(QAction* entry) {
  if (Prompts.Busy()) return;  // one connect at a time: the tray's menu is no window it blocks
  auto o = entry->data().value<TListObject>();
  if (o.tag == -2) {
    ShowFromTray();
  } else if (o.tag == -3) {
    Quitting = true;
    close();
  } else {
    Guarded([&] {
      THourglass hourglass;
      if (o.client) {
        o.client->SetActive(!o.client->IsConnected());
        entry->setChecked(o.client->IsConnected());
      } else {
        o.group->SetActive(!o.group->Connected);
        entry->setChecked(o.group->Connected);
      }
    });
    unnel1Click();
    ShowStatus();
  }
}

void TfrmTCPIPTunnelClientMain::ShowFromTray() { CoolTrayIcon->ShowMainForm(); }

std::string TfrmTCPIPTunnelClientMain::TunnelTip(TClient* tunnel) const {
  std::string tip = tunnel->Name() + " (" + tunnel->LocalHost + ":" + std::to_string(tunnel->ListenPort) + ":" +
                    tunnel->TunnelHost + ":" + std::to_string(tunnel->RemotePort) + ")";
  if (tunnel->Terminated()) tip += "\r\n" + tunnel->LastError;
  return tip;
}

void TfrmTCPIPTunnelClientMain::lvClientsInfoTip(int item, QString& infoTip) {
  auto o = lvClients->Data(item).value<TListObject>();
  std::string tip = infoTip.toStdString();
  if (o.client) {
    tip = TunnelTip(o.client);
  } else if (o.group) {
    for (int i = 0; i < ClientList->Count(); ++i) {
      TClient* c = ClientList->Items(i);
      if (c->Group != o.group) continue;
      if (!tip.empty()) tip += "\r\n";
      tip += "- " + TunnelTip(c);
    }
  }
  infoTip = Q(tip);
}

bool TfrmTCPIPTunnelClientMain::IsRunning(const TListObject& o) const {
  if (o.client) return o.client->IsConnected();
  return o.group && o.group->Connected;
}

bool TfrmTCPIPTunnelClientMain::IsTerminated(const TListObject& o) const {
  return o.client && o.client->Terminated();
}

void TfrmTCPIPTunnelClientMain::unnel1Click() {
  const TListObject s = SelectedObject();
  const bool any = lvClients->Selected() >= 0;
  const bool hasObject = any && (s.client || s.group);
  // As shown: a plink's end is reported by the status, after it shows it, not from here.
  const TClient::TShownState state = s.client ? s.client->State() : TClient::TShownState::Closed;
  const bool running = s.client ? state == TClient::TShownState::Open : IsRunning(s);
  const bool terminated = state == TClient::TShownState::Ended;
  menuConnect->setEnabled(any && !running && !terminated);
  menuDisConnect->setEnabled(any && (running || terminated));
  const bool busy = any && ((s.client && (running || terminated)) || (s.group && s.group->Connected));
  menuEdit->setEnabled(!busy && hasObject);
  menuDelete->setEnabled(menuEdit->isEnabled());
  mnuDuplicate->setEnabled(s.client && menuDelete->isEnabled());
}
