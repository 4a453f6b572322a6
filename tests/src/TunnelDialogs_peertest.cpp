// The dialogs with the real plink and a real sshd: the main window's password prompt answers
// tunnels that ask for their password and keys that ask for their pass phrase.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <chrono>
#include <filesystem>

#include "Tools/QeltDialogs.h"
#include "src/_ClientList.h"
#include "src/qt/_frmEnterPassword.h"
#include "src/qt/_frmTCPIPTunnelClientMain.h"
#include "src/TunnelGroups.h"
#include "src/TunnelSettings.h"
#include <algorithm>
#include <fstream>
#include <iterator>
#include <thread>
#include "src/_sshObjectPutty.h"
#include "controls/TrayIcon.h"
#include "tests/fixtures/QtTestApp.h"
#include "tests/fixtures/SshServer.h"
#include "tests/fixtures/SshdProgramFolder.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/gui/Press.h"
#include "tests/fixtures/gui/WhenShown.h"
#include "platform/Exception.h"
#include "platform/Process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ProgramDir;
using testing_support::TempDir;
using testing_support::WhenShown;

namespace {

bool RunTool(const std::vector<std::string>& argv) {
  auto p = platform::Process::Spawn({.argv = argv, .pipeOutput = true});
  return p && p->WaitFor(30s) && p->ExitCode() == 0;
}

// The shared program folder with the main window on it.
class DialogPeerTest : public testing_support::SshdProgramFolder {
 protected:
  void SetUp() override {
    SshdProgramFolder::SetUp();
    if (!Ready()) return;
    w_ = std::make_unique<TfrmTCPIPTunnelClientMain>((dir_ / "Tessaro").string());
    w_->TimerStatustic->stop();
  }
  void TearDown() override {
    w_.reset();
    SshdProgramFolder::TearDown();
  }

  // A -N local forwarding through the sshd as the test account.
  TClient* Tunnel(const std::string& name) {
    TClient* c = NewTunnel(*w_->ClientList, name);
    // Time enough for plink and sshd to reach a prompt on a loaded machine.
    c->Engine().Settings.SettleTime = 2s;
    return c;
  }
  // Answers the next prompt: the text and OK, or Cancel when answer is null. Records the
  // prompt's caption.
  void AnswerPrompt(const char* answer) {
    // The connecting window may be up already: the prompt comes over it.
    testing_support::WhenShownOf<TfrmEnterPassword>([this, answer](TfrmEnterPassword* p) {
      captions_.push_back(p->windowTitle().toStdString());
      if (!answer) return testing_support::Click(p->btnCancel);
      QTest::keyClicks(p->edtPassword, answer);
      testing_support::Click(p->btnOk);
    });
  }
  std::string MakeKey(const std::string& passphrase) {
    testing_support::WriteFile(keys_ / "pp", passphrase);
    std::string key = (keys_ / "id.ppk").string();
    if (!RunTool({"puttygen", "-q", "-t", "ed25519", "-o", key, "--new-passphrase", (keys_ / "pp").string()}) ||
        !RunTool({"puttygen", key, "-O", "public-openssh", "--old-passphrase", (keys_ / "pp").string(), "-o",
                  (keys_ / "id.pub").string()}))
      ADD_FAILURE() << "puttygen failed";
    sshd_.AuthorizeKey(testing_support::ReadFile(keys_ / "id.pub"));
    return key;
  }

  TempDir keys_;
  std::unique_ptr<TfrmTCPIPTunnelClientMain> w_;
  std::vector<std::string> captions_;
};

}  // namespace

TEST_F(DialogPeerTest, TunnelThatAsksForItsPasswordOpensWithTheAnswer) {
  TClient* c = Tunnel("asks");
  c->AskPassword = true;
  AnswerPrompt(sshd_.Password().c_str());
  c->SetActive(true);
  EXPECT_TRUE(c->IsConnected());
  EXPECT_EQ(captions_, std::vector<std::string>{"Enter password - asks"});
  c->SetActive(false);

  // A cancel: nothing opens and nothing is reported.
  AnswerPrompt(nullptr);
  c->SetActive(true);
  EXPECT_FALSE(c->IsConnected());
  EXPECT_EQ(captions_.size(), 2u);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(DialogPeerTest, KeyPassPhraseIsAskedInThePrompt) {
  TClient* c = Tunnel("keyed");
  c->IdentityFileName = MakeKey("phrase of the key");
  AnswerPrompt("phrase of the key");
  c->SetActive(true);
  EXPECT_TRUE(c->IsConnected());
  EXPECT_EQ(captions_.size(), 1u);
  c->SetActive(false);

  AnswerPrompt(nullptr);
  EXPECT_THROW(c->SetActive(true), platform::EAbort);  // silent in the error box
  EXPECT_FALSE(c->IsConnected());
}

namespace {

// The editor's fields for a -N local forwarding through the sshd.
TTunnelFields FieldsFor(const testing_support::SshServer& sshd) {
  TTunnelFields f;
  f.ClientName = "edited";
  f.Settings.User = sshd.User();
  f.SavePassword = true;
  f.Settings.Password = sshd.Password();
  f.Settings.TunnelHost = sshd.Host();
  f.SSHPort = std::to_string(sshd.Port());
  f.Settings.LocalHost = "127.0.0.1";
  f.ListenPort = std::to_string(testing_support::FreeLoopbackPort());
  f.Settings.RemoteHost = "127.0.0.1";
  f.RemotePort = "9";
  f.Settings.NoLoginShell = true;
  return f;
}

void Settle(TClient& c) { c.Engine().Settings.SettleTime = 2s; }

}  // namespace

TEST_F(DialogPeerTest, ConnectionTestReportsSuccessAndLeavesNoTunnel) {
  TClient* edited = Tunnel("edited");
  const int count = w_->ClientList->Count();
  TTextTable texts = TunnelSettingsTexts();
  TTunnelFields f = FieldsFor(sshd_);
  f.UsePuttySession = true;  // the test always takes the settings page
  std::string tested;
  EXPECT_TRUE(TestConnection(*edited, f, texts, [&](TClient& c) {
    Settle(c);
    tested = c.Name() + " " + c.TunnelHost + ":" + std::to_string(c.SSHPort) + (c.LocalForwarding ? " L" : " ?");
    EXPECT_FALSE(c.AutoReConnect);
  }));
  EXPECT_EQ(tested, "test_connection " + sshd_.Host() + ":" + std::to_string(sshd_.Port()) + " L");
  EXPECT_EQ(boxes_, std::vector<std::string>{"Die Verbindung wurde erfolgreich hergestellt."});
  EXPECT_EQ(w_->ClientList->Count(), count);
  EXPECT_TRUE(testing_support::FindProcesses("plink", std::to_string(sshd_.Port())).empty());
}

// How the test connects is the tunnel's as stored: a kind, login shell, local host, password
// prompt and pageant changed in the window but not saved are not tested. Its prompt names the
// test tunnel.
TEST_F(DialogPeerTest, ConnectionTestTakesTheStoredWayToConnect) {
  TClient* edited = Tunnel("stored");
  edited->LocalForwarding = true;
  edited->LocalHost = "127.0.0.1";
  edited->AskPassword = true;
  edited->EnablePageant = false;
  TTunnelFields f = FieldsFor(sshd_);
  f.Forwarding = fwSocks;
  f.Settings.NoLoginShell = false;
  f.Settings.LocalHost = "127.0.0.2";
  f.Settings.EnablePageant = true;
  f.Settings.Password = "";
  f.SavePassword = true;
  std::string tested;
  AnswerPrompt(sshd_.Password().c_str());
  EXPECT_TRUE(TestConnection(*edited, f, TunnelSettingsTexts(), [&](TClient& c) {
    Settle(c);
    tested = std::string(c.LocalForwarding ? "L" : "") + (c.SocksForwarding ? "D" : "") + " " + c.LocalHost +
             (c.NoLoginShell ? " -N" : "") + (c.AskPassword ? " asks" : "") + (c.EnablePageant ? " pageant" : "");
  }));
  EXPECT_EQ(tested, "L 127.0.0.1 -N asks");
  EXPECT_EQ(captions_, std::vector<std::string>{"Enter password - test_connection"});
}

// The scripts the script buttons stored in the tunnel run with the test as with the tunnel:
// the start scripts once it is open, the stop scripts before it closes.
TEST_F(DialogPeerTest, ConnectionTestRunsTheTunnelsStartAndStopScripts) {
  TClient* edited = Tunnel("scripted");
  const fs::path marks = keys_ / "marks";
  auto appends = [&](const char* word) { return "/bin/sh -c \"echo " + std::string(word) + " >> " + marks.string() + "\""; };
  edited->LocalStartScript = appends("start");
  edited->LocalStopScript = appends("stop");
  edited->StartScript = "remote start";
  edited->StopScript = "remote stop";
  TTunnelFields f = FieldsFor(sshd_);
  std::string remote;
  EXPECT_TRUE(TestConnection(*edited, f, TunnelSettingsTexts(), [&](TClient& c) {
    Settle(c);
    remote = c.StartScript + "|" + c.StopScript;
  }));
  EXPECT_EQ(remote, "remote start|remote stop");
  // The local scripts run without our waiting for them.
  std::string lines;
  for (int i = 0; i < 3000 && lines != "start\nstop\n" && lines != "stop\nstart\n"; ++i) {
    lines = fs::exists(marks) ? testing_support::ReadFile(marks) : "";
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(lines == "start\nstop\n" || lines == "stop\nstart\n") << lines;
}

TEST_F(DialogPeerTest, ConnectionTestErrorsWithoutTheirFirstLineAndCancelIsSilent) {
  TClient* edited = Tunnel("edited");
  const int count = w_->ClientList->Count();
  TTextTable texts = TunnelSettingsTexts();
  TTunnelFields f = FieldsFor(sshd_);
  f.Settings.Password = "wrong password";
  try {
    TestConnection(*edited, f, texts, Settle);
    ADD_FAILURE() << "a wrong password passed the test";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(std::string(e.what()).find("Tunnel '"), std::string::npos) << e.what();
    EXPECT_FALSE(std::string(e.what()).empty());
  }
  EXPECT_EQ(w_->ClientList->Count(), count);

  // Asked for at connect: the prompt comes; its cancel ends the test without a word.
  edited->AskPassword = true;
  AnswerPrompt(nullptr);
  EXPECT_FALSE(TestConnection(*edited, f, texts, Settle));
  EXPECT_EQ(captions_.size(), 1u);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(w_->ClientList->Count(), count);
  EXPECT_TRUE(testing_support::FindProcesses("plink", std::to_string(sshd_.Port())).empty());
}

// A cancelled key pass phrase is no silent cancel: the test says that it was aborted.
TEST_F(DialogPeerTest, ConnectionTestShowsACancelledPassPhraseAsAborted) {
  TClient* edited = Tunnel("keyed");
  TTunnelFields f = FieldsFor(sshd_);
  f.Settings.Password = "";
  f.Settings.IdentityFileName = MakeKey("phrase of the key");
  const int count = w_->ClientList->Count();
  AnswerPrompt(nullptr);
  try {
    TestConnection(*edited, f, TunnelSettingsTexts(), Settle);
    ADD_FAILURE() << "the cancel passed silently";
  } catch (const platform::EAbort&) {
    ADD_FAILURE() << "raised as a silent cancel, which no box shows";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), "Operation aborted");
  }
  EXPECT_EQ(captions_.size(), 1u);
  EXPECT_EQ(w_->ClientList->Count(), count);
  EXPECT_TRUE(testing_support::FindProcesses("plink", std::to_string(sshd_.Port())).empty());
}

TEST_F(DialogPeerTest, JoiningAGroupOpensOrClosesOnlyATunnelInAnotherState) {
  const std::string marks = (keys_ / "starts").string();
  TClient* c = Tunnel("member");
  c->Password = sshd_.Password();
  c->LocalStartScript = "/bin/sh -c \"echo x >> " + marks + "\"";
  TGroup* open = w_->ClientList->NewGroup();
  open->Connected = true;
  TGroup* closed = w_->ClientList->NewGroup();
  auto starts = [&] {
    // The local script runs without our waiting for it; its shell makes the file before it writes.
    auto written = [&] {
      std::error_code e;
      return fs::file_size(marks, e) > 0 && !e;
    };
    for (int i = 0; i < 1000 && !written(); ++i) std::this_thread::sleep_for(10ms);
    return std::count(std::istreambuf_iterator<char>(*std::make_unique<std::ifstream>(marks)),
                      std::istreambuf_iterator<char>(), '\n');
  };

  c->SetActive(true);
  ASSERT_TRUE(c->IsConnected());
  EXPECT_EQ(starts(), 1);
  SetMembership(*c, open, true);  // already open: not opened again
  EXPECT_TRUE(c->IsConnected());
  EXPECT_EQ(c->Group, open);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(starts(), 1);

  SetMembership(*c, closed, true);  // a running tunnel joining a closed group closes
  EXPECT_FALSE(c->IsConnected());
  EXPECT_EQ(c->Group, closed);
  SetMembership(*c, closed, false);  // leaving keeps its state
  EXPECT_EQ(c->Group, nullptr);
  EXPECT_FALSE(c->IsConnected());
  SetMembership(*c, open, true);  // a closed tunnel joining an open group opens
  EXPECT_TRUE(c->IsConnected());
  c->SetActive(false);
  EXPECT_TRUE(fs::exists(c->FileName));
}
