// The tunnel model against the real plink and a real sshd on loopback: remote and local
// scripts, reconnecting after plink was killed, keep-alive, groups, and the status timer
// running while a host-key box is open.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "src/_ClientList.h"
#include "src/_sshObjectPutty.h"
#include "tests/fixtures/EngineTunnel.h"
#include "tests/fixtures/PromptedList.h"
#include "tests/fixtures/SshServer.h"
#include "tests/fixtures/TempDir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ProgramDir;
using testing_support::TempDir;

namespace {

class ModelPeerTest : public testing_support::SshdTest, protected testing_support::PromptedList {
 protected:
  void SetUp() override {
    SshdTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The remote shell runs as the test account and leaves its marks here.
    fs::permissions(marks_.path(), fs::perms::all);
    // The real plink in the list's program folder: the tunnels folder goes there too.
    fs::create_symlink(ProgramDir() / "plink", dir_ / "plink");
  }

  TClient* Tunnel(const std::string& name) {
    TClient* c = list_.NewClient();
    c->SetName(name);
    c->User = sshd_.User();
    c->Password = sshd_.Password();
    c->TunnelHost = sshd_.Host();
    c->SSHPort = sshd_.Port();
    c->ListenPort = testing_support::FreeLoopbackPort();
    c->RemotePort = 9;
    // plink counts as open once it has been silent this long after its start or its last
    // words: time enough for plink and sshd to reach the password prompt on a loaded machine.
    c->Engine().Settings.SettleTime = 2s;
    // plink ends by itself once the remote shell has run the stop script and "exit".
    c->Engine().Settings.ExitWait = 10s;
    return c;
  }
  std::string Mark(const std::string& name) const { return (marks_ / name).string(); }
  // Waits, within a bound, for a file a script makes without our waiting for it.
  static bool Appears(const std::string& file) {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      if (fs::exists(file)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return fs::exists(file);
  }
  static bool Ended(std::uint32_t pid) { return testing_support::ProcessEnded(static_cast<pid_t>(pid)); }
  static void KillPlink(TClient* c) {
    std::uint32_t pid = c->Engine().ProcessId();
    ASSERT_NE(pid, 0u);
    ASSERT_EQ(kill(static_cast<pid_t>(pid), SIGKILL), 0);
    for (int i = 0; i < 500 && !Ended(pid); ++i) std::this_thread::sleep_for(10ms);
  }

  TempDir marks_;
};

TEST_F(ModelPeerTest, ShellTunnelRunsRemoteAndLocalScriptsOnOpenAndClose) {
  TClient* c = Tunnel("shell");
  c->StartScript = "touch " + Mark("remote-start");
  c->StopScript = "touch " + Mark("remote-stop");
  c->LocalStartScript = "/usr/bin/touch " + Mark("local-start");
  c->LocalStopScript = "/usr/bin/touch " + Mark("local-stop");

  c->SetActive(true);
  ASSERT_TRUE(c->IsConnected());
  EXPECT_TRUE(Appears(Mark("remote-start")));
  EXPECT_TRUE(Appears(Mark("local-start")));
  EXPECT_FALSE(fs::exists(Mark("remote-stop")));

  c->SetActive(false);
  EXPECT_FALSE(c->IsConnected());
  EXPECT_TRUE(Appears(Mark("remote-stop")));
  EXPECT_TRUE(Appears(Mark("local-stop")));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ModelPeerTest, KilledPlinkIsReconnectedOnlyWithAutoReConnect) {
  TClient* back = Tunnel("comes back");
  TClient* gone = Tunnel("stays down");
  gone->AutoReConnect = false;
  back->SetActive(true);
  gone->SetActive(true);
  std::uint32_t first = back->Engine().ProcessId();

  KillPlink(back);
  KillPlink(gone);
  list_.CheckConnections();

  EXPECT_TRUE(back->IsConnected());
  EXPECT_NE(back->Engine().ProcessId(), first);
  EXPECT_FALSE(back->Terminated());

  EXPECT_FALSE(gone->IsConnected());
  EXPECT_FALSE(gone->Terminated());
  EXPECT_EQ(gone->LastError, "Error: unexpected termination of process plink.exe! Maybe connection lost.");
  EXPECT_EQ(boxes_, std::vector<std::string>{gone->LastError}) << "only the tunnel that stays down says so";
  EXPECT_EQ(back->LastError, gone->LastError);
}

// plink runs on, but its forward no longer listens: the next check counts the tunnel as dropped.
TEST_F(ModelPeerTest, KilledListenerCountsAsDroppedAtTheNextCheck) {
  TClient* back = Tunnel("comes back");
  TClient* gone = Tunnel("stays down");
  gone->AutoReConnect = false;
  for (TClient* c : {back, gone}) {
    c->NoLoginShell = true;
    c->SetActive(true);
    ASSERT_TRUE(c->IsConnected());
    ASSERT_GT(testing_support::ShutDownListeners(static_cast<pid_t>(c->Engine().ProcessId()), c->ListenPort), 0);
    EXPECT_TRUE(c->IsConnected());  // plink itself still runs
  }
  const std::uint32_t first = back->Engine().ProcessId(), second = gone->Engine().ProcessId();
  list_.CheckConnections();

  EXPECT_TRUE(back->IsForwarding());
  EXPECT_NE(back->Engine().ProcessId(), first);
  EXPECT_TRUE(Ended(first));

  EXPECT_FALSE(gone->IsConnected());
  EXPECT_TRUE(Ended(second));
  const std::string text =
      "Error: plink.exe no longer listens on local port " + std::to_string(gone->ListenPort) + "! Maybe connection lost.";
  EXPECT_EQ(gone->LastError, text);
  EXPECT_EQ(boxes_, std::vector<std::string>{text});
}

TEST_F(ModelPeerTest, FailedKeepAliveWriteClosesAndReopens) {
  TClient* c = Tunnel("pinged");
  c->NeedPing = true;
  c->NoLoginShell = false;  // a shell takes the keep-alive lines (plink without one reads none)
  c->SetActive(true);
  list_.CheckConnections();  // a keep-alive line that goes through changes nothing
  std::uint32_t first = c->Engine().ProcessId();
  ASSERT_TRUE(c->IsConnected());

  // A plink that no longer takes its input: the pipe fills and the next line cannot be written.
  auto& s = c->Engine().Settings;
  s.WriteTimeout = 200ms;
  s.CloseWaitCount = 10;
  s.CloseWaitInterval = 20ms;
  ASSERT_EQ(kill(static_cast<pid_t>(first), SIGSTOP), 0);
  EXPECT_FALSE(c->Engine().SendLine(std::string(256 * 1024, 'x')));

  list_.CheckConnections();
  EXPECT_TRUE(c->IsConnected());
  EXPECT_NE(c->Engine().ProcessId(), first);
  EXPECT_TRUE(Ended(first));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ModelPeerTest, GroupOpensAllMembersAndRollsBackWhenOneFails) {
  TGroup* g = list_.NewGroup();
  TClient* a = Tunnel("a");
  TClient* b = Tunnel("b");
  TClient* refused = Tunnel("refused");
  refused->SSHPort = testing_support::FreeLoopbackPort();  // nothing listens there
  a->Group = b->Group = g;
  testing_support::ExpectGroupOpensAndCloses(g, {a, b});

  refused->Group = g;
  try {
    g->SetActive(true);
    FAIL() << "the group opened";
  } catch (const ESSHExecption& e) {
    EXPECT_THAT(e.Message(), testing::StartsWith("Tunnel 'refused' beendet mit Fehler:\r\n"));
  }
  EXPECT_FALSE(g->Connected);
  EXPECT_FALSE(a->IsConnected());
  EXPECT_FALSE(b->IsConnected());
  EXPECT_FALSE(refused->IsConnected());
  EXPECT_TRUE(testing_support::FindProcesses("plink", std::to_string(sshd_.Port())).empty());
}

// A member's plink was killed, then the user closes the group before the next check: the group
// and both members stay closed, and no check opens the killed one again or asks for anything.
TEST_F(ModelPeerTest, ClosedGroupKeepsAMemberWhosePlinkEndedClosed) {
  TGroup* g = list_.NewGroup();
  TClient* ended = Tunnel("ended");
  TClient* running = Tunnel("running");
  ended->Group = running->Group = g;
  for (TClient* c : {ended, running}) c->AutoReConnect = true;
  g->SetActive(true);
  ASSERT_TRUE(g->Connected);
  ASSERT_TRUE(ended->IsConnected());
  for (bool seen : {false, true}) {
    SCOPED_TRACE(seen ? "its end seen by a check" : "its end not seen yet");
    if (!g->Connected) g->SetActive(true);
    KillPlink(ended);
    if (seen) {
      ASSERT_FALSE(ended->IsConnected());
      ASSERT_TRUE(ended->Terminated());
    }
    g->SetActive(false);
    EXPECT_FALSE(g->Connected);
    EXPECT_FALSE(ended->Terminated());
    EXPECT_EQ(ended->State(), TClient::TShownState::Closed);
    list_.CheckConnections();
    EXPECT_FALSE(ended->IsConnected());
    EXPECT_FALSE(running->IsConnected());
    EXPECT_TRUE(testing_support::FindProcesses("plink", std::to_string(sshd_.Port())).empty());
    EXPECT_TRUE(boxes_.empty());
  }
}

// The status timer runs while the host-key box is open; its keep-alive must not become the
// answer to plink's question.
TEST_F(ModelPeerTest, TimerDuringTheHostKeyBoxDoesNotAnswerPlink) {
  TClient* c = Tunnel("new host");
  c->NeedPing = true;
  c->SetActive(true);
  KillPlink(c);
  ASSERT_FALSE(c->IsConnected());
  ASSERT_TRUE(c->Terminated());
  testing_support::PuttyDir fresh;  // from now on plink does not know the server

  int asked = 0;
  prompts_.hostKey = ITunnelPrompts::THostKeyAnswer::Store;
  prompts_.onHostKey = [&] {
    ++asked;
    list_.CheckConnections();
  };
  list_.CheckConnections();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(c->IsConnected());
  EXPECT_FALSE(c->Terminated());
  // The answer plink got was the user's Yes: it keeps the key (a blank would have been "no").
  EXPECT_THAT(testing_support::ReadFile(fresh.path() / "sshhostkeys"), testing::HasSubstr(sshd_.PuttyHostKeyLine()));
  c->SetActive(false);  // plink writes into its folder as it ends: before the folder goes
}

}  // namespace

// A port plink would cut to 16 bits fails the connect before plink is started at all; the same
// tunnel with its ports mended starts plink (through a wrapper that notes each start) and opens.
TEST_F(ModelPeerTest, PortOutOfRangeStartsNoPlink) {
  const std::string started = Mark("plink started");
  fs::remove(dir_ / "plink");
  testing_support::WriteFile(dir_ / "plink", "#!/bin/sh\necho \"$@\" >> '" + started + "'\nexec '" +
                                                 (ProgramDir() / "plink").string() + "' \"$@\"\n");
  fs::permissions(dir_ / "plink", fs::perms::owner_all);
  TClient* c = Tunnel("web");
  const int listen = c->ListenPort, remote = c->RemotePort, ssh = c->SSHPort;
  struct Case {
    std::int32_t TClient::*port;
    const char* field;
  } cases[] = {{&TClient::ListenPort, "Lokaler Port"}, {&TClient::RemotePort, "Remote Port"},
               {&TClient::SSHPort, "SSH Port"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.field);
    const int wrapped = c->*k.port + 65536;  // what plink would take for the port itself
    c->*k.port = wrapped;
    try {
      c->SetActive(true);
      ADD_FAILURE() << "connected";
    } catch (const ESSHExecption& e) {
      EXPECT_EQ(e.Message(), "Tunnel 'web' beendet mit Fehler:\r\n" + std::string(k.field) + ": '" +
                                 std::to_string(wrapped) + "' ist keine Portnummer (1 - 65535).");
    }
    EXPECT_FALSE(c->IsConnected());
    EXPECT_FALSE(fs::exists(started));
    c->ListenPort = listen;
    c->RemotePort = remote;
    c->SSHPort = ssh;
  }
  c->SetActive(true);
  EXPECT_TRUE(c->IsConnected());
  EXPECT_TRUE(fs::exists(started));
  c->SetActive(false);
  EXPECT_TRUE(boxes_.empty());
}
