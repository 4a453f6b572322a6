// The dialogs with the real plink and a real sshd: the main window's password prompt answers
// tunnels that ask for their password and keys that ask for their pass phrase.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <chrono>
#include <filesystem>

#include "Tools/QeltDialogs.h"
#include "_ClientList.h"
#include "_frmEnterPassword.h"
#include "_frmTCPIPTunnelClientMain.h"
#include "_sshObjectPutty.h"
#include "controls/TrayIcon.h"
#include "fixtures/QtTestApp.h"
#include "fixtures/SshServer.h"
#include "fixtures/TempDir.h"
#include "fixtures/gui/WhenShown.h"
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

// A program folder with plink beside it, a real sshd whose host key plink trusts, the main
// window on it, and every message box answered (and recorded) instead of shown.
class DialogPeerTest : public ::testing::Test {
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
    w_->TimerStatustic->stop();
  }
  void TearDown() override {
    w_.reset();
    QeltDialogs::MessageDlgHook = nullptr;
  }

  // A -N local forwarding through the sshd as the test account.
  TClient* Tunnel(const std::string& name) {
    TClient* c = w_->ClientList->NewClient();
    c->SetName(name);
    c->User = sshd_.User();
    c->TunnelHost = sshd_.Host();
    c->SSHPort = sshd_.Port();
    c->NoLoginShell = true;
    c->ListenPort = testing_support::FreeLoopbackPort();
    c->RemotePort = 9;
    // Time enough for plink and sshd to reach a prompt on a loaded machine.
    c->Engine().Settings.SettleTime = 2s;
    return c;
  }
  // Answers the next prompt: the text and OK, or Cancel when answer is null. Records the
  // prompt's caption.
  void AnswerPrompt(const char* answer) {
    WhenShown([this, answer](QWidget* d) {
      auto* p = qobject_cast<TfrmEnterPassword*>(d);
      ASSERT_NE(p, nullptr);
      captions_.push_back(p->windowTitle().toStdString());
      if (!answer) return p->btnCancel->click();
      p->edtPassword->setText(answer);
      p->btnOk->click();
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

  TempDir dir_;
  TempDir keys_;
  testing_support::SshServer sshd_;
  std::unique_ptr<testing_support::PuttyDir> putty_;
  std::unique_ptr<TfrmTCPIPTunnelClientMain> w_;
  std::vector<std::string> boxes_;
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
