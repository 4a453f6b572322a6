// The tunnel model without an SSH server: defaults, derived values, copies, names, groups, and
// the life of a tunnel driven through the real engine against a scripted stand-in for plink.
#include "_ClientList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <thread>

#include "Tools/QeltDialogs.h"
#include "Tools/_TextTable.h"
#include "_sshObjectPutty.h"
#include "fixtures/TempDir.h"
#include "platform/Exception.h"

using testing::HasSubstr;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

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
  TClientList list;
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
  TClientList list;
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
  TClientList list;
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

TEST(ClientNames, PlaceholderInANameIsInsertedOnce) {
  TClientList list;
  list.Add()->SetName("a%sb");
  try {
    list.Add()->SetName("a%sb");
    FAIL();
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), "Es existiert bereits ein Tunnel mit dem Namen 'a%sb'!");
  }
}

void FillEveryField(TClient& s, TGroup* g) {
  s.AutoConnect = true;
  s.User = "u";
  s.RegistryBase = "SOFTWARE\\Old";
  s.LastError = "old error";
  s.Compression = true;
  s.ListenPort = 8080;
  s.RemotePort = 80;
  s.TunnelHost = "srv";
  s.IdentityFileName = "/k/id.ppk";
  s.IsNew = true;
  s.Password = "secret";
  s.RemoteHost = "";
  s.Protocol = 1;
  s.SSHPort = 0;
  s.Group = g;
  s.NeedPing = true;
  s.StartScript = "start";
  s.StopScript = "stop";
  s.LocalForwarding = false;
  s.FileName = "/t/web.xmlt";
  s.AskPassword = true;
  s.LocalStartScript = "lstart";
  s.LocalStopScript = "lstop";
  s.AutoReConnect = false;
  s.NoLoginShell = true;
  s.LocalHost = "0.0.0.0";
  s.SocksForwarding = true;
  s.PuttySessionName = "sess";
  s.UsePuttySession = true;
  s.EnablePageant = true;
}

TEST(ClientAssign, CopiesEverySettingWithEffectiveValuesAndANewName) {
  TClientList list;
  TGroup* g = list.NewGroup();
  TClient* s = list.Add();
  s->SetName("web");
  FillEveryField(*s, g);
  TClient* c = list.NewClient();
  c->Assign(*s);

  EXPECT_EQ(c->Name(), "copy of web");
  EXPECT_TRUE(c->AutoConnect);
  EXPECT_EQ(c->User, "u");
  EXPECT_TRUE(c->Compression);
  EXPECT_EQ(c->ListenPort, 8080);
  EXPECT_EQ(c->RemotePort, 80);
  EXPECT_EQ(c->TunnelHost, "srv");
  EXPECT_EQ(c->IdentityFileName, "/k/id.ppk");
  EXPECT_EQ(c->Password, "secret");
  EXPECT_EQ(c->RemoteHost, "127.0.0.1");
  EXPECT_EQ(c->Protocol, 1);
  EXPECT_EQ(c->SSHPort, 22);
  EXPECT_EQ(c->Group, g);
  EXPECT_TRUE(c->NeedPing);
  EXPECT_EQ(c->StartScript, "start");
  EXPECT_EQ(c->StopScript, "stop");
  EXPECT_FALSE(c->LocalForwarding);
  EXPECT_TRUE(c->AskPassword);
  EXPECT_EQ(c->LocalStartScript, "lstart");
  EXPECT_EQ(c->LocalStopScript, "lstop");
  EXPECT_FALSE(c->AutoReConnect);
  EXPECT_TRUE(c->NoLoginShell);
  EXPECT_EQ(c->LocalHost, "0.0.0.0");
  EXPECT_TRUE(c->SocksForwarding);
  EXPECT_EQ(c->PuttySessionName, "sess");
  EXPECT_TRUE(c->UsePuttySession);
  EXPECT_TRUE(c->EnablePageant);
  EXPECT_FALSE(c->IsNew);
  // Not copied: the file, the last error, the store of older versions, the engine's state.
  EXPECT_EQ(c->FileName, "");
  EXPECT_EQ(c->LastError, "");
  EXPECT_EQ(c->RegistryBase, "");
  EXPECT_NE(&c->Engine(), &s->Engine());
}

TEST(ClientAssign, TakenCopyNameStopsHalfWay) {
  TClientList list;
  TGroup* g = list.NewGroup();
  TClient* s = list.Add();
  s->SetName("web");
  FillEveryField(*s, g);
  list.Add()->SetName("copy of web");
  TClient* c = list.NewClient();
  EXPECT_THROW(c->Assign(*s), platform::Exception);
  // Everything before the name is copied, everything after it is as it was.
  EXPECT_EQ(c->TunnelHost, "srv");
  EXPECT_EQ(c->SSHPort, 22);
  EXPECT_EQ(c->Name(), "");
  EXPECT_EQ(c->Group, nullptr);
  EXPECT_FALSE(c->NeedPing);
  EXPECT_EQ(c->LocalHost, "127.0.0.1");
  EXPECT_TRUE(c->IsNew);
}

TEST(Groups, NewGroupsHaveTheirOwnGuidAndAreFoundByItsExactText) {
  TClientList list;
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
  TClientList list;
  TGroup* g = list.NewGroup();
  TGroup* other = list.NewGroup();
  TClient* member = list.NewClient();
  TClient* stranger = list.NewClient();
  member->Group = g;
  stranger->Group = other;
  list.DeleteGroup(g);
  EXPECT_EQ(member->Group, nullptr);
  EXPECT_FALSE(member->IsNew);  // saved
  EXPECT_EQ(stranger->Group, other);
  EXPECT_TRUE(stranger->IsNew);
  EXPECT_EQ(list.GroupCount(), 1);
  EXPECT_EQ(list.GroupItems(0), other);
}

TEST(ClientDelete, RemovesTheTunnelAndItsFile) {
  TempDir dir;
  TClientList list;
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
