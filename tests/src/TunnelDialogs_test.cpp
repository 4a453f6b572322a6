// The dialogs' logic without a display: the password prompt's texts, the script pairs.
#include <gtest/gtest.h>

#include "src/EnterPassword.h"
#include "src/StartStopScripts.h"
#include "src/ExportTunnels.h"
#include "src/TunnelGroups.h"
#include "src/TessaroAbout.h"
#include "src/TunnelSettings.h"
#include <filesystem>
#include "tests/fixtures/ScriptedPrompts.h"
#include "tests/fixtures/TempDir.h"
#include "platform/Exception.h"

#include <functional>
#include "src/_ClientList.h"

// Each row gives a text, a name and the result. Matching is exact about case and knows no escape:
// "%S" stays as it is, and in "%%s" the first percent sign is kept while the "%s" after it is
// replaced, which gives "%x".
TEST(EnterPassword, NameGoesIntoEveryPlaceholderOnce) {
  const std::string longName(1000, 'n');
  // A long name is cut in the middle: the first 49 and the last 50 characters stay with an
  // ellipsis between them, so 1000 letters become 100 characters.
  const std::string shortened = std::string(49, 'n') + "…" + std::string(50, 'n');
  struct {
    std::string text;
    std::string name;
    std::string expected;
  } table[] = {
      {"Enter password for tunnel %s", "web", "Enter password for tunnel web"},
      {"%s - %s", "a", "a - a"},
      {"Enter password - %s", "100%s", "Enter password - 100%s"},  // not scanned again
      {"%S and %%s", "x", "%S and %x"},
      {"no placeholder", "x", "no placeholder"},
      {"%s", "", ""},
      {"Enter password for tunnel %s", longName, "Enter password for tunnel " + shortened},
  };
  for (auto& row : table) EXPECT_EQ(InsertTunnelName(row.text, row.name), row.expected) << row.text;
}

TEST(EnterPassword, EnglishAndGermanTexts) {
  // The table comes back set to German, so the caption is checked before any language is chosen.
  TTextTable t = EnterPasswordTexts();
  EXPECT_EQ(t.GetText("Caption"), "Passwort eingeben - %s");
  t.SetLanguage(TLanguageDispatcher::English);
  EXPECT_EQ(t.GetText("Label8"), "Enter password for tunnel %s");
  EXPECT_EQ(t.GetText("btnCancel"), "Cancel");
}

TEST(StartStopScripts, PairsOfATunnel) {
  TClientList list;
  TClient* c = list.NewClient();
  // The flag picks the pair: false is the remote one in StartScript and StopScript, true the local
  // one in LocalStartScript and LocalStopScript. Storing one pair must leave the other alone.
  StoreScripts(*c, false, {"echo up", "echo down"});
  StoreScripts(*c, true, {"/bin/up 1", ""});
  EXPECT_EQ(c->StartScript, "echo up");
  EXPECT_EQ(c->StopScript, "echo down");
  EXPECT_EQ(c->LocalStartScript, "/bin/up 1");
  EXPECT_EQ(c->LocalStopScript, "");
  EXPECT_EQ(ScriptsOf(*c, true).StartScript, "/bin/up 1");
  EXPECT_EQ(ScriptsOf(*c, false).StopScript, "echo down");
  StoreScripts(*c, false, {"", ""});  // an empty Apply clears the pair
  EXPECT_EQ(c->StartScript, "");
  EXPECT_EQ(c->LocalStartScript, "/bin/up 1");
  TTextTable t = StartStopScriptsTexts();
  EXPECT_EQ(t.GetText(ScriptsTitleKey(false)), "Remote Start- und Stopskripts");
  t.SetLanguage(TLanguageDispatcher::English);
  EXPECT_EQ(t.GetText(ScriptsTitleKey(true)), "Local Start/Stop Scripts");
}

namespace {

// A list with one stored tunnel of every setting set, and a fresh one.
class EditorLogicTest : public testing::Test {
 protected:
  void SetUp() override {
    // The tunnels folder is made below this path, which is given with its slash at the end.
    list_.ProgramDir = dir_.str() + "/";
    // A fixed phrase takes the place of a question to the user, so the tests can store passwords
    // unattended.
    list_.PassPhrase = [] { return std::string("pass phrase of the test"); };
    // The tunnel is set up in memory only. Its FileName stays empty until something saves it, and
    // the tests of failing saves rely on that.
    full_ = list_.NewClient();
    full_->SetName("full");
    full_->User = "u";
    full_->Password = "pw";
    full_->TunnelHost = "ssh.example";
    full_->SSHPort = 2222;
    full_->IdentityFileName = "/k/id.ppk";
    full_->LocalHost = "127.0.0.2";
    // Both flags false stand for the third direction, remote to local. SocksForwarding set to true
    // means SOCKS.
    full_->LocalForwarding = false;
    full_->SocksForwarding = false;
    full_->ListenPort = 8080;
    full_->RemoteHost = "db";
    full_->RemotePort = 5432;
    full_->AutoConnect = true;
    full_->Compression = false;
    full_->NeedPing = true;
    full_->AutoReConnect = false;
    full_->NoLoginShell = true;
    full_->EnablePageant = true;
    full_->Protocol = 0;
    full_->StartScript = "echo up";
    full_->StopScript = "echo down";
    full_->LocalStartScript = "/bin/true";
    full_->PuttySessionName = "Office";
  }
  // Declared before the list, so it is destroyed after it: members go in reverse order, and the
  // folder outlives the list that writes into it.
  testing_support::TempDir dir_;  // the tunnels folder goes there
  TClientList list_;
  // Left in German, which is why the error messages expected below are German.
  TTextTable texts_ = TunnelSettingsTexts();
  // Points at a tunnel made by the list. The tests never delete it.
  TClient* full_ = nullptr;
};

}  // namespace

TEST_F(EditorLogicTest, LoadShowsEverySettingAndBothPages) {
  // The stored session is "Office" while the list offers "OFFICE", so a match that minded case
  // would leave the field empty.
  TTunnelFields f = LoadTunnelFields(*full_, {"home", "OFFICE"});
  EXPECT_FALSE(f.UsePuttySession);
  EXPECT_EQ(f.ClientName, "full");
  EXPECT_EQ(f.Settings.User, "u");
  EXPECT_TRUE(f.SavePassword);
  EXPECT_EQ(f.Settings.Password, "pw");
  EXPECT_EQ(f.Settings.TunnelHost, "ssh.example");
  EXPECT_EQ(f.SSHPort, "2222");
  EXPECT_EQ(f.Settings.IdentityFileName, "/k/id.ppk");
  EXPECT_EQ(f.Settings.LocalHost, "127.0.0.2");
  EXPECT_EQ(f.Forwarding, fwRemoteToLocal);
  EXPECT_EQ(f.ListenPort, "8080");
  EXPECT_EQ(f.Settings.RemoteHost, "db");
  EXPECT_EQ(f.RemotePort, "5432");
  EXPECT_TRUE(f.Settings.AutoConnect);
  EXPECT_FALSE(f.Settings.Compression);
  EXPECT_TRUE(f.Settings.NeedPing);
  EXPECT_FALSE(f.Settings.AutoReConnect);
  EXPECT_TRUE(f.Settings.NoLoginShell);
  EXPECT_TRUE(f.Settings.EnablePageant);
  EXPECT_EQ(f.Settings.Protocol, 0);
  // The name is loaded for both pages, so the user can switch the mode without typing it again.
  EXPECT_EQ(f.ClientNamePutty, "full");
  EXPECT_EQ(f.PuttySession, "OFFICE");  // the list's spelling, found ignoring case
  EXPECT_FALSE(RemoteScriptsEnabled(f));
  EXPECT_TRUE(PasswordEnabled(f));

  // The second load covers the values that are shown differently from how they are stored:
  // AskPassword is the reverse of SavePassword, port 0 appears as "22", and an empty remote host
  // as 127.0.0.1.
  full_->AskPassword = true;
  full_->SSHPort = 0;
  full_->RemoteHost = "";
  full_->SocksForwarding = true;
  f = LoadTunnelFields(*full_, {"home"});
  EXPECT_FALSE(f.SavePassword);
  EXPECT_FALSE(PasswordEnabled(f));
  EXPECT_EQ(f.SSHPort, "22");
  EXPECT_EQ(f.Settings.RemoteHost, "127.0.0.1");
  EXPECT_EQ(f.Forwarding, fwSocks);
  EXPECT_EQ(f.PuttySession, "");  // no longer among PuTTY's sessions
}

TEST_F(EditorLogicTest, SaveWritesEveryFieldAndReadsBackTheSame) {
  // With no sessions offered, the stored "Office" is not found and the session field stays empty.
  TTunnelFields f = LoadTunnelFields(*full_, {});
  TClient* c = list_.NewClient();
  f.ClientName = "copy";
  // Applying also saves: a tunnel that was new has a file name afterwards and no longer counts as
  // new.
  ApplyToClient(f, *c, texts_);
  EXPECT_FALSE(c->IsNew);
  EXPECT_FALSE(c->FileName.empty());
  TTunnelFields back = LoadTunnelFields(*c, {});
  back.ClientNamePutty = f.ClientNamePutty = "";
  back.ClientName = f.ClientName;
  EXPECT_EQ(c->Name(), "copy");
  EXPECT_EQ(c->PuttySessionName, "");
  EXPECT_FALSE(c->UsePuttySession);
  EXPECT_EQ(back.Settings.User, f.Settings.User);
  EXPECT_EQ(back.Settings.Password, "pw");
  EXPECT_EQ(c->SSHPort, 2222);
  EXPECT_EQ(c->ListenPort, 8080);
  EXPECT_EQ(c->RemotePort, 5432);
  EXPECT_EQ(c->Protocol, 0);
  EXPECT_EQ(c->LocalHost, "127.0.0.2");
  EXPECT_EQ(c->RemoteHost, "db");
  EXPECT_FALSE(c->LocalForwarding);
  EXPECT_FALSE(c->SocksForwarding);
  EXPECT_TRUE(c->AutoConnect && c->NeedPing && c->NoLoginShell && c->EnablePageant);
  EXPECT_FALSE(c->Compression || c->AutoReConnect);
  EXPECT_EQ(c->LocalStartScript, "");  // local scripts are not the editor's fields
}

// Every setting goes through the editor: saving it unchanged leaves the tunnel's settings as
// they were, but for the session the settings page does not use.
TEST_F(EditorLogicTest, SavingAnUnchangedEditorKeepsEverySetting) {
  // The fixture leaves this one empty. It needs a value here, or the comparison could not notice
  // that saving had dropped it.
  full_->LocalStopScript = "/bin/false";
  // The assignment copies only the settings part of the client, so the comparison below covers the
  // settings and not what TClient adds to them.
  TTunnelSettings expected = *full_;
  expected.PuttySessionName.clear();
  const TTunnelFields f = LoadTunnelFields(*full_, {"Office"});
  // CheckPorts turns the port texts into numbers and throws on a bad one. As an argument it runs
  // before WriteTunnelFields, so a bad port stops the save before the tunnel is touched.
  WriteTunnelFields(f, CheckPorts(f, texts_), *full_);
  EXPECT_TRUE(static_cast<const TTunnelSettings&>(*full_) == expected);
}

TEST_F(EditorLogicTest, SaveRulesOfTheSettingsPage) {
  TClient* c = list_.NewClient();
  c->SetName("t");
  c->StartScript = "echo up";
  c->StopScript = "echo down";
  c->LocalStartScript = "/bin/true";
  TTunnelFields f = LoadTunnelFields(*c, {});
  EXPECT_EQ(f.SSHPort, "22");
  EXPECT_EQ(f.Settings.LocalHost, "127.0.0.1");
  EXPECT_EQ(f.Forwarding, fwLocalToRemote);
  f.ListenPort = "8080";
  f.RemotePort = "80";
  f.Settings.LocalHost = "";
  f.Settings.RemoteHost = "";
  // Not saving the password turns on AskPassword, and the text typed into the password field is
  // dropped.
  f.SavePassword = false;
  f.Settings.Password = "typed";
  f.Forwarding = fwSocks;
  WriteTunnelFields(f, CheckPorts(f, texts_), *c);
  EXPECT_EQ(c->LocalHost, "127.0.0.1");
  EXPECT_EQ(c->RemoteHost, "");  // empty stays empty and means 127.0.0.1
  EXPECT_EQ(c->EffectiveRemoteHost(), "127.0.0.1");
  EXPECT_TRUE(c->AskPassword);
  EXPECT_EQ(c->Password, "");  // never stored when asked for
  EXPECT_TRUE(c->SocksForwarding);
  EXPECT_FALSE(c->LocalForwarding);
  EXPECT_EQ(c->StartScript, "");  // a dynamic forwarding keeps no remote scripts
  EXPECT_EQ(c->StopScript, "");
  EXPECT_EQ(c->LocalStartScript, "/bin/true");
  EXPECT_EQ(c->Protocol, 1);
}

// SSH port 0 means the usual port and is saved as 22; an empty SSH host is saved as it is (the
// connect then says that there is no host to go to).
TEST_F(EditorLogicTest, SshPortZeroIsSavedAs22AndAnEmptyHostIsSaved) {
  TTunnelFields f = LoadTunnelFields(*full_, {});
  // Zero is accepted for this port only as a way to say 22. The table of failing checks shows it
  // refused as a local port and as the remote port of a SOCKS forwarding.
  f.SSHPort = "0";
  f.Settings.TunnelHost = "";
  ApplyToClient(f, *full_, texts_);
  EXPECT_EQ(full_->SSHPort, 22);
  EXPECT_EQ(full_->TunnelHost, "");
  EXPECT_TRUE(std::filesystem::exists(full_->FileName));
}

TEST_F(EditorLogicTest, SessionModeChangesOnlyNameAndSession) {
  TTunnelFields f = LoadTunnelFields(*full_, {"Office"});
  f.UsePuttySession = true;
  f.ClientNamePutty = "renamed";
  f.PuttySession = "Office";
  f.Settings.TunnelHost = "elsewhere";  // the settings page is not taken over
  // This text would make the port check throw, so the save succeeding shows that session mode does
  // not even check the settings page.
  f.SSHPort = "not a number";
  ApplyToClient(f, *full_, texts_);
  EXPECT_EQ(full_->Name(), "renamed");
  EXPECT_TRUE(full_->UsePuttySession);
  EXPECT_EQ(full_->PuttySessionName, "Office");
  EXPECT_EQ(full_->TunnelHost, "ssh.example");
  EXPECT_EQ(full_->SSHPort, 2222);
  EXPECT_EQ(full_->Password, "pw");

  // No session chosen (it is no longer among PuTTY's): the empty name is stored.
  f.PuttySession = "";
  // The fields still carry "renamed", which is now the tunnel's own name, so it does not count as
  // taken.
  ApplyToClient(f, *full_, texts_);
  EXPECT_EQ(full_->PuttySessionName, "");
  EXPECT_TRUE(full_->UsePuttySession);
  EXPECT_FALSE(full_->FileName.empty());

  // Back to a normal tunnel: the settings page shows this tunnel's own values, loaded with it.
  f = LoadTunnelFields(*full_, {"Office"});
  // The tunnel is in session mode by now, so the mode has to be switched off by hand. The name
  // stays "renamed" because loading fills the name field of both pages.
  f.UsePuttySession = false;
  ApplyToClient(f, *full_, texts_);
  EXPECT_EQ(full_->Name(), "renamed");
  EXPECT_EQ(full_->TunnelHost, "ssh.example");
  EXPECT_EQ(full_->User, "u");
  EXPECT_EQ(full_->PuttySessionName, "");
}

// Each row spoils fields that are otherwise valid, then compares the whole message and looks for
// traces of a partial save.
TEST_F(EditorLogicTest, FailedChecksChangeNothing) {
  TClient* other = list_.NewClient();
  other->SetName("Other");
  struct {
    const char* what;
    // Runs on freshly loaded fields after the loop has given them a free name, so a row states
    // only what it breaks.
    std::function<void(TTunnelFields&)> change;
    std::string message;
  } table[] = {
      {"empty name", [](TTunnelFields& f) { f.ClientName = ""; }, "Sie müssen dem Tunnel einen Namen geben."},
      {"name taken", [](TTunnelFields& f) { f.ClientName = "Other"; }, "Es existiert bereits ein Tunnel mit dem Namen 'Other'!"},
      {"session name taken", [](TTunnelFields& f) { f.UsePuttySession = true; f.ClientNamePutty = "Other"; f.PuttySession = "s"; },
       "Es existiert bereits ein Tunnel mit dem Namen 'Other'!"},
      {"empty session name", [](TTunnelFields& f) { f.UsePuttySession = true; f.ClientNamePutty = ""; },
       "Sie müssen dem Tunnel einen Namen geben."},
      {"port text", [](TTunnelFields& f) { f.ListenPort = "80a"; }, "Lokaler Port: '80a' ist keine Portnummer (1 - 65535)."},
      {"port empty", [](TTunnelFields& f) { f.RemotePort = ""; }, "Remote Port: '' ist keine Portnummer (1 - 65535)."},
      {"port zero", [](TTunnelFields& f) { f.ListenPort = "0"; }, "Lokaler Port: '0' ist keine Portnummer (1 - 65535)."},
      {"port too big", [](TTunnelFields& f) { f.SSHPort = "65536"; }, "SSH Port: '65536' ist keine Portnummer (1 - 65535)."},
      {"port negative", [](TTunnelFields& f) { f.RemotePort = "-1"; }, "Remote Port: '-1' ist keine Portnummer (1 - 65535)."},
      {"SOCKS port zero", [](TTunnelFields& f) { f.Forwarding = fwSocks; f.ListenPort = "1080"; f.RemotePort = "0"; },
       "Remote Port: '0' ist keine Portnummer (1 - 65535)."},
      {"SOCKS local port text", [](TTunnelFields& f) { f.Forwarding = fwSocks; f.ListenPort = "x"; },
       "Lokaler Port: 'x' ist keine Portnummer (1 - 65535)."},
      {"password outside Windows-1252", [](TTunnelFields& f) { f.Settings.Password = "pw✓"; },
       "Das Kennwort des Tunnels 'new name' enthält Zeichen, die nicht gespeichert werden können (nur Zeichen "
       "aus Windows-1252)."},
      // 234 bytes and ".xmlt" leave four digits for a number, and room for the temporary file's name.
      {"name too long for its file", [](TTunnelFields& f) { f.ClientName = std::string(235, 'n'); },
       "Der Name '" + std::string(49, 'n') + "…" + std::string(50, 'n') +
           "' ist zu lang für einen Dateinamen: Name, Nummer und \".xmlt\" dürfen zusammen höchstens 243 Bytes "
           "lang sein."},
      {"session name too long", [](TTunnelFields& f) { f.UsePuttySession = true; f.ClientNamePutty = std::string(300, 's') + ".x"; },
       "Der Name '" + std::string(49, 's') + "…" + std::string(48, 's') +
           ".x' ist zu lang für einen Dateinamen: Name, Nummer und \".xmlt\" dürfen zusammen höchstens 243 Bytes "
           "lang sein."},
  };
  for (auto& row : table) {
    SCOPED_TRACE(row.what);
    // Loaded anew for each row, so the damage done by one row does not reach the next.
    TTunnelFields f = LoadTunnelFields(*full_, {});
    // Both pages get a free name, so that a row fails for its own reason in either mode. The
    // message about the password quotes this name.
    f.ClientName = "new name";
    f.ClientNamePutty = "new name";
    // A harmless change that goes along in every row. If anything were written before the checks
    // are done, the tunnel host compared below would no longer be ssh.example.
    f.Settings.TunnelHost = "changed";
    row.change(f);
    try {
      ApplyToClient(f, *full_, texts_);
      // Only records the failure and goes on, so the checks after the catch still run for this
      // row.
      ADD_FAILURE() << "no error";
    } catch (const platform::Exception& e) {
      EXPECT_EQ(e.Message(), row.message);
    }
    EXPECT_EQ(full_->Name(), "full");
    EXPECT_EQ(full_->TunnelHost, "ssh.example");
    EXPECT_EQ(full_->Password, "pw");
    EXPECT_FALSE(full_->UsePuttySession);
    // Still empty, so the refused save has not given the tunnel a file.
    EXPECT_TRUE(full_->FileName.empty());
  }
  // The longest name that fits, and one whose extension is replaced.
  TTunnelFields longest = LoadTunnelFields(*full_, {});
  // 234 bytes of name, four digits and the five bytes of ".xmlt" make exactly 243, the limit. With
  // 235 bytes, as in the table, the sum is 244.
  longest.ClientName = std::string(234, 'n');
  EXPECT_NO_THROW(CheckTunnelFields(longest, *full_, texts_));
  // The name itself has 238 bytes, but ".old" gives way to the file's own extension, so only 234
  // of them count. The table's 300 letters with ".x" stay too long even without theirs.
  longest.ClientName = std::string(234, 'n') + ".old";
  EXPECT_NO_THROW(CheckTunnelFields(longest, *full_, texts_));
  // A name of blanks is a name; a SOCKS forwarding needs no local port; the own name is free.
  TTunnelFields f = LoadTunnelFields(*full_, {});
  f.ClientName = "  ";
  f.Forwarding = fwSocks;
  // With SOCKS the remote port is the one that must be valid. The local port may be zero or empty,
  // but not other text: "x" is refused in the table above.
  f.ListenPort = "0";
  EXPECT_NO_THROW(CheckTunnelFields(f, *full_, texts_));
  f.ListenPort = "";
  EXPECT_NO_THROW(CheckTunnelFields(f, *full_, texts_));
  // The tunnel being edited is left out when names are compared, otherwise no tunnel could be
  // saved without renaming it.
  f.ClientName = "full";
  EXPECT_NO_THROW(CheckTunnelFields(f, *full_, texts_));
}

// A write that fails after every check passed (here the tunnels folder cannot be made) leaves
// the tunnel in memory as it was, so the next connect uses the values its file holds.
// The test tunnel is named "test_connection": a tunnel of that name makes the test fail before
// anything connects, and the list keeps no extra tunnel.
TEST_F(EditorLogicTest, ConnectionTestFailsBesideATunnelNamedLikeIt) {
  TClient* clash = list_.NewClient();
  clash->SetName("test_connection");
  // Counted after the clashing tunnel was added, so a test tunnel left behind by the failed
  // attempt would show as one more.
  const int count = list_.Count();
  try {
    TestConnection(*full_, LoadTunnelFields(*full_, {}), texts_);
    ADD_FAILURE() << "no error";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), "Es existiert bereits ein Tunnel mit dem Namen 'test_connection'!");
  }
  EXPECT_EQ(list_.Count(), count);
}

TEST_F(EditorLogicTest, FailedWriteChangesNothingInMemory) {
  // A plain file already has the folder's name, so making the folder fails, even for root, whom
  // missing permissions would not stop. The fields are valid, so the failure comes only at the
  // write.
  testing_support::WriteFile(dir_ / "tunnels", "a file where the folder belongs");
  TTunnelFields f = LoadTunnelFields(*full_, {});
  f.ClientName = "renamed";
  f.Settings.Password = "new password";
  f.Settings.TunnelHost = "elsewhere";
  f.SSHPort = "22";
  // A copy of the settings alone. The name is not part of this comparison and is checked by
  // itself.
  const TTunnelSettings before = *full_;
  EXPECT_ANY_THROW(ApplyToClient(f, *full_, texts_));
  EXPECT_EQ(full_->Name(), "full");
  EXPECT_TRUE(static_cast<const TTunnelSettings&>(*full_) == before);
  EXPECT_TRUE(full_->FileName.empty());
  // The name is still its own: another tunnel may not take it, and the new one is free.
  EXPECT_THROW(list_.NewClient()->SetName("full"), platform::Exception);
  EXPECT_NO_THROW(list_.NewClient()->SetName("renamed"));
}

// A target that is empty, zero or no number takes the source. A port already there stays as typed:
// "80" is not replaced by "8080", and " 81" keeps its blank.
TEST(EditorLogic, PortCopiedIntoAnEmptyOrZeroField) {
  struct {
    const char* target;
    const char* source;
    const char* result;
  } table[] = {{"", "8080", "8080"}, {"0", "8080", "8080"}, {"x", "8080", "8080"},
               {"80", "8080", "80"}, {" 81", "", " 81"},   {"", "", ""}};
  for (auto& row : table) EXPECT_EQ(CopiedPort(row.target, row.source), row.result) << row.target;
}

TEST_F(EditorLogicTest, GroupListsNewGroupsAndTheTunnelMenu) {
  TGroup* g = AddNewGroup(list_, "Neue Gruppe");
  TGroup* other = list_.NewGroup();
  EXPECT_EQ(g->Caption, "Neue Gruppe");
  EXPECT_TRUE(g->HideClients);
  TClient* in = list_.NewClient();
  in->SetName("in");
  in->Group = g;
  TClient* elsewhere = list_.NewClient();
  elsewhere->Group = other;
  // The list for a group holds its own members and the tunnels without a group, here full_. A
  // member of another group is left out.
  EXPECT_EQ(GroupTunnels(list_, g), (std::vector<TClient*>{full_, in}));
  EXPECT_EQ(GroupTunnels(list_, other), (std::vector<TClient*>{full_, elsewhere}));

  // Without a group nothing can be done, even with a tunnel selected. With a group but no tunnel
  // only adding is possible.
  TTunnelMenuState none = TunnelMenuState(nullptr, full_);
  EXPECT_FALSE(none.Add || none.Edit || none.Duplicate || none.Delete);
  TTunnelMenuState noTunnel = TunnelMenuState(g, nullptr);
  EXPECT_TRUE(noTunnel.Add);
  EXPECT_FALSE(noTunnel.Edit || noTunnel.Duplicate || noTunnel.Delete);
  TTunnelMenuState both = TunnelMenuState(g, in);
  EXPECT_TRUE(both.Add && both.Edit && both.Duplicate && both.Delete);

  // Leaving a group: no group, the file written, the run state kept.
  SetMembership(*in, g, false);
  EXPECT_EQ(in->Group, nullptr);
  // The tunnel was never saved before, so its file name can only come from leaving the group.
  EXPECT_FALSE(in->FileName.empty());
}

TEST_F(EditorLogicTest, DuplicateChecksTheNameFirstAndLeavesNoOrphan) {
  TClient* copy = DuplicateTunnel(list_, *full_);
  EXPECT_EQ(copy->Name(), "copy of full");
  // The copy is saved at once, although the tunnel it was made from has no file yet.
  EXPECT_FALSE(copy->IsNew);
  EXPECT_TRUE(std::filesystem::exists(copy->FileName));
  const int count = list_.Count();
  // The name is refused before a tunnel is added, so the count below stays the same.
  EXPECT_THROW(DuplicateTunnel(list_, *full_), platform::Exception);  // "copy of full" is taken
  EXPECT_EQ(list_.Count(), count);

  // A copy whose file cannot be written leaves the list again.
  list_.ProgramDir = (dir_ / "a file").string() + "/";
  testing_support::WriteFile(dir_ / "a file", "");
  // Copies the copy, not full_: "copy of full" is taken and would already fail at the name check,
  // while "copy of copy of full" is free and gets as far as the write. That write fails because
  // the program folder now lies below a plain file.
  EXPECT_THROW(DuplicateTunnel(list_, *copy), std::exception);
  EXPECT_EQ(list_.Count(), count);
}

namespace {
class ExportLogicTest : public EditorLogicTest {
 protected:
  void SetUp() override {
    // The test framework calls only the most derived SetUp. Without this call full_ would stay
    // null and the list would have no folder.
    EditorLogicTest::SetUp();
    list_.Prompts = &prompts_;
  }
  // Answers a question with confirmAnswer and keeps the texts in asked, each with its kind in
  // front, such as "confirm: " or "information: ".
  testing_support::ScriptedPrompts prompts_;
  TTextTable exportTexts_ = ExportTunnelsTexts();
};
}  // namespace

TEST_F(ExportLogicTest, GroupsPageTakesEachMemberOnceInListOrder) {
  TGroup* a = list_.NewGroup();
  TGroup* b = list_.NewGroup();
  TGroup* empty = list_.NewGroup();
  TClient* b1 = list_.NewClient();
  b1->Group = b;
  TClient* a1 = list_.NewClient();
  a1->Group = a;
  TClient* a2 = list_.NewClient();
  a2->Group = a;
  // With the flag true only the groups count: full_ is ignored although it is given, and naming
  // group a twice does not bring its tunnels twice.
  EXPECT_EQ(CollectClients(list_, true, {full_}, {b, a, a}), (std::vector<TClient*>{b1, a1, a2}));
  // An empty group gives an empty result and does not fall back to the tunnels given beside it.
  EXPECT_EQ(CollectClients(list_, true, {full_}, {empty}), std::vector<TClient*>{});
  // With the flag false the groups are ignored and the tunnels keep the order given, although
  // full_ comes before a2 in the list.
  EXPECT_EQ(CollectClients(list_, false, {a2, full_}, {a}), (std::vector<TClient*>{a2, full_}));
}

TEST_F(ExportLogicTest, ExportAsksReplacesAndKeepsSecretsPrivate) {
  const std::string file = (dir_ / "out.xmlt").string();
  testing_support::WriteFile(file, "old");
  TClient* second = list_.NewClient();
  second->SetName("second");

  // Declining ends the export with false after this single question, and the file keeps its
  // content.
  prompts_.confirmAnswer = false;
  EXPECT_FALSE(ExportTunnels(list_, file, {full_}, {}, false, exportTexts_));
  EXPECT_EQ(prompts_.asked, std::vector<std::string>{"confirm: Datei '" + file +
                                                     "' existiert bereits. Wollen Sie die Datei überschreiben?"});
  EXPECT_EQ(testing_support::ReadFile(file), "old");

  // A write that fails (a password that cannot be stored enciphered) leaves the old file.
  prompts_.confirmAnswer = true;
  full_->Password = "\xd0\xb6";  // Cyrillic zhe: outside the code page passwords are stored in
  // Overwriting is confirmed this time, yet the old content survives, so the existing file must
  // not be emptied before the new content is complete.
  EXPECT_THROW(ExportTunnels(list_, file, {full_}, {false, true, false}, false, exportTexts_), std::exception);
  EXPECT_EQ(testing_support::ReadFile(file), "old");

  prompts_.asked.clear();
  // Exports only the second tunnel. full_ still has the password that cannot be stored and would
  // make this export fail as well.
  EXPECT_TRUE(ExportTunnels(list_, file, {second}, {false, true, true}, false, exportTexts_));
  // Only the last prompt is compared, since the question about overwriting comes before it.
  EXPECT_EQ(prompts_.asked.back(), "information: Export erfolgreich abgeschlossen.");
  const std::string written = testing_support::ReadFile(file);
  EXPECT_NE(written.find("second"), std::string::npos);
  EXPECT_EQ(written.find("full"), std::string::npos);  // replaced, not extended
  // Exactly read and write for the owner and nothing for group or others, because an export can
  // contain passwords.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  // Nothing chosen: said so, nothing written.
  const std::string none = (dir_ / "none.xmlt").string();
  prompts_.asked.clear();
  // The choice is checked first: the only prompt is the notice, and the path is left without a
  // file.
  EXPECT_FALSE(ExportTunnels(list_, none, {}, {}, true, exportTexts_));
  EXPECT_EQ(prompts_.asked,
            std::vector<std::string>{"information: Sie haben keine Tunnels zum exportieren ausgewählt. Es wird nichts exportiert."});
  EXPECT_FALSE(std::filesystem::exists(none));
}

TEST(TessaroAbout, LicenceTakenFromDebiansCopyrightLayout) {
  testing_support::TempDir dir;
  testing_support::WriteFile(dir / "copyright",
                             "Format: https://example/copyright-format/1.0/\n"
                             "Upstream-Name: PuTTY\n"
                             "\n"
                             "Files: *\n"
                             "Copyright:\n"
                             " PuTTY is copyright 1997-2022 Someone.\n"
                             " .\n"
                             " Portions copyright Others.\n"
                             "License: Expat\n"
                             " Permission is hereby granted.\n"
                             " .\n"
                             " THE SOFTWARE IS PROVIDED \"AS IS\".\n"
                             "\n"
                             "Files: debian/*\n"
                             "Copyright: packagers\n"
                             "License: other\n"
                             " not this one\n");
  EXPECT_EQ(PuttyLicenseText({(dir / "missing").string(), (dir / "copyright").string()}),
            "PuTTY is copyright 1997-2022 Someone.\n\nPortions copyright Others.\n\n"
            "Permission is hereby granted.\n\nTHE SOFTWARE IS PROVIDED \"AS IS\".\n");
  // When no file can be read the result is empty text, not an exception.
  EXPECT_EQ(PuttyLicenseText({(dir / "missing").string()}), "");
}

TEST(TessaroAbout, TheInstalledPuttyLicence) {
  bool installed = false;
  // One of the possible places is enough.
  for (const auto& f : PuttyCopyrightFiles()) installed = installed || std::filesystem::exists(f);
  TESSARO_REQUIRE_FIXTURE(installed, "PuTTY's copyright file (package putty-tools)");
  const std::string text = PuttyLicenseText();
  // Searching backwards from position 0 can match only at the start, so this tests how the text
  // begins.
  EXPECT_EQ(text.rfind("PuTTY is copyright", 0), 0u) << text;
  EXPECT_NE(text.find("Permission is hereby granted"), std::string::npos);
  // These words stand in the closing paragraph of the licence, so finding them shows that the text
  // was not cut off early.
  EXPECT_NE(text.find("WITHOUT WARRANTY"), std::string::npos);
}

TEST(TessaroAbout, VersionOfTheProgramFileAndTheLogo) {
  EXPECT_EQ(AboutVersionText((testing_support::ProgramDir() / "Tessaro").string()).rfind("Version: ", 0), 0u);
  EXPECT_NE(AboutVersionText((testing_support::ProgramDir() / "Tessaro").string()), "Version: 0.0.0.0");
  EXPECT_EQ(AboutVersionText("/nonexistent"), "Version: 0.0.0.0");

  const std::string bytes =
      testing_support::ReadFile(std::filesystem::path(TESSARO_SOURCE_DIR) / "src/qt/TessaroLogo.png");
  TRgbaImage logo = DecodePng(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  EXPECT_EQ(logo.Width, 220);
  EXPECT_EQ(logo.Height, 56);
  // Four bytes for each pixel make 49280 in all. This one has to stop the test, because the next
  // line reads from the array.
  ASSERT_EQ(logo.Pixels.size(), 220u * 56u * 4u);
  // The fourth byte is the alpha value of the first pixel.
  EXPECT_EQ(logo.Pixels[3], 255);  // opaque
  // The signature and header chunk of a PNG take 33 bytes, so a cut after 40 leaves a valid header
  // with no image data behind it.
  EXPECT_THROW(DecodePng(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 40)), platform::Exception);
  // Two bytes are shorter than the eight-byte signature every PNG starts with, and must be refused
  // without reading past the end.
  EXPECT_THROW(DecodePng({'n', 'o'}), platform::Exception);
}
