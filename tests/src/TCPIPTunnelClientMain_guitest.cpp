#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QHeaderView>
#include <QStyle>
#include <QDesktopServices>
#include <QTest>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <climits>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include "Tools/QeltDialogs.h"
#include "Tools/_IniFile.h"
#include "controls/ListView.h"
#include "controls/LookAndFeel.h"
#include "controls/TrayIcon.h"
#include "platform/Process.h"
#include "platform/Registry.h"
#include "src/TunnelFilesReader.h"
#include "src/_ClientList.h"
#include "src/qt/TunnelDialogQt.h"
#include "src/qt/_frmExportTunnelSettings.h"
#include "src/qt/_frmTCPIPTunnelClientMain.h"
#include "src/qt/_frmTessaroAbout.h"
#include "src/qt/_frmTunnelClientGroups.h"
#include "src/qt/_frmTunnelClientSettings.h"
#include "tests/fixtures/PeModule.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/SshServer.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/gui/Press.h"
#include "tests/fixtures/gui/WhenShown.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using testing_support::ChooseMenuItem;
using testing_support::Click;

namespace {

// A program folder of its own for each test, with PuTTY's files in a folder of their own, and
// every message box answered (and recorded) instead of shown.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("XDG_CONFIG_HOME", config_.str().c_str());
    RecordBoxes();
  }
  void RecordBoxes() {
    QeltDialogs::MessageDlgHook = [this](const std::string& msg, QeltDialogs::TMsgDlgType, QeltDialogs::TMsgDlgButtons,
                                         int) {
      messages_.push_back(msg);
      return answer_;
    };
  }
  void TearDown() override {
    QeltDialogs::MessageDlgHook = nullptr;
    TLookAndFeel::Root().SetSkinName("");
  }

  std::unique_ptr<TfrmTCPIPTunnelClientMain> Open() {
    return std::make_unique<TfrmTCPIPTunnelClientMain>((dir_ / "Tessaro").string());
  }
  // The window shown and active, as a person finds it.
  std::unique_ptr<TfrmTCPIPTunnelClientMain> OpenShown() {
    auto w = Open();
    testing_support::ShowActive(w.get());
    return w;
  }
  static QAbstractItemView* View(TfrmTCPIPTunnelClientMain& w) {
    return static_cast<QAbstractItemView*>(w.lvClients->CurrentView());
  }
  // A click on the item of that caption.
  static void Select(TfrmTCPIPTunnelClientMain& w, const std::string& caption) {
    testing_support::ClickRow(View(w), ItemOf(w, caption));
  }

  static TClient* AddTunnel(TfrmTCPIPTunnelClientMain& w, const std::string& name, int listenPort = 8080) {
    TClient* c = w.ClientList->NewClient();
    c->SetName(name);
    c->ListenPort = listenPort;
    c->TunnelHost = "ssh.example";
    c->RemotePort = 80;
    return c;
  }
  static TGroup* AddGroup(TfrmTCPIPTunnelClientMain& w, const std::string& caption, bool hide = false) {
    TGroup* g = w.ClientList->NewGroup();
    g->Caption = caption;
    g->HideClients = hide;
    return g;
  }

  // The tray menu's entries, as a right click on the tray icon opens the menu.
  static QList<QAction*> TrayMenu(TfrmTCPIPTunnelClientMain& w) {
    w.CoolTrayIcon->PopupAt(0, 0);
    w.PopupMenuTray->hide();
    return w.PopupMenuTray->actions();
  }
  static std::vector<std::string> TrayTexts(TfrmTCPIPTunnelClientMain& w) {
    std::vector<std::string> out;
    for (QAction* a : TrayMenu(w)) out.push_back(a->isSeparator() ? "|" : a->text().toStdString());
    return out;
  }
  static std::vector<std::string> ListCaptions(TfrmTCPIPTunnelClientMain& w) {
    std::vector<std::string> out;
    for (int i = 0; i < w.lvClients->Count(); ++i) out.push_back(w.lvClients->Caption(i).toStdString());
    return out;
  }
  static int ItemOf(TfrmTCPIPTunnelClientMain& w, const std::string& caption) {
    for (int i = 0; i < w.lvClients->Count(); ++i)
      if (w.lvClients->Caption(i).toStdString() == caption) return i;
    return -1;
  }

  // Tunnel and group files as an earlier run of the program left them.
  void WriteTunnelFiles(const std::function<void(TClientList&)>& fill) {
    TClientList list;
    list.ProgramDir = dir_.str() + "/";
    fill(list);
    for (int i = 0; i < list.Count(); ++i) list.Items(i)->Save();
    list.SaveGroups();
  }

  TempDir dir_;
  TempDir config_;  // the user's configuration folder
  testing_support::TEnv env_;
  testing_support::PuttyDir putty_;
  std::vector<std::string> messages_;
  int answer_ = QeltDialogs::mrOk;  // of every message box
};

}  // namespace

TEST_F(MainWindowTest, ListAndTrayMenuInCaptionOrder) {
  auto w = Open();
  TGroup* g = AddGroup(*w, "Gamma");
  AddTunnel(*w, "beta", 8081);
  AddTunnel(*w, "Alpha", 8082)->Group = g;
  w->RefreshList();
  EXPECT_EQ(ListCaptions(*w), (std::vector<std::string>{"Alpha", "beta", "Gamma"}));
  EXPECT_TRUE(w->PopupMenuTray->actions().isEmpty()) << "the tray menu is built when it opens";
  EXPECT_EQ(TrayTexts(*w), (std::vector<std::string>{"Alpha", "beta", "Gamma", "|", "O&pen", "Clo&se"}));
  int beta = ItemOf(*w, "beta");
  EXPECT_EQ(w->lvClients->SubItems(beta), (QStringList{"8081", "ssh.example", "80"}));
  EXPECT_EQ(w->lvClients->ImageIndex(beta), 0);
  EXPECT_EQ(w->lvClients->ImageIndex(ItemOf(*w, "Gamma")), 2);
  EXPECT_TRUE(w->lvClients->SubItems(ItemOf(*w, "Gamma")).join("").isEmpty());
  for (QAction* a : TrayMenu(*w)) {
    if (!a->isSeparator()) {
      EXPECT_EQ(a->isCheckable(), a->data().value<TListObject>().tag == 1);
    }
  }

  // A group that hides its tunnels: it is listed, its tunnels are not.
  g->HideClients = true;
  w->RefreshList();
  EXPECT_EQ(ListCaptions(*w), (std::vector<std::string>{"beta", "Gamma"}));
  EXPECT_EQ(TrayTexts(*w), (std::vector<std::string>{"beta", "Gamma", "|", "O&pen", "Clo&se"}));

  // German texts after a language change, also on the two fixed entries.
  w->siLangDispatcher.SetActiveLanguage(TLanguageDispatcher::German);
  EXPECT_EQ(TrayTexts(*w).back(), "&Beenden");
  EXPECT_EQ(TrayTexts(*w)[3], "Ö&ffnen");
  EXPECT_EQ(w->unnel1->title(), "&Tunnel");
  EXPECT_EQ(w->menuDelete->text(), "&Löschen");
}

// A '&' in a tunnel's or group's name is a character of the name in the tray menu, not the
// mark of an accelerator ("Büro & Lab" must not read "Büro _Lab").
TEST_F(MainWindowTest, TrayMenuShowsNamesWithAmpersands) {
  auto w = Open();
  const std::vector<std::string> names{"a && b", "Büro & Lab", "end&", "R&D"};
  for (size_t i = 0; i < names.size(); ++i) AddTunnel(*w, names[i], 8080 + int(i));
  AddGroup(*w, "Office & Lab");
  w->RefreshList();
  std::vector<std::string> shown;
  for (QAction* a : TrayMenu(*w))
    if (a->data().value<TListObject>().tag == 1) shown.push_back(a->iconText().toStdString());  // as the menu draws it
  EXPECT_EQ(shown, (std::vector<std::string>{"a && b", "Büro & Lab", "end&", "Office & Lab", "R&D"}));
}

TEST_F(MainWindowTest, StatusTickTextsChecksAndPeriodicCheck) {
  auto w = Open();
  TGroup* g = AddGroup(*w, "Office");
  AddTunnel(*w, "web");
  w->RefreshList();
  EXPECT_EQ(w->CoolTrayIcon->Hint(), "Tessaro");  // until the first tick
  w->TimerStatusticTimer();
  EXPECT_EQ(w->StatusPanels[1]->text(), "No Tunnel connected");
  EXPECT_EQ(w->CoolTrayIcon->Hint(), "No Tunnel connected");
  w->siLangDispatcher.SetActiveLanguage(TLanguageDispatcher::German);
  w->TimerStatusticTimer();
  EXPECT_EQ(w->CoolTrayIcon->Hint(), "Kein Tunnel verbunden");
  // Nothing blinks: the status timer rests, the check has its own timer.
  EXPECT_FALSE(w->TimerStatustic->isActive());
  EXPECT_TRUE(w->TimerCheck->isActive());

  // A group's icon and tray mark follow its Connected flag.
  g->Connected = true;
  w->TimerStatusticTimer();
  EXPECT_EQ(w->lvClients->ImageIndex(ItemOf(*w, "Office")), 3);
  for (QAction* a : TrayMenu(*w)) {
    if (a->text() == "Office") {
      EXPECT_TRUE(a->isChecked());
    }
  }

  // The periodic check runs on every 50th tick: the first one 50 ticks after the start. A
  // terminated tunnel without AutoReConnect stops blinking there.
  TClient* web = w->ClientList->Items(0);
  web->AutoReConnect = false;
  web->SetTerminated(true);
  w->ResetTickCounter();
  for (int i = 0; i < 49; ++i) w->TimerStatusticTimer();
  EXPECT_TRUE(web->Terminated());
  EXPECT_TRUE(w->TimerStatustic->isActive());  // it blinks
  EXPECT_EQ(w->TickCounter, 1);
  w->TimerStatusticTimer();
  EXPECT_FALSE(web->Terminated());
  EXPECT_EQ(w->TickCounter, 50);
}

TEST_F(MainWindowTest, Tips) {
  auto w = Open();
  TGroup* empty = AddGroup(*w, "Empty");
  TGroup* g = AddGroup(*w, "Office");
  TClient* a = AddTunnel(*w, "a", 1001);
  a->LocalHost = "127.0.0.1";
  a->Group = g;
  TClient* b = AddTunnel(*w, "b", 1002);
  b->Group = g;
  b->LastError = "FATAL ERROR: Connection refused";
  b->SetTerminated(true);
  w->RefreshList();
  auto tip = [&](const std::string& caption) {
    QString t = QString::fromStdString(caption);
    w->lvClientsInfoTip(ItemOf(*w, caption), t);
    return t.toStdString();
  };
  EXPECT_EQ(tip("a"), "a (127.0.0.1:1001:ssh.example:80)");
  EXPECT_EQ(tip("b"), "b (127.0.0.1:1002:ssh.example:80)\r\nFATAL ERROR: Connection refused");
  EXPECT_EQ(tip("Office"),
            "Office\r\n- a (127.0.0.1:1001:ssh.example:80)\r\n- b (127.0.0.1:1002:ssh.example:80)\r\nFATAL ERROR: "
            "Connection refused");
  EXPECT_EQ(tip("Empty"), "Empty");
  (void)empty;
}

TEST_F(MainWindowTest, EnableRules) {
  auto w = OpenShown();
  TClient* closed = AddTunnel(*w, "closed");
  TClient* terminated = AddTunnel(*w, "terminated");
  terminated->SetTerminated(true);
  AddGroup(*w, "idle");
  TGroup* connected = AddGroup(*w, "connected");
  connected->Connected = true;
  w->RefreshList();
  (void)closed;
  struct Case {
    std::string select;  // empty: nothing selected
    bool connect, disconnect, edit, duplicate;
  } cases[] = {
      {"", false, false, false, false},
      {"closed", true, false, true, true},
      {"terminated", false, true, false, false},
      {"idle", true, false, true, false},
      {"connected", false, true, false, false},
  };
  for (const auto& c : cases) {
    if (c.select.empty()) {
      w->lvClients->SetSelected(-1);
    } else {
      Select(*w, c.select);
    }
    testing_support::OpenMenu(w->menuBar(), {w->unnel1});
    testing_support::CloseMenus();
    EXPECT_EQ(w->menuConnect->isEnabled(), c.connect) << c.select;
    EXPECT_EQ(w->menuDisConnect->isEnabled(), c.disconnect) << c.select;
    EXPECT_EQ(w->menuEdit->isEnabled(), c.edit) << c.select;
    EXPECT_EQ(w->menuDelete->isEnabled(), c.edit) << c.select;
    EXPECT_EQ(w->mnuDuplicate->isEnabled(), c.duplicate) << c.select;
  }
  // The rules are applied when the list's pop-up menu opens.
  EXPECT_EQ(testing_support::OpenContextMenu(View(*w), ItemOf(*w, "terminated")), w->mnuPopUpMain);
  testing_support::CloseMenus();
  EXPECT_FALSE(w->menuConnect->isEnabled());
}

// The commands' enabled state follows the selection and the tunnel's state at once, so their
// shortcuts work without a menu opened first.
TEST_F(MainWindowTest, CommandsFollowTheSelectionAndTheTunnelsStateAtOnce) {
  auto w = OpenShown();
  TClient* blinking = AddTunnel(*w, "blinking");
  blinking->IsNew = false;
  blinking->SetTerminated(true);
  AddTunnel(*w, "closed");
  w->RefreshList();
  Select(*w, "closed");
  EXPECT_TRUE(w->menuEdit->isEnabled());
  Select(*w, "blinking");
  EXPECT_FALSE(w->menuEdit->isEnabled());
  EXPECT_TRUE(w->menuDisConnect->isEnabled());

  // Disconnect only stops the blinking; F2 then edits the tunnel.
  ChooseMenuItem(w->menuBar(), {w->unnel1}, w->menuDisConnect);
  EXPECT_FALSE(blinking->Terminated());
  bool edited = false;
  testing_support::WhenShown([&](QWidget* d) {
    edited = d == w->frmTunnelClientSettings;
    testing_support::Press(d, Qt::Key_Escape);
  });
  testing_support::Press(View(*w), Qt::Key_F2);
  EXPECT_TRUE(edited);

  // A tunnel that ends by itself: the next status tick takes Edit away.
  blinking->SetTerminated(true);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !w->menuEdit->isEnabled(); }, 5000));
}

// The Details view's columns are as wide as their headers' texts in both languages, also when
// the language changed while another view showed.
TEST_F(MainWindowTest, ColumnsFitTheirHeadersInBothLanguages) {
  auto w = OpenShown();
  w->siLangDispatcher.SetActiveLanguage(TLanguageDispatcher::German);  // while the icons show
  ChooseMenuItem(w->menuBar(), {w->Einstellungen1, w->dxBarSubItem1}, w->mnuDetails);
  auto* header = w->lvClients->findChild<QHeaderView*>();
  ASSERT_NE(header, nullptr);
  auto expectFit = [&] {
    ASSERT_EQ(header->count(), 4);
    for (int i = 0; i < header->count(); ++i) {
      const QString text = header->model()->headerData(i, Qt::Horizontal).toString();
      const int needed = header->fontMetrics().horizontalAdvance(text) +
                         2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
      EXPECT_GE(header->sectionSize(i), needed) << text.toStdString();
    }
  };
  expectFit();
  // The name and the host keep the room the window gives them.
  EXPECT_EQ(header->sectionSize(0), 139);
  EXPECT_EQ(header->sectionSize(2), 139);
  EXPECT_EQ(header->model()->headerData(1, Qt::Horizontal).toString(), "Lokaler Port");
  w->siLangDispatcher.SetActiveLanguage(TLanguageDispatcher::English);  // while the details show
  expectFit();
  EXPECT_EQ(header->model()->headerData(1, Qt::Horizontal).toString(), "Local port");
}

// Without an address the web link items are disabled, and their tips name the setting.
TEST_F(MainWindowTest, WebLinksWithoutAddressAreDisabledAndSayWhy) {
  WriteFile(dir_ / "Tessaro.ini", "[Global]\nForumUrl=https://forum.example.org/\n");
  auto w = OpenShown();
  EXPECT_FALSE(w->mnuVisitWebsite->isEnabled());
  EXPECT_EQ(w->mnuVisitWebsite->toolTip(), "No address set: WebsiteUrl in [Global] of Tessaro.ini.");
  EXPECT_TRUE(w->dxBarButton3->isEnabled());
  EXPECT_TRUE(w->mnuHelp->toolTipsVisible());
  ChooseMenuItem(w->menuBar(), {w->Einstellungen1, w->Sp1}, w->mnuGerman);
  EXPECT_EQ(w->mnuVisitWebsite->toolTip(), "Keine Adresse eingestellt: WebsiteUrl in [Global] von Tessaro.ini.");
}

TEST_F(MainWindowTest, SettingsAreReadAndWritten) {
  WriteFile(dir_ / "Tessaro.ini",
            "; kept\n[Global]\nLanguage=1\nStartWithWindows=1\nPosLeft=33\nPosTop=44\nPosWidth=640\nPosHeight=480\n"
            "ViewStyle=3\nPravlo=0\n");
  {
    auto w = Open();
    EXPECT_EQ(w->siLangDispatcher.ActiveLanguage(), TLanguageDispatcher::German);
    EXPECT_TRUE(w->mnuGerman->isChecked());
    EXPECT_FALSE(w->mnuEnglish->isChecked());
    EXPECT_TRUE(w->mnuStartWithWindows->isChecked());
    EXPECT_FALSE(w->mnuStartMinimized->isChecked());
    EXPECT_EQ(w->pos(), QPoint(33, 44));
    EXPECT_EQ(w->size(), QSize(640, 480));
    EXPECT_EQ(w->lvClients->GetViewStyle(), 3);
    EXPECT_TRUE(w->mnuDetails->isChecked());
    EXPECT_FALSE(w->mnuIcon->isChecked());
    EXPECT_FALSE(w->ShowPravlo);
    EXPECT_FALSE(w->dxBtnPravlo->isVisible());
    w->siLangDispatcher.SetActiveLanguage(TLanguageDispatcher::English);  // stays hidden
    EXPECT_FALSE(w->dxBtnPravlo->isVisible());
    EXPECT_EQ(ReadFile(dir_ / "Tessaro.ini").substr(0, 7), "; kept\n");  // nothing written at start
    w->mnuStartMinimized->setChecked(true);
    w->move(10, 20);
    w->FormDestroy();
  }
  EXPECT_EQ(ReadFile(dir_ / "Tessaro.ini"),
            "; kept\n[Global]\nLanguage=2\nStartWithWindows=1\nPosLeft=10\nPosTop=20\nPosWidth=640\nPosHeight=480\n"
            "ViewStyle=3\nPravlo=0\nMinimizeOnStart=1\n");
}

void PrintTo(const QRect& r, std::ostream* os) {
  *os << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
}

namespace {

void StoreGeometry(const TempDir& dir, const QRect& r) {
  WriteFile(dir / "Tessaro.ini", "[Global]\nPosLeft=" + std::to_string(r.x()) + "\nPosTop=" + std::to_string(r.y()) +
                                     "\nPosWidth=" + std::to_string(r.width()) +
                                     "\nPosHeight=" + std::to_string(r.height()) + "\n");
}

QRect StoredGeometry(const TempDir& dir) {
  TIniFile ini((dir / "Tessaro.ini").string());
  return {ini.ReadInteger("Global", "PosLeft", -1), ini.ReadInteger("Global", "PosTop", -1),
          ini.ReadInteger("Global", "PosWidth", 0), ini.ReadInteger("Global", "PosHeight", 0)};
}

}  // namespace

// A stored geometry is fitted onto the screen's free area, one that fits is kept as it is, and
// the window shown and written back at the end is the fitted one.
TEST_F(MainWindowTest, StoredGeometryIsFittedOntoTheScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const int right = area.right() + 1, bottom = area.bottom() + 1;
  struct Case {
    const char* what;
    QRect stored;
    QRect shown;
  } cases[] = {
      {"the whole area", area, area},
      {"too large", {100, 100, 999999, 999999}, area},
      {"far off", {-3000, -2000, 600, 400}, {area.x(), area.y(), 600, 400}},
      {"partly beyond", {right - 100, bottom - 100, 600, 400}, {right - 600, bottom - 400, 600, 400}},
      {"at the ends of the numbers", {INT_MAX, INT_MIN, 600, 400}, {right - 600, area.y(), 600, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreGeometry(dir_, c.stored);
    auto w = OpenShown();
    EXPECT_EQ(QRect(w->pos(), w->size()), c.shown);
    w->FormDestroy();
    EXPECT_EQ(StoredGeometry(dir_), c.shown);
  }
}

TEST_F(MainWindowTest, MissingSettingsGiveTheDefaults) {
  auto w = Open();
  EXPECT_EQ(w->siLangDispatcher.ActiveLanguage(), TLanguageDispatcher::English);
  EXPECT_TRUE(w->mnuEnglish->isChecked());
  EXPECT_EQ(w->lvClients->GetViewStyle(), 0);
  EXPECT_TRUE(w->mnuIcon->isChecked());
  EXPECT_TRUE(w->ShowPravlo);
  EXPECT_TRUE(w->dxTools->actions().isEmpty());
  EXPECT_EQ(w->windowTitle(), ApplicationTitle());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "Tessaro.ini"));
}

TEST_F(MainWindowTest, ToolsMenu) {
  WriteFile(dir_ / "Tools.ini",
            "[Touch]\nExec=/usr/bin/touch \"$app$ran here\"\nCaption=Touch a file\n"
            "[NoCaption]\nExec=$APP$tool $App$x\n"
            "[Missing]\nExec=/nonexistent/program\nCaption=Broken\n");
  auto w = OpenShown();
  const std::string folder = dir_.str() + "/";
  ASSERT_EQ(w->dxTools->actions().size(), 3);
  EXPECT_EQ(w->dxTools->actions()[0]->text(), "Touch a file");
  EXPECT_EQ(w->dxTools->actions()[1]->text(), "-");
  EXPECT_EQ(w->ToolCommands, (std::vector<std::string>{"/usr/bin/touch \"" + folder + "ran here\"",
                                                       folder + "tool " + folder + "x", "/nonexistent/program"}));
  ChooseMenuItem(w->menuBar(), {w->dxTools}, w->dxTools->actions()[2]);  // fails silently
  EXPECT_TRUE(messages_.empty());
  ChooseMenuItem(w->menuBar(), {w->dxTools}, w->dxTools->actions()[0]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(dir_ / "ran here") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "ran here"));
}

TEST_F(MainWindowTest, PuttySessionsOffered) {
  std::filesystem::create_directories(putty_.path() / "sessions");
  for (const char* name : {"My%20Server", "Default%20Settings", "plain"}) WriteFile(putty_.path() / "sessions" / name, "");
  auto w = Open();
  EXPECT_EQ(w->PuttySessions, (std::vector<std::string>{"My Server", "plain"}));
}

TEST_F(MainWindowTest, StartMinimisedAndCloseButtonHides) {
  WriteFile(dir_ / "Tessaro.ini", "[Global]\nMinimizeOnStart=1\n");
  {
    auto w = Open();
    w->CoolTrayIcon->SetSystemTrayAvailable(true);
    w->ShowOnStart();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(w->CoolTrayIcon->Hint(), "No Tunnel connected");  // set before the first tick
    w->ShowFromTray();
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isMinimized());
    w->close();  // the title's close button: back to the tray, the program runs on
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->Quitting);
    EXPECT_TRUE(w->ClientList);
    // The tray menu's "Open" entry shows it again (the menu opened where the tray opens it).
    w->CoolTrayIcon->PopupAt(100, 100);
    const QList<QAction*> entries = w->PopupMenuTray->actions();
    testing_support::ClickMenuItem(w->PopupMenuTray, entries[entries.size() - 2]);
    EXPECT_TRUE(w->isVisible());
  }
  // A desktop without a notification area: the window goes to the task bar instead, where the
  // user can find it again.
  {
    auto w = Open();
    w->CoolTrayIcon->SetSystemTrayAvailable(false);
    w->ShowOnStart();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isMinimized());
    w->ShowFromTray();
    w->close();
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isMinimized());
    EXPECT_FALSE(w->Quitting);
    // The icon is still asked for, so a notification area that comes up later (a panel that
    // starts after the program) shows it, and the window hidden there can be reached again.
    EXPECT_TRUE(w->CoolTrayIcon->Visible());
  }
  WriteFile(dir_ / "Tessaro.ini", "[Global]\nMinimizeOnStart=0\n");
  auto w = Open();
  w->ShowOnStart();
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->CoolTrayIcon->Hint(), "Tessaro");
  // Quitting through the File menu closes the window for good.
  ChooseMenuItem(w->menuBar(), {w->Datei1}, w->Beenden1);
  EXPECT_TRUE(w->Quitting);
  EXPECT_FALSE(w->isVisible());
}

TEST_F(MainWindowTest, EndOfSessionWritesTheSettingsAtOnce) {
  auto w = Open();
  EXPECT_TRUE(w->WMQueryEndSession());
  EXPECT_TRUE(w->Quitting);
  EXPECT_NE(ReadFile(dir_ / "Tessaro.ini").find("Language=2"), std::string::npos);
}

// Quitting from the menu shows a settings or group file that cannot be written in the error box;
// at an end request (a signal) nobody is there to answer one: the error goes to standard error,
// and the window closes.
TEST_F(MainWindowTest, UnwritableFilesShownAtQuitAndOnStandardErrorAtAnEndRequest) {
  const auto groups = dir_ / "tunnels" / TClientList::kGroupFileName;
  const struct {
    std::string file;
    std::function<void(TfrmTCPIPTunnelClientMain&)> spoil;
  } cases[] = {
      {"Tessaro.ini",
       [&](TfrmTCPIPTunnelClientMain&) {
         std::filesystem::create_symlink(dir_ / "no such folder" / "Tessaro.ini", dir_ / "Tessaro.ini");
       }},
      {TClientList::kGroupFileName,
       [&](TfrmTCPIPTunnelClientMain& w) {
         w.ClientList->NewGroup()->Caption = "kept";
         std::filesystem::create_directories(groups / "in the way");  // while the program runs
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    {
      auto w = OpenShown();
      c.spoil(*w);
      ChooseMenuItem(w->menuBar(), {w->Datei1}, w->Beenden1);
      w->FormDestroy();
      ASSERT_EQ(messages_.size(), 1u);
      EXPECT_NE(messages_[0].find(c.file), std::string::npos) << messages_[0];
    }
    messages_.clear();
    auto w = OpenShown();
    if (c.file != "Tessaro.ini") c.spoil(*w);
    testing::internal::CaptureStderr();
    w->EndSession();
    for (int i = 0; i < 200 && w->isVisible(); ++i) QTest::qWait(10);
    w->FormDestroy();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    EXPECT_NE(errors.find("Tessaro: "), std::string::npos) << errors;
    EXPECT_NE(errors.find(c.file), std::string::npos) << errors;
    w.reset();
    std::filesystem::remove(dir_ / "Tessaro.ini");
    std::filesystem::remove_all(groups);
    RecordBoxes();
  }
}

TEST_F(MainWindowTest, BuiltInSkinWithoutBrandingModule) {
  auto w = Open();
  QString title = w->windowTitle(), panel = w->StatusPanels[0]->text();
  w->ApplyBranding();
  EXPECT_TRUE(TLookAndFeel::Root().Skinned());
  EXPECT_EQ(TLookAndFeel::Root().Painter().SkinColor("SelectionColor", 0), 0xC56A31u);
  EXPECT_EQ(w->windowTitle(), title);
  EXPECT_EQ(w->StatusPanels[0]->text(), panel);
  EXPECT_TRUE(w->mnuHelp->menuAction()->isVisible());
}

TEST_F(MainWindowTest, BrandingModule) {
  TESSARO_REQUIRE_FIXTURE(testing_support::ResourceToolsPresent(), "binutils-mingw-w64 (windres, ld)");
  QImage icon(32, 32, QImage::Format_ARGB32);
  icon.fill(QColor(200, 0, 200));
  icon.save(QString::fromStdString((dir_ / "icon.ico").string()), "ICO");
  struct Case {
    std::string config;  // empty: no LOGOCONFIG
    bool withIcon;
    std::string title, panel;
    bool help, brandedIcon;
  } cases[] = {
      {"[ProductInfo]\nName=Acme Tunnels\nCopyright=(c) Acme\n[Menus]\nmnuHelp.Visible=0\n", true, "Acme Tunnels",
       "(c) Acme", false, true},
      {"[PRODUCTINFO]\nNAME=\n[menus]\nMNUHELP.VISIBLE=word\n", true, "", "Corvane software gmbh", true, true},
      {"[ProductInfo]\nName=Only the name\n", false, "Only the name", "Corvane software gmbh", true, false},
      {"", true, "Tessaro", "Corvane software gmbh", true, false},  // no configuration: no branding
  };
  for (const auto& c : cases) {
    SetApplicationTitle("Tessaro");
    QApplication::setWindowIcon(QIcon());
    std::string rc;
    if (!c.config.empty()) {
      WriteFile(dir_ / "cfg.ini", c.config);
      rc += "LOGOCONFIG RCDATA \"cfg.ini\"\n";
    }
    if (c.withIcon) rc += "LOGOMAINICON ICON \"icon.ico\"\n";
    testing_support::MakeResourceModule(dir_.path(), "LogoData.qeltd", rc);
    auto w = Open();
    QIcon builtIn = QApplication::windowIcon();
    w->ApplyBranding();
    EXPECT_EQ(w->windowTitle().toStdString(), c.title) << c.config;
    EXPECT_EQ(w->StatusPanels[0]->text().toStdString(), c.panel) << c.config;
    EXPECT_EQ(w->mnuHelp->menuAction()->isVisible(), c.help) << c.config;
    QColor pixel = QApplication::windowIcon().pixmap(32, 32).toImage().pixelColor(16, 16);
    EXPECT_EQ(pixel == QColor(200, 0, 200), c.brandedIcon) << c.config;
    EXPECT_EQ(w->CoolTrayIcon->Icon().cacheKey() == QApplication::windowIcon().cacheKey(), true) << c.config;
    EXPECT_EQ(w->BrandingPicture.has_value(), c.brandedIcon) << c.config;
    for (TTunnelDialog* d : std::initializer_list<TTunnelDialog*>{w->frmTunnelClientSettings, w->frmTunnelClientGroups,
                                                                  w->frmExportTunnelSettings}) {
      QColor header = d->Image1->pixmap().toImage().pixelColor(16, 16);
      EXPECT_EQ(header == QColor(200, 0, 200), c.brandedIcon) << c.config << d->objectName().toStdString();
    }
    EXPECT_EQ(TLookAndFeel::Root().Painter().SkinColor("SelectionColor", 0), 0xC56A31u);  // no LOGOSKIN: Blue
    (void)builtIn;
  }
}

namespace {

// Whether a process has its own handler for SIGTERM in place (its status lists the signals it
// catches as a hexadecimal mask).
bool CatchesSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigCgt:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1;
  return false;
}

// The program itself, started in the test's program folder on offscreen screens of the given
// JSON objects (the first is the primary one) and ended as the desktop session ends it.
void RunOnScreens(const TempDir& dir, const std::string& screens) {
  std::error_code ec;
  std::filesystem::remove(dir / "Tessaro");
  std::filesystem::create_hard_link(testing_support::ProgramDir() / "Tessaro", dir / "Tessaro", ec);
  if (ec) std::filesystem::copy_file(testing_support::ProgramDir() / "Tessaro", dir / "Tessaro");
  WriteFile(dir / "screens.json", R"({"screens": [)" + screens + "]}");
  platform::SpawnOptions o;
  o.argv = {(dir / "Tessaro").string(), "-platform", "offscreen:configfile=" + (dir / "screens.json").string()};
  o.workDir = dir.str();
  std::string error;
  auto tessaro = platform::Process::Spawn(o, &error);
  ASSERT_TRUE(tessaro) << error;
  for (int i = 0; i < 3000 && tessaro->Running() && !CatchesSigterm(tessaro->Pid()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  tessaro->RequestClose();
  ASSERT_TRUE(tessaro->WaitFor(std::chrono::seconds(30))) << "Tessaro did not end";
  EXPECT_EQ(tessaro->ExitCode(), 0);
}

std::string Screen(const char* name, int x, int y, int width, int height) {
  return std::string(R"({"name": ")") + name + R"(", "x": )" + std::to_string(x) + R"(, "y": )" + std::to_string(y) +
         R"(, "width": )" + std::to_string(width) + R"(, "height": )" + std::to_string(height) +
         R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1})";
}

}  // namespace

// On a desktop whose primary screen does not lie at the origin (as when it stands right of
// another one): at the first start the window is centred on that screen, as the settings
// written at the end show.
TEST_F(MainWindowTest, FirstStartCentresTheWindowOnThePrimaryScreen) {
  RunOnScreens(dir_, Screen("primary", 1000, 200, 1000, 800));
  const QRect stored = StoredGeometry(dir_);
  EXPECT_GT(stored.width(), 0);
  EXPECT_EQ(stored.x(), 1000 + (1000 - stored.width()) / 2);
  EXPECT_EQ(stored.y(), 200 + (800 - stored.height()) / 2);
}

// With two screens, a stored geometry goes onto the one it mostly lies on, not the primary one,
// with its frame once shown (2 pixels on each side on this platform).
TEST_F(MainWindowTest, StoredGeometryGoesOntoTheScreenItMostlyLiesOn) {
  const std::string screens = Screen("primary", 0, 0, 1000, 800) + ", " + Screen("second", 1000, 0, 800, 600);
  struct Case {
    const char* what;
    QRect stored;
    QRect shown;
  } cases[] = {
      {"a corner on the second", {1700, 500, 600, 400}, {1196, 196, 600, 400}},
      {"more on the second", {900, 100, 600, 400}, {1000, 100, 600, 400}},
      {"too large from the second", {1500, 100, 999999, 999999}, {1000, 0, 796, 596}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoreGeometry(dir_, c.stored);
    RunOnScreens(dir_, screens);
    EXPECT_EQ(StoredGeometry(dir_), c.shown);
  }
}

namespace {

TClient* FileTunnel(TClientList& list, const std::string& name, TGroup* group = nullptr) {
  TClient* c = list.NewClient();
  c->SetName(name);
  c->ListenPort = 8080;
  c->TunnelHost = "ssh.example";
  c->RemotePort = 80;
  c->Group = group;
  return c;
}

// An export of another installation: the tunnel "lab-db" in its group "Lab".
std::filesystem::path ExportFromElsewhere(const TempDir& other) {
  const auto exported = other / "from elsewhere.xmlt";
  TClientList l;
  l.ProgramDir = other.str() + "/";
  TGroup* g = l.NewGroup();
  g->Caption = "Lab";
  l.SaveClients(exported.string(), {FileTunnel(l, "lab-db", g)}, {.WithGroups = true, .DeleteFirst = true});
  return exported;
}

// Takes the addresses the program hands to the desktop's browser.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  std::vector<QString> urls;
 public slots:
  void Open(const QUrl& url) { urls.push_back(url.toString()); }
};

}  // namespace

TEST_F(MainWindowTest, AddDuplicateAndDeleteWorkOnTheTunnelFiles) {
  WriteTunnelFiles([](TClientList& l) {
    TGroup* g = l.NewGroup();
    g->Caption = "Office";
    g->HideClients = true;
    FileTunnel(l, "db", g);
  });
  auto w = OpenShown();
  EXPECT_EQ(ListCaptions(*w), (std::vector<std::string>{"Office"}));

  testing_support::WhenShown([](QWidget* d) {
    auto* e = qobject_cast<TfrmTunnelClientSettings*>(d);
    ASSERT_TRUE(e);
    e->edtClientName->setText("web");
    e->edtTunnelHost->setText("ssh.example");
    e->edtListenPort->setText("8080");
    e->edtRemotePort->setText("80");
    Click(e->btnSave);
  });
  testing_support::Press(View(*w), Qt::Key_Insert);  // Add...
  EXPECT_EQ(ListCaptions(*w), (std::vector<std::string>{"Office", "web"}));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "tunnels" / "web.xmlt"));

  testing_support::ClickMenuItem(testing_support::OpenContextMenu(View(*w), ItemOf(*w, "web")), w->mnuDuplicate);
  EXPECT_EQ(ListCaptions(*w), (std::vector<std::string>{"copy of web", "Office", "web"}));
  TClient* copy = w->ClientList->Items(w->ClientList->Count() - 1);
  ASSERT_EQ(copy->Name(), "copy of web");
  const std::string copyFile = copy->FileName;
  EXPECT_NE(ReadFile(copyFile).find("<section name=\"copy of web\">"), std::string::npos);
  // A second copy would bear the same name: refused, nothing written.
  testing_support::ClickMenuItem(testing_support::OpenContextMenu(View(*w), ItemOf(*w, "web")), w->mnuDuplicate);
  EXPECT_EQ(messages_, std::vector<std::string>{"There is allready a Tunnel with name 'copy of web'!"});
  EXPECT_EQ(ListCaptions(*w), (std::vector<std::string>{"copy of web", "Office", "web"}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "tunnels"), {}), 4);
  messages_.clear();

  // Delete asks first; No keeps the tunnel.
  answer_ = QeltDialogs::mrNo;
  Select(*w, "copy of web");
  testing_support::Press(View(*w), Qt::Key_Delete);
  EXPECT_EQ(messages_, std::vector<std::string>{"Do you really want delete this entry?"});
  EXPECT_TRUE(std::filesystem::exists(copyFile));
  answer_ = QeltDialogs::mrYes;
  Select(*w, "copy of web");
  testing_support::Press(View(*w), Qt::Key_Delete);
  EXPECT_FALSE(std::filesystem::exists(copyFile));
  EXPECT_EQ(ListCaptions(*w), (std::vector<std::string>{"Office", "web"}));

  // A deleted group's hidden tunnel is listed again, saved without the group.
  Select(*w, "Office");
  testing_support::Press(View(*w), Qt::Key_Delete);
  EXPECT_EQ(ListCaptions(*w), (std::vector<std::string>{"db", "web"}));
  EXPECT_EQ(ReadFile(dir_ / "tunnels" / "db.xmlt").find("GroupName"), std::string::npos);
  EXPECT_EQ(messages_.size(), 3u);
}

TEST_F(MainWindowTest, GroupsImportAndExport) {
  TempDir other;
  const auto exported = ExportFromElsewhere(other);
  auto w = OpenShown();
  // Groups: a group made in the dialog is listed once it closes.
  testing_support::WhenShown([](QWidget* d) {
    auto* g = qobject_cast<TfrmTunnelClientGroups*>(d);
    ASSERT_TRUE(g);
    Click(g->btnAddGroup);
    Click(g->btnClose);
  });
  ChooseMenuItem(w->menuBar(), {w->unnel1}, w->Gruppen1);
  EXPECT_EQ(ListCaptions(*w), (std::vector<std::string>{"New Group"}));

  // Import: nothing without a file; with one, its group and tunnel, the group file at once.
  std::vector<QString> asked;
  QString answer;
  TTunnelDialog::FileDialogHook = [&](bool save, const QString& title, const QString& filter) {
    asked = {save ? "save" : "open", title, filter};
    return answer;
  };
  ChooseMenuItem(w->menuBar(), {w->unnel1}, w->dxBarButton2);
  EXPECT_EQ(asked, (std::vector<QString>{"open", "Import tunnel from file",
                                         "Tessaro in XML Format (*.xmlt);;All Files (*.*)"}));
  EXPECT_EQ(ListCaptions(*w), (std::vector<std::string>{"New Group"}));
  answer = QString::fromStdString(exported.string());
  ChooseMenuItem(w->menuBar(), {w->unnel1}, w->dxBarButton2);
  EXPECT_EQ(ListCaptions(*w), (std::vector<std::string>{"Lab", "lab-db", "New Group"}));
  const std::string groups = ReadFile(dir_ / "tunnels" / TClientList::kGroupFileName);
  EXPECT_NE(groups.find(">Lab<"), std::string::npos);
  EXPECT_NE(groups.find(">New Group<"), std::string::npos);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "tunnels" / "lab-db.xmlt"));
  EXPECT_TRUE(std::filesystem::exists(exported));  // a file outside the tunnels folder stays

  // Export through its dialog.
  answer = QString::fromStdString((other / "out.xmlt").string());
  testing_support::WhenShown([&](QWidget* d) {
    auto* x = qobject_cast<TfrmExportTunnelSettings*>(d);
    ASSERT_TRUE(x);
    ASSERT_EQ(x->advlvTunnels->count(), 1);
    testing_support::ClickRow(x->advlvTunnels, 0);
    QTest::keyClick(x->advlvTunnels, Qt::Key_Space);  // ticked
    Click(x->Button1);
    Click(x->btnExport);
    Click(x->btnClose);
  });
  ChooseMenuItem(w->menuBar(), {w->unnel1}, w->dxBarButton1);
  TTunnelDialog::FileDialogHook = nullptr;
  EXPECT_NE(ReadFile(other / "out.xmlt").find("<section name=\"lab-db\">"), std::string::npos);
}

TEST_F(MainWindowTest, LanguageItemsSwitchEveryWindowAndOneIsTicked) {
  auto w = OpenShown();
  auto titles = [&] {
    return std::vector<QString>{w->frmTunnelClientSettings->windowTitle(), w->frmTunnelClientGroups->windowTitle(),
                                w->frmExportTunnelSettings->windowTitle(), w->frmTessaroAbout->windowTitle(),
                                w->menuDelete->text()};
  };
  const auto english = titles();
  auto ticked = [&] { return std::pair(w->mnuGerman->isChecked(), w->mnuEnglish->isChecked()); };
  ChooseMenuItem(w->menuBar(), {w->Einstellungen1, w->Sp1}, w->mnuGerman);
  EXPECT_EQ(w->siLangDispatcher.ActiveLanguage(), TLanguageDispatcher::German);
  EXPECT_EQ(ticked(), std::pair(true, false));
  const auto german = titles();
  for (size_t i = 0; i < german.size(); ++i) EXPECT_NE(german[i], english[i]) << i;
  EXPECT_EQ(german.back(), "&Löschen");
  // "Deutsch" while German is active: English; either item toggles.
  ChooseMenuItem(w->menuBar(), {w->Einstellungen1, w->Sp1}, w->mnuGerman);
  EXPECT_EQ(ticked(), std::pair(false, true));
  EXPECT_EQ(titles(), english);
  ChooseMenuItem(w->menuBar(), {w->Einstellungen1, w->Sp1}, w->mnuEnglish);
  EXPECT_EQ(ticked(), std::pair(true, false));
  EXPECT_EQ(titles(), german);
  EXPECT_TRUE(w->dxBtnPravlo->isVisible() || !w->isVisible());
}

TEST_F(MainWindowTest, ViewItemsTickTheViewInForce) {
  auto w = OpenShown();
  const std::pair<QAction*, int> steps[] = {
      {w->mnuList, 2}, {w->mnuDetails, 3}, {w->mnuDetails, 3}, {w->mnuIcon, 0}, {w->mnuList, 2}};
  for (auto [item, style] : steps) {
    ChooseMenuItem(w->menuBar(), {w->Einstellungen1, w->dxBarSubItem1}, item);
    EXPECT_EQ(w->lvClients->GetViewStyle(), style);
    EXPECT_EQ(w->mnuIcon->isChecked(), style == 0);
    EXPECT_EQ(w->mnuList->isChecked(), style == 2);
    EXPECT_EQ(w->mnuDetails->isChecked(), style == 3);
  }
  w->FormDestroy();
  EXPECT_NE(ReadFile(dir_ / "Tessaro.ini").find("ViewStyle=2\n"), std::string::npos);
}

// Groups changed but not saved reach the group file when the program ends, by FormDestroy or,
// without it, by the window's destruction; the tunnel list itself writes nothing when freed.
TEST_F(MainWindowTest, TheEndOfTheProgramWritesTheGroupFile) {
  const auto groups = dir_ / "tunnels" / TClientList::kGroupFileName;
  for (bool formDestroy : {true, false}) {
    std::filesystem::remove(groups);
    auto w = Open();
    w->ClientList->NewGroup()->Caption = "kept at the end";
    {
      TClientList freed;
      freed.ProgramDir = dir_.str() + "/";
      freed.NewGroup()->Caption = "freed";
    }
    EXPECT_FALSE(std::filesystem::exists(groups)) << formDestroy;
    if (formDestroy) w->FormDestroy();
    w.reset();
    EXPECT_NE(ReadFile(groups).find(">kept at the end<"), std::string::npos) << formDestroy;
  }
}

// A group file that could not be read at start stays as it is: the groups dialog closed with
// nothing changed writes nothing, a change there or an import of a group is refused in a box,
// and the end of the program leaves it too.
TEST_F(MainWindowTest, GroupFileThatCouldNotBeReadIsLeftByTheGroupsDialogAndImport) {
  const auto groups = dir_ / "tunnels" / TClientList::kGroupFileName;
  const std::string damaged = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<inifile><section name=\"x\">";
  std::filesystem::create_directories(groups.parent_path());
  WriteFile(groups, damaged);
  TempDir other;
  const auto exported = ExportFromElsewhere(other);
  auto w = OpenShown();
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("Parser error"), std::string::npos) << messages_[0];
  messages_.clear();
  const std::string refused = "could not be read and is left as it is";

  testing_support::WhenShown([](QWidget* d) { Click(qobject_cast<TfrmTunnelClientGroups*>(d)->btnClose); });
  ChooseMenuItem(w->menuBar(), {w->unnel1}, w->Gruppen1);
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  EXPECT_EQ(ReadFile(groups), damaged) << "closing the groups dialog wrote the group file";

  testing_support::WhenShown([](QWidget* d) {
    auto* g = qobject_cast<TfrmTunnelClientGroups*>(d);
    Click(g->btnAddGroup);
    Click(g->btnClose);
  });
  ChooseMenuItem(w->menuBar(), {w->unnel1}, w->Gruppen1);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find(refused), std::string::npos) << messages_[0];
  EXPECT_EQ(ReadFile(groups), damaged);
  messages_.clear();

  TTunnelDialog::FileDialogHook = [&](bool, const QString&, const QString&) {
    return QString::fromStdString(exported.string());
  };
  ChooseMenuItem(w->menuBar(), {w->unnel1}, w->dxBarButton2);
  TTunnelDialog::FileDialogHook = nullptr;
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find(refused), std::string::npos) << messages_[0];
  EXPECT_EQ(ListCaptions(*w), (std::vector<std::string>{"Lab", "lab-db", "New Group"}));
  EXPECT_EQ(ReadFile(groups), damaged) << "the import wrote its group over the group file";
  messages_.clear();

  ChooseMenuItem(w->menuBar(), {w->Datei1}, w->Beenden1);
  w->FormDestroy();
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  EXPECT_EQ(ReadFile(groups), damaged);
}

TEST_F(MainWindowTest, StartWithTheSessionWritesAndRemovesTheAutostartEntry) {
  const auto folder = dir_ / "My Programs";
  std::filesystem::create_directories(folder);
  auto w = std::make_unique<TfrmTCPIPTunnelClientMain>((folder / "Tessaro").string());
  testing_support::ShowActive(w.get());
  const auto entry = config_ / "autostart" / "Tessaro.desktop";
  ChooseMenuItem(w->menuBar(), {w->Einstellungen1}, w->mnuStartWithWindows);
  EXPECT_TRUE(w->mnuStartWithWindows->isChecked());
  EXPECT_EQ(ReadFile(entry), "[Desktop Entry]\nType=Application\nName=Tessaro\nExec=\"" + (folder / "Tessaro").string() +
                                 "\"\nX-GNOME-Autostart-enabled=true\n");
  ChooseMenuItem(w->menuBar(), {w->Einstellungen1}, w->mnuStartWithWindows);
  EXPECT_FALSE(w->mnuStartWithWindows->isChecked());
  EXPECT_FALSE(std::filesystem::exists(entry));
  ChooseMenuItem(w->menuBar(), {w->Einstellungen1}, w->mnuStartWithWindows);
  w->FormDestroy();
  EXPECT_NE(ReadFile(folder / "Tessaro.ini").find("StartWithWindows=1\n"), std::string::npos);
  EXPECT_TRUE(messages_.empty());
}

TEST_F(MainWindowTest, WebLinksAreSettingsOpenedInTheBrowser) {
  UrlCatcher catcher;
  for (const char* scheme : {"http", "https", "file"}) QDesktopServices::setUrlHandler(scheme, &catcher, "Open");
  WriteFile(dir_ / "Tessaro.ini",
            "[Global]\nWebsiteUrl=https://www.example.org/tessaro\nForumUrl=http://forum.example.org/?t=1\n");
  {
    auto w = OpenShown();
    ChooseMenuItem(w->menuBar(), {w->mnuHelp}, w->mnuVisitWebsite);
    ChooseMenuItem(w->menuBar(), {w->mnuHelp}, w->dxBarButton3);
    EXPECT_EQ(catcher.urls,
              (std::vector<QString>{"https://www.example.org/tessaro", "http://forum.example.org/?t=1"}));
  }
  // Only web addresses: a local file or nothing opens nothing.
  catcher.urls.clear();
  WriteFile(dir_ / "Tessaro.ini", "[Global]\nWebsiteUrl=file:///etc/passwd\n");
  {
    auto w = OpenShown();
    ChooseMenuItem(w->menuBar(), {w->mnuHelp}, w->mnuVisitWebsite);
    ChooseMenuItem(w->menuBar(), {w->mnuHelp}, w->dxBarButton3);
  }
  for (const char* scheme : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(scheme);
  EXPECT_TRUE(catcher.urls.empty());
}

// Help › About: the header shows the program's icon; a click on the logo hands the web site
// setting to the desktop's browser launcher (a stand-in xdg-open here, which records it).
TEST_F(MainWindowTest, AboutLogoOpensTheWebSiteInTheBrowser) {
  TempDir bin;
  const auto opened = bin / "opened";
  WriteFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + opened.string() + ".new\" && mv \"" +
                                  opened.string() + ".new\" \"" + opened.string() + "\"\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  env_.Set("PATH", (bin.str() + ":" + qEnvironmentVariable("PATH").toStdString()).c_str());
  WriteFile(dir_ / "Tessaro.ini", "[Global]\nWebsiteUrl=https://www.example.org/tessaro\n");
  auto w = OpenShown();
  testing_support::WhenShownOf<TfrmTessaroAbout>([&](TfrmTessaroAbout* a) {
    EXPECT_EQ(a->Image1->pixmap().size(), QSize(32, 32));
    EXPECT_EQ(a->Image1->pixmap().toImage(), QApplication::windowIcon().pixmap(32, 32).toImage());
    Click(a->Image2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(opened); }, 10000));
    Click(a->btnClose);
  });
  ChooseMenuItem(w->menuBar(), {w->mnuHelp}, w->Hilfe2);
  EXPECT_EQ(ReadFile(opened), "https://www.example.org/tessaro");
}

// The groups and export dialogs show a group and a tunnel with the main list's pictures.
TEST_F(MainWindowTest, GroupAndExportListsShowTheMainListsPictures) {
  auto w = OpenShown();
  AddGroup(*w, "Office");
  AddTunnel(*w, "web")->IsNew = false;
  w->RefreshList();
  ChooseMenuItem(w->menuBar(), {w->Einstellungen1, w->dxBarSubItem1}, w->mnuList);  // the small pictures
  auto picture = [&](const std::string& caption) {
    return View(*w)->model()->index(ItemOf(*w, caption), 0).data(Qt::DecorationRole).value<QIcon>().pixmap(16).toImage();
  };
  auto shown = [](QListWidgetItem* item) { return item->icon().pixmap(16).toImage(); };
  ASSERT_FALSE(picture("Office").isNull());
  ASSERT_NE(picture("Office"), picture("web"));
  testing_support::WhenShownOf<TfrmTunnelClientGroups>([&](TfrmTunnelClientGroups* g) {
    testing_support::ClickRow(g->alvGroups, 0);
    EXPECT_EQ(shown(g->alvGroups->item(0)), picture("Office"));
    EXPECT_EQ(shown(g->alvTunnels->item(0)), picture("web"));
    Click(g->btnAddGroup);  // a new group too
    EXPECT_EQ(shown(g->alvGroups->item(1)), picture("Office"));
    Click(g->btnClose);
  });
  ChooseMenuItem(w->menuBar(), {w->unnel1}, w->Gruppen1);
  testing_support::WhenShownOf<TfrmExportTunnelSettings>([&](TfrmExportTunnelSettings* x) {
    EXPECT_EQ(shown(x->advlvTunnels->item(0)), picture("web"));
    EXPECT_EQ(shown(x->alvGroups->item(0)), picture("Office"));
    Click(x->btnClose);
  });
  ChooseMenuItem(w->menuBar(), {w->unnel1}, w->dxBarButton1);
}

TEST_F(MainWindowTest, MinimiseGoesToTheTray) {
  auto w = Open();
  w->CoolTrayIcon->SetSystemTrayAvailable(true);
  testing_support::ShowActive(w.get());
  ChooseMenuItem(w->menuBar(), {w->Datei1}, w->mnuMinimize);
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(w->Quitting);
}

// An older version's store in the configuration folder: its window values apply (the settings
// file's win) and are kept in the settings file at once, its tunnels are listed in that run
// instead of the tunnel files, and it is left with an empty key.
TEST_F(MainWindowTest, OlderVersionsStoreIsTakenOverAtStart) {
  WriteTunnelFiles([](TClientList& l) { FileTunnel(l, "present"); });
  std::filesystem::create_directories(config_ / "Tessaro");
  const std::string key = "[HKEY_CURRENT_USER\\SOFTWARE\\Corvane software gmbh\\Tessaro";
  WriteFile(config_ / "Tessaro" / "registry.reg",
            "Windows Registry Editor Version 5.00\n\n" + key +
                "]\n\"Language\"=dword:00000001\n\"PosWidth\"=dword:000002bc\n\"PosHeight\"=dword:00000190\n"
                "\"PosLeft\"=dword:00000005\n\"PosTop\"=dword:00000006\n\"StartWithWindows\"=dword:00000001\n\n" +
                key +
                "\\old]\n\"Server\"=\"ssh.example\"\n\"LocalPort\"=dword:00000050\n\"RemotePort\"=dword:00000050\n"
                "\"Compression\"=dword:00000001\n\"AutoActive\"=dword:00000000\n\"Protocol\"=dword:00000001\n"
                "\"SSHPort\"=dword:00000016\n");
  WriteFile(dir_ / "Tessaro.ini", "[Global]\nPosLeft=50\n");
  {
    auto w = Open();
    EXPECT_EQ(w->siLangDispatcher.ActiveLanguage(), TLanguageDispatcher::German);
    EXPECT_TRUE(w->mnuGerman->isChecked());
    EXPECT_EQ(w->size(), QSize(700, 400));
    EXPECT_EQ(w->pos(), QPoint(50, 6));
    EXPECT_TRUE(w->mnuStartWithWindows->isChecked());
    EXPECT_FALSE(w->mnuStartMinimized->isChecked());
    EXPECT_EQ(ListCaptions(*w), std::vector<std::string>{"old"});
    EXPECT_TRUE(messages_.empty());
    // Kept in the settings file before the store gave them up: a kill now loses none.
    EXPECT_EQ(ReadFile(dir_ / "Tessaro.ini"),
              "[Global]\nPosLeft=50\nLanguage=1\nStartWithWindows=1\nPosTop=6\nPosWidth=700\nPosHeight=400\n");
  }
  EXPECT_EQ(ReadFile(config_ / "Tessaro" / "registry.reg"),
            platform::FormatRegExport({{{key.substr(1), {}}}}));
  auto w = Open();
  EXPECT_EQ(ListCaptions(*w), (std::vector<std::string>{"old", "present"}));
}

TEST_F(MainWindowTest, UnreadableStoreIsReportedOnceAndTheStartGoesOn) {
  WriteTunnelFiles([](TClientList& l) { FileTunnel(l, "present"); });
  std::filesystem::create_directories(config_ / "Tessaro");
  const std::string store = "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Corvane software gmbh\\Tessaro\\x]\n";
  WriteFile(config_ / "Tessaro" / "registry.reg", store);
  WriteFile(dir_ / "Tessaro.ini", "[Global]\nLanguage=1\n");
  auto w = Open();
  ASSERT_EQ(messages_.size(), 1u);
  const std::string named = (config_ / "Tessaro" / "registry.reg").string() + ", line 1: not a registry export";
  EXPECT_NE(messages_[0].find(named), std::string::npos) << messages_[0];
  EXPECT_EQ(w->siLangDispatcher.ActiveLanguage(), TLanguageDispatcher::German);
  EXPECT_EQ(ListCaptions(*w), std::vector<std::string>{"present"});
  EXPECT_EQ(ReadFile(config_ / "Tessaro" / "registry.reg"), store);
}

// The program reads the tunnel files on a thread of their own while the window builds its
// controls: the window starts with the same list and the same boxes, in the same order and in
// the language of the settings, as when it reads the files itself.
TEST_F(MainWindowTest, TunnelFilesReadMeanwhileGiveTheSameStart) {
  WriteTunnelFiles([](TClientList& l) {
    FileTunnel(l, "b");
    FileTunnel(l, "a");
  });
  const auto tunnels = dir_ / "tunnels";
  std::filesystem::path fileOfA;
  for (const auto& e : std::filesystem::directory_iterator(tunnels))
    if (ReadFile(e.path()).find("\"a\"") != std::string::npos) fileOfA = e.path();
  std::filesystem::copy_file(fileOfA, tunnels / "a again.xmlt");
  WriteFile(tunnels / "broken.xmlt", "no tunnel file");
  for (int language : {TLanguageDispatcher::German, TLanguageDispatcher::English}) {
    WriteFile(dir_ / "Tessaro.ini", "[Global]\nLanguage=" + std::to_string(language) + "\n");
    messages_.clear();
    std::vector<std::string> captions;
    {
      auto w = Open();
      captions = ListCaptions(*w);
    }
    const std::vector<std::string> boxes = messages_;
    ASSERT_EQ(boxes.size(), 2u) << "the second 'a', and the broken file";
    EXPECT_NE(boxes[0].find(language == TLanguageDispatcher::German ? "Es existiert bereits" : "There is allready"),
              std::string::npos)
        << boxes[0];
    messages_.clear();
    TTunnelFilesReader reader((dir_ / "Tessaro").string());
    ASSERT_TRUE(reader.Started());
    TfrmTCPIPTunnelClientMain w((dir_ / "Tessaro").string(), {.TunnelFiles = &reader});
    EXPECT_EQ(ListCaptions(w), captions);
    EXPECT_EQ(messages_, boxes);
  }
  // An older version's store is taken over first; the files are read only when it held
  // nothing, as ever on the window's thread.
  std::filesystem::create_directories(config_ / "Tessaro");
  WriteFile(config_ / "Tessaro" / "registry.reg", "Windows Registry Editor Version 5.00\n");
  EXPECT_FALSE(TTunnelFilesReader((dir_ / "Tessaro").string()).Started());
}

// The window is shown before the tunnels open, so the user can quit while they do: no further
// tunnel opens, and the program ends once the start-up has returned.
TEST_F(MainWindowTest, QuitWhileTheTunnelsOpenAtStart) {
  WriteTunnelFiles([](TClientList& l) {
    FileTunnel(l, "first")->AutoConnect = true;  // fails: there is no plink beside the program
    FileTunnel(l, "second")->AutoConnect = true;
  });
  TfrmTCPIPTunnelClientMain* window = nullptr;
  bool quitPressed = false;
  QeltDialogs::MessageDlgHook = [&](const std::string& msg, QeltDialogs::TMsgDlgType, QeltDialogs::TMsgDlgButtons, int) {
    messages_.push_back(msg);
    if (window && window->isVisible() && !quitPressed) {
      quitPressed = true;
      window->activateWindow();
      if (QTest::qWaitForWindowActive(window)) QTest::keyClick(window, Qt::Key_F4, Qt::AltModifier);  // File, Close
    }
    return int(QeltDialogs::mrOk);
  };
  TfrmTCPIPTunnelClientMain w((dir_ / "Tessaro").string(),
                              {.Created = [&](TfrmTCPIPTunnelClientMain& created) { window = &created; },
                               .BeforeAutoConnect = [](TfrmTCPIPTunnelClientMain& created) { created.ShowOnStart(); }});
  ASSERT_TRUE(quitPressed);
  EXPECT_EQ(messages_.size(), 1u) << "the second tunnel was opened after the quit";
  EXPECT_TRUE(w.isVisible()) << "closed before the start-up returned";
  for (int i = 0; i < 300 && w.isVisible(); ++i) QTest::qWait(10);
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(w.Quitting);
}

#include "TCPIPTunnelClientMain_guitest.moc"

// Add, Edit and Groups hold the timers while they are open: a plink's end shown meanwhile does
// not start the status timer, and ticks that were queued do nothing (no check, no reconnect);
// once the dialog closes both timers run again and the check comes round.
TEST_F(MainWindowTest, NothingRunsBehindTheDialogsThatStopTheTimers) {
  auto w = OpenShown();
  AddGroup(*w, "Office");
  AddTunnel(*w, "db");
  TClient* dropped = AddTunnel(*w, "dropped", 8081);
  dropped->AutoReConnect = false;  // the check only stops its blinking: the sign that it ran
  w->RefreshList();
  struct Case {
    const char* name;
    std::function<void()> open;
  } cases[] = {
      {"Add", [&] { testing_support::Press(View(*w), Qt::Key_Insert); }},
      {"Edit",
       [&] {
         testing_support::ClickMenuItem(testing_support::OpenContextMenu(View(*w), ItemOf(*w, "db")), w->menuEdit);
       }},
      {"Groups", [&] { ChooseMenuItem(w->menuBar(), {w->unnel1}, w->Gruppen1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dropped->SetTerminated(true);
    w->ResetTickCounter();
    bool looked = false;
    testing_support::WhenShown([&](QWidget* dialog) {
      looked = true;
      w->ShowStatus();  // a plink's end, shown at once
      EXPECT_FALSE(w->TimerStatustic->isActive());
      EXPECT_FALSE(w->TimerCheck->isActive());
      for (int i = 0; i < 60; ++i) w->TimerStatusticTimer();  // ticks queued before it opened
      EXPECT_EQ(w->TickCounter, 50);
      EXPECT_TRUE(dropped->Terminated());
      testing_support::Press(dialog, Qt::Key_Escape);
    });
    c.open();
    ASSERT_TRUE(looked);
    EXPECT_TRUE(w->TimerStatustic->isActive());
    EXPECT_TRUE(w->TimerCheck->isActive());
    for (int i = 0; i < 50; ++i) w->TimerStatusticTimer();
    EXPECT_FALSE(dropped->Terminated());
  }
}

// Return and Enter in the host-key box give up, as Return does in plink; only the Yes and No
// buttons accept the key.
TEST_F(MainWindowTest, ReturnInTheHostKeyBoxGivesUp) {
  auto w = OpenShown();
  QeltDialogs::MessageDlgHook = nullptr;  // the program's own box
  const std::string question = "Store key in cache? (Yes, No, Abort cancels connection)";
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
    testing_support::WhenShownOf<QMessageBox>([key](QMessageBox* box) { testing_support::Press(box, key); });
    EXPECT_EQ(w->Prompts.HostKey(question), ITunnelPrompts::THostKeyAnswer::Abort);
  }
  testing_support::WhenShownOf<QMessageBox>(
      [](QMessageBox* box) { testing_support::Click(box->button(QMessageBox::Yes)); });
  EXPECT_EQ(w->Prompts.HostKey(question), ITunnelPrompts::THostKeyAnswer::Store);
  testing_support::WhenShownOf<QMessageBox>(
      [](QMessageBox* box) { testing_support::Click(box->button(QMessageBox::No)); });
  EXPECT_EQ(w->Prompts.HostKey(question), ITunnelPrompts::THostKeyAnswer::Once);
}
