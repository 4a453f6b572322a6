// The engine with the real plink against a real sshd on loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <thread>

#include <QMessageBox>

#include "src/_sshObjectPutty.h"
#include "src/qt/_frmConnecting.h"
#include "tests/fixtures/QtTestApp.h"
#include "tests/fixtures/gui/Press.h"
#include "tests/fixtures/EchoServer.h"
#include "tests/fixtures/EngineTunnel.h"
#include "tests/fixtures/SshServer.h"
#include "tests/fixtures/ScriptedPrompts.h"
#include "tests/fixtures/TempDir.h"
#include "platform/ListeningSockets.h"
#include "platform/Process.h"
#include "platform/WinCommandLine.h"

using namespace std::chrono_literals;
using namespace testing_support;

namespace {

// Notes the command line of every plink that talks to `port` while it lives.
class PlinkWatcher {
 public:
  explicit PlinkWatcher(int port)
      : thread_([this, port] {
          while (!stop_) {
            for (pid_t pid : FindProcesses("plink", std::to_string(port))) {
              std::string line = RawCommandLine(pid);
              std::lock_guard<std::mutex> lock(mutex_);
              if (!line.empty()) lines_.push_back(line);
            }
            std::this_thread::sleep_for(2ms);
          }
        }) {}
  ~PlinkWatcher() { Stop(); }
  std::vector<std::string> Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return lines_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::thread thread_;
};

// A SOCKS5 CONNECT to 127.0.0.1:destPort through socksPort, then `text` there and back.
std::string Socks5RoundTrip(int socksPort, int destPort, const std::string& text) {
  LoopbackClient c;
  if (!c.Connect(socksPort)) return "no connection";
  c.Send(std::string("\x05\x01\x00", 3));  // version 5, one method: no authentication
  if (c.Receive(2) != std::string("\x05\x00", 2)) return "greeting refused";
  std::string request("\x05\x01\x00\x01\x7f\x00\x00\x01", 8);
  request += static_cast<char>(destPort >> 8);
  request += static_cast<char>(destPort & 0xFF);
  c.Send(request);
  std::string reply = c.Receive(10);
  if (reply.size() != 10 || reply[0] != 5 || reply[1] != 0) return "connect refused";
  c.Send(text);
  return c.Receive(text.size());
}

bool RunTool(const std::vector<std::string>& argv) {
  auto p = platform::Process::Spawn({.argv = argv, .pipeOutput = true});
  return p && p->WaitFor(30s) && p->ExitCode() == 0;
}

class TunnelEnginePeer : public SshdTest {
 protected:
  void SetUp() override {
    SshdTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    TESSARO_REQUIRE_FIXTURE(std::filesystem::exists(ProgramDir() / "plink"), "plink beside the programs");
    ConfigureAgainst(engine, sshd_, echo.Port());
    // plink's key exchange with sshd must end within it, also on a busy machine: a prompt that
    // comes later is not answered, because the silence before it already opened the tunnel.
    engine.Settings.SettleTime = 2s;
    engine.Settings.ConnectTimeout = 15s;
    engine.Settings.CloseWaitCount = 50;
    engine.Settings.CloseWaitInterval = 20ms;
    engine.Prompts = &prompts;
  }
  void TearDown() override {
    engine.Disconnect();
    if (sshd_.Port()) {
      EXPECT_TRUE(FindProcesses("plink", std::to_string(sshd_.Port())).empty());
    }
  }
  // An encrypted key for the test account, made with puttygen.
  std::string MakeKey(const std::string& passphrase) {
    WriteFile(keys / "pp", passphrase);
    std::string key = (keys / "id.ppk").string();
    if (!RunTool({"puttygen", "-q", "-t", "ed25519", "-o", key, "--new-passphrase", (keys / "pp").string()}) ||
        !RunTool({"puttygen", key, "-O", "public-openssh", "--old-passphrase", (keys / "pp").string(), "-o",
              (keys / "id.pub").string()}))
      ADD_FAILURE() << "puttygen failed";
    sshd_.AuthorizeKey(ReadFile(keys / "id.pub"));
    return key;
  }
  bool PlinkLeft() { return !FindProcesses("plink", std::to_string(sshd_.Port())).empty(); }
  // Opens a remote forward (sshd listens on a free port), without and with a login shell, runs
  // `use` while it is open, then closes it.
  void WhileRemoteForwardsOpen(const std::function<void()>& use) {
    engine.LocalForwarding = false;
    for (bool shell : {false, true}) {
      SCOPED_TRACE(shell ? "login shell" : "-N");
      engine.NoLoginShell = !shell;
      engine.ListenPort = FreeLoopbackPort();
      ASSERT_EQ(ConnectResult(engine), "");
      use();
      engine.Disconnect();
      EXPECT_FALSE(PlinkLeft());
    }
  }

  EchoServer echo;
  TempDir keys;
  TTunnelClient engine;
  testing_support::ScriptedPrompts prompts;  // answers Abort unless a test says otherwise
};

}  // namespace

TEST_F(TunnelEnginePeer, NewHostKeyYesNoAbort) {
  using Answer = ITunnelPrompts::THostKeyAnswer;
  struct {
    Answer answer;
    const char* result;
    bool stored;
  } table[] = {{Answer::Store, "", true}, {Answer::Once, "", false}, {Answer::Abort, "Connection abandoned!", false}};
  for (auto& row : table) {
    SCOPED_TRACE(static_cast<int>(row.answer));
    PuttyDir fresh;  // nothing cached yet
    prompts = testing_support::ScriptedPrompts();
    prompts.hostKey = row.answer;
    EXPECT_EQ(ConnectResult(engine), row.result);
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_NE(prompts.asked[0].find("click Yes"), std::string::npos) << prompts.asked[0];
    EXPECT_EQ(prompts.asked[0].find("enter \"y\""), std::string::npos) << prompts.asked[0];
    EXPECT_EQ(engine.IsConnected(), !*row.result);
    std::string cache = ReadFile(fresh.path() / "sshhostkeys");
    EXPECT_EQ(cache, row.stored ? sshd_.PuttyHostKeyLine() + "\n" : "");
    engine.Disconnect();
    EXPECT_FALSE(PlinkLeft());
  }
}

// The program's own host-key box, answered with real keys, against the real plink and sshd: on
// the first connect and when the server's key changed (another server's key is cached for it),
// Return gives up and leaves the cache as it was, Yes stores the key, No connects this once.
TEST_F(TunnelEnginePeer, HostKeyBoxReturnGivesUpYesStoresNoConnectsOnce) {
  testing_support::TestApplication();
  SshServer impostor;
  std::string missing;
  ASSERT_TRUE(impostor.Start(&missing)) << missing;
  std::string otherKey = impostor.PuttyHostKeyLine();
  const std::string otherAt = "@" + std::to_string(impostor.Port()) + ":";
  otherKey.replace(otherKey.find(otherAt), otherAt.size(), "@" + std::to_string(sshd_.Port()) + ":");
  TWindowPrompts box;
  engine.Prompts = &box;
  enum class How { Return, Yes, No };
  for (bool changed : {false, true}) {
    for (How how : {How::Return, How::Yes, How::No}) {
      SCOPED_TRACE(std::string(changed ? "changed key, " : "first connect, ") +
                   (how == How::Return ? "Return" : how == How::Yes ? "Yes" : "No"));
      PuttyDir fresh;
      const std::string before = changed ? otherKey + "\n" : "";
      if (changed) WriteFile(fresh.path() / "sshhostkeys", before);
      bool asked = false;
      testing_support::WhenShownOf<QMessageBox>([&](QMessageBox* b) {
        asked = true;
        EXPECT_EQ(b->text().toLower().indexOf("return"), -1) << b->text().toStdString();
        if (how == How::Return) testing_support::Press(b, Qt::Key_Return);
        if (how == How::Yes) testing_support::Click(b->button(QMessageBox::Yes));
        if (how == How::No) testing_support::Click(b->button(QMessageBox::No));
      });
      EXPECT_EQ(ConnectResult(engine), how == How::Return ? "Connection abandoned!" : "");
      EXPECT_TRUE(asked);
      EXPECT_EQ(engine.IsConnected(), how != How::Return);
      EXPECT_EQ(ReadFile(fresh.path() / "sshhostkeys"), how == How::Yes ? sshd_.PuttyHostKeyLine() + "\n" : before);
      engine.Disconnect();
      EXPECT_FALSE(PlinkLeft());
    }
  }
}

TEST_F(TunnelEnginePeer, RightPasswordOpensALocalForwardCarryingBytes) {
  PlinkWatcher watcher(sshd_.Port());
  ASSERT_EQ(ConnectResult(engine), "");
  EXPECT_TRUE(prompts.asked.empty()) << "no question is expected";
  EXPECT_TRUE(engine.IsConnected());
  EXPECT_EQ(RoundTrip(engine.ListenPort, "through the tunnel\n"), "through the tunnel\n");
  auto lines = watcher.Stop();
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) EXPECT_EQ(line.find(sshd_.Password()), std::string::npos);
  engine.Disconnect();
  EXPECT_FALSE(engine.IsConnected());
  EXPECT_FALSE(engine.Terminated());
  EXPECT_FALSE(PlinkLeft());
}

TEST_F(TunnelEnginePeer, WrongPasswordIsPasswordRequiredAndLeavesNoPlink) {
  engine.Password = "not-" + sshd_.Password();
  PlinkWatcher watcher(sshd_.Port());
  EXPECT_EQ(ConnectResult(engine), "Password required!");
  EXPECT_FALSE(PlinkLeft());
  for (const auto& line : watcher.Stop()) EXPECT_EQ(line.find(engine.Password), std::string::npos);
}

TEST_F(TunnelEnginePeer, ShellLoginOpensAndEndsOnDisconnect) {
  engine.NoLoginShell = false;
  ASSERT_EQ(ConnectResult(engine), "");
  EXPECT_TRUE(engine.SendLine("true"));
  EXPECT_TRUE(engine.SendKeepAlive());
  EXPECT_EQ(RoundTrip(engine.ListenPort, "x"), "x");
  engine.Disconnect();
  EXPECT_FALSE(PlinkLeft());
}

// Without a shell plink reads no input once logged in: keep-alives for more than its input
// pipe holds (about nine days of them) neither fail nor stop the forward.
TEST_F(TunnelEnginePeer, KeepAlivesWithoutAShellNeverFillPlinksInput) {
  ASSERT_EQ(ConnectResult(engine), "");
  engine.Settings.WriteTimeout = 200ms;
  int failed = 0;
  for (int i = 0; i < 40000 && failed == 0; ++i)
    if (!engine.SendKeepAlive()) failed = i + 1;
  EXPECT_EQ(failed, 0) << "keep-alive number " << failed << " failed";
  EXPECT_EQ(RoundTrip(engine.ListenPort, "still through\n"), "still through\n");
  engine.Disconnect();
  EXPECT_FALSE(engine.SendKeepAlive());
  EXPECT_FALSE(PlinkLeft());
}

TEST_F(TunnelEnginePeer, EncryptedKeyWithPassPhraseGiven) {
  engine.IdentityFileName = MakeKey("a pass phrase");
  engine.Password = "";  // only the key can log in
  int asked = 0;
  engine.OnPassword = [&](TSSHObject*, std::string& pass, bool& ok) {
    ++asked;
    pass = "a pass phrase";
    ok = true;
  };
  ASSERT_EQ(ConnectResult(engine), "");
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(engine.PasswordSent());
  EXPECT_EQ(RoundTrip(engine.ListenPort, "key"), "key");
}

TEST_F(TunnelEnginePeer, EncryptedKeyWithPassPhraseCancelledIsASilentAbort) {
  engine.IdentityFileName = MakeKey("secret words");
  engine.OnPassword = [&](TSSHObject*, std::string&, bool& ok) {
    EXPECT_TRUE(PlinkLeft());  // plink waits for the answer
    ok = false;
  };
  EXPECT_EQ(ConnectResult(engine), "EAbort");
  EXPECT_FALSE(PlinkLeft());
}

TEST_F(TunnelEnginePeer, DynamicForwardAnswersSocks5Connect) {
  engine.LocalForwarding = false;
  engine.SocksForwarding = true;
  engine.RemotePort = FreeLoopbackPort();  // the SOCKS port
  ASSERT_EQ(ConnectResult(engine), "");
  EXPECT_EQ(Socks5RoundTrip(engine.RemotePort, echo.Port(), "socks"), "socks");
}

// Open once the server accepted the forward, with a login shell or without.
TEST_F(TunnelEnginePeer, RemoteForwardCarriesBytesBack) {
  WhileRemoteForwardsOpen([&] { EXPECT_EQ(RoundTrip(engine.ListenPort, "remote"), "remote"); });
}

// A verbose plink writes a line for each forwarded connection, for as long as it runs: the
// forward carries connection after connection, far more than plink's output pipe holds.
TEST_F(TunnelEnginePeer, RemoteForwardCarriesTwoThousandConnectionsOneAfterAnother) {
  WhileRemoteForwardsOpen([&] {
    int carried = 0;
    while (carried < 2000 && RoundTrip(engine.ListenPort, "r") == "r") ++carried;
    EXPECT_EQ(carried, 2000);
    EXPECT_TRUE(engine.IsConnected());
  });
}

// A remote start script that writes a megabyte: the tunnel still forwards, and the lines
// written before the close still reach the shell, which ends plink on "exit".
TEST_F(TunnelEnginePeer, ShellWhoseStartScriptWritesAMegabyteStillForwardsAndClosesCleanly) {
  TempDir shared;  // the test account's shell leaves its marks here
  std::filesystem::permissions(shared.path(), std::filesystem::perms::all);
  const std::string written = (shared / "written").string(), stopped = (shared / "stopped").string();
  engine.NoLoginShell = false;
  ASSERT_EQ(ConnectResult(engine), "");
  ASSERT_TRUE(engine.SendLine("head -c 1000000 /dev/zero | tr '\\0' x; touch " + written));
  for (auto end = std::chrono::steady_clock::now() + 20s;
       !std::filesystem::exists(written) && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(std::filesystem::exists(written)) << "the shell's output was not taken off";
  EXPECT_EQ(RoundTrip(engine.ListenPort, "after"), "after");
  EXPECT_TRUE(engine.SendLine("touch " + stopped));  // a stop script
  // Time enough for the shell to run it and "exit" also on a busy machine: plink ends then.
  engine.Settings.CloseWaitCount = 1000;
  engine.Settings.ExitWait = 20s;
  engine.Disconnect();
  EXPECT_TRUE(std::filesystem::exists(stopped));
  EXPECT_FALSE(PlinkLeft());
}

// sshd cannot listen on a port another program holds on its side: the forward is refused.
TEST_F(TunnelEnginePeer, RemoteForwardTheServerRefusesFailsNamingThePort) {
  EchoServer holder;
  engine.LocalForwarding = false;
  engine.ListenPort = holder.Port();
  for (bool shell : {false, true}) {
    SCOPED_TRACE(shell ? "login shell" : "-N");
    engine.NoLoginShell = !shell;
    EXPECT_EQ(ConnectResult(engine),
              "Remote port forwarding from 127.0.0.1:" + std::to_string(holder.Port()) + " refused");
    EXPECT_FALSE(engine.IsConnected());
    EXPECT_FALSE(PlinkLeft());
  }
}

// The default new tunnel: a local forward with a login shell is open as soon as plink
// listens, not after a silence. The quiet time is an hour, so a connect that waited for it
// would fail at the connect bound; how much time the engine adds is measured by bench_engine.
TEST_F(TunnelEnginePeer, LocalForwardWithLoginShellOpensWhenPlinkListens) {
  engine.NoLoginShell = false;
  engine.Settings.SettleTime = 1h;
  ASSERT_EQ(ConnectResult(engine), "");
  EXPECT_EQ(RoundTrip(engine.ListenPort, "shell"), "shell");
  EXPECT_TRUE(engine.SendLine("true"));  // a start script
  engine.Disconnect();
  EXPECT_FALSE(PlinkLeft());
}

TEST_F(TunnelEnginePeer, RefusedPortFailsWithPlinksText) {
  engine.SSHPort = FreeLoopbackPort();  // nobody listens
  EXPECT_EQ(ConnectResult(engine), "FATAL ERROR: Connection refused");
  EXPECT_TRUE(FindProcesses("plink", std::to_string(engine.SSHPort)).empty());
}

TEST_F(TunnelEnginePeer, KilledPlinkFiresOnErrorOnce) {
  int errors = 0;
  engine.OnError = [&](TSSHObject*, const std::string& msg) {
    ++errors;
    EXPECT_EQ(msg, "Error: unexpected termination of process plink.exe! Maybe connection lost.");
  };
  ASSERT_EQ(ConnectResult(engine), "");
  kill(static_cast<pid_t>(engine.ProcessId()), SIGKILL);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (engine.IsConnected() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_FALSE(engine.IsConnected());
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(engine.Terminated());
  EXPECT_FALSE(PlinkLeft());
}

// A server that takes the TCP connection and never speaks: plink stays silent, which proves
// nothing. The tunnel never counts as open and fails at the connect bound.
TEST_F(TunnelEnginePeer, SilentServerNeverOpensAndFailsAtTheBound) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), length), 0);
  ASSERT_EQ(listen(fd, 4), 0);  // the kernel accepts; nobody ever answers
  ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length), 0);
  engine.SSHPort = ntohs(a.sin_port);
  engine.Settings.SettleTime = 200ms;  // far shorter than the bound: silence alone must not open
  engine.Settings.ConnectTimeout = 3s;
  // Once plink's connection waits at the server, nothing can change any more: the time runs
  // fast from there, so the bound is not slept through.
  engine.Clock = [fd, ahead = 0ms]() mutable {
    pollfd waiting{fd, POLLIN, 0};
    if (poll(&waiting, 1, 0) > 0) ahead += 100ms;
    return std::chrono::steady_clock::now() + ahead;
  };
  for (bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic ? "-D" : "-L");
    engine.LocalForwarding = !dynamic;
    engine.SocksForwarding = dynamic;
    engine.RemotePort = dynamic ? FreeLoopbackPort() : echo.Port();
    EXPECT_EQ(ConnectResult(engine), "Timeout while connecting!");
    EXPECT_FALSE(engine.IsConnected());
    EXPECT_TRUE(FindProcesses("plink", std::to_string(engine.SSHPort)).empty());
    // The ended plink's connection leaves the queue, so the next row's clock waits for its own.
    for (pollfd queued{fd, POLLIN, 0}; poll(&queued, 1, 0) > 0;) close(accept(fd, nullptr, nullptr));
  }
  engine.Clock = std::chrono::steady_clock::now;
  close(fd);
}

TEST_F(TunnelEnginePeer, TakenLocalPortFailsAtOnceWithItsNumber) {
  EchoServer holder;  // another program holds the port
  engine.ListenPort = holder.Port();
  EXPECT_EQ(ConnectResult(engine), "Local port " + std::to_string(holder.Port()) + " is already in use!");
  EXPECT_FALSE(PlinkLeft());
}

// Open at the moment plink listens: a settle time far beyond the connect bound shows that no
// silence is waited for.
TEST_F(TunnelEnginePeer, LocalAndDynamicForwardsOpenOncePlinkListens) {
  engine.Settings.SettleTime = 1h;
  engine.Settings.ConnectTimeout = 30s;
  for (bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic ? "-D" : "-L");
    engine.LocalForwarding = !dynamic;
    engine.SocksForwarding = dynamic;
    engine.RemotePort = dynamic ? FreeLoopbackPort() : echo.Port();
    const int port = dynamic ? engine.RemotePort : engine.ListenPort;
    ASSERT_EQ(ConnectResult(engine), "");
    EXPECT_TRUE(platform::ProcessListensOn(static_cast<pid_t>(engine.ProcessId()), port, "127.0.0.1"));
    EXPECT_TRUE(engine.IsForwarding());
    if (dynamic)
      EXPECT_EQ(Socks5RoundTrip(port, echo.Port(), "socks"), "socks");
    else
      EXPECT_EQ(RoundTrip(port, "local"), "local");
    engine.Disconnect();
    EXPECT_FALSE(PlinkLeft());
  }
}

// An IPv6 address as a forward's host, where plink listens and where it connects to: each
// forward opens once plink listens, counts as forwarding and carries bytes to the server on ::1.
TEST_F(TunnelEnginePeer, ForwardsWithIPv6AddressesOpenAndCarryBytesThere) {
  EchoServer echo6(TLoopback::V6);
  engine.RemoteHost = "::1";
  engine.RemotePort = echo6.Port();
  const struct {
    const char* name;
    bool local;
    std::string listenHost;
    TLoopback listensOn;
  } cases[] = {
      {"-L from 127.0.0.1 to ::1", true, "127.0.0.1", TLoopback::V4},
      {"-L from ::1 to ::1", true, "::1", TLoopback::V6},
      {"-L from [::1] as written for plink", true, "[::1]", TLoopback::V6},
      {"-R from ::1 to ::1", false, "::1", TLoopback::V6},
  };
  int carried = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine.LocalForwarding = c.local;
    engine.LocalHost = c.listenHost;
    engine.ListenPort = FreeLoopbackPort();
    ASSERT_EQ(ConnectResult(engine), "");
    EXPECT_TRUE(engine.IsForwarding());
    EXPECT_EQ(RoundTrip(engine.ListenPort, "six", c.listensOn), "six");
    EXPECT_EQ(echo6.Connections(), ++carried);
    engine.Disconnect();
    EXPECT_FALSE(PlinkLeft());
  }
}

TEST_F(TunnelEnginePeer, ForwardWithoutItsListenerIsReportedAndStopped) {
  std::vector<std::string> errors;
  engine.OnError = [&](TSSHObject*, const std::string& msg) { errors.push_back(msg); };
  ASSERT_EQ(ConnectResult(engine), "");
  const pid_t pid = static_cast<pid_t>(engine.ProcessId());
  ASSERT_GT(ShutDownListeners(pid, engine.ListenPort), 0);
  EXPECT_TRUE(engine.IsConnected());  // plink itself runs on
  EXPECT_FALSE(engine.IsForwarding());
  EXPECT_TRUE(engine.Terminated());
  EXPECT_EQ(errors, std::vector<std::string>{"Error: plink.exe no longer listens on local port " +
                                             std::to_string(engine.ListenPort) + "! Maybe connection lost."});
  EXPECT_FALSE(engine.HasProcess());
  EXPECT_FALSE(PlinkLeft());
}
