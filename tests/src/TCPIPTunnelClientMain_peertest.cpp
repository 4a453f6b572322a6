// The main window with tunnels to a real sshd through the real plink: the status tick sees a
// killed plink and the tunnel blinks, hidden group members count, the close button leaves the
// tunnels open and quitting closes them.
#include <gtest/gtest.h>
#include <signal.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <chrono>
#include <filesystem>
#include <thread>

#include "Tools/QeltDialogs.h"
#include "_ClientList.h"
#include "_frmTCPIPTunnelClientMain.h"
#include "_sshObjectPutty.h"
#include "controls/ListView.h"
#include "controls/TrayIcon.h"
#include "fixtures/QtTestApp.h"
#include "fixtures/SshServer.h"
#include "fixtures/TempDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ProgramDir;
using testing_support::TempDir;

namespace {

class MainWindowPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::TestApplication();
    std::string missing;
    TESSARO_REQUIRE_FIXTURE(sshd_.Start(&missing), missing);
    putty_ = std::make_unique<testing_support::PuttyDir>();
    sshd_.AcceptHostKey(putty_->path());
    fs::create_symlink(ProgramDir() / "plink", dir_ / "plink");
    QeltDialogs::MessageDlgHook = [this](const std::string& msg, QeltDialogs::TMsgDlgType, QeltDialogs::TMsgDlgButtons,
                                         int) {
      boxes_.push_back(msg);
      return int(QeltDialogs::mrOk);
    };
    w_ = std::make_unique<TfrmTCPIPTunnelClientMain>((dir_ / "Tessaro").string());
    w_->CoolTrayIcon->SetSystemTrayAvailable(true);
  }
  void TearDown() override {
    w_.reset();
    QeltDialogs::MessageDlgHook = nullptr;
  }

  TClient* Tunnel(const std::string& name) {
    TClient* c = w_->ClientList->NewClient();
    c->SetName(name);
    c->User = sshd_.User();
    c->Password = sshd_.Password();
    c->TunnelHost = sshd_.Host();
    c->SSHPort = sshd_.Port();
    c->NoLoginShell = true;
    c->ListenPort = testing_support::FreeLoopbackPort();
    c->RemotePort = 9;
    c->Engine().Settings.SettleTime = 400ms;
    return c;
  }
  QAction* TrayEntry(const std::string& caption) {
    for (QAction* a : w_->PopupMenuTray->actions())
      if (a->text().toStdString() == caption) return a;
    return nullptr;
  }
  int Item(const std::string& caption) {
    for (int i = 0; i < w_->lvClients->Count(); ++i)
      if (w_->lvClients->Caption(i).toStdString() == caption) return i;
    return -1;
  }
  std::vector<pid_t> Plinks() { return testing_support::FindProcesses("plink", std::to_string(sshd_.Port())); }

  TempDir dir_;
  testing_support::SshServer sshd_;
  std::unique_ptr<testing_support::PuttyDir> putty_;
  std::vector<std::string> boxes_;
  std::unique_ptr<TfrmTCPIPTunnelClientMain> w_;
};

}  // namespace

TEST_F(MainWindowPeerTest, KilledPlinkBlinksUntilTheCheckClearsIt) {
  TClient* web = Tunnel("web");
  web->AutoReConnect = false;
  w_->RefreshList();
  QAction* entry = TrayEntry("web");
  ASSERT_TRUE(entry);
  w_->TrayItemClick(entry);  // the tray entry opens it
  ASSERT_TRUE(web->IsConnected()) << (boxes_.empty() ? "" : boxes_.back());
  EXPECT_TRUE(entry->isChecked());
  w_->TimerStatusticTimer();
  EXPECT_EQ(w_->lvClients->ImageIndex(Item("web")), 1);
  EXPECT_EQ(w_->StatusPanels[1]->text(), "1 SSH Tunnel connected");
  EXPECT_EQ(w_->CoolTrayIcon->Hint(), "1 SSH Tunnel connected");
  w_->lvClients->SetSelected(Item("web"));
  w_->unnel1Click();  // a running tunnel: only Disconnect
  EXPECT_FALSE(w_->menuConnect->isEnabled());
  EXPECT_TRUE(w_->menuDisConnect->isEnabled());
  EXPECT_FALSE(w_->menuEdit->isEnabled());

  std::uint32_t pid = web->Engine().ProcessId;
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
  EXPECT_FALSE(entry->isChecked());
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
  w_->TrayItemClick(TrayEntry("Office"));  // opens both members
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
  w_->TrayItemClick(w_->PopupMenuTray->actions().back());
  EXPECT_TRUE(w_->Quitting);
  for (int i = 0; i < 500 && !Plinks().empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(Plinks().empty());
  EXPECT_TRUE(boxes_.empty());
}
