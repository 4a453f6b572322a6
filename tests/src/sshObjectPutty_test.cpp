// The engine against a scripted stand-in for plink: command lines, the prompt table, writing,
// watching and stopping, and the wait for the key agent.
#include "src/_sshObjectPutty.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <optional>
#include <thread>

#include "tests/fixtures/EchoServer.h"
#include "tests/fixtures/EngineTunnel.h"
#include "tests/fixtures/ScriptedPrompts.h"
#include "tests/fixtures/TempDir.h"
#include "platform/AtomTable.h"
#include "platform/UnicodeText.h"
#include "platform/WinCommandLine.h"

using namespace std::chrono_literals;
using testing_support::ConnectResult;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

const std::string kUnexpectedEnd = "Error: unexpected termination of process plink.exe! Maybe connection lost.";

// The new-host-key text of plink, as it writes it.
const std::string kHostKeyText =
    "The host key is not cached for this server:\n"
    "  127.0.0.1 (port 2222)\n"
    "You have no guarantee that the server is the computer you\n"
    "think it is.\n"
    "The server's ssh-ed25519 key fingerprint is:\n"
    "  ssh-ed25519 255 SHA256:Schl\xc3\xbcssel\n"
    "If you trust this host, enter \"y\" to add the key to\n"
    "Plink's cache and carry on connecting.\n"
    "If you want to carry on connecting just once, without adding\n"
    "the key to the cache, enter \"n\".\n"
    "If you do not trust this host, press Return to abandon the\n"
    "connection.\n"
    "Store key in cache? (y/n, Return cancels connection, i for more info) ";

// A shell script in the place of plink. It runs in its own folder, notes its pid and
// arguments there, and offers `ask TEXT` (write TEXT, note the answer line as read) and
// `forwarded` (a verbose plink says, as plink does, that the server accepted its remote
// forward), `idle` (from here on it only waits: see FakePlink::Clock) and `stay` (forwarded,
// then idle).
class FakePlink {
 public:
  // `folder`: where in its temporary folder the script lies.
  explicit FakePlink(const std::string& body, const std::string& folder = "")
      : folder_(folder.empty() ? dir_.path() : dir_ / folder) {
    std::filesystem::create_directories(folder_);
    std::string script =
        "#!/bin/sh\n"
        "echo $$ > pid\n"
        "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args\n"
        "ask() { printf '%s' \"$1\"; IFS= read -r a; printf '%s\\n' \"$a\" >> answers; }\n"
        "VERBOSE=false; for a in \"$@\"; do [ \"$a\" = -v ] && VERBOSE=true; done\n"
        "forwarded() { $VERBOSE && printf 'Remote port forwarding from 127.0.0.1:8080 enabled\\n'; }\n"
        "idle() { : > idle; exec sleep 60; }\n"
        "stay() { forwarded; idle; }\n"
        "HOSTKEY='" + Escape(kHostKeyText) + "'\n" + body + "\n";
    WriteFile(Path(), script);
    chmod(Path().c_str(), 0755);
  }
  std::string Path() const { return (folder_ / "plink").string(); }
  std::string Folder() const { return folder_.string(); }
  std::string Answers() const { return ReadFile(folder_ / "answers"); }
  std::string Args() const { return ReadFile(folder_ / "args"); }
  bool Started() const { return std::filesystem::exists(folder_ / "pid"); }
  bool Idle() const { return std::filesystem::exists(folder_ / "idle"); }
  // A clock for the engine: real time until the script only waits (idle), then 250 ms more at
  // each look, so quiet times and the connect bound pass at once instead of being slept through.
  std::function<std::chrono::steady_clock::time_point()> Clock() const {
    return [this, ahead = std::chrono::milliseconds(0)]() mutable {
      if (Idle()) ahead += std::chrono::milliseconds(250);
      return std::chrono::steady_clock::now() + ahead;
    };
  }
  pid_t Pid() const { return static_cast<pid_t>(std::stol(ReadFile(folder_ / "pid"))); }
  // The script's process is gone (killed and reaped), not just ended.
  bool Gone() const { return !Started() || (kill(Pid(), 0) != 0 && errno == ESRCH); }

 private:
  static std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out;
  }
  TempDir dir_;
  std::filesystem::path folder_;
};

// A remote forward without a login shell: it opens once the script says the server accepted it.
void Configure(TSSHObject& e, const FakePlink& plink) {
  e.PlinkPath = plink.Path();
  e.User = "u";
  e.TunnelHost = "srv";
  e.Password = "secret";
  e.Protocol = 1;
  e.LocalForwarding = false;
  e.NoLoginShell = true;
  e.LocalHost = "127.0.0.1";
  e.ListenPort = 8080;
  e.RemoteHost = "127.0.0.1";
  e.RemotePort = 80;
  e.SSHPort = 2222;
  e.Settings.SettleTime = 300ms;
  e.Settings.ConnectTimeout = 1500ms;
  e.Settings.CloseWaitCount = 20;
  e.Settings.CloseWaitInterval = 50ms;
  e.Clock = plink.Clock();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The command line

TEST(TunnelEngineCommandLine, IsBuiltPieceByPiece) {
  // The key file of the examples exists, under its Windows-looking name, in the current folder.
  TempDir dir;
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  WriteFile(dir / "C:\\k\\id.ppk", "key");
  struct Case {
    const char* name;
    std::function<void(TSSHObject&)> change;
    std::string line;
  } cases[] = {
      {"local forwarding with key, compression, shell, SSH-2", [](TSSHObject&) {},
       R"(C:\T\plink.exe -L 127.0.0.1:8080:127.0.0.1:80 -P 22 -i "C:\k\id.ppk"  -C  -2  -l user srv)"},
      {"remote forwarding", [](TSSHObject& e) { e.LocalForwarding = false; },
       R"(C:\T\plink.exe -R 127.0.0.1:8080:127.0.0.1:80 -P 22 -i "C:\k\id.ppk"  -C  -2  -l user srv)"},
      {"dynamic forwarding names only the SOCKS port",
       [](TSSHObject& e) {
         e.LocalForwarding = false;
         e.SocksForwarding = true;
         e.RemotePort = 1080;
       },
       R"(C:\T\plink.exe -D 1080 -P 22 -i "C:\k\id.ppk"  -C  -2  -l user srv)"},
      {"local forwarding wins over dynamic", [](TSSHObject& e) { e.SocksForwarding = true; },
       R"(C:\T\plink.exe -L 127.0.0.1:8080:127.0.0.1:80 -P 22 -i "C:\k\id.ppk"  -C  -2  -l user srv)"},
      {"key file missing", [](TSSHObject& e) { e.IdentityFileName = "C:\\k\\gone.ppk"; },
       R"(C:\T\plink.exe -L 127.0.0.1:8080:127.0.0.1:80 -P 22 -C  -2  -l user srv)"},
      {"no key, no compression", [](TSSHObject& e) {
         e.IdentityFileName = "";
         e.Compression = false;
       },
       R"(C:\T\plink.exe -L 127.0.0.1:8080:127.0.0.1:80 -P 22  -2  -l user srv)"},
      {"no login shell", [](TSSHObject& e) { e.NoLoginShell = true; },
       R"(C:\T\plink.exe -L 127.0.0.1:8080:127.0.0.1:80 -P 22 -i "C:\k\id.ppk"  -C  -N  -2  -l user srv)"},
      {"SSH-1", [](TSSHObject& e) { e.Protocol = 0; },
       R"(C:\T\plink.exe -L 127.0.0.1:8080:127.0.0.1:80 -P 22 -i "C:\k\id.ppk"  -C  -1  -l user srv)"},
      {"values with blanks and quotes",
       [](TSSHObject& e) {
         e.PlinkPath = "C:\\Program Files\\T\\plink.exe";
         e.User = "first last";
         e.RemoteHost = "a\"b";
         e.TunnelHost = "my host";
       },
       R"("C:\Program Files\T\plink.exe" -L 127.0.0.1:8080:"a\"b":80 -P 22 -i "C:\k\id.ppk"  -C  -2  -l "first last" "my host")"},
      // plink reads a bare IPv6 address's colons as separators: "::1" as host "1".
      {"IPv6 addresses in brackets, one written so already",
       [](TSSHObject& e) {
         e.LocalHost = "::1";
         e.RemoteHost = "[fe80::1%eth0]";
       },
       R"(C:\T\plink.exe -L [::1]:8080:[fe80::1%eth0]:80 -P 22 -i "C:\k\id.ppk"  -C  -2  -l user srv)"},
      {"session mode ignores everything else",
       [](TSSHObject& e) {
         e.UsePuttySession = true;
         e.PuttySessionName = "my \"best\" session";
       },
       R"(C:\T\plink.exe "my \"best\" session")"},
  };
  for (const auto& c : cases) {
    TSSHObject e;
    e.PlinkPath = "C:\\T\\plink.exe";
    e.LocalForwarding = true;
    e.LocalHost = "127.0.0.1";
    e.ListenPort = 8080;
    e.RemoteHost = "127.0.0.1";
    e.RemotePort = 80;
    e.SSHPort = 22;
    e.IdentityFileName = "C:\\k\\id.ppk";
    e.Protocol = 1;
    e.User = "user";
    e.TunnelHost = "srv";
    e.Password = "never-on-the-line";
    c.change(e);
    EXPECT_EQ(e.CommandLine(), c.line) << c.name;
    EXPECT_EQ(e.CommandLine().find(e.Password), std::string::npos) << c.name;
  }
  std::filesystem::current_path(cwd);
}

TEST(TunnelEngineCommandLine, ValuesReachPlinkAsOneArgumentEach) {
  FakePlink plink("stay", "Tessaro \"2\"");
  TempDir keys;
  std::string key = (keys / "my \"key\" file.ppk").string();
  WriteFile(key, "key");
  TSSHObject e;
  Configure(e, plink);
  e.User = "first last";
  e.RemoteHost = "x\"y";
  e.TunnelHost = "h o s t";
  e.IdentityFileName = key;
  e.NoLoginShell = true;
  ASSERT_EQ(ConnectResult(e), "");
  EXPECT_EQ(plink.Args(), "-v\n-R\n127.0.0.1:8080:x\"y:80\n-P\n2222\n-i\n" + key +
                              "\n-C\n-N\n-2\n-l\nfirst last\nh o s t\n");
}

TEST(TunnelEngineCommandLine, SessionModeRunsPlinkWithTheSessionAlone) {
  FakePlink plink("stay");
  TSSHObject e;
  Configure(e, plink);
  e.User = "";  // not needed for a session
  e.UsePuttySession = true;
  e.PuttySessionName = "office gateway";
  ASSERT_EQ(ConnectResult(e), "");
  EXPECT_EQ(plink.Args(), "office gateway\n");
}

// ---------------------------------------------------------------------------------------------
// Checks before plink runs

TEST(TunnelEngineConnect, FailsEarlyWithoutUserOrPlink) {
  FakePlink plink("stay");
  TSSHObject e;
  Configure(e, plink);
  e.User = "";
  EXPECT_EQ(ConnectResult(e), "Username not set!");
  e.User = "u";
  e.PlinkPath = plink.Folder() + "/missing";
  EXPECT_EQ(ConnectResult(e), "Error file plink.exe not found at '" + e.PlinkPath + "'!");
  e.PlinkPath = plink.Folder();  // a folder is no program
  EXPECT_EQ(ConnectResult(e), "Error file plink.exe not found at '" + e.PlinkPath + "'!");
  EXPECT_FALSE(plink.Started());
}

TEST(TunnelEngineConnect, SessionModeWithoutPlinkFailsOnlyAtStart) {
  TSSHObject e;
  e.UsePuttySession = true;
  e.PuttySessionName = "s";
  e.PlinkPath = "/no/such/folder/plink";
  EXPECT_EQ(ConnectResult(e), "Failed to execute plink.exe!\nNo such file or directory");
  EXPECT_FALSE(e.HasProcess());
}

// Out of descriptors: the system's reason stands on a line of its own.
TEST(TunnelEngineConnect, FailedStartSaysTheSystemsReason) {
  FakePlink plink("stay");
  TSSHObject e;
  Configure(e, plink);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  const int lowestFree = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowestFree, 0);
  close(lowestFree);
  rlimit low = old;
  // Two descriptors to spare: not enough for plink's three pipes, enough for a sanitizer's
  // own check of memory (which needs a pipe) while the failure is reported.
  low.rlim_cur = static_cast<rlim_t>(lowestFree + 2);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  const std::string result = ConnectResult(e);
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(result, "Failed to execute plink.exe!\nToo many open files");
  EXPECT_FALSE(plink.Started());
}

// ---------------------------------------------------------------------------------------------
// The prompt table

constexpr auto kStore = ITunnelPrompts::THostKeyAnswer::Store;
constexpr auto kOnce = ITunnelPrompts::THostKeyAnswer::Once;
constexpr auto kAbort = ITunnelPrompts::THostKeyAnswer::Abort;

// One row of plink's prompt table: what the script writes and how the connect ends.
struct PromptRow {
  const char* name;
  std::string script;
  ITunnelPrompts::THostKeyAnswer hostKey = kStore;
  std::optional<std::string> passphrase = "pass phrase";  // nullopt: the user cancels
  std::string password = "secret";
  std::string result;   // "" opens, "EAbort", or the error text
  std::string answers;  // the lines plink read
  // The quiet time before an error text decides: long where its second line (or a prompt
  // after it) comes a little later.
  std::optional<std::chrono::milliseconds> settle = std::nullopt;
};
// A row shows as its name in test output.
void PrintTo(const PromptRow& row, std::ostream* out) { *out << row.name; }

const PromptRow kPromptRows[] = {
  {"host key Yes", "ask \"$HOSTKEY\"; ask \"u@srv's password: \"; printf '\\n'; stay", kStore, {}, "secret",
   "", "y\nsecret\n"},
  {"host key No", "ask \"$HOSTKEY\"; ask \"u@srv's password: \"; printf '\\n'; stay", kOnce, {}, "secret",
   "", "n\nsecret\n"},
  {"host key Abort", "ask \"$HOSTKEY\"; stay", kAbort, {}, "secret", "Connection abandoned!", ""},
  {"host key wins over an error in the same output", "ask \"FATAL ERROR: odd\n$HOSTKEY\"; stay",
   kAbort, {}, "secret", "Connection abandoned!", ""},
  {"pass phrase, LF alone", "ask 'Passphrase for key \"k\": '; printf '\\n'; stay", kStore, "pass phrase",
   "secret", "", "pass phrase\n"},
  {"wrong pass phrase asked again",
   "ask 'Passphrase for key \"k\": '; printf '\\nWrong passphrase\\n'; ask 'Passphrase for key \"k\": '; stay",
   kStore, "pp", "secret", "", "pp\npp\n"},
  {"pass phrase cancelled", "ask 'Passphrase for key \"k\": '; stay", kStore, std::nullopt, "secret",
   "EAbort", ""},
  {"unable to open", "printf 'Unable to open connection:\\nName or service not known\\n'; exit 1", kStore,
   {}, "secret", "Unable to open connection:\nName or service not known", ""},
  {"connection abandoned", "printf 'Connection Abandoned.\\n'; stay", kStore, {}, "secret",
   "Connection Abandoned.", ""},
  {"password", "ask \"u@srv's password: \"; printf '\\n'; stay", kStore, {}, "secret", "", "secret\n"},
  {"empty password is sent too", "ask \"u@srv's password: \"; printf '\\n'; stay", kStore, {}, "", "", "\n"},
  {"password is one line", "ask \"u@srv's password: \"; printf '\\n'; stay", kStore, {}, "line1\nrm -rf x",
   "", "line1\n"},
  {"password asked twice",
   "ask \"u@srv's password: \"; ask \"\nAccess denied\r\nu@srv's password: \"; stay", kStore,
   {}, "secret", "Password required!", "secret\n"},
  {"slow link: user name, pause, password prompt",
   "printf 'Using username \"u\".\\r\\n'; sleep 0.1; ask \"u@srv's password: \"; printf '\\n'; stay", kStore,
   {}, "secret", "", "secret\n", 1s},
  {"access denied, and a little later the password prompt again",
   "ask \"u@srv's password: \"; printf 'Access denied\\r\\n'; sleep 0.2; ask \"u@srv's password: \"; stay",
   kStore, {}, "secret", "Password required!", "secret\n"},
  {"the reason of an error comes a little later",
   "printf 'Unable to open connection:\\n'; sleep 0.2; printf 'Host does not exist\\n'; exit 1", kStore, {},
   "secret", "Unable to open connection:\nHost does not exist", ""},
  {"fatal error", "printf 'FATAL ERROR: Connection refused\\n'; exit 1", kStore, {}, "secret",
   "FATAL ERROR: Connection refused", ""},
  {"permission denied", "printf 'u@srv: Permission denied (publickey).\\n'; stay", kStore, {}, "secret",
   "Permission denied!", ""},
  {"access denied", "printf 'Access denied\\n'; stay", kStore, {}, "secret", "Access denied!", ""},
  {"usage", "printf 'Plink: command-line connection utility\\nUsage: plink [options] [user@]host\\n'; exit 1",
   kStore, {}, "secret", "plink.exe does not accept the given parameters!", ""},
  {"silence opens", "stay", kStore, {}, "secret", "", ""},
  {"blank output is silence", "printf '\\n\\r\\n'; stay", kStore, {}, "secret", "", ""},
  {"other output before the forward's answer", "printf 'Welcome!\\n'; stay", kStore, {}, "secret", "", ""},
  {"plink ends after other output", "printf 'plink: unknown option \"-Z\"\\n'; exit 1", kStore, {},
   "secret", "plink: unknown option \"-Z\"", ""},
  {"plink ends without a word", "exit 0", kStore, {}, "secret", kUnexpectedEnd, ""},
  {"plink never falls silent", ": > idle; while :; do printf 'x\\n'; sleep 0.05; done", kStore, {}, "secret",
   "Timeout while connecting!", ""},
  {"plink never stops talking", ": > idle; exec yes x", kStore, {}, "secret", "Timeout while connecting!", ""},
};

class TunnelEnginePromptRow : public ::testing::TestWithParam<PromptRow> {};

TEST_P(TunnelEnginePromptRow, AnswersAsTheTableSays) {
  const PromptRow& c = GetParam();
  FakePlink plink(c.script);
  testing_support::ScriptedPrompts prompts;
  prompts.hostKey = c.hostKey;
  TSSHObject e;
  Configure(e, plink);
  e.Prompts = &prompts;
  e.Settings.SettleTime = c.settle.value_or(c.result.empty() ? 300ms : 1s);
  e.Settings.ExitWait = 0ms;  // the scripts do not end on "exit": close at once
  e.Password = c.password;
  e.OnPassword = [&](TSSHObject*, std::string& pass, bool& ok) {
    if (c.passphrase) pass = *c.passphrase;
    ok = c.passphrase.has_value();
  };
  EXPECT_EQ(ConnectResult(e), c.result);
  EXPECT_EQ(plink.Answers(), c.answers);
  EXPECT_EQ(e.HasProcess(), c.result.empty());
  if (c.result.empty()) {
    EXPECT_NE(e.ProcessId(), 0u);
    e.Disconnect();
  }
  EXPECT_TRUE(plink.Gone());
  EXPECT_EQ(e.ProcessId(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Rows, TunnelEnginePromptRow, ::testing::ValuesIn(kPromptRows),
                         [](const ::testing::TestParamInfo<PromptRow>& row) {
                           std::string name;
                           for (char ch : std::string(row.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

TEST(TunnelEngineConnect, AsksItsOwnersPromptsNotTheDialogs) {
  // No dialog hook: a box would fail the test.
  struct Case {
    const char* name;
    const char* script;
    ITunnelPrompts::THostKeyAnswer hostKey;
    const char* passphrase;
    std::string result;
    std::string answers;
  } cases[] = {
      {"host key stored", "ask \"$HOSTKEY\"; ask \"u@srv's password: \"; printf '\\n'; stay",
       ITunnelPrompts::THostKeyAnswer::Store, nullptr, "", "y\nsecret\n"},
      {"host key once", "ask \"$HOSTKEY\"; ask \"u@srv's password: \"; printf '\\n'; stay",
       ITunnelPrompts::THostKeyAnswer::Once, nullptr, "", "n\nsecret\n"},
      {"host key refused", "ask \"$HOSTKEY\"; stay", ITunnelPrompts::THostKeyAnswer::Abort, nullptr,
       "Connection abandoned!", ""},
      {"pass phrase", "ask 'Passphrase for key \"k\": '; printf '\\n'; stay", ITunnelPrompts::THostKeyAnswer::Abort,
       "pp", "", "pp\n"},
      {"pass phrase cancelled", "ask 'Passphrase for key \"k\": '; stay", ITunnelPrompts::THostKeyAnswer::Abort,
       nullptr, "EAbort", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlink plink(c.script);
    testing_support::ScriptedPrompts prompts;
    prompts.hostKey = c.hostKey;
    prompts.passphraseAnswer = c.passphrase;
    TSSHObject e;
    Configure(e, plink);
    e.Prompts = &prompts;
    e.Settings.ExitWait = 0ms;
    EXPECT_EQ(ConnectResult(e), c.result);
    EXPECT_EQ(plink.Answers(), c.answers);
    ASSERT_EQ(prompts.asked.size(), 1u);
    if (e.HasProcess()) e.Disconnect();
    EXPECT_TRUE(plink.Gone());
  }
}

TEST(TunnelEngineConnect, UpOnlyOnceTheForwardIsUpOrTheSessionSpoke) {
  // The script never listens: a local or dynamic forward never comes up, however silent.
  const std::string refused = "Remote port forwarding from 127.0.0.1:8080 refused";
  struct Case {
    const char* name;
    std::string script;
    bool local, dynamic, shell, session;
    std::string result;
  } cases[] = {
      {"local forward that never listens", "printf '\\n'; stay", true, false, false, false,
       "Timeout while connecting!"},
      {"dynamic forward that never listens", "stay", false, true, false, false, "Timeout while connecting!"},
      {"local forward, an error before the bound", "printf 'FATAL ERROR: odd\\n'; stay", true, false, false, false,
       "FATAL ERROR: odd"},
      {"remote forward accepted", "stay", false, false, false, false, ""},
      {"remote forward with a shell accepted", "stay", false, false, true, false, ""},
      {"remote forward never answered", "idle", false, false, false, false, "Timeout while connecting!"},
      {"remote forward refused", "printf 'Requesting remote port 127.0.0.1:8080 forward to 127.0.0.1:80\\n" +
       refused + "\\n'; idle", false, false, true, false, refused},
      {"session whose shell never wrote a byte", "idle", false, false, true, true,
       "Timeout while connecting!"},
      {"session whose shell spoke, then fell quiet", "printf 'Welcome\\n$ '; idle", false, false, true, true,
       ""},
      {"session without a shell: quiet", "idle", false, false, false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlink plink(c.script);
    TSSHObject e;
    Configure(e, plink);
    e.LocalForwarding = c.local;
    e.SocksForwarding = c.dynamic;
    e.NoLoginShell = !c.shell;
    e.UsePuttySession = c.session;
    e.ListenPort = e.RemotePort = testing_support::FreeLoopbackPort();
    e.Settings.ExitWait = 0ms;
    EXPECT_EQ(ConnectResult(e), c.result);
    EXPECT_EQ(e.HasProcess(), c.result.empty());
    EXPECT_EQ(plink.Args().find("-v\n") != std::string::npos, !c.session);
    e.Disconnect();
    EXPECT_TRUE(plink.Gone());
  }
}

TEST(TunnelEngineConnect, ATakenLocalPortFailsAtOnceNamingThePort) {
  testing_support::EchoServer holder;  // another program holds the port
  // and a connection to it goes out from a local port
  const int outgoing = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(holder.Port()));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(outgoing, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t length = sizeof a;
  ASSERT_EQ(getsockname(outgoing, reinterpret_cast<sockaddr*>(&a), &length), 0);
  for (int port : {holder.Port(), int{ntohs(a.sin_port)}}) {
    for (bool dynamic : {false, true}) {
      SCOPED_TRACE(std::to_string(port) + (dynamic ? " dynamic" : " local"));
      FakePlink plink("stay");
      TSSHObject e;
      Configure(e, plink);
      e.LocalForwarding = !dynamic;
      e.SocksForwarding = dynamic;
      (dynamic ? e.RemotePort : e.ListenPort) = port;
      EXPECT_EQ(ConnectResult(e), "Local port " + std::to_string(port) + " is already in use!");
      EXPECT_FALSE(plink.Started());
    }
  }
  close(outgoing);
}

// A port taken between the engine's look and plink's start: plink says it cannot listen and runs
// on without a forward; the connect fails at once with plink's line, not at its time bound.
TEST(TunnelEngineConnect, APortTakenAfterTheLookFailsWithPlinksLine) {
  const int port = testing_support::FreeLoopbackPort();
  for (bool dynamic : {false, true}) {
    SCOPED_TRACE(dynamic ? "dynamic" : "local");
    const std::string line = "Local port " + std::to_string(port) +
                             (dynamic ? " SOCKS dynamic forwarding" : " forwarding to 127.0.0.1:80") +
                             " failed: Address already in use";
    FakePlink plink("printf '%s\\n' '" + line + "'; idle");
    TSSHObject e;
    Configure(e, plink);
    e.LocalForwarding = !dynamic;
    e.SocksForwarding = dynamic;
    (dynamic ? e.RemotePort : e.ListenPort) = port;
    EXPECT_EQ(ConnectResult(e), line);
    EXPECT_TRUE(plink.Gone());
  }
}

// plink's texts name its terminal's keys, often broken over two lines; in the box every one
// becomes its button, and no line names a key (Return above all) that does something else there.
TEST(TunnelEnginePrompts, HostKeyQuestionCarriesPlinksTextWithClickTexts) {
  const std::string changedKey =
      "WARNING - POTENTIAL SECURITY BREACH!\n"
      "The host key does not match the one Plink has cached for\n"
      "this server:\n"
      "If you were expecting this change and trust the new key,\n"
      "enter \"y\" to update Plink's cache and continue connecting.\n"
      "If you want to carry on connecting but without updating\n"
      "the cache, enter \"n\".\n"
      "If you want to abandon the connection completely, press\n"
      "Return to cancel. Pressing Return is the ONLY guaranteed\n"
      "safe choice.\n"
      "Update cached key? (y/n, Return cancels connection, i for more info) ";
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  } cases[] = {
      {"first connect", kHostKeyText,
       "The host key is not cached for this server:\n  127.0.0.1 (port 2222)\nYou have no guarantee that the server "
       "is the computer you\nthink it is.\nThe server's ssh-ed25519 key fingerprint is:\n  ssh-ed25519 255 "
       "SHA256:Schl\xc3\xbcssel\nIf you trust this host, click Yes to add the key to\nPlink's cache and carry on "
       "connecting.\nIf you want to carry on connecting just once, without adding\nthe key to the cache, click "
       "No.\nIf you do not trust this host, click Abort to abandon the\nconnection.\nStore key in cache? (Yes, No, "
       "Abort cancels connection)"},
      {"changed key", changedKey,
       "WARNING - POTENTIAL SECURITY BREACH!\nThe host key does not match the one Plink has cached for\nthis "
       "server:\nIf you were expecting this change and trust the new key,\nclick Yes to update Plink's cache and "
       "continue connecting.\nIf you want to carry on connecting but without updating\nthe cache, click No.\nIf "
       "you want to abandon the connection completely, click Abort to cancel. Clicking Abort is the ONLY "
       "guaranteed safe choice.\nUpdate cached key? (Yes, No, Abort cancels connection)"},
      {"older plink", "Store key in cache? (y/n) ", "Store key in cache? (Yes/No)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string quoted;
    for (char ch : c.text) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    FakePlink plink("HOSTKEY='" + quoted + "'; ask \"$HOSTKEY\"; ask \"u@srv's password: \"; stay");
    testing_support::ScriptedPrompts prompts;
    prompts.hostKey = kStore;
    TSSHObject e;
    Configure(e, plink);
    e.Prompts = &prompts;
    ASSERT_EQ(ConnectResult(e), "");
    EXPECT_EQ(prompts.asked, std::vector<std::string>{"host key: " + c.expected});  // UTF-8 kept as it came
    EXPECT_EQ(platform::AsciiLower(prompts.asked.at(0)).find("return"), std::string::npos);
  }
}

// A remote forward runs plink verbose: its event log must not reach the prompt rules, the
// host-key box or an error text.
TEST(TunnelEnginePrompts, AVerbosePlinksEventLogIsNotSeenByThePromptRules) {
  const std::string eventLog =
      "Looking up host \"srv\" for SSH connection\nConnecting to 127.0.0.1 port 2222\n"
      "Host key fingerprint is:\nssh-ed25519 255 SHA256:abc\n";
  struct Case {
    const char* name;
    std::string script;
    std::string result;
    std::string box;  // the host-key box's text, "" for none
  } cases[] = {
      {"host key", "printf '%s' '" + eventLog + "'; ask \"$HOSTKEY\"; printf 'Access granted\\n'; stay", "",
       "If you do not trust this host, click Abort to abandon the\nconnection.\nStore key in cache? (Yes, No, Abort "
       "cancels connection)"},
      {"refused connection", "printf 'Connecting to 127.0.0.1 port 2222\\nFailed to connect to 127.0.0.1: Connection "
       "refused\\nConnection refused\\nFATAL ERROR: Connection refused\\n'; exit 1",
       "FATAL ERROR: Connection refused", ""},
      {"password asked twice", "printf '%s' '" + eventLog + "'; ask \"u@srv's password: \"; printf 'Sent "
       "password\\nPassword authentication failed\\n'; ask \"Access denied\r\nu@srv's password: \"; stay",
       "Password required!", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlink plink(c.script);
    testing_support::ScriptedPrompts prompts;
    prompts.hostKey = kStore;
    TSSHObject e;
    Configure(e, plink);
    e.Prompts = &prompts;
    e.Settings.ExitWait = 0ms;
    EXPECT_EQ(ConnectResult(e), c.result);
    if (c.box.empty()) {
      EXPECT_TRUE(prompts.asked.empty());
    } else {
      ASSERT_EQ(prompts.asked.size(), 1u);
      const std::string& message = prompts.asked[0];
      EXPECT_TRUE(message.starts_with("host key: The host key is not cached")) << message;
      EXPECT_TRUE(message.ends_with(c.box)) << message;
    }
    e.Disconnect();
  }
}

// plink's password prompt ends its output until it has the answer: the engine answers at once,
// without the wait for the rest of a message cut in two (made longer here than the connect may
// take, so that a wait for it times the connect out).
TEST(TunnelEnginePrompts, APasswordPromptIsAnsweredWithoutWaitingForMore) {
  FakePlink plink("ask \"u@srv's password: \"; printf '\\n'; stay");
  testing_support::ScriptedPrompts prompts;
  TSSHObject e;
  Configure(e, plink);
  e.Prompts = &prompts;
  e.Settings.ExitWait = 0ms;
  e.Settings.PollInterval = 5s;
  EXPECT_EQ(ConnectResult(e), "");
  EXPECT_EQ(plink.Answers(), "secret\n");
  e.Disconnect();
  EXPECT_TRUE(plink.Gone());
}

TEST(TunnelEnginePrompts, AnEngineStoppedWhileItsBoxIsOpenEndsTheConnect) {
  // The box runs an event loop: the status timer or a Disconnect command may reach the engine.
  FakePlink plink("ask \"$HOSTKEY\"; ask \"u@srv's password: \"; stay");
  TSSHObject e;
  Configure(e, plink);
  testing_support::ScriptedPrompts prompts;
  prompts.hostKey = kStore;
  prompts.onHostKey = [&] { e.Disconnect(); };
  e.Prompts = &prompts;
  EXPECT_EQ(ConnectResult(e), "Connection abandoned!");
  EXPECT_FALSE(e.HasProcess());
  EXPECT_TRUE(plink.Gone());
}

TEST(TunnelEnginePrompts, PassPhraseHandlerStartsEmptyAndNotConfirmed) {
  FakePlink plink("ask 'Passphrase for key \"k\": '; stay");
  TSSHObject e;
  Configure(e, plink);
  std::string seenPassword = "unset";
  bool seenOk = true;
  e.OnPassword = [&](TSSHObject* sender, std::string& pass, bool& ok) {
    EXPECT_EQ(sender, &e);
    seenPassword = pass;
    seenOk = ok;
    pass = "pp";
    ok = true;
  };
  ASSERT_EQ(ConnectResult(e), "");
  EXPECT_EQ(seenPassword, "");
  EXPECT_FALSE(seenOk);
}

// Without a password event the engine asks its prompts; a cancel there is a silent abort.
TEST(TunnelEnginePrompts, WithoutHandlerThePassPhraseIsAskedThroughThePrompts) {
  for (const char* answer : {"typed", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(answer ? answer : "cancelled");
    FakePlink plink("ask 'Passphrase for key \"k\": '; stay");
    testing_support::ScriptedPrompts prompts;
    prompts.passphraseAnswer = answer;
    TSSHObject e;
    Configure(e, plink);
    e.Prompts = &prompts;
    EXPECT_EQ(ConnectResult(e), answer ? "" : "EAbort");
    EXPECT_EQ(prompts.asked, std::vector<std::string>{"pass phrase: Passphrase for key \"k\":"});
    EXPECT_EQ(plink.Answers(), answer ? "typed\n" : "");
    if (e.HasProcess()) e.Disconnect();
    EXPECT_TRUE(plink.Gone());
  }
}

// An owner that set no prompts is a fault of the owner, said as such, not a box of its own.
TEST(TunnelEnginePrompts, AQuestionWithoutPromptsFailsTheConnect) {
  FakePlink plink("ask \"$HOSTKEY\"; stay");
  TSSHObject e;
  Configure(e, plink);
  EXPECT_EQ(ConnectResult(e), "The tunnel engine has no prompts to ask the user with");
  EXPECT_TRUE(plink.Gone());
}

// ---------------------------------------------------------------------------------------------
// Open tunnels: writing, watching, stopping

TEST(TunnelEngineOpen, WritesLinesAndKeepAlivesAndConnectsOnlyOnce) {
  FakePlink plink("forwarded; while IFS= read -r l; do printf '%s\\n' \"$l\" >> answers; done; stay");
  TSSHObject e;
  Configure(e, plink);
  e.NoLoginShell = false;  // a shell reads the lines (plink without one reads none)
  EXPECT_FALSE(e.SendKeepAlive());  // no process yet
  EXPECT_FALSE(e.SendLine("x"));
  ASSERT_EQ(ConnectResult(e), "");
  pid_t pid = plink.Pid();
  ASSERT_EQ(ConnectResult(e), "");  // already open: nothing happens
  EXPECT_EQ(plink.Pid(), pid);
  EXPECT_TRUE(e.SendLine("echo gr\xc3\xbc\xc3\x9f"));
  EXPECT_TRUE(e.SendKeepAlive());
  EXPECT_TRUE(e.IsConnected());
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (plink.Answers() != "echo gr\xc3\xbc\xc3\x9f\n \n" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  EXPECT_EQ(plink.Answers(), "echo gr\xc3\xbc\xc3\x9f\n \n");
}

TEST(TunnelEngineOpen, AWriteThatPlinkDoesNotTakeIsBounded) {
  FakePlink plink("stay");  // never reads its input
  TSSHObject e;
  Configure(e, plink);
  e.Settings.WriteTimeout = 100ms;
  ASSERT_EQ(ConnectResult(e), "");
  EXPECT_FALSE(e.SendLine(std::string(1 << 20, 'x')));
}

TEST(TunnelEngineOpen, UnexpectedEndFiresOnErrorOnce) {
  FakePlink plink("stay");
  TSSHObject e;
  Configure(e, plink);
  std::vector<std::string> errors;
  e.OnError = [&](TSSHObject* sender, const std::string& msg) {
    EXPECT_EQ(sender, &e);
    errors.push_back(msg);
  };
  ASSERT_EQ(ConnectResult(e), "");
  EXPECT_TRUE(e.IsConnected());
  EXPECT_FALSE(e.Terminated());
  kill(plink.Pid(), SIGKILL);
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (e.IsConnected() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  EXPECT_TRUE(e.Terminated());
  EXPECT_FALSE(e.IsConnected());
  EXPECT_EQ(errors, std::vector<std::string>{kUnexpectedEnd});
  EXPECT_FALSE(e.HasProcess());
  EXPECT_FALSE(e.WriteInput("x"));
  e.Disconnect();  // nothing to stop: the terminated state stays
  EXPECT_TRUE(e.Terminated());
  EXPECT_TRUE(plink.Gone());
}

// An open plink talks on (a shell, the event log of each forwarded connection): it is read for
// as long as it runs, so it never blocks on its output, and the report of its end carries the
// last lines it wrote.
TEST(TunnelEngineOpen, AnOpenPlinkIsReadToItsEndAndItsLastLinesAreReported) {
  const std::string last = "last 1\nlast 2\nlast 3\nFATAL ERROR: Network error: Software caused connection abort";
  struct {
    const char* name;
    std::string talk;
  } cases[] = {{"a few lines", "printf 'hello\\n'"},
               {"far more than a pipe holds", "head -c 1000000 /dev/zero | tr '\\0' y"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // It talks once the test says so: the connect has returned by then.
    FakePlink plink("forwarded; IFS= read -r go; " + c.talk +
                    "; printf '\\nfirst\\nlast 1\\nlast 2\\nlast 3\\n%s\\n' 'FATAL ERROR: Network error: Software "
                    "caused connection abort'; exit 1");
    TSSHObject e;
    Configure(e, plink);
    std::vector<std::string> errors;
    e.OnError = [&](TSSHObject*, const std::string& msg) { errors.push_back(msg); };
    ASSERT_EQ(ConnectResult(e), "");
    ASSERT_TRUE(e.SendLine("go"));
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (e.IsConnected() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(e.Terminated());
    EXPECT_EQ(errors, std::vector<std::string>{kUnexpectedEnd + "\n\n" + last});
    EXPECT_TRUE(plink.Gone());
  }
}

TEST(TunnelEngineOpen, DisconnectSaysExitToAShellThenClosesAndKills) {
  // Deaf to the close request: only "exit" or the kill ends it.
  const std::string script =
      "trap '' TERM; forwarded; printf '$ '; while IFS= read -r l; do printf '%s\\n' \"$l\" >> answers; [ \"$l\" = exit ] && exit 0; done";
  for (bool noShell : {false, true}) {
    SCOPED_TRACE(noShell ? "without shell" : "with shell");
    FakePlink plink(script);
    TSSHObject e;
    Configure(e, plink);
    e.NoLoginShell = noShell;
    // Without a shell the whole bound passes before the kill; with one, plink ends on "exit".
    e.Settings.CloseWaitCount = noShell ? 3 : 100;
    e.SetTerminated(true);
    ASSERT_EQ(ConnectResult(e), "");
    EXPECT_FALSE(e.Terminated());  // cleared by the connect
    e.Disconnect();
    EXPECT_FALSE(e.HasProcess());
    EXPECT_FALSE(e.Terminated());
    EXPECT_TRUE(plink.Gone());
    EXPECT_EQ(plink.Answers(), noShell ? "" : "exit\n");
  }
}

TEST(TunnelEngineOpen, DestroyingTheEngineLeavesNoPlink) {
  FakePlink plink("stay");
  {
    TSSHObject e;
    Configure(e, plink);
    ASSERT_EQ(ConnectResult(e), "");
  }
  EXPECT_TRUE(plink.Gone());
}

// While a connect waits, the owner's windows get their turn; a cancel there ends the connect
// silently with no plink left, also while plink stays silent or the agent is awaited. A close
// waits for its plink whatever the owner says.
TEST(TunnelEngineWait, TheOwnerCanCancelAWaitingConnectButNotAClose) {
  FakePlink plink("exec sleep 60");  // a host that never answers
  TSSHObject e;
  Configure(e, plink);
  e.Clock = std::chrono::steady_clock::now;
  e.Settings.ConnectTimeout = 20s;
  e.Caption = "silent";
  testing_support::ScriptedPrompts prompts;
  int turns = 0;
  prompts.onWaiting = [&] { return ++turns < 20 || !plink.Started(); };
  e.Prompts = &prompts;
  EXPECT_THROW(e.Connect(), ESSHCancelled);
  EXPECT_FALSE(e.HasProcess());
  EXPECT_TRUE(plink.Gone());
  EXPECT_EQ(prompts.waits, (std::vector<std::string>{"connect silent", "over"}));
  EXPECT_TRUE(prompts.asked.empty());

  FakePlink deaf("trap '' TERM; forwarded; exec sleep 60");
  Configure(e, deaf);
  prompts.onWaiting = nullptr;
  prompts.waits.clear();
  ASSERT_EQ(ConnectResult(e), "");
  prompts.onWaiting = [] { return false; };
  e.Settings.CloseWaitCount = 4;
  e.Disconnect();
  EXPECT_TRUE(deaf.Gone());
  EXPECT_EQ(prompts.waits, (std::vector<std::string>{"connect silent", "over", "close silent", "over"}));
}

// ---------------------------------------------------------------------------------------------
// The key agent: the engine adds an atom named after the key file and waits until the agent
// helper deletes it.

class TunnelEngineAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) oldRuntime_ = old;
    setenv("XDG_RUNTIME_DIR", runtime_.str().c_str(), 1);
    Configure(engine, plink);
    engine.EnablePageant = true;
    engine.IdentityFileName = (keys_ / "id.ppk").string();
    WriteFile(engine.IdentityFileName, "key");
    engine.Settings.AgentWaitCount = 200;
    engine.Settings.AgentWaitInterval = 10ms;
  }
  void TearDown() override {
    if (helper_.joinable()) helper_.join();
    if (oldRuntime_)
      setenv("XDG_RUNTIME_DIR", oldRuntime_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
  // The agent helper's part: delete the atom after a while.
  void DeleteAtomAfter(std::chrono::milliseconds delay) {
    helper_ = std::thread([this, delay] {
      std::this_thread::sleep_for(delay);
      platform::AtomTable atoms;
      atoms.Delete(atoms.Find(engine.IdentityFileName));
    });
  }
  bool AtomExists() const { return platform::AtomTable().Find(engine.IdentityFileName) != 0; }

  TempDir runtime_, keys_;
  std::optional<std::string> oldRuntime_;
  std::thread helper_;
  FakePlink plink{"stay"};
  TSSHObject engine;
};

TEST_F(TunnelEngineAgent, AgentThatCannotStartIsSkipped) {
  std::string folder, key;
  engine.StartAgent = [&](const std::string& f, const std::string& k) {
    folder = f;
    key = k;
    EXPECT_TRUE(AtomExists());
    return false;
  };
  ASSERT_EQ(ConnectResult(engine), "");
  EXPECT_EQ(folder, plink.Folder());
  EXPECT_EQ(key, engine.IdentityFileName);
  EXPECT_FALSE(AtomExists());
}

TEST_F(TunnelEngineAgent, ConnectGoesOnOnceTheHelperDeletedTheAtom) {
  engine.StartAgent = [&](const std::string&, const std::string&) {
    DeleteAtomAfter(50ms);
    return true;
  };
  ASSERT_EQ(ConnectResult(engine), "");
  EXPECT_TRUE(plink.Started());
}

TEST_F(TunnelEngineAgent, AtomGoneDuringTheLastSleepStillConnects) {
  engine.Settings.AgentWaitCount = 1;
  engine.Settings.AgentWaitInterval = 1s;
  engine.StartAgent = [&](const std::string&, const std::string&) {
    DeleteAtomAfter(50ms);
    return true;
  };
  ASSERT_EQ(ConnectResult(engine), "");
}

TEST_F(TunnelEngineAgent, TimeOutIsAPlainErrorAndDropsTheEnginesReference) {
  engine.Settings.AgentWaitCount = 3;
  engine.Settings.AgentWaitInterval = 50ms;
  engine.StartAgent = [](const std::string&, const std::string&) { return true; };
  const auto started = std::chrono::steady_clock::now();
  try {
    engine.Connect();
    FAIL() << "connected";
  } catch (const ESSHExecption&) {
    FAIL() << "a plain error was expected";
  } catch (const platform::Exception& x) {
    EXPECT_EQ(x.Message(), "Waiting for password timed out.");
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, 150ms) << "gave up before the third sleep had passed";
  EXPECT_FALSE(plink.Started());
  EXPECT_FALSE(AtomExists());  // a later connect with this key is not blocked by our old reference
}

TEST_F(TunnelEngineAgent, ACancelDuringTheAgentWaitStartsNoPlinkAndDropsTheReference) {
  engine.StartAgent = [](const std::string&, const std::string&) { return true; };
  testing_support::ScriptedPrompts prompts;
  int turns = 0;
  prompts.onWaiting = [&] { return ++turns < 5; };
  engine.Prompts = &prompts;
  EXPECT_THROW(engine.Connect(), ESSHCancelled);
  EXPECT_FALSE(plink.Started());
  EXPECT_FALSE(AtomExists());
}

TEST_F(TunnelEngineAgent, KeyFileMissingOnDiskStillGoesToTheAgent) {
  engine.IdentityFileName = (keys_ / "gone.ppk").string();
  std::string key;
  engine.StartAgent = [&](const std::string&, const std::string& k) {
    key = k;
    return false;
  };
  ASSERT_EQ(ConnectResult(engine), "");
  EXPECT_EQ(key, engine.IdentityFileName);
  EXPECT_EQ(plink.Args().find("-i"), std::string::npos);
}

TEST_F(TunnelEngineAgent, NoAgentForSessionsOrWithoutKey) {
  int calls = 0;
  engine.StartAgent = [&](const std::string&, const std::string&) { return ++calls, false; };
  engine.IdentityFileName = "";
  ASSERT_EQ(ConnectResult(engine), "");
  engine.Disconnect();
  engine.IdentityFileName = (keys_ / "id.ppk").string();
  engine.UsePuttySession = true;
  ASSERT_EQ(ConnectResult(engine), "");
  EXPECT_EQ(calls, 0);
}
