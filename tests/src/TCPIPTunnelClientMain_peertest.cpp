// The main window with tunnels to a real sshd through the real plink: the status tick sees a
// killed plink and the tunnel blinks, hidden group members count, the close button leaves the
// tunnels open and quitting closes them; and the real Tessaro program on a program folder with
// tunnel files that connect at start, ended by SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "Tools/QeltDialogs.h"
#include "Tools/_CryptoTools.h"
#include "src/_ClientList.h"
#include "src/qt/_frmConnecting.h"
#include "src/qt/_frmTCPIPTunnelClientMain.h"
#include "src/_sshObjectPutty.h"
#include "controls/ListView.h"
#include "controls/QeltDialogsQt.h"
#include "controls/TrayIcon.h"
#include "tests/fixtures/QtTestApp.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/SshServer.h"
#include "tests/fixtures/SshdProgramFolder.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/gui/Press.h"
#include "platform/AnsiCodePage.h"
#include "platform/Process.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ProgramDir;
using testing_support::TempDir;

namespace {

// A host that accepts and never answers: a listening socket nobody reads; the kernel completes
// plink's connection, and plink then waits for the server's greeting in vain.
class SilentHost {
 public:
  SilentHost() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
      ADD_FAILURE() << "no listener";
    port_ = ntohs(a.sin_port);
  }
  ~SilentHost() { close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// The user cancels the connect in the connecting window, with the mouse, once it shows.
void CancelTheConnectOf(const std::string& tunnel, bool& cancelled) {
  testing_support::WhenShownOf<TfrmConnecting>([&cancelled, tunnel](TfrmConnecting* w) {
    EXPECT_NE(w->lblText->text().toStdString().find("'" + tunnel + "'"), std::string::npos);
    testing_support::Click(w->btnCancel);
    cancelled = true;
  });
}

// The shared program folder, with tunnels that log in with the test account's password.
class SshdProgramFolder : public testing_support::SshdProgramFolder {
 protected:
  // A -N local forwarding through the sshd with the test account's password.
  TClient* Tunnel(TClientList& list, const std::string& name) {
    TClient* c = NewTunnel(list, name);
    c->Password = sshd_.Password();
    return c;
  }
  std::vector<pid_t> Plinks() { return testing_support::FindProcesses("plink", std::to_string(sshd_.Port())); }
  // The plinks a program started itself (plink may briefly fork a helper of its own).
  int PlinksOf(pid_t parent) {
    int n = 0;
    for (pid_t p : Plinks()) {
      std::string stat = testing_support::ReadFile("/proc/" + std::to_string(p) + "/stat");
      std::istringstream fields(stat.substr(stat.rfind(')') + 2));
      std::string state;
      pid_t ppid = 0;
      fields >> state >> ppid;
      n += ppid == parent;
    }
    return n;
  }
};

// The window itself, in this process.
class MainWindowPeerTest : public SshdProgramFolder {
 protected:
  void SetUp() override {
    SshdProgramFolder::SetUp();
    if (!Ready()) return;
    w_ = std::make_unique<TfrmTCPIPTunnelClientMain>((dir_ / "Tessaro").string());
    w_->CoolTrayIcon->SetSystemTrayAvailable(true);
  }
  void TearDown() override {
    w_.reset();
    SshdProgramFolder::TearDown();
  }

  TClient* Tunnel(const std::string& name) {
    TClient* c = SshdProgramFolder::Tunnel(*w_->ClientList, name);
    c->Engine().Settings.SettleTime = 400ms;
    return c;
  }
  // The tray menu's entries, as a right click on the tray icon opens the menu.
  QList<QAction*> TrayMenu() {
    w_->CoolTrayIcon->PopupAt(0, 0);
    w_->PopupMenuTray->hide();
    return w_->PopupMenuTray->actions();
  }
  QAction* TrayEntry(const std::string& caption) {
    for (QAction* a : TrayMenu())
      if (a->text().toStdString() == caption) return a;
    return nullptr;
  }
  // Opens the tray menu as the tray does and clicks the entry the choice picks from it.
  void ChooseInTray(const std::function<QAction*(const QList<QAction*>&)>& choice) {
    w_->CoolTrayIcon->PopupAt(100, 100);
    QAction* entry = choice(w_->PopupMenuTray->actions());
    ASSERT_TRUE(entry);
    testing_support::ClickMenuItem(w_->PopupMenuTray, entry);
  }
  void ChooseInTray(const std::string& caption) {
    ChooseInTray([&](const QList<QAction*>& entries) -> QAction* {
      for (QAction* a : entries)
        if (a->text().toStdString() == caption) return a;
      return nullptr;
    });
  }
  int Item(const std::string& caption) {
    for (int i = 0; i < w_->lvClients->Count(); ++i)
      if (w_->lvClients->Caption(i).toStdString() == caption) return i;
    return -1;
  }

  std::unique_ptr<TfrmTCPIPTunnelClientMain> w_;
};

// The program folder gets Tessaro itself (a hard link to the build's, or a copy), the settings
// with the pass phrase of the stored passwords, and tunnel files.
class ProgramPeerTest : public SshdProgramFolder {
 protected:
  void SetUp() override {
    SshdProgramFolder::SetUp();
    if (!Ready()) return;
    std::error_code ec;
    fs::create_hard_link(ProgramDir() / "Tessaro", dir_ / "Tessaro", ec);
    if (ec) fs::copy_file(ProgramDir() / "Tessaro", dir_ / "Tessaro");
    WriteSettings();
  }
  void WriteSettings() { testing_support::WriteFile(dir_ / "Tessaro.ini", "[Global]\nTunnelPassPhrase=" + kPhrase + "\n"); }

  // Tunnel files, written by the model itself, of tunnels that open at start.
  void WriteTunnelFiles(int count) {
    TClientList list;
    list.ProgramDir = dir_.str() + "/";
    list.PassPhrase = [] { return kPhrase; };
    for (int i = 0; i < count; ++i) {
      TClient* c = Tunnel(list, "tunnel " + std::to_string(i));
      c->AutoConnect = true;
      c->Save();
    }
  }

  // A tunnel file of a tunnel that opens at start towards a port nobody listens on.
  // A tunnel that opens at start; its name sorts first, so it is opened first.
  void WriteGoodAutoConnectTunnel() {
    TClientList list;
    list.ProgramDir = dir_.str() + "/";
    list.PassPhrase = [] { return kPhrase; };
    TClient* good = Tunnel(list, "a good one");
    good->AutoConnect = true;
    good->Save();
  }
  void WriteRefusedTunnel(int closedPort) {
    TClientList list;
    list.ProgramDir = dir_.str() + "/";
    list.PassPhrase = [] { return kPhrase; };
    TClient* c = Tunnel(list, "refused");
    c->SSHPort = closedPort;
    c->AutoConnect = true;
    c->Save();
  }

  // The program itself, offscreen, on the program folder; its standard error read when asked.
  std::unique_ptr<platform::Process> StartTessaro(bool readErrors = false) {
    platform::SpawnOptions o;
    o.argv = {(dir_ / "Tessaro").string(), "-platform", "offscreen"};
    o.workDir = dir_.str();
    o.pipeOutput = readErrors;
    std::string error;
    auto tessaro = platform::Process::Spawn(o, &error);
    EXPECT_TRUE(tessaro) << error;
    if (tessaro && readErrors) tessaro->KeepReadingOutput(1 << 16);
    return tessaro;
  }
  // Waits, within a bound, until the program runs `count` plinks of its own.
  bool AwaitPlinksOf(platform::Process& tessaro, int count) {
    for (int i = 0; i < 6000 && PlinksOf(tessaro.Pid()) < count && tessaro.Running(); ++i)
      std::this_thread::sleep_for(10ms);
    return PlinksOf(tessaro.Pid()) == count;
  }

  static inline const std::string kPhrase = "pass phrase of this test installation";
};

}  // namespace

TEST_F(MainWindowPeerTest, KilledPlinkBlinksUntilTheCheckClearsIt) {
  TClient* web = Tunnel("web");
  web->AutoReConnect = false;
  w_->RefreshList();
  ChooseInTray("web");  // the tray entry opens it
  ASSERT_TRUE(web->IsConnected()) << (boxes_.empty() ? "" : boxes_.back());
  EXPECT_TRUE(TrayEntry("web")->isChecked());
  w_->TimerStatusticTimer();
  EXPECT_EQ(w_->lvClients->ImageIndex(Item("web")), 1);
  EXPECT_EQ(w_->StatusPanels[1]->text(), "1 SSH Tunnel connected");
  EXPECT_EQ(w_->CoolTrayIcon->Hint(), "1 SSH Tunnel connected");
  // The open-tunnel image of the list stands in the tray; it is one icon, not a new one each
  // tick for the notification area to fetch again.
  const qint64 openIcon = w_->CoolTrayIcon->Icon().cacheKey();
  EXPECT_NE(openIcon, QApplication::windowIcon().cacheKey());
  w_->TimerStatusticTimer();
  EXPECT_EQ(w_->CoolTrayIcon->Icon().cacheKey(), openIcon);
  w_->lvClients->SetSelected(Item("web"));
  w_->unnel1Click();  // a running tunnel: only Disconnect
  EXPECT_FALSE(w_->menuConnect->isEnabled());
  EXPECT_TRUE(w_->menuDisConnect->isEnabled());
  EXPECT_FALSE(w_->menuEdit->isEnabled());

  std::uint32_t pid = web->Engine().ProcessId();
  ASSERT_EQ(kill(pid_t(pid), SIGKILL), 0);
  // Within a bounded number of ticks the end is noticed; then the icon alternates each tick.
  for (int i = 0; i < 500 && !web->Terminated(); ++i) {
    w_->TimerStatusticTimer();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(web->Terminated());
  EXPECT_EQ(boxes_.size(), 1u);  // without AutoReConnect the end is reported once
  std::vector<int> images;
  for (int i = 0; i < 4; ++i) {
    w_->TimerStatusticTimer();
    images.push_back(w_->lvClients->ImageIndex(Item("web")));
  }
  EXPECT_TRUE(images == (std::vector<int>{0, 1, 0, 1}) || images == (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(w_->StatusPanels[1]->text(), "No Tunnel connected");
  EXPECT_FALSE(TrayEntry("web")->isChecked());
  QString tip = "web";
  w_->lvClientsInfoTip(Item("web"), tip);
  EXPECT_NE(tip.indexOf("\r\n"), -1);
  EXPECT_FALSE(web->LastError.empty());
  w_->unnel1Click();  // terminated: Disconnect, not Connect
  EXPECT_FALSE(w_->menuConnect->isEnabled());
  EXPECT_TRUE(w_->menuDisConnect->isEnabled());

  // The periodic check (every 50th tick) stops the blinking of a tunnel without AutoReConnect.
  w_->TickCounter = 1;
  w_->TimerStatusticTimer();
  EXPECT_FALSE(web->Terminated());
  w_->TimerStatusticTimer();
  w_->TimerStatusticTimer();
  EXPECT_EQ(w_->lvClients->ImageIndex(Item("web")), 0);
}

// Plinks that end together both blink, and a tunnel added and deleted behind the list's
// back (as a connection test does) neither stops that nor shifts it onto another row.
TEST_F(MainWindowPeerTest, EndsBlinkTogetherAlsoWhenATunnelComesAndGoesMeanwhile) {
  TClient* first = Tunnel("a first");
  TClient* middle = Tunnel("b middle");
  TClient* last = Tunnel("c last");
  for (TClient* c : {first, middle, last}) c->AutoReConnect = false;
  w_->RefreshList();
  for (TClient* c : {first, last}) c->SetActive(true);
  ASSERT_TRUE(first->IsConnected() && last->IsConnected()) << (boxes_.empty() ? "" : boxes_.back());
  w_->ShowStatus();
  EXPECT_EQ(w_->StatusPanels[1]->text(), "2 SSH Tunnel connected");

  TClient* passing = Tunnel("passing");  // not in the list, like a connection test's tunnel
  passing->SetActive(true);
  w_->ShowStatus();
  EXPECT_EQ(w_->StatusPanels[1]->text(), "3 SSH Tunnel connected");
  passing->SetActive(false);
  for (TClient* c : {first, last}) ASSERT_EQ(kill(pid_t(c->Engine().ProcessId()), SIGKILL), 0);
  for (int i = 0; i < 500 && !(first->Terminated() && last->Terminated()); ++i) {
    w_->TimerStatusticTimer();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(first->Terminated() && last->Terminated());
  passing->Delete();
  middle->Delete();  // the tunnels behind it move up in the tunnel list
  std::map<std::string, std::vector<int>> images;
  for (int i = 0; i < 4; ++i) {
    w_->TimerStatusticTimer();
    for (const char* caption : {"a first", "b middle", "c last"})
      images[caption].push_back(w_->lvClients->ImageIndex(Item(caption)));
  }
  for (const char* caption : {"a first", "c last"}) {
    const std::vector<int>& seen = images[caption];
    EXPECT_TRUE(seen == (std::vector<int>{0, 1, 0, 1}) || seen == (std::vector<int>{1, 0, 1, 0})) << caption;
  }
  EXPECT_EQ(images["b middle"], (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(w_->StatusPanels[1]->text(), "No Tunnel connected");
}

namespace {
// What the window shows of one tunnel: its list icon, the status bar, the tray tip and its tray check.
struct Shown {
  int image;
  std::string status, hint;
  bool checked;
  bool operator==(const Shown&) const = default;
};
void PrintTo(const Shown& s, std::ostream* out) {
  *out << "image " << s.image << ", \"" << s.status << "\", tip \"" << s.hint << "\", " << (s.checked ? "" : "not ")
       << "checked";
}
}  // namespace

// A change shows at once, with no tick of the timer (set far off here): an open and a close by
// double click, a plink that ends (shown ended before its box opens) and a change of language.
TEST_F(MainWindowPeerTest, ChangesShowAtOnceNotAtTheNextTick) {
  TClient* web = Tunnel("web");
  web->AutoReConnect = false;
  w_->RefreshList();
  testing_support::ShowActive(w_.get());
  w_->TimerStatustic->setInterval(3600 * 1000);
  w_->TimerCheck->setInterval(3600 * 1000);
  TrayMenu();  // built now: from here on only the tick sets its checks
  QAction* entry = w_->PopupMenuTray->actions().value(0);
  ASSERT_TRUE(entry && entry->text() == "web");
  auto* view = static_cast<QAbstractItemView*>(w_->lvClients->CurrentView());
  auto shown = [&] {
    return Shown{w_->lvClients->ImageIndex(Item("web")), w_->StatusPanels[1]->text().toStdString(),
                 w_->CoolTrayIcon->Hint().toStdString(), entry->isChecked()};
  };
  const Shown open{1, "1 SSH Tunnel connected", "1 SSH Tunnel connected", true};
  const Shown closed{0, "No Tunnel connected", "No Tunnel connected", false};

  testing_support::DoubleClickRow(view, Item("web"));
  ASSERT_TRUE(web->IsConnected()) << (boxes_.empty() ? "" : boxes_.back());
  EXPECT_EQ(shown(), open);

  std::optional<Shown> atBox;
  QeltDialogs::MessageDlgHook = [&](const std::string& msg, QeltDialogs::TMsgDlgType, QeltDialogs::TMsgDlgButtons, int) {
    boxes_.push_back(msg);
    atBox = shown();
    return int(QeltDialogs::mrOk);
  };
  ASSERT_EQ(kill(pid_t(web->Engine().ProcessId()), SIGKILL), 0);
  for (auto end = std::chrono::steady_clock::now() + 10s; !atBox && std::chrono::steady_clock::now() < end;)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  ASSERT_TRUE(atBox) << "the end was not reported";
  EXPECT_EQ(*atBox, closed);
  EXPECT_TRUE(web->Terminated());

  testing_support::DoubleClickRow(view, Item("web"));  // opens it again
  ASSERT_TRUE(web->IsConnected());
  EXPECT_EQ(shown(), open);
  testing_support::DoubleClickRow(view, Item("web"));  // closes it
  EXPECT_EQ(shown(), closed);

  testing_support::ChooseMenuItem(w_->menuBar(), {w_->Einstellungen1, w_->Sp1}, w_->mnuGerman);
  EXPECT_EQ(w_->StatusPanels[1]->text().toStdString(), "Kein Tunnel verbunden");
  EXPECT_EQ(w_->CoolTrayIcon->Hint().toStdString(), "Kein Tunnel verbunden");
  EXPECT_EQ(boxes_.size(), 1u);
}

// A tunnel without reconnect drops: its box, raised from the status timer, waits for OK. The
// timer keeps ticking meanwhile, and another tunnel that drops is reopened at the next check.
TEST_F(MainWindowPeerTest, AnErrorBoxDoesNotStopTheWatchingOfOtherTunnels) {
  TClient* down = Tunnel("stays down");
  down->AutoReConnect = false;
  TClient* back = Tunnel("comes back");
  back->AutoReConnect = true;
  w_->RefreshList();
  down->SetActive(true);
  back->SetActive(true);
  ASSERT_TRUE(down->IsConnected() && back->IsConnected()) << (boxes_.empty() ? "" : boxes_.back());
  const QeltDialogs::TDialogBackend saved = QeltDialogs::DialogBackend();
  QeltDialogs::InstallQtDialogs();
  QeltDialogs::MessageDlgHook = nullptr;  // real boxes from here on
  w_->TimerStatustic->setInterval(20);    // a check period (50 ticks) of a second
  w_->TimerStatustic->start();
  const std::uint32_t first = back->Engine().ProcessId();
  ASSERT_EQ(kill(pid_t(down->Engine().ProcessId()), SIGKILL), 0);

  QString title, text, status;
  int boxesSeen = 0;
  bool killed = false, reopened = false;
  QTimer watch;
  watch.setInterval(10);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    if (!killed) {
      ++boxesSeen;
      title = box->windowTitle();
      text = box->text();
      ASSERT_EQ(kill(pid_t(back->Engine().ProcessId()), SIGKILL), 0);
      killed = true;
    } else if (back->IsConnected() && back->Engine().ProcessId() != first) {
      reopened = true;
      w_->TimerStatusticTimer();
      status = w_->StatusPanels[1]->text();
    } else {
      return;
    }
    if (reopened) box->accept();
  });
  watch.start();
  for (auto end = std::chrono::steady_clock::now() + 60s; !reopened && std::chrono::steady_clock::now() < end;)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  watch.stop();
  if (auto* box = QApplication::activeModalWidget()) box->close();
  QeltDialogs::SetDialogBackend(saved);

  EXPECT_TRUE(reopened) << "the second tunnel was not reopened while the box was open";
  EXPECT_EQ(boxesSeen, 1);
  EXPECT_EQ(title.toStdString(), "Tunnel 'stays down'");
  EXPECT_EQ(text.toStdString(), "Error: unexpected termination of process plink.exe! Maybe connection lost.");
  EXPECT_EQ(status.toStdString(), "1 SSH Tunnel connected");
  EXPECT_FALSE(down->IsConnected());
}

// A double click opens the group; the user cancels one member's connect: only that one stays
// closed, the next member opens, the group counts as connected, and nothing is reported.
TEST_F(MainWindowPeerTest, ACancelledMemberConnectClosesOnlyThatTunnel) {
  SilentHost silent;
  TGroup* g = w_->ClientList->NewGroup();
  g->Caption = "Office";
  TClient* mute = Tunnel("mute");
  mute->SSHPort = silent.Port();
  mute->Group = g;
  TClient* good = Tunnel("good");
  good->Group = g;
  w_->RefreshList();
  testing_support::ShowActive(w_.get());
  bool cancelled = false;
  CancelTheConnectOf("mute", cancelled);
  testing_support::DoubleClickRow(static_cast<QAbstractItemView*>(w_->lvClients->CurrentView()), Item("Office"));
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_TRUE(g->Connected);
  EXPECT_TRUE(good->IsConnected());
  EXPECT_EQ(mute->State(), TClient::TShownState::Closed);
  EXPECT_TRUE(testing_support::FindProcesses("plink", std::to_string(silent.Port())).empty());
}

TEST_F(MainWindowPeerTest, HiddenMembersCountCloseHidesQuitCloses) {
  TGroup* g = w_->ClientList->NewGroup();
  g->Caption = "Office";
  g->HideClients = true;
  Tunnel("a")->Group = g;
  Tunnel("b")->Group = g;
  Tunnel("visible");
  w_->RefreshList();
  EXPECT_EQ(Item("a"), -1);
  EXPECT_FALSE(TrayEntry("a"));
  ChooseInTray("Office");  // opens both members
  ASSERT_TRUE(g->Connected) << (boxes_.empty() ? "" : boxes_.back());
  w_->TimerStatusticTimer();
  EXPECT_EQ(w_->StatusPanels[1]->text(), "2 SSH Tunnel connected");
  EXPECT_EQ(w_->lvClients->ImageIndex(Item("Office")), 3);
  EXPECT_TRUE(TrayEntry("Office")->isChecked());
  EXPECT_FALSE(TrayEntry("visible")->isChecked());
  EXPECT_EQ(Plinks().size(), 2u);

  // The title's close button hides the window; the tunnels stay open.
  w_->show();
  w_->close();
  EXPECT_FALSE(w_->isVisible());
  EXPECT_EQ(Plinks().size(), 2u);
  w_->TimerStatusticTimer();
  EXPECT_EQ(w_->StatusPanels[1]->text(), "2 SSH Tunnel connected");

  // Quitting from the tray menu closes every tunnel before the window goes.
  ChooseInTray([](const QList<QAction*>& entries) { return entries.back(); });
  EXPECT_TRUE(w_->Quitting);
  for (int i = 0; i < 500 && !Plinks().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(Plinks().empty());
  EXPECT_TRUE(boxes_.empty());
}

// The commands of the Tunnel menu, the double click and Enter on a window that read its
// tunnels from their files.
TEST_F(MainWindowPeerTest, ConnectDisconnectDoubleClickAndEnterOnTunnelFiles) {
  w_.reset();
  {
    TClientList list;
    list.ProgramDir = dir_.str() + "/";
    TGroup* office = list.NewGroup();
    office->Caption = "Office";
    TClient* web = SshdProgramFolder::Tunnel(list, "web");
    web->AutoReConnect = false;
    web->Save();
    TClient* member = SshdProgramFolder::Tunnel(list, "member");
    member->Group = office;
    member->Save();
    list.SaveGroups();
  }
  w_ = std::make_unique<TfrmTCPIPTunnelClientMain>((dir_ / "Tessaro").string());
  testing_support::ShowActive(w_.get());
  ASSERT_EQ(w_->ClientList->Count(), 2);
  TClient* web = nullptr;
  for (int i = 0; i < w_->ClientList->Count(); ++i) {
    TClient* c = w_->ClientList->Items(i);
    c->Engine().Settings.SettleTime = 400ms;
    if (c->Name() == "web") web = c;
  }
  ASSERT_TRUE(web);
  auto closed = [&] {
    for (int i = 0; i < 1000 && !Plinks().empty(); ++i) std::this_thread::sleep_for(10ms);
    return Plinks().empty();
  };
  auto* view = static_cast<QAbstractItemView*>(w_->lvClients->CurrentView());
  auto enter = [&] { testing_support::Press(view, Qt::Key_Return); };
  auto choose = [&](QAction* item) { testing_support::ChooseMenuItem(w_->menuBar(), {w_->unnel1}, item); };
  auto doubleClick = [&](const std::string& caption) { testing_support::DoubleClickRow(view, Item(caption)); };
  auto terminate = [&] {
    kill(pid_t(web->Engine().ProcessId()), SIGKILL);
    for (int i = 0; i < 500 && !web->Terminated(); ++i) {
      w_->TimerStatusticTimer();
      std::this_thread::sleep_for(10ms);
    }
    return web->Terminated();
  };

  testing_support::ClickRow(view, Item("web"));
  choose(w_->menuConnect);
  ASSERT_TRUE(web->IsConnected()) << (boxes_.empty() ? "" : boxes_.back());
  choose(w_->menuConnect);  // open already: nothing more
  EXPECT_EQ(Plinks().size(), 1u);
  choose(w_->menuDisConnect);
  EXPECT_FALSE(web->IsConnected());
  EXPECT_TRUE(closed());

  // Enter opens a closed tunnel and closes an open one.
  enter();
  EXPECT_TRUE(web->IsConnected());
  enter();
  EXPECT_FALSE(web->IsConnected());
  EXPECT_TRUE(closed());

  // A terminated tunnel: Disconnect only stops the blinking.
  doubleClick("web");
  ASSERT_TRUE(web->IsConnected());
  ASSERT_TRUE(terminate());
  EXPECT_EQ(boxes_.size(), 1u);  // its end was reported
  choose(w_->menuDisConnect);
  EXPECT_FALSE(web->Terminated());
  EXPECT_FALSE(web->IsConnected());
  EXPECT_EQ(boxes_.size(), 1u);
  // A double click opens a terminated tunnel again.
  doubleClick("web");
  ASSERT_TRUE(web->IsConnected());
  ASSERT_TRUE(terminate());
  doubleClick("web");
  EXPECT_TRUE(web->IsConnected());
  EXPECT_FALSE(web->Terminated());
  choose(w_->menuDisConnect);
  EXPECT_TRUE(closed());

  // A group opens and closes its members.
  TGroup* office = w_->ClientList->GroupItems(0);
  testing_support::ClickRow(view, Item("Office"));
  choose(w_->menuConnect);
  EXPECT_TRUE(office->Connected);
  EXPECT_EQ(Plinks().size(), 1u);
  choose(w_->menuDisConnect);
  EXPECT_FALSE(office->Connected);
  EXPECT_TRUE(closed());
  EXPECT_EQ(boxes_.size(), 2u);
}

// A tunnel taken over from an older version's store connects through the real sshd; the store
// has no bind address, so plink's forwarding argument begins with the colon.
TEST_F(MainWindowPeerTest, TunnelTakenOverFromTheStoreConnects) {
  w_.reset();
  TempDir config;
  testing_support::TEnv env;
  env.Set("XDG_CONFIG_HOME", config.str().c_str());
  const int port = testing_support::FreeLoopbackPort();
  char hex[64];
  std::snprintf(hex, sizeof hex, "\"LocalPort\"=dword:%08x\n\"SSHPort\"=dword:%08x\n", port, sshd_.Port());
  const std::string password = BlowfishEncryptStr(
      platform::Utf8ToAnsi(sshd_.Password()), platform::Utf8ToAnsi(TClientList::kDefaultPassPhrase), true);
  fs::create_directories(config / "Tessaro");
  testing_support::WriteFile(
      config / "Tessaro" / "registry.reg",
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Corvane software gmbh\\Tessaro\\old]\n"
      "\"Server\"=\"" + sshd_.Host() + "\"\n\"User\"=\"" + sshd_.User() + "\"\n\"Password\"=\"" + password + "\"\n" +
          hex + "\"RemotePort\"=dword:00000009\n\"Compression\"=dword:00000000\n\"AutoActive\"=dword:00000000\n"
          "\"Protocol\"=dword:00000001\n");
  w_ = std::make_unique<TfrmTCPIPTunnelClientMain>((dir_ / "Tessaro").string());
  testing_support::ShowActive(w_.get());
  ASSERT_EQ(w_->ClientList->Count(), 1);
  TClient* old = w_->ClientList->Items(0);
  EXPECT_EQ(old->LocalHost, "");
  auto* view = static_cast<QAbstractItemView*>(w_->lvClients->CurrentView());
  testing_support::ClickRow(view, Item("old"));
  testing_support::ChooseMenuItem(w_->menuBar(), {w_->unnel1}, w_->menuConnect);
  ASSERT_TRUE(old->IsConnected()) << (boxes_.empty() ? "" : boxes_.back());
  const std::string args = testing_support::RawCommandLine(pid_t(old->Engine().ProcessId()));
  EXPECT_NE(args.find(std::string("-L\0:", 4) + std::to_string(port) + ":127.0.0.1:9"), std::string::npos) << args;
  testing_support::ChooseMenuItem(w_->menuBar(), {w_->unnel1}, w_->menuDisConnect);
  EXPECT_FALSE(old->IsConnected());
}

TEST_F(ProgramPeerTest, TunnelFilesConnectAtStartAndSigtermClosesThem) {
  // Two tunnels: each connect waits out plink's settle time, so more would only be slower.
  WriteTunnelFiles(2);

  // The window on that folder: every tunnel opens, and the status text counts them.
  {
    TfrmTCPIPTunnelClientMain w((dir_ / "Tessaro").string());
    EXPECT_TRUE(boxes_.empty()) << boxes_.front();
    EXPECT_EQ(w.lvClients->Count(), 2);
    w.TimerStatusticTimer();
    EXPECT_EQ(w.StatusPanels[1]->text(), "2 SSH Tunnel connected");
    EXPECT_EQ(Plinks().size(), 2u);
    testing_support::ShowActive(&w);
    testing_support::ChooseMenuItem(w.menuBar(), {w.Datei1}, w.Beenden1);
    w.FormDestroy();
    EXPECT_TRUE(Plinks().empty());
  }
  WriteSettings();

  // The program itself (offscreen): a plink for each tunnel; SIGTERM ends it with every plink
  // closed and the settings written.
  auto tessaro = StartTessaro();
  ASSERT_TRUE(tessaro);
  ASSERT_TRUE(AwaitPlinksOf(*tessaro, 2));
  // The signal may come while the last connect still settles: it waits for the event loop.
  tessaro->RequestClose();
  ASSERT_TRUE(tessaro->WaitFor(60s)) << "Tessaro did not end";
  EXPECT_EQ(tessaro->ExitCode(), 0);
  EXPECT_TRUE(Plinks().empty());
  std::string ini = testing_support::ReadFile(dir_ / "Tessaro.ini");
  EXPECT_NE(ini.find("TunnelPassPhrase=" + kPhrase), std::string::npos);
  for (const char* key : {"Language=2", "StartWithWindows=0", "MinimizeOnStart=0", "PosLeft=", "PosWidth=", "ViewStyle=0"})
    EXPECT_NE(ini.find(key), std::string::npos) << key;
}

// However the program ends, its plinks end with it: none is left holding its port.
TEST_F(ProgramPeerTest, KilledProgramLeavesNoPlink) {
  WriteTunnelFiles(2);
  auto tessaro = StartTessaro();
  ASSERT_TRUE(tessaro);
  ASSERT_TRUE(AwaitPlinksOf(*tessaro, 2));
  tessaro->Kill();  // kill -9
  for (auto end = std::chrono::steady_clock::now() + 2s; !Plinks().empty() && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(Plinks().empty()) << "a plink outlived the killed program";
}

// A connect the user cancels at start ends silently with no plink; the next tunnel still opens.
TEST_F(ProgramPeerTest, ACancelledConnectAtStartLetsTheNextOneRun) {
  SilentHost silent;
  {
    TClientList list;
    list.ProgramDir = dir_.str() + "/";
    list.PassPhrase = [] { return kPhrase; };
    TClient* c = Tunnel(list, "0 silent");  // sorts first: opened first
    c->SSHPort = silent.Port();
    c->AutoConnect = true;
    c->Save();
  }
  WriteGoodAutoConnectTunnel();
  bool cancelled = false;
  CancelTheConnectOf("0 silent", cancelled);
  TfrmTCPIPTunnelClientMain w((dir_ / "Tessaro").string());
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  ASSERT_EQ(w.ClientList->Count(), 2);
  EXPECT_EQ(w.ClientList->Items(0)->State(), TClient::TShownState::Closed);
  EXPECT_FALSE(w.ClientList->Items(0)->Terminated());
  EXPECT_TRUE(testing_support::FindProcesses("plink", std::to_string(silent.Port())).empty());
  EXPECT_TRUE(w.ClientList->Items(1)->IsConnected());
}

TEST_F(ProgramPeerTest, FailedAutoConnectIsShownAndTheStartGoesOn) {
  const int closedPort = testing_support::FreeLoopbackPort();  // nobody listens there
  WriteRefusedTunnel(closedPort);
  TfrmTCPIPTunnelClientMain w((dir_ / "Tessaro").string());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].rfind("Tunnel 'refused' aborted with error:\r\n", 0), 0u) << boxes_[0];
  EXPECT_EQ(w.lvClients->Count(), 1);
  EXPECT_TRUE(w.TimerStatustic->isActive());
  EXPECT_TRUE(testing_support::FindProcesses("plink", std::to_string(closedPort)).empty());
}

namespace {
// CPU time a process has used so far (user and system).
std::chrono::milliseconds CpuTime(pid_t pid) {
  std::string stat = testing_support::ReadFile("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;
  long long user = 0, system = 0;
  fields >> user >> system;
  return std::chrono::milliseconds((user + system) * 1000 / sysconf(_SC_CLK_TCK));
}
}  // namespace

// A tunnel that fails at start shows its box before the window exists. SIGTERM then ends the
// program at once, closing the tunnel that did open.
TEST_F(ProgramPeerTest, SignalDuringAStartBoxEndsTheProgramAndClosesItsTunnels) {
  WriteGoodAutoConnectTunnel();
  WriteRefusedTunnel(testing_support::FreeLoopbackPort());  // nobody listens there
  auto tessaro = StartTessaro();
  ASSERT_TRUE(tessaro);
  const pid_t pid = tessaro->Pid();
  ASSERT_TRUE(AwaitPlinksOf(*tessaro, 1));
  // The start-up ends in the error box of the refused tunnel, which waits for the user: the
  // program is then idle.
  auto last = CpuTime(pid);
  int idleSamples = 0;
  for (int i = 0; i < 150 && idleSamples < 3 && tessaro->Running(); ++i) {
    std::this_thread::sleep_for(200ms);
    auto now = CpuTime(pid);
    idleSamples = now - last < 20ms ? idleSamples + 1 : 0;
    last = now;
  }
  ASSERT_EQ(idleSamples, 3) << "Tessaro did not settle in its start-up box";
  ASSERT_EQ(PlinksOf(pid), 1);

  tessaro->RequestClose();
  // Before, the signal waited until someone answered the box.
  EXPECT_TRUE(tessaro->WaitFor(10s)) << "Tessaro did not end while its start-up box was open";
  EXPECT_EQ(tessaro->ExitCode(), 0);
  EXPECT_TRUE(Plinks().empty());
  EXPECT_NE(testing_support::ReadFile(dir_ / "Tessaro.ini").find("PosLeft="), std::string::npos);
}

// The window is on the screen before the tunnels open: the box of a tunnel that fails at start
// comes over the shown window, and the tunnel before it is open by then.
TEST_F(ProgramPeerTest, WindowIsShownBeforeTheTunnelsOpen) {
  WriteGoodAutoConnectTunnel();
  WriteRefusedTunnel(testing_support::FreeLoopbackPort());
  TfrmTCPIPTunnelClientMain* window = nullptr;
  bool shownAtTheBox = false;
  int openAtTheBox = 0;
  QeltDialogs::MessageDlgHook = [&](const std::string& msg, QeltDialogs::TMsgDlgType, QeltDialogs::TMsgDlgButtons, int) {
    boxes_.push_back(msg);
    shownAtTheBox = window && window->isVisible() && window->windowHandle()->isExposed();
    openAtTheBox = PlinksOf(getpid());
    return int(QeltDialogs::mrOk);
  };
  TfrmTCPIPTunnelClientMain w((dir_ / "Tessaro").string(),
                              {.Created = [&](TfrmTCPIPTunnelClientMain& created) { window = &created; },
                               .BeforeAutoConnect = [](TfrmTCPIPTunnelClientMain& created) { created.ShowOnStart(); }});
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(shownAtTheBox);
  EXPECT_EQ(openAtTheBox, 1);
}

// SIGTERM and SIGHUP end the program within seconds, closing its tunnels, also when its settings
// cannot be written (a read-only installation, a full disk): nobody is there to answer a box,
// so the error goes to standard error.
TEST_F(ProgramPeerTest, EndSignalsEndTheProgramWhenItsSettingsCannotBeWritten) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    fs::remove_all(dir_ / "tunnels");
    {
      // Under the built-in pass phrase: the settings that would name another cannot be read.
      TClientList list;
      list.ProgramDir = dir_.str() + "/";
      TClient* c = Tunnel(list, "open at the end");
      c->AutoConnect = true;
      c->Save();
    }
    fs::remove(dir_ / "Tessaro.ini");
    fs::create_symlink(dir_ / "no such folder" / "Tessaro.ini", dir_ / "Tessaro.ini");
    auto tessaro = StartTessaro(true);
    ASSERT_TRUE(tessaro);
    ASSERT_TRUE(AwaitPlinksOf(*tessaro, 1));
    kill(tessaro->Pid(), sig);
    ASSERT_TRUE(tessaro->WaitFor(10s)) << "Tessaro did not end";
    EXPECT_EQ(tessaro->ExitCode(), 0);
    EXPECT_TRUE(Plinks().empty());
    const std::string errors = tessaro->LastOutput();
    EXPECT_NE(errors.find("Tessaro: "), std::string::npos) << errors;
    EXPECT_NE(errors.find("Tessaro.ini"), std::string::npos) << errors;
  }
}
