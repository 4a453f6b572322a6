// Tunnel and group files: the bytes written, every field read back, file names from tunnel
// names, export, import and loading the tunnels folder, with damaged and hostile input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "Tools/QeltDialogs.h"
#include "Tools/_CryptoTools.h"
#include "Tools/_XMLIniFile_openxml.h"
#include "platform/AnsiCodePage.h"
#include "platform/Exception.h"
#include "src/_ClientList.h"
#include "tests/fixtures/ScriptedPrompts.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TunnelSample.h"

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::HasSubstr;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
const std::string kGroupId = "{0793A98F-7BC2-4497-8A7C-FF5D1292B8CF}";
const std::string kPassPhrase = "a pass phrase of this installation";

std::string Data(const std::string& name, const std::string& value) {
  return "<data name=\"" + name + "\">" + value + "</data>";
}

// Error boxes are recorded instead of shown.
class FilesTest : public testing::Test {
 protected:
  void SetUp() override {
    QeltDialogs::MessageDlgHook = [this](const std::string& msg, QeltDialogs::TMsgDlgType,
                                         QeltDialogs::TMsgDlgButtons, int) {
      errors_.push_back(msg);
      return int(QeltDialogs::mrOk);
    };
  }
  void TearDown() override { QeltDialogs::MessageDlgHook = nullptr; }

  // A list of one installation: its own program folder and pass phrase.
  struct Installation {
    TempDir dir;
    TClientList list;
    Installation() {
      list.ProgramDir = dir.str() + "/";
      list.PassPhrase = [] { return std::string(kPassPhrase); };
    }
    fs::path Tunnels() const { return dir / "tunnels"; }
  };

  std::vector<std::string> Files(const fs::path& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static unsigned Mode(const fs::path& file) {
    struct stat st {};
    stat(file.c_str(), &st);
    return st.st_mode & 0777;
  }

  std::vector<std::string> errors_;
};

TEST_F(FilesTest, TunnelFileIsWrittenToTheByte) {
  Installation in;
  TGroup* g = in.list.AddGroup();
  g->ID = *platform::StringToGUID(kGroupId);
  TClient* c = in.list.NewClient();
  c->SetName("web");
  c->User = "anna";
  c->ListenPort = 8080;
  c->RemotePort = 80;
  c->SSHPort = 0;
  c->RemoteHost = "";
  c->TunnelHost = "srv.example";
  c->StartScript = "a&b<c";
  c->LocalStopScript = "/bin/true";
  c->NeedPing = true;
  c->Protocol = 1;
  c->Group = g;
  c->IdentityFileName = "/home/anna/id.ppk";
  c->Save();

  EXPECT_EQ(c->FileName, (in.Tunnels() / "web.xmlt").string());
  EXPECT_FALSE(c->IsNew);
  EXPECT_EQ(ReadFile(c->FileName),
            kDecl + "<inifile><section name=\"web\">" + Data("Type", "1") + Data("User", "anna") +
                Data("PasswordCrypted", "1") + Data("Password", "") + Data("ListenPort", "8080") +
                Data("RemotePort", "80") + Data("SSHPort", "22") + Data("TunnelHost", "srv.example") +
                Data("Compression", "1") + Data("RemoteHost", "127.0.0.1") + Data("StartScript", "a&amp;b&lt;c") +
                Data("StopScript", "") + Data("LocalStartScript", "") + Data("LocalStopScript", "/bin/true") +
                Data("AskPassword", "0") + Data("LocalForwarding", "1") + Data("SocksForwarding", "0") +
                Data("LocalHost", "127.0.0.1") + Data("NoLoginShell", "0") + Data("UsePuttySession", "0") +
                Data("PuttySessionName", "") + Data("NeedPing", "1") + Data("AutoConnect", "0") +
                Data("AutoReConnect", "1") + Data("EnablePageant", "0") + Data("Protocol", "2") +
                Data("GroupName", kGroupId) + Data("IdentityFileName", "/home/anna/id.ppk") +
                "</section></inifile>\r\n");
  EXPECT_EQ(Mode(c->FileName), 0600u) << "it holds the user's login";
}

TEST_F(FilesTest, GroupFileIsWrittenToTheByteAndGoesWithTheLastGroup) {
  Installation in;
  TGroup* a = in.list.AddGroup();
  a->ID = *platform::StringToGUID(kGroupId);
  a->Caption = "Büro";
  a->AutoConnect = true;
  TGroup* b = in.list.AddGroup();
  b->ID = *platform::StringToGUID("{00000000-0000-0000-0000-00000000000A}");
  b->HideClients = true;
  in.list.SaveGroups();
  fs::path file = in.Tunnels() / TClientList::kGroupFileName;
  EXPECT_EQ(ReadFile(file),
            kDecl + "<inifile><section name=\"" + kGroupId + "\">" + Data("Type", "2") + Data("Caption", "Büro") +
                Data("AutoConnect", "1") + Data("HideClients", "0") +
                "</section><section name=\"{00000000-0000-0000-0000-00000000000A}\">" + Data("Type", "2") +
                Data("Caption", "") + Data("AutoConnect", "0") + Data("HideClients", "1") +
                "</section></inifile>\r\n");

  in.list.DeleteGroup(a);
  in.list.SaveGroups();
  EXPECT_THAT(ReadFile(file), Not(HasSubstr(kGroupId)));
  in.list.DeleteGroup(b);
  in.list.SaveGroups();
  EXPECT_FALSE(fs::exists(file));
}

void SetEveryField(TClient& c, TGroup* g) {
  TTunnelSettings& settings = c;
  settings = testing_support::EveryTunnelSetting();
  c.Group = g;
}

TEST_F(FilesTest, EveryFieldComesBackAndTunnelsFindTheirGroupWhateverTheFileOrder) {
  Installation in;
  TGroup* g = in.list.NewGroup();
  g->Caption = "office";
  g->HideClients = true;
  // Its file sorts before the group file.
  TClient* c = in.list.NewClient();
  c->SetName("0 first");
  SetEveryField(*c, g);
  c->Save();
  in.list.SaveGroups();

  TClientList again;
  again.ProgramDir = in.list.ProgramDir;
  again.PassPhrase = [] { return kPassPhrase; };
  again.LoadFromFiles();
  EXPECT_TRUE(errors_.empty());
  ASSERT_EQ(again.Count(), 1);
  ASSERT_EQ(again.GroupCount(), 1);
  const TClient& r = *again.Items(0);
  const TGroup& rg = *again.GroupItems(0);
  EXPECT_EQ(rg.ID, g->ID);
  EXPECT_EQ(rg.Caption, "office");
  EXPECT_TRUE(rg.HideClients);
  EXPECT_FALSE(rg.AutoConnect);
  EXPECT_EQ(r.Group, &rg);
  EXPECT_EQ(r.Name(), "0 first");
  EXPECT_EQ(r.FileName, c->FileName);
  EXPECT_FALSE(r.IsNew);
  EXPECT_EQ(static_cast<const TTunnelSettings&>(r), testing_support::EveryTunnelSetting());
  // Nothing was written back by loading.
  EXPECT_EQ(Files(in.Tunnels()), (std::vector<std::string>{"0 first.xmlt", TClientList::kGroupFileName}));
}

TEST_F(FilesTest, ErrorsGoToThePromptsTheListsOwnerSet) {
  Installation in;
  testing_support::ScriptedPrompts prompts;
  in.list.Prompts = &prompts;
  fs::create_directories(in.Tunnels());
  WriteFile(in.Tunnels() / "odd.xmlt",
            kDecl + "<inifile><section name=\"odd\">" + Data("Type", "9") + "</section></inifile>\r\n");
  in.list.LoadFromFiles();
  EXPECT_TRUE(errors_.empty()) << "no dialog box";
  EXPECT_THAT(prompts.asked,
              ElementsAre("error: : not implemented type!\r\n" + (in.Tunnels() / "odd.xmlt").string()));
}

TEST_F(FilesTest, MissingKeysTakeTheReaderDefaults) {
  Installation in;
  fs::create_directories(in.Tunnels());
  WriteFile(in.Tunnels() / "bare.xmlt", kDecl + "<inifile><section name=\"bare\">" + Data("Type", "1") +
                                            Data("Protocol", "7") + "</section></inifile>\r\n");
  in.list.LoadFromFiles();
  ASSERT_EQ(in.list.Count(), 1);
  const TClient& r = *in.list.Items(0);
  EXPECT_EQ(r.User, "");
  EXPECT_EQ(r.Password, "");
  EXPECT_TRUE(r.AskPassword) << "no password: ask for it";
  EXPECT_TRUE(r.Compression);
  EXPECT_TRUE(r.LocalForwarding);
  EXPECT_EQ(r.LocalHost, "127.0.0.1");
  EXPECT_FALSE(r.AutoReConnect);
  EXPECT_EQ(r.SSHPort, 0);
  EXPECT_EQ(r.EffectiveSSHPort(), 22);
  EXPECT_EQ(r.RemoteHost, "");
  EXPECT_EQ(r.Protocol, 1) << "anything but 1 is SSH-2";
  EXPECT_EQ(r.Group, nullptr);
}

TEST_F(FilesTest, PlainAndEncipheredPasswordsBothLoad) {
  Installation in;
  fs::create_directories(in.Tunnels());
  std::string enciphered = BlowfishEncryptStr("geheim", kPassPhrase, true);
  WriteFile(in.Tunnels() / "a.xmlt", kDecl + "<inifile><section name=\"plain\">" + Data("Type", "1") +
                                         Data("PasswordCrypted", "0") + Data("Password", "offen") +
                                         "</section><section name=\"crypted\">" + Data("Type", "1") +
                                         Data("PasswordCrypted", "1") + Data("Password", enciphered) +
                                         "</section></inifile>\r\n");
  in.list.LoadFromFiles();
  ASSERT_EQ(in.list.Count(), 2);
  EXPECT_EQ(in.list.Items(0)->Password, "offen");
  EXPECT_FALSE(in.list.Items(0)->AskPassword);
  EXPECT_EQ(in.list.Items(1)->Password, "geheim");

  // Its own file holds the password enciphered only.
  std::string own = ReadFile(in.list.Items(0)->FileName);
  EXPECT_THAT(own, Not(HasSubstr("offen")));
  EXPECT_THAT(own, HasSubstr(Data("Password", BlowfishEncryptStr("offen", kPassPhrase, true))));
}

// The pass phrase setting can change while the program runs: each password is enciphered under
// the pass phrase of the moment it is written.
TEST_F(FilesTest, ChangedPassPhraseTakesEffectAtTheNextWrite) {
  Installation in;
  std::string phrase = "first";
  in.list.PassPhrase = [&phrase] { return phrase; };
  TClient* c = in.list.NewClient();
  c->SetName("t");
  c->User = "u";
  c->Password = "geheim";
  c->Save();
  EXPECT_THAT(ReadFile(c->FileName), HasSubstr(Data("Password", BlowfishEncryptStr("geheim", "first", true))));
  phrase = "second";
  c->Save();
  EXPECT_THAT(ReadFile(c->FileName), HasSubstr(Data("Password", BlowfishEncryptStr("geheim", "second", true))));
  phrase = "first";
  c->Save();
  EXPECT_THAT(ReadFile(c->FileName), HasSubstr(Data("Password", BlowfishEncryptStr("geheim", "first", true))));
}

TEST_F(FilesTest, FileNamesFollowTheTunnelNameAndNeverLeaveTheFolder) {
  Installation in;
  fs::create_directories(in.Tunnels());
  WriteFile(in.Tunnels() / "web.xmlt", "another tunnel's file");
  struct Case {
    std::string name;
    std::string file;
  } cases[] = {
      {"web", "web1.xmlt"},
      {"web ", "web .xmlt"},
      {"srv.old", "srv.xmlt"},
      {"srv.new", "srv1.xmlt"},
      {"../x", "..xmlt"},
      {"a/b", "a_b.xmlt"},
      {"tab\there", "tab_here.xmlt"},
      {"BF863C58-DB59-4D5C-A5C5-68A88335E216", "BF863C58-DB59-4D5C-A5C5-68A88335E2161.xmlt"},
  };
  for (const auto& c : cases) {
    TClient* t = in.list.NewClient();
    t->SetName(c.name);
    t->Save();
    EXPECT_EQ(t->FileName, (in.Tunnels() / c.file).string()) << c.name;
  }
  TClient* t = in.list.Items(0);
  t->SetName("renamed");
  t->Save();
  EXPECT_EQ(t->FileName, (in.Tunnels() / "web1.xmlt").string()) << "a renamed tunnel keeps its file";
  EXPECT_THAT(ReadFile(t->FileName), HasSubstr("<section name=\"renamed\">"));
  EXPECT_EQ(ReadFile(in.Tunnels() / "web.xmlt"), "another tunnel's file");
  for (const auto& e : fs::recursive_directory_iterator(in.dir.path()))
    if (!e.is_directory()) {
      EXPECT_EQ(e.path().parent_path(), in.Tunnels()) << e.path();
    }
}

TEST_F(FilesTest, FirstSaveThatFailsLeavesNoFileNameBehind) {
  Installation in;
  for (std::string name : {std::string(300, 'n'), std::string()}) {
    TClient* t = in.list.NewClient();
    t->SetName(name);
    EXPECT_THROW(t->Save(), std::exception);
    EXPECT_EQ(t->FileName, "");
    EXPECT_TRUE(t->IsNew);
  }
  EXPECT_TRUE(Files(in.Tunnels()).empty());
}

TEST_F(FilesTest, ExportMovesBetweenInstallationsUnderTheBuiltInPassPhrase) {
  // The built-in pass phrase: 78 characters, every one of Windows-1252.
  const std::string builtIn = TClientList::kDefaultPassPhrase;
  EXPECT_EQ(platform::Utf8ToAnsi(builtIn).size(), 78u);
  EXPECT_EQ(platform::AnsiToUtf8(platform::Utf8ToAnsi(builtIn)), builtIn);

  // Two installations in two program folders, neither with a pass phrase of its own setting.
  Installation first, second;
  first.list.PassPhrase = [] { return std::string(); };
  second.list.PassPhrase = nullptr;
  TClient* c = first.list.NewClient();
  c->SetName("moved");
  c->Password = "geheim";
  fs::path exported = first.dir / "export.xmlt";
  first.list.SaveClients(exported.string(), {c}, {.DeleteFirst = true});
  EXPECT_THAT(ReadFile(exported), Not(HasSubstr("geheim")));
  EXPECT_THAT(ReadFile(exported), HasSubstr(Data("PasswordCrypted", "1")));

  bool groupsChanged = false;
  second.list.ImportFile(exported.string(), groupsChanged);
  ASSERT_EQ(second.list.Count(), 1);
  EXPECT_EQ(second.list.Items(0)->Password, "geheim");
  EXPECT_TRUE(errors_.empty());

  // A pass phrase set in the settings is used instead of the built-in one.
  Installation own;  // pass phrase kPassPhrase
  own.list.ImportFile(exported.string(), groupsChanged);
  ASSERT_EQ(own.list.Count(), 1);
  EXPECT_NE(own.list.Items(0)->Password, "geheim");
}

TEST_F(FilesTest, PasswordOutsideWindows1252IsRefusedNotStoredAsQuestionMarks) {
  Installation in;
  TClient* c = in.list.NewClient();
  c->SetName("t");
  c->Password = "pr€is";
  c->Save();
  const std::string stored = ReadFile(c->FileName);

  c->Password = "pж";
  try {
    c->Save();
    ADD_FAILURE() << "saved";
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "Das Kennwort des Tunnels 't' enthält Zeichen, die nicht gespeichert werden können "
                           "(nur Zeichen aus Windows-1252).");
  }
  EXPECT_EQ(ReadFile(c->FileName), stored) << "the file keeps the last password that could be stored";
  // In plain text (an export with passwords in clear) nothing is lost.
  fs::path plain = in.dir / "plain.xmlt";
  in.list.SaveClients(plain.string(), {c}, {.Parts = {.PlainPassword = true}, .DeleteFirst = true});
  EXPECT_THAT(ReadFile(plain), HasSubstr(Data("Password", "pж")));

  // A pass phrase setting with such a character cannot encipher either.
  c->Password = "pr€is";
  in.list.PassPhrase = [] { return std::string("ключ"); };
  EXPECT_THROW(c->Save(), platform::Exception);
  EXPECT_EQ(ReadFile(c->FileName), stored);

  // The password with "€" reads back as it was.
  TClientList again;
  again.ProgramDir = in.list.ProgramDir;
  again.PassPhrase = [] { return std::string(kPassPhrase); };
  again.LoadFromFiles();
  ASSERT_EQ(again.Count(), 1);
  EXPECT_EQ(again.Items(0)->Password, "pr€is");
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FilesTest, ExportOptionsDecideWhatTheFileHolds) {
  Installation in;
  TGroup* g = in.list.NewGroup();
  g->Caption = "g";
  TClient* a = in.list.NewClient();
  a->SetName("a");
  a->User = "u";
  a->Password = "pw";
  a->Group = g;
  TClient* b = in.list.NewClient();
  b->SetName("b");
  b->Group = g;
  fs::path out = in.dir / "export.xmlt";
  WriteFile(out, kDecl + "<inifile><section name=\"old\">" + Data("Type", "1") + "</section></inifile>\r\n");

  in.list.SaveClients(out.string(), {a, b},
                      {.Parts = {.PlainPassword = true}, .WithGroups = true, .DeleteFirst = true});
  std::string text = ReadFile(out);
  EXPECT_THAT(text, Not(HasSubstr("\"old\""))) << "an export replaces the file";
  EXPECT_THAT(text, HasSubstr(Data("PasswordCrypted", "0") + Data("Password", "pw")));
  EXPECT_EQ(text.find("<section name=\"" + platform::GUIDToString(g->ID) + "\">"),
            kDecl.size() + std::string("<inifile>").size())
      << "the group comes first, once";
  EXPECT_EQ(Mode(out), 0600u);

  in.list.SaveClients(out.string(), {a}, {.Parts = {.UserData = false}, .DeleteFirst = true});
  text = ReadFile(out);
  EXPECT_THAT(text, Not(HasSubstr("\"User\"")));
  EXPECT_THAT(text, Not(HasSubstr("\"Password")));
  EXPECT_THAT(text, Not(HasSubstr("<section name=\"{")));

  Installation other;
  bool groupsChanged = false;
  other.list.ImportFile(out.string(), groupsChanged);
  ASSERT_EQ(other.list.Count(), 1);
  EXPECT_EQ(other.list.Items(0)->Password, "");
  EXPECT_TRUE(other.list.Items(0)->AskPassword);
  EXPECT_FALSE(groupsChanged);
}

TEST_F(FilesTest, ImportOfOneTunnelFromOutsideMakesItsOwnFile) {
  Installation in;
  TempDir outside;
  fs::path source = outside / "web.xmlt";
  std::string text = kDecl + "<inifile><section name=\"web\">" + Data("Type", "1") + Data("TunnelHost", "h") +
                     "</section></inifile>\r\n";
  WriteFile(source, text);
  bool groupsChanged = false;
  in.list.ImportFile(source.string(), groupsChanged);
  ASSERT_EQ(in.list.Count(), 1);
  EXPECT_EQ(in.list.Items(0)->FileName, (in.Tunnels() / "web.xmlt").string());
  EXPECT_EQ(ReadFile(source), text) << "the source is left as it is";
  EXPECT_THAT(ReadFile(in.Tunnels() / "web.xmlt"), HasSubstr(Data("TunnelHost", "h")));

  // The same tunnel again: its name is taken, reported and not imported.
  in.list.ImportFile(source.string(), groupsChanged);
  EXPECT_EQ(in.list.Count(), 1);
  EXPECT_THAT(errors_, ElementsAre("Es existiert bereits ein Tunnel mit dem Namen 'web'!\r\n" + source.string()));
}

TEST_F(FilesTest, ImportedNamesNeverLeadOutOfTheTunnelsFolder) {
  Installation in;
  TempDir outside;
  fs::path source = outside / "evil.xmlt";
  std::string text = kDecl + "<inifile>";
  for (std::string name : {"../x", "a/b", "..", "/tmp/abs", "new&#xA;line"})
    text += "<section name=\"" + name + "\">" + Data("Type", "1") + "</section>";
  text += "<section name=\"key\">" + Data("Type", "1") + Data("IdentityFileName", "../../.profile") +
          Data("IdentityData", Base64Encode("key")) + "</section></inifile>\r\n";
  WriteFile(source, text);
  bool groupsChanged = false;
  in.list.ImportFile(source.string(), groupsChanged);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
  ASSERT_EQ(in.list.Count(), 6);
  EXPECT_EQ(in.list.Items(0)->Name(), "../x");
  EXPECT_EQ(in.list.Items(4)->Name(), "new\nline");
  EXPECT_EQ(in.list.Items(5)->IdentityFileName, (in.Tunnels() / ".profile").string());
  for (const auto& e : fs::recursive_directory_iterator(in.dir.path()))
    if (!e.is_directory()) {
      EXPECT_EQ(e.path().parent_path(), in.Tunnels()) << e.path();
    }
  EXPECT_EQ(Files(outside.path()), std::vector<std::string>{"evil.xmlt"});
}

TEST_F(FilesTest, ImportOfGroupsAddsNewOnesOnly) {
  Installation in;
  TGroup* known = in.list.AddGroup();
  known->ID = *platform::StringToGUID(kGroupId);
  known->Caption = "mine";
  TempDir outside;
  fs::path source = outside / "groups.xmlt";
  WriteFile(source, kDecl + "<inifile><section name=\"" + kGroupId + "\">" + Data("Type", "2") +
                        Data("Caption", "theirs") + "</section><section name=\"{11111111-2222-3333-4444-555555555555}\">" +
                        Data("Type", "2") + Data("Caption", "new") + Data("HideClients", "1") +
                        "</section><section name=\"m\">" + Data("Type", "1") +
                        Data("GroupName", "{11111111-2222-3333-4444-555555555555}") + "</section></inifile>\r\n");
  bool groupsChanged = false;
  in.list.ImportFile(source.string(), groupsChanged);
  EXPECT_TRUE(groupsChanged);
  ASSERT_EQ(in.list.GroupCount(), 2);
  EXPECT_EQ(known->Caption, "mine");
  EXPECT_EQ(in.list.GroupItems(1)->Caption, "new");
  EXPECT_TRUE(in.list.GroupItems(1)->HideClients);
  ASSERT_EQ(in.list.Count(), 1);
  EXPECT_EQ(in.list.Items(0)->Group, in.list.GroupItems(1));
  EXPECT_TRUE(errors_.empty());
}

TEST_F(FilesTest, ManySectionsInTheTunnelsFolderBecomeOwnFilesAndFailuresStay) {
  Installation in;
  in.list.NewClient()->SetName("taken");
  fs::create_directories(in.Tunnels());
  fs::path source = in.Tunnels() / "bundle.xmlt";
  auto tunnel = [](const std::string& name) {
    return "<section name=\"" + name + "\">" + Data("Type", "1") + "</section>";
  };
  WriteFile(source, kDecl + "<inifile>" + tunnel("one") + tunnel("taken") +
                        "<section name=\"no guid\">" + Data("Type", "2") + "</section>" +
                        "<section name=\"odd\">" + Data("Type", "9") + "</section>" + tunnel("two") +
                        "</inifile>\r\n");
  bool groupsChanged = false;
  in.list.ImportFile(source.string(), groupsChanged);

  ASSERT_EQ(in.list.Count(), 3);
  EXPECT_EQ(in.list.Items(1)->Name(), "one");
  EXPECT_EQ(in.list.Items(2)->Name(), "two");
  EXPECT_EQ(in.list.GroupCount(), 0);
  // Each names the file on a line of its own.
  const std::string file = "\r\n" + source.string();
  EXPECT_THAT(errors_, ElementsAre("Es existiert bereits ein Tunnel mit dem Namen 'taken'!" + file,
                                   "'no guid' is not a valid GUID value" + file, "not implemented type!" + file));
  EXPECT_EQ(Files(in.Tunnels()), (std::vector<std::string>{"bundle.xmlt", "one.xmlt", "two.xmlt"}));
  // Only what could not be taken in stays in the bundle.
  TXMLIniFile rest(source.string());
  std::vector<std::string> sections;
  rest.ReadSections(sections);
  EXPECT_THAT(sections, ElementsAre("taken", "no guid", "odd"));

  // Once everything is taken in, the bundle goes.
  WriteFile(source, kDecl + "<inifile>" + tunnel("three") + tunnel("four") + "</inifile>\r\n");
  in.list.ImportFile(source.string(), groupsChanged);
  EXPECT_EQ(Files(in.Tunnels()), (std::vector<std::string>{"four.xmlt", "one.xmlt", "three.xmlt", "two.xmlt"}));
}

TEST_F(FilesTest, EmbeddedKeyFileGetsAPrivateNewFileAndOverwritesNothing) {
  Installation in;
  TempDir keys;
  fs::path key = keys / "id.ppk";
  const std::string keyBytes = std::string("PuTTY-User-Key-File-3: ssh-ed25519\n\0\xff", 38);
  WriteFile(key, keyBytes);
  TClient* a = in.list.NewClient();
  a->SetName("a");
  a->IdentityFileName = key.string();
  TClient* b = in.list.NewClient();
  b->SetName("b");
  b->IdentityFileName = "C:\\keys\\..\\web.xmlt";  // a Windows path; no such file here
  fs::path out = keys / "export.xmlt";
  in.list.SaveClients(out.string(), {a, b}, {.Parts = {.UserData = false, .KeyData = true}, .DeleteFirst = true});
  EXPECT_EQ(Mode(out), 0600u);
  std::string text = ReadFile(out);
  EXPECT_THAT(text, HasSubstr(Data("IdentityData", Base64Encode(keyBytes))));
  // b's key file does not exist: no data, but its name travels.
  WriteFile(out, std::string(text).replace(text.find("<data name=\"IdentityFileName\">C:"), 0,
                                           Data("IdentityData", Base64Encode("other key"))));

  Installation other;
  fs::create_directories(other.Tunnels());
  WriteFile(other.Tunnels() / "id.ppk", "a key already there");
  bool groupsChanged = false;
  other.list.ImportFile(out.string(), groupsChanged);
  EXPECT_TRUE(errors_.empty()) << errors_.front();
  ASSERT_EQ(other.list.Count(), 2);
  const TClient& ra = *other.list.Items(0);
  const TClient& rb = *other.list.Items(1);
  EXPECT_EQ(ra.IdentityFileName, (other.Tunnels() / "id1.ppk").string());
  EXPECT_EQ(ReadFile(ra.IdentityFileName), keyBytes);
  EXPECT_EQ(Mode(ra.IdentityFileName), 0600u);
  EXPECT_EQ(ReadFile(other.Tunnels() / "id.ppk"), "a key already there");
  EXPECT_EQ(rb.IdentityFileName, (other.Tunnels() / "web.xmlt.key").string()) << "never a tunnel file";
  EXPECT_EQ(ReadFile(rb.IdentityFileName), "other key");
}

TEST_F(FilesTest, KeyDataWithoutAFileNameFailsItsSection) {
  Installation in;
  TempDir outside;
  fs::path source = outside / "keys.xmlt";
  std::string text = kDecl + "<inifile>";
  const char* names[] = {"", "C:\\keys\\", "/keys/..", "."};
  for (size_t i = 0; i < std::size(names); ++i)
    text += "<section name=\"t" + std::to_string(i) + "\">" + Data("Type", "1") + Data("IdentityFileName", names[i]) +
            Data("IdentityData", Base64Encode("key")) + "</section>";
  text += "<section name=\"good\">" + Data("Type", "1") + Data("IdentityFileName", "/keys/id") +
          Data("IdentityData", Base64Encode("key")) + "</section></inifile>\r\n";
  WriteFile(source, text);
  bool groupsChanged = false;
  in.list.ImportFile(source.string(), groupsChanged);
  ASSERT_EQ(in.list.Count(), 1);
  EXPECT_EQ(in.list.Items(0)->Name(), "good");
  EXPECT_EQ(errors_.size(), std::size(names));
  EXPECT_EQ(Files(in.Tunnels()), (std::vector<std::string>{"good.xmlt", "id"}));
}

TEST_F(FilesTest, UnreadableFilesAreReportedAndTheOthersLoad) {
  Installation in;
  fs::create_directories(in.Tunnels());
  auto one = [](const std::string& name) {
    return kDecl + "<inifile><section name=\"" + name + "\">" + Data("Type", "1") + "</section></inifile>\r\n";
  };
  WriteFile(in.Tunnels() / "a.xmlt", one("a"));
  WriteFile(in.Tunnels() / "b.xmlt", "");
  WriteFile(in.Tunnels() / "c.xmlt", "<inifile><section name=\"c\">");
  WriteFile(in.Tunnels() / "d.xmlt", kDecl + "<inifile></inifile>\r\n");
  WriteFile(in.Tunnels() / "e.xmlt", one("e"));
  // An older-layout tunnel file with a blank inside a tag.
  const std::string older =
      "<?xml version = \"1.0\" ?>\r\n<Section-list>\r\n  <Section>\r\n  <SectionData >\r\n\r\n"
      "  <Data>\r\n  <Ident>Type</Ident>\r\n  <Value>1</Value>\r\n  </Data>\r\n\r\n  </SectionData>\r\n"
      "  <SectionName>f</SectionName>\r\n  </Section>\r\n</Section-list>\r\n";
  WriteFile(in.Tunnels() / "f.xmlt", older);
  WriteFile(in.Tunnels() / "notes.txt", one("not a tunnel file"));
  in.list.LoadFromFiles();

  ASSERT_EQ(in.list.Count(), 2);
  EXPECT_EQ(in.list.Items(0)->Name(), "a");
  EXPECT_EQ(in.list.Items(1)->Name(), "e");
  ASSERT_EQ(errors_.size(), 3u);
  EXPECT_THAT(errors_[0], HasSubstr((in.Tunnels() / "b.xmlt").string()));
  EXPECT_THAT(errors_[1], HasSubstr((in.Tunnels() / "c.xmlt").string()));
  EXPECT_THAT(errors_[2], HasSubstr((in.Tunnels() / "f.xmlt").string()));
  EXPECT_THAT(errors_[2], HasSubstr("cannot be read completely"));
  // The damaged files stay for the user, untouched; the one without a section is gone.
  EXPECT_EQ(Files(in.Tunnels()),
            (std::vector<std::string>{"a.xmlt", "b.xmlt", "c.xmlt", "e.xmlt", "f.xmlt", "notes.txt"}));
  EXPECT_EQ(ReadFile(in.Tunnels() / "f.xmlt"), older);
}

TEST_F(FilesTest, GroupFileThatCannotBeReadStaysUntilGroupsAreSavedOnPurpose) {
  Installation in;
  fs::create_directories(in.Tunnels());
  fs::path groups = in.Tunnels() / TClientList::kGroupFileName;
  const std::string damaged = kDecl + "<inifile><section name=\"" + kGroupId + "\">" + Data("Type", "2");
  WriteFile(groups, damaged);
  WriteFile(in.Tunnels() / "t.xmlt", kDecl + "<inifile><section name=\"t\">" + Data("Type", "1") +
                                         Data("GroupName", kGroupId) + "</section></inifile>\r\n");
  auto program = [&](const std::function<void(TClientList&)>& session) {
    TClientList list;
    list.ProgramDir = in.list.ProgramDir;
    list.LoadFromFiles();
    session(list);
  };
  program([&](TClientList& list) {
    EXPECT_EQ(list.Count(), 1);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_THAT(errors_[0], HasSubstr(TClientList::kGroupFileName));
  });
  EXPECT_EQ(ReadFile(groups), damaged) << "the end of the program wrote over the groups it could not read";

  program([&](TClientList& list) {
    list.NewGroup()->Caption = "new";
    list.SaveGroups();  // the groups dialog, closed by the user
  });
  EXPECT_THAT(ReadFile(groups), HasSubstr(Data("Caption", "new")));
}

TEST_F(FilesTest, DeletingATunnelDeletesItsFile) {
  Installation in;
  TClient* t = in.list.NewClient();
  t->SetName("gone");
  t->Save();
  std::string file = t->FileName;
  ASSERT_TRUE(fs::exists(file));
  t->Delete();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(in.list.Count(), 0);
}

}  // namespace
