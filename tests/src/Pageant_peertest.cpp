// The key agent hand-shake against a real pageant: keys made with puttygen, an agent started
// for the test, the real Ambrivo deleting the atom.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include "src/PageantLauncher.h"
#include "src/_sshObjectPutty.h"
#include "tests/fixtures/EchoServer.h"
#include "tests/fixtures/EngineTunnel.h"
#include "tests/fixtures/SshServer.h"
#include "tests/fixtures/TempDir.h"
#include "platform/AtomTable.h"
#include "platform/Process.h"

using namespace std::chrono_literals;
using testing_support::ProgramDir;
using testing_support::TempDir;
namespace fs = std::filesystem;

extern char** environ;

namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Sets environment variables for one test and puts the old values back.
class EnvironmentGuard {
 public:
  ~EnvironmentGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  void Set(const std::string& name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) setenv(name.c_str(), value, 1);
    else unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Runs a program to its end (bounded); its exit code and output.
std::pair<int, std::string> Capture(const std::vector<std::string>& argv) {
  auto p = platform::Process::Spawn({.argv = argv, .pipeOutput = true});
  if (!p) return {-1, ""};
  std::string out;
  for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
    const bool running = p->Running();
    while (p->Available()) out += p->Read(4096);
    if (!running) return {p->ExitCode().value_or(-1), out};
    std::this_thread::sleep_for(5ms);
  }
  return {-1, out};
}

bool OnPath(const std::string& program) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (access((fs::path(dir) / program).c_str(), X_OK) == 0) return true;
  return false;
}

// pageant and Ambrivo beside each other, puttygen for keys, the atom table and an agent of
// the test's own; no display, so pageant cannot ask for a pass phrase.
class Pageant : public ::testing::Test {
 protected:
  void SetUp() override {
    TESSARO_REQUIRE_FIXTURE(fs::exists(pageant_), "pageant beside the programs (" + pageant_ + ")");
    TESSARO_REQUIRE_FIXTURE(OnPath("puttygen"), "puttygen (package putty-tools)");
    env_.Set("XDG_RUNTIME_DIR", tmp_.str().c_str());
    env_.Set("DISPLAY", nullptr);
    env_.Set("WAYLAND_DISPLAY", nullptr);
    agent_ = StartPageantAgent(pageant_);
    ASSERT_TRUE(agent_) << "pageant did not start an agent";
    env_.Set("SSH_AUTH_SOCK", agent_->socket.c_str());
  }
  void TearDown() override {
    if (agent_) {
      agent_->process->RequestClose();
      agent_->process->WaitFor(5s);
    }
  }

  // A new ed25519 key file with this comment, encrypted when a pass phrase is given.
  std::string MakeKey(const std::string& fileName, const std::string& comment, const std::string& passphrase = "") {
    const std::string file = (tmp_ / fileName).string();
    const std::string phraseFile = (tmp_ / "phrase").string();
    testing_support::WriteFile(phraseFile, passphrase);
    const auto [code, out] =
        Capture({"puttygen", "-q", "-t", "ed25519", "-C", comment, "--new-passphrase", phraseFile, "-o", file});
    EXPECT_EQ(code, 0) << out;
    fs::remove(phraseFile);
    return file;
  }

  // What `pageant -l` shows of the agent in SSH_AUTH_SOCK.
  std::string AgentList() { return Capture({pageant_, "-l"}).second; }

  // Waits (bounded) until Ambrivo has deleted the atom of the key.
  bool AtomGone(const std::string& key) {
    platform::AtomTable atoms;
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;) {
      if (!atoms.Find(key)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // puttygen and pageant keep their random seed here, not in the user's own PuTTY folder.
  testing_support::PuttyDir putty_;
  TempDir tmp_;
  EnvironmentGuard env_;
  std::string pageant_ = (ProgramDir() / "pageant").string();
  std::optional<PageantAgent> agent_;
};

std::vector<std::string> Environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  return env;
}

}  // namespace

TEST_F(Pageant, AddKeyToAgentReportsOnlyAKeyTheAgentReallyHolds) {
  struct Case {
    std::string file;
    bool loaded;
  };
  fs::create_directory(tmp_ / "my keys");
  const std::string pipe = (tmp_ / "pipe.ppk").string();
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const Case cases[] = {
      {MakeKey("plain.ppk", "plain key"), true},
      {MakeKey("my keys/-odd name.ppk", "odd key"), true},  // blanks, and a name like an option
      {MakeKey("locked.ppk", "locked key", "secret"), false},  // pageant cannot ask: exits 0 all the same
      {(tmp_ / "missing.ppk").string(), false},
      {pageant_, false},  // not a key file
      {pipe, false},         // no writer: not waited for
      {"/dev/zero", false},  // never ends: not read on
  };
  for (const auto& c : cases) EXPECT_EQ(AddKeyToAgent(pageant_, c.file, Environment()), c.loaded) << c.file;
  const std::string list = AgentList();
  EXPECT_NE(list.find("plain key"), std::string::npos) << list;
  EXPECT_NE(list.find("odd key"), std::string::npos) << list;
  EXPECT_EQ(list.find("locked key"), std::string::npos) << list;
}

TEST_F(Pageant, StartPageantLoadsTheKeyAndAmbrivoThenDeletesTheAtom) {
  const std::string key = MakeKey("tunnel key.ppk", "tunnel key");
  platform::AtomTable atoms;
  ASSERT_TRUE(atoms.Add(key));
  ASSERT_TRUE(atoms.Add(key));  // an earlier attempt's reference goes too
  ASSERT_TRUE(StartPageant(ProgramDir().string() + "/", key));
  EXPECT_TRUE(AtomGone(key));
  EXPECT_NE(AgentList().find("tunnel key"), std::string::npos);
  EXPECT_EQ(Env("SSH_AUTH_SOCK"), agent_->socket) << "the running agent is used";
}

TEST_F(Pageant, WithoutAnAgentOneIsStartedOnceAndNamedForLaterPrograms) {
  for (const char* before : {static_cast<const char*>(nullptr), "/no/such/agent.sock"}) {
    env_.Set("SSH_AUTH_SOCK", before);
    const std::string first = MakeKey("first.ppk", "first key");
    platform::AtomTable atoms;
    ASSERT_TRUE(atoms.Add(first));
    ASSERT_TRUE(StartPageant(ProgramDir().string(), first));
    const std::string ours = Env("SSH_AUTH_SOCK");
    ASSERT_FALSE(ours.empty());
    EXPECT_NE(ours, agent_->socket);
    EXPECT_TRUE(AtomGone(first));

    const std::string second = MakeKey("second.ppk", "second key");
    ASSERT_TRUE(atoms.Add(second));
    ASSERT_TRUE(StartPageant(ProgramDir().string(), second));
    EXPECT_EQ(Env("SSH_AUTH_SOCK"), ours) << "started once";
    EXPECT_TRUE(AtomGone(second));
    const std::string list = AgentList();
    EXPECT_NE(list.find("first key"), std::string::npos) << list;
    EXPECT_NE(list.find("second key"), std::string::npos) << list;
  }
}

TEST_F(Pageant, WithoutPageantInTheProgramFolderNothingStarts) {
  const std::string key = MakeKey("k.ppk", "k");
  TempDir emptyFolder;
  EXPECT_FALSE(StartPageant(emptyFolder.str(), key));
  EXPECT_EQ(Env("SSH_AUTH_SOCK"), agent_->socket);
}

namespace {

// The engine with EnablePageant against a real sshd that knows the test's keys.
class PageantTunnel : public Pageant {
 protected:
  void SetUp() override {
    Pageant::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string missing;
    TESSARO_REQUIRE_FIXTURE(sshd_.Start(&missing), missing);
    sshd_.AcceptHostKey(putty_.path());
    testing_support::ConfigureAgainst(engine_, sshd_, echo_.Port());
    engine_.Password = "not the password";  // only the key can log in
    engine_.EnablePageant = true;
    engine_.Settings.SettleTime = 2s;  // plink's login must end within it, also on a busy machine
    engine_.Settings.ConnectTimeout = 15s;
    engine_.Settings.CloseWaitCount = 50;
    engine_.Settings.CloseWaitInterval = 20ms;
    // Ample for a key that loads (the wait ends when the atom goes), short for one that never does.
    engine_.Settings.AgentWaitCount = 100;
    engine_.Settings.AgentWaitInterval = 100ms;
  }
  void TearDown() override {
    engine_.Disconnect();
    Pageant::TearDown();
  }

  // A key the test account may log in with.
  std::string AuthorizedKey(const std::string& fileName, const std::string& comment,
                            const std::string& passphrase = "") {
    const std::string key = MakeKey(fileName, comment, passphrase);
    testing_support::WriteFile(tmp_ / "phrase", passphrase);
    const std::string pub = key + ".pub";
    const auto [code, out] = Capture({"puttygen", key, "-O", "public-openssh", "--old-passphrase",
                                      (tmp_ / "phrase").string(), "-o", pub});
    fs::remove(tmp_ / "phrase");
    EXPECT_EQ(code, 0) << out;
    sshd_.AuthorizeKey(testing_support::ReadFile(pub));
    return key;
  }

  // The agent socket plink was given.
  std::string PlinkAgent() {
    for (pid_t pid : testing_support::FindProcesses("plink", std::to_string(sshd_.Port()))) {
      const std::string env = testing_support::ReadFile("/proc/" + std::to_string(pid) + "/environ");
      for (size_t at = 0, end; at < env.size(); at = end + 1) {
        end = std::min(env.find('\0', at), env.size());
        if (env.compare(at, 14, "SSH_AUTH_SOCK=") == 0) return env.substr(at + 14, end - at - 14);
      }
    }
    return "<none>";
  }

  testing_support::SshServer sshd_;
  testing_support::EchoServer echo_;
  TTunnelClient engine_;
};

}  // namespace

TEST_F(PageantTunnel, AKeyTheAgentLoadedOpensTheTunnelThroughTheAtomHandShake) {
  for (const bool testAgent : {true, false}) {
    SCOPED_TRACE(testAgent ? "the test's agent" : "no agent yet");
    if (!testAgent) env_.Set("SSH_AUTH_SOCK", nullptr);
    const std::string comment = testAgent ? "key for the test agent" : "key for our own agent";
    engine_.IdentityFileName = AuthorizedKey(testAgent ? "tunnel key.ppk" : "own agent.ppk", comment);
    ASSERT_EQ(testing_support::ConnectResult(engine_), "");
    EXPECT_EQ(platform::AtomTable().Find(engine_.IdentityFileName), 0) << "Ambrivo deleted the atom";
    EXPECT_NE(AgentList().find(comment), std::string::npos);
    EXPECT_EQ(PlinkAgent(), Env("SSH_AUTH_SOCK"));
    if (testAgent) {
      EXPECT_EQ(Env("SSH_AUTH_SOCK"), agent_->socket);
    }
    EXPECT_EQ(testing_support::RoundTrip(engine_.ListenPort, "through the agent's key"), "through the agent's key");
    engine_.Disconnect();
  }
}

TEST_F(PageantTunnel, AKeyPageantCannotLoadEndsInTheTimeOut) {
  // Encrypted, and no terminal or display for pageant to ask on.
  engine_.IdentityFileName = AuthorizedKey("locked.ppk", "locked key", "secret words");
  engine_.Settings.AgentWaitCount = 3;
  EXPECT_EQ(testing_support::ConnectResult(engine_), "Waiting for password timed out.");
  EXPECT_FALSE(engine_.HasProcess());
  EXPECT_TRUE(testing_support::FindProcesses("plink", std::to_string(sshd_.Port())).empty());
  EXPECT_EQ(AgentList().find("locked key"), std::string::npos);
}
