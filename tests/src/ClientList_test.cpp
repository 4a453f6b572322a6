// The tunnel model without an SSH server: defaults, derived values, copies, names, groups, and
// the life of a tunnel driven through the real engine against a scripted stand-in for plink.
#include "src/_ClientList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "Tools/_TextTable.h"
#include "src/_sshObjectPutty.h"
#include "tests/fixtures/PromptedList.h"
#include "tests/fixtures/SshServer.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TunnelSample.h"
#include "platform/Exception.h"

using testing::HasSubstr;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// A list in a temporary program folder (its end writes the group file there).
struct TempList {
  TempDir dir;
  TClientList list;
  TempList() { list.ProgramDir = dir.str() + "/"; }
};

// ----------------------------------------------------------------------------------------------
// Settings without an engine run

struct FieldCase {
  const char* field;
  std::function<std::string(const TClient&)> value;
  std::string constructed;  // TClientList::Add
  std::string fresh;        // TClientList::NewClient
};

std::string B(bool b) { return b ? "true" : "false"; }

TEST(ClientDefaults, ConstructorAndNewClientGiveTheirOwnValues) {
  TempList temp;
  TClientList& list = temp.list;
  list.RegistryBase = "SOFTWARE\\Base";
  TClient* bare = list.Add();
  TClient* fresh = list.NewClient();
  const FieldCase cases[] = {
      {"AutoConnect", [](const TClient& c) { return B(c.AutoConnect); }, "false", "false"},
      {"User", [](const TClient& c) { return c.User; }, "", ""},
      {"RegistryBase", [](const TClient& c) { return c.RegistryBase; }, "", "SOFTWARE\\Base"},
      {"Name", [](const TClient& c) { return c.Name(); }, "", ""},
      {"LastError", [](const TClient& c) { return c.LastError; }, "", ""},
      {"Compression", [](const TClient& c) { return B(c.Compression); }, "false", "true"},
      {"ListenPort", [](const TClient& c) { return std::to_string(c.ListenPort); }, "0", "0"},
      {"RemotePort", [](const TClient& c) { return std::to_string(c.RemotePort); }, "0", "0"},
      {"TunnelHost", [](const TClient& c) { return c.TunnelHost; }, "", ""},
      {"IdentityFileName", [](const TClient& c) { return c.IdentityFileName; }, "", ""},
      {"IsNew", [](const TClient& c) { return B(c.IsNew); }, "false", "true"},
      {"Password", [](const TClient& c) { return c.Password; }, "", ""},
      {"RemoteHost", [](const TClient& c) { return c.RemoteHost; }, "", "127.0.0.1"},
      {"Protocol", [](const TClient& c) { return std::to_string(c.Protocol); }, "0", "1"},
      {"SSHPort", [](const TClient& c) { return std::to_string(c.SSHPort); }, "0", "22"},
      {"Group", [](const TClient& c) { return B(c.Group != nullptr); }, "false", "false"},
      {"NeedPing", [](const TClient& c) { return B(c.NeedPing); }, "false", "false"},
      {"StartScript", [](const TClient& c) { return c.StartScript; }, "", ""},
      {"StopScript", [](const TClient& c) { return c.StopScript; }, "", ""},
      {"LocalForwarding", [](const TClient& c) { return B(c.LocalForwarding); }, "false", "true"},
      {"FileName", [](const TClient& c) { return c.FileName; }, "", ""},
      {"AskPassword", [](const TClient& c) { return B(c.AskPassword); }, "false", "false"},
      {"LocalStartScript", [](const TClient& c) { return c.LocalStartScript; }, "", ""},
      {"LocalStopScript", [](const TClient& c) { return c.LocalStopScript; }, "", ""},
      {"AutoReConnect", [](const TClient& c) { return B(c.AutoReConnect); }, "true", "true"},
      {"NoLoginShell", [](const TClient& c) { return B(c.NoLoginShell); }, "false", "false"},
      {"LocalHost", [](const TClient& c) { return c.LocalHost; }, "", "127.0.0.1"},
      {"SocksForwarding", [](const TClient& c) { return B(c.SocksForwarding); }, "false", "false"},
      {"PuttySessionName", [](const TClient& c) { return c.PuttySessionName; }, "", ""},
      {"UsePuttySession", [](const TClient& c) { return B(c.UsePuttySession); }, "false", "false"},
      {"EnablePageant", [](const TClient& c) { return B(c.EnablePageant); }, "false", "false"},
      {"Terminated", [](const TClient& c) { return B(c.Terminated()); }, "false", "false"},
  };
  for (const auto& f : cases) {
    EXPECT_EQ(f.value(*bare), f.constructed) << f.field << " after Add";
    EXPECT_EQ(f.value(*fresh), f.fresh) << f.field << " after NewClient";
  }
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(bare->Owner(), &list);
}

TEST(ClientDerived, EffectiveValuesAndListing) {
  TempList temp;
  TClientList& list = temp.list;
  TClient* c = list.Add();
  EXPECT_EQ(c->EffectiveRemoteHost(), "127.0.0.1");
  EXPECT_EQ(c->EffectiveSSHPort(), 22);
  c->RemoteHost = "db.internal";
  c->SSHPort = 2222;
  EXPECT_EQ(c->EffectiveRemoteHost(), "db.internal");
  EXPECT_EQ(c->EffectiveSSHPort(), 2222);
  EXPECT_EQ(c->RemoteHost, "db.internal");  // the settings themselves stay as entered

  EXPECT_TRUE(c->IsListed());
  TGroup* g = list.NewGroup();
  c->Group = g;
  EXPECT_TRUE(c->IsListed());
  g->HideClients = true;
  EXPECT_FALSE(c->IsListed());
}

TEST(ClientNames, DuplicateIsRefusedInTheActiveLanguage) {
  TempList temp;
  TClientList& list = temp.list;
  TLanguageDispatcher dispatcher;
  TTextTable windowTexts;
  windowTexts.SetDispatcher(&dispatcher);
  list.Lang = &windowTexts;
  TClient* a = list.Add();
  TClient* b = list.Add();
  a->SetName("web");
  b->SetName("db");

  try {
    b->SetName("web");
    FAIL() << "duplicate accepted";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), "Es existiert bereits ein Tunnel mit dem Namen 'web'!");
  }
  EXPECT_EQ(b->Name(), "db");
  dispatcher.SetActiveLanguage(TLanguageDispatcher::English);
  try {
    b->SetName("web");
    FAIL() << "duplicate accepted";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), "There is allready a Tunnel with name 'web'!");
  }

  // Only an exact match of another tunnel counts.
  b->SetName("WEB");
  EXPECT_EQ(b->Name(), "WEB");
  a->SetName("web");
  b->SetName("");
  EXPECT_EQ(b->Name(), "");
  a->SetName("../x.y");
  EXPECT_EQ(a->Name(), "../x.y");
}

// A name is taken exactly while a tunnel bears it: a rename or a delete frees it, also among
// many tunnels.
TEST(ClientNames, NameIsFreeAgainOnceNoTunnelBearsIt) {
  TempList temp;
  TClientList& list = temp.list;
  for (int i = 0; i < 1000; ++i) list.Add()->SetName("tunnel " + std::to_string(i));
  TClient* renamed = list.Items(500);
  TClient* deleted = list.Items(700);
  EXPECT_THROW(list.Add()->SetName("tunnel 500"), platform::Exception);
  renamed->SetName("tunnel 500");  // its own name
  renamed->SetName("renamed");
  deleted->Delete();
  TClient* c = list.Items(list.Count() - 1);  // the unnamed one the refusal left
  c->SetName("tunnel 500");
  EXPECT_THROW(c->SetName("renamed"), platform::Exception);
  list.Add()->SetName("tunnel 700");
  EXPECT_THROW(list.Add()->SetName("tunnel 999"), platform::Exception);
  EXPECT_EQ(list.Count(), 1002);  // the refused ones stay unnamed
}

TEST(ClientNames, PlaceholderInANameIsInsertedOnce) {
  TempList temp;
  TClientList& list = temp.list;
  list.Add()->SetName("a%sb");
  try {
    list.Add()->SetName("a%sb");
    FAIL();
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), "Es existiert bereits ein Tunnel mit dem Namen 'a%sb'!");
  }
}

// A tunnel "web" in a group, every field of it set, to copy from.
class ClientAssign : public testing::Test {
 protected:
  void SetUp() override {
    s->SetName("web");
    TTunnelSettings& settings = *s;
    settings = testing_support::EveryTunnelSetting();
    s->RemoteHost = "";  // a copy stores the host and port these stand for
    s->SSHPort = 0;
    s->RegistryBase = "SOFTWARE\\Old";
    s->LastError = "old error";
    s->IsNew = true;
    s->Group = g;
    s->FileName = "/t/web.xmlt";
  }
  TempList temp;
  TClientList& list = temp.list;
  TGroup* g = list.NewGroup();
  TClient* s = list.Add();
};

TEST_F(ClientAssign, CopiesEverySettingWithEffectiveValuesAndANewName) {
  TClient* c = list.NewClient();
  c->Assign(*s);

  EXPECT_EQ(c->Name(), "copy of web");
  TTunnelSettings expected = testing_support::EveryTunnelSetting();
  expected.RemoteHost = "127.0.0.1";
  expected.SSHPort = 22;
  EXPECT_EQ(static_cast<const TTunnelSettings&>(*c), expected);
  EXPECT_EQ(c->Group, g);
  EXPECT_FALSE(c->IsNew);
  // Not copied: the file, the last error, the store of older versions, the engine's state.
  EXPECT_EQ(c->FileName, "");
  EXPECT_EQ(c->LastError, "");
  EXPECT_EQ(c->RegistryBase, "");
  EXPECT_NE(&c->Engine(), &s->Engine());
}

TEST_F(ClientAssign, TakenCopyNameStopsHalfWay) {
  list.Add()->SetName("copy of web");
  TClient* c = list.NewClient();
  EXPECT_THROW(c->Assign(*s), platform::Exception);
  // Everything before the name is copied, everything after it is as it was.
  EXPECT_EQ(c->TunnelHost, "gw.example");
  EXPECT_EQ(c->SSHPort, 22);
  EXPECT_EQ(c->Name(), "");
  EXPECT_EQ(c->Group, nullptr);
  EXPECT_FALSE(c->NeedPing);
  EXPECT_EQ(c->LocalHost, "127.0.0.1");
  EXPECT_TRUE(c->IsNew);
}

TEST(Groups, NewGroupsHaveTheirOwnGuidAndAreFoundByItsExactText) {
  TempList temp;
  TClientList& list = temp.list;
  TGroup* a = list.NewGroup();
  TGroup* b = list.NewGroup();
  std::string text = platform::GUIDToString(a->ID);
  EXPECT_THAT(text, testing::MatchesRegex("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}"));
  EXPECT_NE(a->ID, b->ID);
  EXPECT_EQ(a->Caption, "");
  EXPECT_FALSE(a->HideClients);
  EXPECT_FALSE(a->AutoConnect);
  EXPECT_FALSE(a->Connected);
  EXPECT_EQ(a->Owner(), &list);
  EXPECT_EQ(list.GroupCount(), 2);
  EXPECT_EQ(list.GroupItems(1), b);

  EXPECT_EQ(list.FindGroup(text), a);
  std::string lower = text;
  for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (lower != text) {
    EXPECT_EQ(list.FindGroup(lower), nullptr);
  }
  EXPECT_EQ(list.FindGroup(""), nullptr);
}

TEST(Groups, DeleteGroupFreesItsMembersAndSavesThem) {
  TempList temp;
  TClientList& list = temp.list;
  const TempDir& dir = temp.dir;
  TGroup* g = list.NewGroup();
  TGroup* other = list.NewGroup();
  TClient* member = list.NewClient();
  member->SetName("member");
  TClient* stranger = list.NewClient();
  member->Group = g;
  stranger->Group = other;
  list.DeleteGroup(g);
  EXPECT_EQ(member->Group, nullptr);
  EXPECT_FALSE(member->IsNew);  // saved, to a file of its own
  EXPECT_EQ(member->FileName, dir.str() + "/tunnels/member.xmlt");
  EXPECT_TRUE(std::filesystem::exists(member->FileName));
  EXPECT_EQ(stranger->Group, other);
  EXPECT_TRUE(stranger->IsNew);
  EXPECT_EQ(list.GroupCount(), 1);
  EXPECT_EQ(list.GroupItems(0), other);
}

TEST(ClientDelete, RemovesTheTunnelAndItsFile) {
  TempDir dir;
  TempList temp;
  TClientList& list = temp.list;
  TClient* a = list.Add();
  TClient* b = list.Add();
  a->FileName = (dir / "a.xmlt").string();
  WriteFile(a->FileName, "x");
  a->Delete();
  EXPECT_FALSE(std::filesystem::exists(dir / "a.xmlt"));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0), b);
  b->Delete();  // no file: nothing to remove
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace

// ----------------------------------------------------------------------------------------------
// The life of a tunnel through the real engine. plink is a small script that acts like it
// (prompts, a silent open tunnel, lines passed on, "exit") and writes what it sees to a log.

namespace {

using namespace std::chrono_literals;

class FakePlinkTest : public testing::Test, protected testing_support::PromptedList {
 protected:
  void SetUp() override {
    std::string log = (dir_ / "log").string();
    WriteFile(dir_ / "plink", R"(#!/bin/sh
log=')" + log + R"('
# With a shell it lives until it reads "exit", so every line written before the close
# request is seen.
case " $* " in *" -N "*) ;; *) trap '' TERM ;; esac
host=
for a in "$@"; do host=$a; done
# Verbose (a remote forward): say that the server accepted the forward, as plink does.
up='\n'
case " $* " in *" -v "*) up='\nRemote port forwarding from 127.0.0.1:8080 enabled\n' ;; esac
echo "start $host" >> "$log"
case "$host" in
  refused) echo 'FATAL ERROR: Network error: Connection refused'; exit 1 ;;
  hostkey)
    printf 'The server'"'"'s host key is not cached.\nStore key in cache? (y/n, Return cancels connection, i for more info) '
    IFS= read -r answer; echo "answer:$answer" >> "$log"
    [ "$answer" = y ] || exit 1 ;;
  password)
    printf 'Using username "u".\r\nu@password'"'"'s password: '
    IFS= read -r pw; echo "password:$pw" >> "$log" ;;
  passphrase)
    printf 'Passphrase for key "k": '
    IFS= read -r pw; echo "passphrase:$pw" >> "$log" ;;
  deaf) exec 0<&-; printf "$up"; echo "ready $$" >> "$log"; trap - TERM; exec sleep 600 ;;
esac
printf "$up"
echo "ready $$" >> "$log"
while IFS= read -r line; do
  echo "line:$line" >> "$log"
  [ "$line" = exit ] && exit 0
done
)");
    std::filesystem::permissions(dir_ / "plink", std::filesystem::perms::owner_all);
  }

  // A tunnel to the given fake host.
  TClient* Tunnel(const std::string& name, const std::string& host = "srv") { return Tunnel(name, host, list_); }
  TClient* Tunnel(const std::string& name, const std::string& host, TClientList& list) {
    TClient* c = list.NewClient();
    c->SetName(name);
    c->User = "u";
    c->ListenPort = 8080;
    c->RemotePort = 80;
    // A remote forward: it opens once the script says the server accepted it.
    c->LocalForwarding = false;
    // A fake that ends on "exit" is never waited for in vain; on a loaded machine it may need
    // a while to get there.
    c->Engine().Settings.ExitWait = 10s;
    SetHost(c, host);
    return c;
  }
  // The engine counts plink as open once it has been silent for the settle time, counted from
  // its start. Where the fake's first words decide the connect (an error, a prompt) that time
  // must cover the fake's start on a loaded machine; the others only fall silent, so a short
  // time does no harm there (tests wait for AwaitReady where they need the fake to be up).
  static void SetHost(TClient* c, const std::string& host) {
    c->TunnelHost = host;
    bool quiet = host == "srv" || host == "deaf";
    c->Engine().Settings.SettleTime = quiet ? 150ms : 2s;
  }

  // Remote scripts the fake plink logs as the lines it is sent, and local ones that log into the
  // same file.
  void SetScripts(TClient* c) const {
    c->StartScript = "remote-start";
    c->StopScript = "remote-stop";
    std::string log = (dir_ / "log").string();
    c->LocalStartScript = "/bin/sh -c \"echo local-start >> '" + log + "'\"";
    c->LocalStopScript = "/bin/sh -c \"echo local-stop >> '" + log + "'\"";
  }

  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadFile(dir_ / "log"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  int LogCount(const std::string& line) const {
    auto l = Log();
    return static_cast<int>(std::count(l.begin(), l.end(), line));
  }
  // Waits, within a bound, for a line that a fake plink or a script started without waiting
  // writes.
  bool AwaitLog(const std::string& line, int count = 1) const {
    for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
      if (LogCount(line) >= count) return true;
      std::this_thread::sleep_for(10ms);
    }
    return LogCount(line) >= count;
  }
  // Waits, within a bound, until the tunnel's fake plink has answered its prompts and fallen
  // silent (the engine may count it as open earlier, before the fake even ran).
  bool AwaitReady(TClient* c) const { return AwaitLog("ready " + std::to_string(c->Engine().ProcessId())); }
  // Every password or pass phrase question of the list is counted and answered "secret", or
  // cancelled while `confirm` is false.
  void AnswerPasswords(int& asked, const bool& confirm) {
    list_.OnPassword = [&asked, &confirm](TClient*, std::string& pw, bool& ok) {
      ++asked;
      pw = "secret";
      ok = confirm;
    };
  }
  // Kills plink as a lost connection would, and waits until its end is seen.
  void KillPlink(TClient* c) {
    ASSERT_NE(c->Engine().ProcessId(), 0u);
    ASSERT_TRUE(AwaitReady(c));
    ASSERT_EQ(kill(static_cast<pid_t>(c->Engine().ProcessId()), SIGKILL), 0);
    for (int i = 0; i < 500 && c->IsConnected(); ++i) std::this_thread::sleep_for(10ms);
  }
  // The message of a connect that fails; "connected" when it does not.
  static std::string ConnectFailure(TClient* c) {
    try {
      c->SetActive(true);
    } catch (const ESSHExecption& e) {
      return e.Message();
    }
    return "connected";
  }
  // Whether a process still runs (a zombie has ended).
  static bool Alive(std::uint32_t pid) { return pid != 0 && !testing_support::ProcessEnded(static_cast<pid_t>(pid)); }
};

TEST_F(FakePlinkTest, StateTableClosedOpenTerminatedReconnected) {
  TClient* c = Tunnel("web");
  c->StartScript = "cd /srv";
  EXPECT_FALSE(c->IsConnected());
  EXPECT_FALSE(c->Terminated());

  c->SetActive(true);
  EXPECT_TRUE(c->IsConnected());
  EXPECT_TRUE(AwaitLog("line:cd /srv"));
  std::uint32_t first = c->Engine().ProcessId();

  KillPlink(c);
  EXPECT_FALSE(c->IsConnected());
  EXPECT_TRUE(c->Terminated());
  EXPECT_EQ(c->LastError, "Error: unexpected termination of process plink.exe! Maybe connection lost.");
  EXPECT_TRUE(boxes_.empty()) << "a tunnel that reconnects shows no box";

  list_.CheckConnections();
  EXPECT_TRUE(c->IsConnected());
  EXPECT_FALSE(c->Terminated());
  EXPECT_NE(c->Engine().ProcessId(), first);
  EXPECT_TRUE(AwaitLog("line:cd /srv", 2));
  EXPECT_EQ(LogCount("start srv"), 2);

  c->SetActive(false);
  EXPECT_FALSE(c->IsConnected());
  EXPECT_FALSE(c->Terminated());
  EXPECT_TRUE(AwaitLog("line:exit"));
}

TEST_F(FakePlinkTest, WithoutAutoReConnectTheEndIsShownOnceAndTheNextCheckClosesIt) {
  TClient* c = Tunnel("web");
  c->AutoReConnect = false;
  c->SetActive(true);
  KillPlink(c);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], "Error: unexpected termination of process plink.exe! Maybe connection lost.");
  EXPECT_EQ(c->LastError, boxes_[0]);
  EXPECT_TRUE(c->Terminated());
  EXPECT_FALSE(c->IsConnected());
  EXPECT_EQ(boxes_.size(), 1u);

  list_.CheckConnections();
  EXPECT_FALSE(c->Terminated());
  EXPECT_FALSE(c->IsConnected());
  EXPECT_EQ(LogCount("start srv"), 1);
  EXPECT_EQ(c->LastError, boxes_[0]);
}

TEST_F(FakePlinkTest, FailedReconnectIsKeptAndTriedAgain) {
  TClient* c = Tunnel("web");
  c->SetActive(true);
  KillPlink(c);
  SetHost(c, "refused");
  EXPECT_FALSE(c->CheckReconnect());
  EXPECT_TRUE(c->Terminated());
  EXPECT_THAT(c->LastError, HasSubstr("FATAL ERROR: Network error: Connection refused"));
  EXPECT_TRUE(boxes_.empty());
  SetHost(c, "srv");
  EXPECT_TRUE(c->CheckReconnect());
  EXPECT_TRUE(c->IsConnected());
}

// The user says no to a reconnect's question (a changed host key among them): the tunnel stays
// closed, with no plink, and the next checks neither ask again nor reopen it.
TEST_F(FakePlinkTest, AReconnectTheUserSaysNoToLeavesTheTunnelClosed) {
  struct Case {
    const char* what;
    const char* host;
    bool askPassword;
  };
  for (const Case& k : {Case{"its password prompt", "password", true}, Case{"its pass phrase", "passphrase", false},
                        Case{"the host-key question", "hostkey", false}}) {
    SCOPED_TRACE(k.what);
    TClient* c = Tunnel(std::string("web ") + k.host, k.host);
    c->AskPassword = k.askPassword;
    int asked = 0;
    bool confirm = true;
    AnswerPasswords(asked, confirm);
    prompts_.hostKey = ITunnelPrompts::THostKeyAnswer::Store;
    prompts_.onHostKey = [&] { ++asked; };
    c->SetActive(true);
    ASSERT_TRUE(c->IsConnected());
    KillPlink(c);
    ASSERT_TRUE(c->Terminated());
    confirm = false;
    prompts_.hostKey = ITunnelPrompts::THostKeyAnswer::Abort;
    c->CheckReconnect();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(c->Terminated()) << "it stops blinking";
    EXPECT_EQ(c->Engine().ProcessId(), 0u);
    list_.CheckConnections();
    list_.CheckConnections();
    EXPECT_EQ(asked, 2) << "asked again after the no";
    EXPECT_FALSE(c->IsConnected());
    EXPECT_TRUE(boxes_.empty());
  }
}

TEST_F(FakePlinkTest, ScriptsRunOnOpenAgainOnReopenAndBeforeClose) {
  TClient* c = Tunnel("web");
  SetScripts(c);

  c->SetActive(true);
  EXPECT_TRUE(AwaitLog("local-start"));
  EXPECT_TRUE(AwaitLog("line:remote-start"));

  // Opening an open tunnel starts no second plink but runs the start scripts again.
  c->SetActive(true);
  EXPECT_TRUE(AwaitLog("local-start", 2));
  EXPECT_TRUE(AwaitLog("line:remote-start", 2));
  EXPECT_EQ(LogCount("start srv"), 1);

  c->SetActive(false);
  EXPECT_TRUE(AwaitLog("local-stop"));
  EXPECT_TRUE(AwaitLog("line:exit"));
  auto lines = Log();
  auto stop = std::find(lines.begin(), lines.end(), "line:remote-stop");
  auto exit = std::find(lines.begin(), lines.end(), "line:exit");
  ASSERT_NE(stop, lines.end());
  EXPECT_LT(stop, exit) << "the stop line comes before exit";

  // Closing a closed tunnel runs nothing.
  c->SetActive(false);
  EXPECT_EQ(LogCount("line:remote-stop"), 1);
}

TEST_F(FakePlinkTest, EmptyStartScriptSendsAnEmptyLine) {
  TClient* c = Tunnel("web");
  c->SetActive(true);
  EXPECT_TRUE(AwaitLog("line:"));
}

TEST_F(FakePlinkTest, NoLoginShellSendsNoRemoteScriptsButRunsTheLocalOnes) {
  TClient* c = Tunnel("web");
  c->NoLoginShell = true;
  SetScripts(c);
  c->SetActive(true);
  EXPECT_TRUE(c->IsConnected());
  c->SetActive(false);
  EXPECT_TRUE(AwaitLog("local-start"));
  EXPECT_TRUE(AwaitLog("local-stop"));
  for (const auto& l : Log()) EXPECT_NE(l.rfind("line:", 0), 0u) << l;
}

TEST_F(FakePlinkTest, AskedPasswordIsSentWithoutChangingTheStoredOne) {
  TClient* c = Tunnel("web", "password");
  c->Password = "stored";
  c->AskPassword = true;
  std::vector<TClient*> senders;
  list_.OnPassword = [&](TClient* sender, std::string& pw, bool& ok) {
    senders.push_back(sender);
    EXPECT_EQ(pw, "");
    EXPECT_FALSE(ok);
    pw = "entered";
    ok = true;
  };
  c->SetActive(true);
  EXPECT_TRUE(c->IsConnected());
  EXPECT_TRUE(AwaitLog("password:entered"));
  EXPECT_EQ(LogCount("password:entered"), 1);
  EXPECT_EQ(c->Password, "stored");
  EXPECT_EQ(senders, std::vector<TClient*>{c});
}

// Opening an open tunnel (by itself or with its group) runs its start scripts again but starts
// no plink, so it asks for no password.
TEST_F(FakePlinkTest, AnOpenTunnelIsNotAskedForItsPasswordAgain) {
  TClient* c = Tunnel("web", "password");
  c->AskPassword = true;
  SetScripts(c);
  TGroup* g = list_.NewGroup();
  c->Group = g;
  int asked = 0;
  const bool confirm = true;
  AnswerPasswords(asked, confirm);
  c->SetActive(true);
  ASSERT_TRUE(c->IsConnected());
  const std::uint32_t plink = c->Engine().ProcessId();
  c->SetActive(true);
  g->SetActive(true);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(c->Engine().ProcessId(), plink);
  EXPECT_TRUE(AwaitLog("local-start", 3));
  EXPECT_EQ(LogCount("start password"), 1);
}

TEST_F(FakePlinkTest, StoredPasswordServesWithoutAskingOrWithoutAHandler) {
  TClient* c = Tunnel("web", "password");
  c->Password = "stored";
  c->AskPassword = true;  // but nobody to ask
  c->SetActive(true);
  EXPECT_TRUE(AwaitLog("password:stored"));
  EXPECT_EQ(LogCount("password:stored"), 1);
}

TEST_F(FakePlinkTest, CancelledPasswordPromptDoesNothing) {
  TClient* c = Tunnel("web", "password");
  c->AskPassword = true;
  list_.OnPassword = [](TClient*, std::string&, bool& ok) { ok = false; };
  EXPECT_NO_THROW(c->SetActive(true));
  EXPECT_FALSE(c->IsConnected());
  EXPECT_TRUE(Log().empty()) << "no plink started";
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(FakePlinkTest, PassphraseIsAskedThroughTheListAndItsCancelIsSilent) {
  TClient* c = Tunnel("web", "passphrase");
  std::vector<TClient*> senders;
  bool confirm = true;
  list_.OnPassword = [&](TClient* sender, std::string& pw, bool& ok) {
    senders.push_back(sender);
    pw = "phrase";
    ok = confirm;
  };
  c->SetActive(true);
  EXPECT_TRUE(AwaitLog("passphrase:phrase"));
  EXPECT_EQ(LogCount("passphrase:phrase"), 1);
  EXPECT_EQ(senders, std::vector<TClient*>{c});
  c->SetActive(false);

  confirm = false;
  EXPECT_THROW(c->SetActive(true), platform::EAbort);
  EXPECT_FALSE(c->IsConnected());
  EXPECT_EQ(c->Engine().ProcessId(), 0u);
}

TEST_F(FakePlinkTest, FailuresCarryTheTunnelNameInTheActiveLanguage) {
  TClient* c = Tunnel("web", "refused");
  EXPECT_EQ(ConnectFailure(c), "Tunnel 'web' beendet mit Fehler:\r\nFATAL ERROR: Network error: Connection refused");
  TLanguageDispatcher dispatcher;
  TTextTable texts;
  texts.SetDispatcher(&dispatcher);
  dispatcher.SetActiveLanguage(TLanguageDispatcher::English);
  list_.Lang = &texts;
  c->User = "";
  EXPECT_EQ(ConnectFailure(c), "Tunnel 'web' aborted with error:\r\nUsername not set!");
}

// A port plink would not take as it stands (it cuts a number to 16 bits and takes 0 as a port of
// the system's choosing), from a tunnel file or an import, fails the connect before anything
// starts, naming the tunnel and the port; the tunnel and its file stay as they are. The local
// port of a SOCKS forwarding is not given to plink, and SSH port 0 stands for 22.
TEST_F(FakePlinkTest, PortsOutOfRangeFailTheConnectBeforePlinkStarts) {
  TLanguageDispatcher dispatcher;
  TTextTable texts;
  texts.SetDispatcher(&dispatcher);
  dispatcher.SetActiveLanguage(TLanguageDispatcher::English);
  list_.Lang = &texts;
  enum Kind { Local, Remote, Socks };
  struct Case {
    const char* what;
    Kind kind;
    int listen, remote, ssh;
    const char* error;  // empty: plink starts (and the fake refuses the connection)
  } cases[] = {
      {"local port 0, as letters read", Local, 0, 80, 22, "Local Port: '0' is not a port number (1 - 65535)."},
      {"local port -1", Local, -1, 80, 22, "Local Port: '-1' is not a port number (1 - 65535)."},
      {"local port 70000", Local, 70000, 80, 22, "Local Port: '70000' is not a port number (1 - 65535)."},
      {"remote port 70080", Remote, 8080, 70080, 22, "Remote port: '70080' is not a port number (1 - 65535)."},
      {"remote forward from 0", Remote, 0, 80, 22, "Local Port: '0' is not a port number (1 - 65535)."},
      {"SSH port 70000", Remote, 8080, 80, 70000, "SSH port: '70000' is not a port number (1 - 65535)."},
      {"SSH port -1", Remote, 8080, 80, -1, "SSH port: '-1' is not a port number (1 - 65535)."},
      {"SOCKS port 65536", Socks, 0, 65536, 22, "Remote port: '65536' is not a port number (1 - 65535)."},
      {"the ends of the range", Remote, 1, 65535, 65535, ""},
      {"SSH port 0", Remote, 8080, 80, 0, ""},
      {"SOCKS with an unused local port", Socks, 70000, 1, 22, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TClient* t = Tunnel(c.what, "refused");
    t->LocalForwarding = c.kind == Local;
    t->SocksForwarding = c.kind == Socks;
    t->ListenPort = c.listen;
    t->RemotePort = c.remote;
    t->SSHPort = c.ssh;
    t->Save();
    const std::string file = ReadFile(t->FileName);
    EXPECT_EQ(ConnectFailure(t), "Tunnel '" + std::string(c.what) + "' aborted with error:\r\n" +
                                     (*c.error ? c.error : "FATAL ERROR: Network error: Connection refused"));
    EXPECT_EQ(LogCount("start refused"), *c.error ? 0 : 1) << "plink started";
    std::filesystem::remove(dir_ / "log");
    EXPECT_EQ(t->Engine().ProcessId(), 0u);
    EXPECT_EQ(t->ListenPort, c.listen);
    EXPECT_EQ(t->RemotePort, c.remote);
    EXPECT_EQ(t->SSHPort, c.ssh);
    EXPECT_EQ(ReadFile(t->FileName), file);
  }
  EXPECT_TRUE(boxes_.empty());
  // The message follows the language, like every failed connect.
  list_.Lang = nullptr;
  TClient* t = Tunnel("german", "refused");
  t->RemotePort = 65536;
  EXPECT_EQ(ConnectFailure(t),
            "Tunnel 'german' beendet mit Fehler:\r\nRemote Port: '65536' ist keine Portnummer (1 - 65535).");
}

// A tunnel that asks for its password is not asked when its ports fail the connect anyway.
TEST_F(FakePlinkTest, PortOutOfRangeFailsBeforeThePasswordIsAsked) {
  TClient* t = Tunnel("asks");
  t->AskPassword = true;
  t->ListenPort = 70000;
  bool asked = false;
  list_.OnPassword = [&](TClient*, std::string&, bool& ok) {
    asked = true;
    ok = false;
  };
  EXPECT_THROW(t->SetActive(true), ESSHExecption);
  EXPECT_FALSE(asked);
}

TEST_F(FakePlinkTest, KeepAliveSendsABlankLine) {
  TClient* c = Tunnel("web");
  c->StartScript = "start";
  c->NeedPing = true;
  c->SetActive(true);
  list_.CheckConnections();
  EXPECT_TRUE(AwaitLog("line: "));
  EXPECT_EQ(LogCount("start srv"), 1);
}

TEST_F(FakePlinkTest, FailedKeepAliveClosesAndReopens) {
  TClient* c = Tunnel("web", "deaf");  // its plink runs on but takes no more input
  c->NeedPing = true;
  c->Engine().Settings.WriteTimeout = 100ms;
  c->SetActive(true);
  std::uint32_t first = c->Engine().ProcessId();
  ASSERT_TRUE(AwaitReady(c));  // its input is closed now
  list_.CheckConnections();
  EXPECT_TRUE(c->IsConnected());
  EXPECT_NE(c->Engine().ProcessId(), first);
  EXPECT_TRUE(AwaitReady(c));
  EXPECT_EQ(LogCount("start deaf"), 2);
  EXPECT_FALSE(Alive(first));
}

TEST_F(FakePlinkTest, FailedKeepAliveRaisesOnlyWithoutAutoReConnect) {
  TClient* c = Tunnel("web", "deaf");
  c->NeedPing = true;
  c->Engine().Settings.WriteTimeout = 100ms;
  c->SetActive(true);
  ASSERT_TRUE(AwaitReady(c));
  SetHost(c, "refused");  // the reopen fails
  EXPECT_NO_THROW(list_.CheckConnections());
  EXPECT_FALSE(c->IsConnected());

  SetHost(c, "deaf");
  c->AutoReConnect = false;
  c->SetActive(true);
  ASSERT_TRUE(AwaitReady(c));
  SetHost(c, "refused");
  EXPECT_THROW(list_.CheckConnections(), ESSHExecption);
}

// A box of a connect lets the status timer and the menus run. Whatever they do meanwhile must
// neither answer plink's prompt nor pull the engine from under the connect.
TEST_F(FakePlinkTest, TimerAndMenusDuringAHostKeyBoxLeaveTheConnectAlone) {
  TClient* c = Tunnel("web", "hostkey");
  c->NeedPing = true;
  bool inBox = false;
  prompts_.hostKey = ITunnelPrompts::THostKeyAnswer::Store;
  prompts_.onHostKey = [&] {
    inBox = true;
    EXPECT_TRUE(c->Busy());
    EXPECT_TRUE(list_.Busy());
    EXPECT_FALSE(c->IsConnected());
    list_.CheckConnections();  // the 50th tick: no keep-alive, no reconnect
    c->SetActive(true);        // a second connect request
    try {
      c->Delete();
      ADD_FAILURE() << "deleted while connecting";
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.Message(), "'web' wartet noch auf eine Antwort und kann jetzt nicht gelöscht werden.");
    }
    list_.DisconnectAll();  // quitting: the close waits for the connect
  };
  EXPECT_NO_THROW(c->SetActive(true));
  EXPECT_TRUE(inBox);
  EXPECT_EQ(LogCount("answer:y"), 1);
  EXPECT_EQ(LogCount("start hostkey"), 1);
  EXPECT_EQ(list_.Count(), 1);
  // The close asked for during the box was done once the connect returned.
  EXPECT_FALSE(c->Busy());
  EXPECT_FALSE(c->IsConnected());
  EXPECT_FALSE(c->Terminated());
  EXPECT_TRUE(AwaitLog("line:exit"));
  EXPECT_EQ(LogCount("line: "), 0) << "a keep-alive went to plink";
}

TEST_F(FakePlinkTest, TimerDuringThePasswordPromptStartsNoSecondConnect) {
  TClient* c = Tunnel("web");
  c->SetActive(true);
  KillPlink(c);
  ASSERT_TRUE(c->Terminated());
  c->AskPassword = true;
  int prompts = 0;
  list_.OnPassword = [&](TClient*, std::string&, bool& ok) {
    ++prompts;
    list_.CheckConnections();
    ok = true;
  };
  list_.CheckConnections();
  EXPECT_EQ(prompts, 1);
  EXPECT_TRUE(c->IsConnected());
  EXPECT_TRUE(AwaitReady(c));
  EXPECT_EQ(LogCount("start srv"), 2);
}

TEST_F(FakePlinkTest, ErrorBoxOfAnEndedTunnelKeepsItFromBeingDeleted) {
  TClient* c = Tunnel("web");
  c->AutoReConnect = false;
  c->SetActive(true);
  prompts_.onError = [&] {
    EXPECT_THROW(c->Delete(), platform::Exception);
    list_.CheckConnections();
  };
  KillPlink(c);
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(list_.Count(), 1);
  c->Delete();
  EXPECT_EQ(list_.Count(), 0);
}

TEST_F(FakePlinkTest, DeletingOrFreeingStopsPlinkWithoutScripts) {
  TClient* a = Tunnel("a");
  a->StopScript = "remote-stop";
  a->SetActive(true);
  std::uint32_t pa = a->Engine().ProcessId();
  a->Delete();
  EXPECT_FALSE(Alive(pa));

  auto other = std::make_unique<TClientList>();
  other->ProgramDir = list_.ProgramDir;
  TClient* b = Tunnel("b", "srv", *other);
  b->StopScript = "remote-stop";
  b->SetActive(true);
  std::uint32_t pb = b->Engine().ProcessId();
  other.reset();  // the list's end stops every engine
  EXPECT_FALSE(Alive(pb));
  EXPECT_EQ(LogCount("line:remote-stop"), 0);
}

TEST_F(FakePlinkTest, GroupOpensEveryMemberAndRollsBackWhenOneFails) {
  TGroup* g = list_.NewGroup();
  TClient* outside = Tunnel("outside");
  TClient* a = Tunnel("a");
  TClient* b = Tunnel("b");
  outside->SetActive(true);
  a->Group = b->Group = g;
  testing_support::ExpectGroupOpensAndCloses(g, {a, b});
  EXPECT_TRUE(outside->IsConnected());

  TClient* c = Tunnel("c", "refused");
  TClient* d = Tunnel("d");
  c->Group = d->Group = g;
  try {
    g->SetActive(true);
    FAIL() << "no error";
  } catch (const ESSHExecption& e) {
    EXPECT_THAT(e.Message(), HasSubstr("Tunnel 'c'"));
  }
  EXPECT_FALSE(g->Connected);
  EXPECT_FALSE(a->IsConnected());
  EXPECT_FALSE(b->IsConnected());
  EXPECT_FALSE(d->IsConnected());
  EXPECT_TRUE(AwaitReady(outside));
  EXPECT_EQ(LogCount("start srv"), 5) << "d, after the failing member, was never opened";
  EXPECT_TRUE(outside->IsConnected());
}

// The user had a member open before opening the group: the group's failed open leaves it open,
// the same plink, and closes again only what it opened itself.
TEST_F(FakePlinkTest, GroupOpenThatFailsLeavesAMemberOpenedBeforeItOpen) {
  TGroup* g = list_.NewGroup();
  TClient* mine = Tunnel("mine");
  TClient* opened = Tunnel("opened");
  TClient* failing = Tunnel("failing", "refused");
  mine->Group = opened->Group = failing->Group = g;
  mine->SetActive(true);
  const std::uint32_t plink = mine->Engine().ProcessId();
  EXPECT_THROW(g->SetActive(true), ESSHExecption);
  EXPECT_FALSE(g->Connected);
  EXPECT_FALSE(opened->IsConnected());
  EXPECT_TRUE(mine->IsConnected());
  EXPECT_EQ(mine->Engine().ProcessId(), plink);
  EXPECT_TRUE(Alive(plink));
}

// A member's password box cancelled by the user leaves that member closed and the others open;
// cancelled because the program ends, no member after it is opened.
TEST_F(FakePlinkTest, GroupMemberWithCancelledPasswordStaysClosed) {
  for (const bool ending : {false, true}) {
    SCOPED_TRACE(ending ? "the program ends" : "the user cancels");
    const std::string n = ending ? "1" : "0";
    TGroup* g = list_.NewGroup();
    TClient* a = Tunnel("a" + n);
    TClient* b = Tunnel("b" + n);
    a->Group = b->Group = g;
    a->AskPassword = true;
    list_.OnPassword = [&](TClient*, std::string&, bool& ok) {
      list_.Ending = ending;
      ok = false;
    };
    const int started = LogCount("start srv");
    g->SetActive(true);
    EXPECT_FALSE(a->IsConnected());
    EXPECT_EQ(b->IsConnected(), !ending);
    EXPECT_EQ(g->Connected, !ending);
    EXPECT_EQ(LogCount("start srv") - started, ending ? 0 : 1);
    g->SetActive(false);
  }
}

TEST_F(FakePlinkTest, GroupCloseThatFailsPartWayReopensNothing) {
  TGroup* g = list_.NewGroup();
  TClient* a = Tunnel("a");
  TClient* b = Tunnel("b");
  TClient* c = Tunnel("c");
  a->Group = b->Group = c->Group = g;
  b->AutoReConnect = false;
  g->SetActive(true);
  // b's plink is gone; reporting that fails while the group closes.
  std::uint32_t pb = b->Engine().ProcessId();
  ASSERT_TRUE(AwaitReady(b));
  ASSERT_EQ(kill(static_cast<pid_t>(pb), SIGKILL), 0);
  for (int i = 0; i < 500 && Alive(pb); ++i) std::this_thread::sleep_for(10ms);
  prompts_.onError = [] { throw platform::Exception("no display"); };
  EXPECT_THROW(g->SetActive(false), ESSHExecption);
  EXPECT_FALSE(a->IsConnected());
  EXPECT_FALSE(b->IsConnected());
  EXPECT_FALSE(c->IsConnected());
  EXPECT_FALSE(g->Connected);
  EXPECT_EQ(LogCount("start srv"), 3) << "nothing was reopened";
}

TEST_F(FakePlinkTest, AutoConnectAllStopsAtTheFirstFailure) {
  TGroup* g = list_.NewGroup();
  g->AutoConnect = true;
  TClient* a = Tunnel("a");
  TClient* member = Tunnel("member");
  TClient* bad = Tunnel("bad", "refused");
  TClient* later = Tunnel("later");
  TClient* manual = Tunnel("manual");
  a->AutoConnect = bad->AutoConnect = later->AutoConnect = true;
  member->AutoConnect = true;  // opens with its group only
  member->Group = g;
  EXPECT_THROW(list_.AutoConnectAll(), ESSHExecption);
  EXPECT_TRUE(a->IsConnected());
  EXPECT_FALSE(later->IsConnected());
  EXPECT_FALSE(member->IsConnected());
  EXPECT_FALSE(g->Connected);

  bad->AutoConnect = false;
  a->SetActive(false);
  list_.AutoConnectAll();
  EXPECT_TRUE(a->IsConnected());
  EXPECT_TRUE(later->IsConnected());
  EXPECT_TRUE(member->IsConnected());
  EXPECT_TRUE(g->Connected);
  EXPECT_FALSE(manual->IsConnected());

  list_.DisconnectAll();
  for (auto* c : {a, later, member}) EXPECT_FALSE(c->IsConnected()) << c->Name();
}

}  // namespace
