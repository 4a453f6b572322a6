// Tunnel and group files: the bytes written, every field read back, file names from tunnel
// names, export, import and loading the tunnels folder, with damaged and hostile input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>

#include "Tools/_CryptoTools.h"
#include "Tools/_IniFile.h"
#include "Tools/_TextTable.h"
#include "Tools/_XMLIniFile_openxml.h"
#include "platform/AnsiCodePage.h"
#include "platform/Exception.h"
#include "platform/Registry.h"
#include "platform/UnicodeText.h"
#include "src/TunnelGroups.h"
#include "src/TunnelSettings.h"
#include "src/_ClientList.h"
#include "tests/fixtures/KillPoint.h"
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

// Every list of a test asks the same scripted prompts: error boxes are recorded, not shown.
class FilesTest : public testing::Test {
 protected:
  static testing_support::ScriptedPrompts& Prompts() {
    static testing_support::ScriptedPrompts prompts;
    return prompts;
  }
  void SetUp() override { Prompts() = testing_support::ScriptedPrompts(); }

  // A list of one installation: its own program folder and pass phrase.
  struct Installation {
    TempDir dir;
    TClientList list;
    Installation() {
      list.Prompts = &Prompts();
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

  std::vector<std::string>& errors_ = Prompts().errors;

  // The tunnels folder's files and their bytes, without the temporary files a kill left.
  std::map<std::string, std::string> TunnelFiles(const Installation& in) const {
    std::map<std::string, std::string> files;
    for (const std::string& name : Files(in.Tunnels()))
      if (name[0] != '.') files[name] = ReadFile(in.Tunnels() / name);
    return files;
  }
  // For every step of the writes of `work`: a fresh installation, `prepare`d, `work` killed at
  // that step, then `check`. The number of steps + 1.
  template <class In, class Prepare, class Work, class Check>
  static int KilledAtEveryStep(Prepare prepare, Work work, Check check) {
    int step = 1;
    for (;; ++step) {
      SCOPED_TRACE("killed at step " + std::to_string(step));
      In in;
      prepare(in);
      if (testing_support::RunKilledAtWriteStep(step, [&] { work(in); }) == testing_support::TKillPoint::RanToTheEnd)
        return step;
      check(in);
    }
  }

  // Each kind of file the system writes for the user: written with a value, it gives the file.
  struct WriteKind {
    const char* name;
    std::function<fs::path(Installation&, const std::string& value)> write;
  };
  static std::vector<WriteKind> WriteKinds();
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
  again.Prompts = &Prompts();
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

// An export or a tunnel save killed half-way leaves its temporary file (enciphered passwords in
// it); the next export into that folder, or the next save of any tunnel, removes it.
TEST_F(FilesTest, StaleTemporaryFilesOfInterruptedWritesGoWithTheNextWriteOfTheFolder) {
  Installation in;
  TClient* c = in.list.NewClient();
  c->SetName("web");
  c->Password = "geheim";
  c->Save();
  const fs::path exports = in.dir / "exports";
  fs::create_directory(exports);
  auto leftBehind = [](const fs::path& file, bool stale) {
    WriteFile(file, "<?xml");
    if (!stale) return;
    const timespec times[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  const fs::path staleExport = exports / ".old export.xmlt.tmp.Ab12Cd";
  const fs::path runningExport = exports / ".other.xmlt.tmp.Ef34Gh";  // may be under way
  const fs::path staleTunnel = in.Tunnels() / ".renamed.xmlt.tmp.Ij56Kl";
  leftBehind(staleExport, true);
  leftBehind(runningExport, false);
  leftBehind(staleTunnel, true);

  in.list.SaveClients((exports / "new export.xmlt").string(), {c}, {.DeleteFirst = true});
  EXPECT_FALSE(fs::exists(staleExport));
  EXPECT_TRUE(fs::exists(runningExport));
  EXPECT_TRUE(fs::exists(staleTunnel));
  c->Save();
  EXPECT_FALSE(fs::exists(staleTunnel));
  EXPECT_EQ(Files(in.Tunnels()), std::vector<std::string>{"web.xmlt"});
}

std::vector<FilesTest::WriteKind> FilesTest::WriteKinds() {
  return {
      {"tunnel",
       [](Installation& in, const std::string& value) {
         TClient* c = in.list.Count() ? in.list.Items(0) : in.list.NewClient();
         if (c->Name().empty()) c->SetName("web");
         c->User = value;
         c->Save();
         return fs::path(c->FileName);
       }},
      {"group file",
       [](Installation& in, const std::string& value) {
         TGroup* g = in.list.GroupCount() ? in.list.GroupItems(0) : in.list.NewGroup();
         g->Caption = value;
         in.list.SaveGroups();
         return in.Tunnels() / TClientList::kGroupFileName;
       }},
      {"export",
       [](Installation& in, const std::string& value) {
         TClient* c = in.list.Count() ? in.list.Items(0) : in.list.NewClient();
         if (c->Name().empty()) c->SetName("web");
         c->Password = value;
         const fs::path file = in.dir / "export.xmlt";
         in.list.SaveClients(file.string(), {c}, {.DeleteFirst = true});
         return file;
       }},
      {"settings ini",
       [](Installation& in, const std::string& value) {
         TIniFile ini((in.dir / "Tessaro.ini").string());
         ini.WriteString("Global", "Language", value);
         ini.UpdateFile();
         return in.dir / "Tessaro.ini";
       }},
      {"XML settings file",
       [](Installation& in, const std::string& value) {
         TXMLIniFile ini((in.dir / "settings.xml").string());
         ini.WriteString("s", "k", value);
         ini.UpdateFile();
         return in.dir / "settings.xml";
       }},
      {"older store",
       [](Installation& in, const std::string& value) {
         platform::TRegistry reg((in.dir / "registry.reg").string());
         reg.OpenKey("K", true);
         reg.WriteString("v", value);
         reg.UpdateFile();
         return in.dir / "registry.reg";
       }},
      {"key file",
       [](Installation& in, const std::string& value) {
         Base64ToFile((in.dir / "id.ppk").string(), Base64Encode(value));
         return in.dir / "id.ppk";
       }},
  };
}

// Every kind of file the system writes goes through one writer: a write killed at any step leaves
// at most temporary files of the one naming beside the file, which the next write into that
// folder removes once they are stale.
TEST_F(FilesTest, InterruptedWriteOfEachKindLeavesTemporaryFilesTheNextWriteRemoves) {
  const std::regex ours("\\..+\\.tmp\\.[A-Za-z0-9]{6}");
  for (const WriteKind& kind : WriteKinds()) {
    for (int step = 1;; ++step) {
      SCOPED_TRACE(std::string(kind.name) + ", killed at step " + std::to_string(step));
      Installation in;
      kind.write(in, "0");
      const fs::path file = kind.write(in, "1");  // the older store keeps its original now
      const std::vector<std::string> before = Files(file.parent_path());
      if (testing_support::RunKilledAtWriteStep(step, [&] { kind.write(in, "2"); }) ==
          testing_support::TKillPoint::RanToTheEnd)
        break;
      std::vector<std::string> left;
      std::ranges::set_difference(Files(file.parent_path()), before, std::back_inserter(left));
      for (const std::string& name : left) {
        EXPECT_TRUE(std::regex_match(name, ours)) << name;
        const timespec aged[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (file.parent_path() / name).c_str(), aged, 0), 0);
      }
      kind.write(in, "3");
      EXPECT_EQ(Files(file.parent_path()), before);
    }
  }
}

// A file of any kind that the user made a link to a file elsewhere stays a link; the file it
// leads to gets the new content.
TEST_F(FilesTest, AFileThatIsALinkStaysOneAndItsTargetGetsTheNewContent) {
  for (const WriteKind& kind : WriteKinds()) {
    SCOPED_TRACE(kind.name);
    Installation in;
    const fs::path file = kind.write(in, "1");
    TempDir elsewhere;
    const fs::path target = elsewhere / "kept";
    fs::rename(file, target);
    fs::create_symlink(target, file);
    const std::string before = ReadFile(target);
    EXPECT_EQ(kind.write(in, "2"), file);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_NE(ReadFile(target), before);
    EXPECT_EQ(Files(elsewhere.path()), std::vector<std::string>{"kept"});
  }
}

// A file of any kind that the user made read-only is not replaced: the write fails with the
// error of a file that cannot be written, and the file and its folder stay as they were.
TEST_F(FilesTest, AFileTheUserMadeReadOnlyIsNotReplaced) {
  for (const WriteKind& kind : WriteKinds()) {
    SCOPED_TRACE(kind.name);
    Installation in;
    kind.write(in, "0");
    const fs::path file = kind.write(in, "1");  // the older store keeps its original now
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string before = ReadFile(file);
    const std::vector<std::string> files = Files(file.parent_path());
    try {
      kind.write(in, "2");
      ADD_FAILURE() << "replaced";
    } catch (const std::exception& e) {
      EXPECT_THAT(e.what(), HasSubstr("Cannot create file \"" + file.string() + "\". " + std::strerror(EACCES)));
    }
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_EQ(Mode(file), 0444u);
    EXPECT_EQ(Files(file.parent_path()), files);
  }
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
  again.Prompts = &Prompts();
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

// A file that only seems to lie in the tunnels folder (below it, a path that holds the folder's
// path, a folder whose name differs in case) is imported like any other: its tunnels get files
// of their own there, and the file stays as it is, also after a tunnel is deleted.
TEST_F(FilesTest, ImportFromAFolderThatIsNotTheTunnelsFolderLeavesTheFileAlone) {
  const std::string oneTunnel = kDecl + "<inifile><section name=\"web\">" + Data("Type", "1") +
                                Data("TunnelHost", "h") + "</section></inifile>\r\n";
  const std::string twoTunnels = kDecl + "<inifile><section name=\"web\">" + Data("Type", "1") +
                                 "</section><section name=\"db\">" + Data("Type", "1") + "</section></inifile>\r\n";
  struct Case {
    const char* what;
    std::function<fs::path(const Installation&, const TempDir& outside)> folder;
  } cases[] = {
      {"below the tunnels folder", [](const Installation& in, const TempDir&) { return in.Tunnels() / "backup"; }},
      {"a path that holds the tunnels folder's",
       [](const Installation& in, const TempDir& outside) { return outside / in.Tunnels().relative_path(); }},
      {"a folder whose name differs in case", [](const Installation& in, const TempDir&) { return in.dir / "TUNNELS"; }},
  };
  for (const auto& c : cases)
    for (const std::string& text : {oneTunnel, twoTunnels}) {
      SCOPED_TRACE(c.what + std::string(text == oneTunnel ? ", one tunnel" : ", two tunnels"));
      Installation in;
      TempDir outside;
      const fs::path folder = c.folder(in, outside);
      fs::create_directories(folder);
      fs::create_directories(in.Tunnels());
      const fs::path source = folder / "web.xmlt";
      WriteFile(source, text);
      bool groupsChanged = false;
      in.list.ImportFile(source.string(), groupsChanged);
      EXPECT_TRUE(errors_.empty()) << errors_.front();
      ASSERT_GE(in.list.Count(), 1);
      TClient* web = in.list.Items(0);
      EXPECT_EQ(web->FileName, (in.Tunnels() / "web.xmlt").string());
      web->Delete();
      EXPECT_EQ(ReadFile(source), text) << "the imported file stays as it was";

      TClientList again;
      again.Prompts = &Prompts();
      again.ProgramDir = in.list.ProgramDir;
      again.LoadFromFiles();
      EXPECT_EQ(again.Count(), in.list.Count()) << "what was imported is there at the next start";
      EXPECT_EQ(ReadFile(source), text);
    }
}

// A file of hundreds of tunnels of which many are broken: the good ones come in, the stored
// tunnel of a name in it stays as it was, and the boxes are bounded: five, then one that counts
// the others.
TEST_F(FilesTest, ImportOfManyTunnelsSomeBrokenTakesTheGoodOnesAndBoundsTheBoxes) {
  Installation in;
  TClient* stored = in.list.NewClient();
  stored->SetName("t6");
  stored->TunnelHost = "mine.example";
  stored->Save();
  const std::string storedFile = ReadFile(stored->FileName);
  TempDir outside;
  const fs::path source = outside / "many.xmlt";
  std::string text = kDecl + "<inifile>";
  for (int i = 0; i < 300; ++i) {
    const std::string type = i % 3 == 0 ? "1" : "9";  // two of three of an unknown type
    text += "<section name=\"t" + std::to_string(i) + "\">" + Data("Type", type) + Data("TunnelHost", "theirs") +
            "</section>";
  }
  WriteFile(source, text + "</inifile>\r\n");
  bool groupsChanged = false;
  in.list.ImportFile(source.string(), groupsChanged);
  EXPECT_EQ(in.list.Count(), 1 + 100 - 1) << "the good ones, but not t6's again";
  EXPECT_EQ(stored->TunnelHost, "mine.example");
  EXPECT_EQ(ReadFile(stored->FileName), storedFile);
  ASSERT_EQ(errors_.size(), TClientList::kSectionBoxesPerFile + 1);
  EXPECT_EQ(errors_[0], "not implemented type!\r\n" + source.string());
  EXPECT_EQ(errors_.back(), std::to_string(200 + 1 - TClientList::kSectionBoxesPerFile) +
                                " weitere Abschnitte der Datei konnten nicht übernommen werden.\r\n" + source.string());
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

// Also from a file named like the group file that is not this installation's (another's,
// imported from outside the tunnels folder): its new groups are to be written at once.
TEST_F(FilesTest, ImportOfGroupsAddsNewOnesOnly) {
  for (const std::string name : {"groups.xmlt", TClientList::kGroupFileName}) {
    SCOPED_TRACE(name);
    Installation in;
    TGroup* known = in.list.AddGroup();
    known->ID = *platform::StringToGUID(kGroupId);
    known->Caption = "mine";
    TempDir outside;
    fs::path source = outside / name;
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

// A start killed at any step of splitting a file of several sections in the tunnels folder:
// the next start finishes the split with each tunnel once (own files named as an uncut split
// names them, whether they sort before or after the file) and no box.
TEST_F(FilesTest, SplitKilledAtAnyStepIsFinishedByTheNextStartWithEachTunnelOnce) {
  auto tunnel = [](const std::string& name, const std::string& extra = "") {
    return "<section name=\"" + name + "\">" + Data("Type", "1") + Data("User", name) + extra + "</section>";
  };
  const std::string bundle =
      kDecl + "<inifile><section name=\"" + kGroupId + "\">" + Data("Type", "2") + Data("Caption", "G") +
      "</section>" + tunnel("a") + tunnel("t.1", Data("GroupName", kGroupId)) + tunnel("t.2") + tunnel("z äö") +
      tunnel("taken") + "</inifile>\r\n";
  auto prepared = [&](Installation& in) {
    fs::create_directories(in.Tunnels());
    WriteFile(in.Tunnels() / "m bundle.xmlt", bundle);
    WriteFile(in.Tunnels() / "b taken.xmlt", kDecl + "<inifile>" + tunnel("taken") + "</inifile>\r\n");
  };
  auto run = [](const Installation& in) {
    TClientList list;
    list.Prompts = &Prompts();
    list.ProgramDir = in.list.ProgramDir;
    list.LoadFromFiles();
    list.SaveGroupsAtEnd();
  };
  Installation uncut;
  prepared(uncut);
  run(uncut);
  // The one section whose name another tunnel file holds stays, and is named at every start.
  const std::string taken = "Es existiert bereits ein Tunnel mit dem Namen 'taken'!\r\n" +
                            (uncut.Tunnels() / "m bundle.xmlt").string();
  EXPECT_EQ(errors_, std::vector<std::string>{taken});
  errors_.clear();
  run(uncut);
  const std::map<std::string, std::string> expected = TunnelFiles(uncut);
  std::vector<std::string> names;
  for (const auto& [name, bytes] : expected) names.push_back(name);
  EXPECT_THAT(names, ElementsAre(TClientList::kGroupFileName, "a.xmlt", "b taken.xmlt", "m bundle.xmlt", "t.xmlt",
                                 "t1.xmlt", "z äö.xmlt"));
  EXPECT_THAT(expected.at("t.xmlt"), HasSubstr(Data("GroupName", kGroupId)));
  EXPECT_EQ(expected.at("m bundle.xmlt"), kDecl + "<inifile>" + tunnel("taken") + "</inifile>\r\n");
  errors_.clear();

  const int steps = KilledAtEveryStep<Installation>(prepared, run, [&](Installation& in) {
    run(in);
    EXPECT_EQ(errors_, std::vector<std::string>{"Es existiert bereits ein Tunnel mit dem Namen 'taken'!\r\n" +
                                                 (in.Tunnels() / "m bundle.xmlt").string()});
    errors_.clear();
    EXPECT_EQ(TunnelFiles(in), expected);
    TClientList loaded;
    loaded.Prompts = &Prompts();
    loaded.ProgramDir = in.list.ProgramDir;
    loaded.LoadFromFiles();
    EXPECT_EQ(loaded.Count(), 5);
    errors_.clear();
  });
  EXPECT_GT(steps, 10) << "the file's notes, four own files and the group file, two steps each";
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

// A key named like a temporary file of an interrupted write is not taken for one: it is still
// there after a later write into the tunnels folder, also once it is old.
TEST_F(FilesTest, EmbeddedKeyNamedLikeATemporaryFileStays) {
  Installation in;
  TempDir outside;
  const fs::path source = outside / "key.xmlt";
  WriteFile(source, kDecl + "<inifile><section name=\"k\">" + Data("Type", "1") +
                        Data("IdentityFileName", "/keys/.id.ppk.tmp.Ab12Cd") + Data("IdentityData", Base64Encode("key")) +
                        "</section></inifile>\r\n");
  bool groupsChanged = false;
  in.list.ImportFile(source.string(), groupsChanged);
  ASSERT_EQ(in.list.Count(), 1);
  const std::string key = in.list.Items(0)->IdentityFileName;
  EXPECT_EQ(key, (in.Tunnels() / ".id.ppk.tmp.Ab12Cd.key").string());
  const time_t old = time(nullptr) - 3600;
  struct timespec times[2] = {{old, 0}, {old, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, key.c_str(), times, 0), 0);
  TClient* other = in.list.NewClient();
  other->SetName("other");
  other->Save();
  EXPECT_EQ(ReadFile(key), "key");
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
  // A link to a file on a drive that is not there (yet).
  fs::create_symlink(in.dir / "not mounted" / "g.xmlt", in.Tunnels() / "g.xmlt");
  in.list.LoadFromFiles();

  ASSERT_EQ(in.list.Count(), 2);
  EXPECT_EQ(in.list.Items(0)->Name(), "a");
  EXPECT_EQ(in.list.Items(1)->Name(), "e");
  ASSERT_EQ(errors_.size(), 4u);
  EXPECT_THAT(errors_[0], HasSubstr((in.Tunnels() / "b.xmlt").string()));
  EXPECT_THAT(errors_[1], HasSubstr((in.Tunnels() / "c.xmlt").string()));
  EXPECT_THAT(errors_[2], HasSubstr((in.Tunnels() / "f.xmlt").string()));
  EXPECT_THAT(errors_[2], HasSubstr("cannot be read completely"));
  EXPECT_EQ(errors_[3], "Cannot open file \"" + (in.Tunnels() / "g.xmlt").string() + "\". No such file or directory");
  // The damaged files and the link stay for the user, untouched; the one without a section is gone.
  EXPECT_EQ(Files(in.Tunnels()),
            (std::vector<std::string>{"a.xmlt", "b.xmlt", "c.xmlt", "e.xmlt", "f.xmlt", "g.xmlt", "notes.txt"}));
  EXPECT_TRUE(fs::is_symlink(in.Tunnels() / "g.xmlt"));
  EXPECT_EQ(ReadFile(in.Tunnels() / "f.xmlt"), older);
}

// A tunnel file as large as `size` bytes, padded in a key of its own.
std::string TunnelFileOfSize(const std::string& name, size_t size) {
  const std::string head = kDecl + "<inifile><section name=\"" + name + "\">" + Data("Type", "1") + "<data name=\"Pad\">";
  const std::string tail = "</data></section></inifile>\r\n";
  return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

// Tunnel files are bounded (16 MiB unless the settings say otherwise): a larger one is neither
// read nor written, at start it is named in a box and skipped, and its import is refused.
TEST_F(FilesTest, FilesOverTheBoundAreSkippedUnreadAndTheirImportRefused) {
  constexpr size_t kBound = TClientList::kDefaultFileSizeLimit;
  Installation in;
  fs::create_directories(in.Tunnels());
  const std::string big = TunnelFileOfSize("big", kBound + 1);
  WriteFile(in.Tunnels() / "big.xmlt", big);
  WriteFile(in.Tunnels() / "exact.xmlt", TunnelFileOfSize("exact", kBound));
  WriteFile(in.Tunnels() / "huge.xmlt", "");
  ASSERT_EQ(truncate((in.Tunnels() / "huge.xmlt").c_str(), off_t{64} << 30), 0);  // would not fit in memory
  in.list.LoadFromFiles();
  ASSERT_EQ(in.list.Count(), 1);
  EXPECT_EQ(in.list.Items(0)->Name(), "exact");
  auto tooLarge = [](const fs::path& file) {
    return "Die Datei '" + file.string() + "' ist größer als 16384 KB und wird nicht gelesen.";
  };
  std::vector<std::string> boxes = errors_;
  std::sort(boxes.begin(), boxes.end());
  EXPECT_EQ(boxes, (std::vector<std::string>{tooLarge(in.Tunnels() / "big.xmlt"), tooLarge(in.Tunnels() / "huge.xmlt")}));
  EXPECT_EQ(ReadFile(in.Tunnels() / "big.xmlt"), big);
  EXPECT_EQ(fs::file_size(in.Tunnels() / "huge.xmlt"), std::uintmax_t{64} << 30);

  TempDir outside;
  WriteFile(outside / "import.xmlt", TunnelFileOfSize("imported", kBound + 1));
  bool groupsChanged = false;
  try {
    in.list.ImportFile((outside / "import.xmlt").string(), groupsChanged);
    ADD_FAILURE() << "imported";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), tooLarge(outside / "import.xmlt"));
  }
  EXPECT_EQ(in.list.Count(), 1);
  EXPECT_EQ(Files(in.Tunnels()), (std::vector<std::string>{"big.xmlt", "exact.xmlt", "huge.xmlt"}));

  // The bound is a setting of the program.
  in.list.FileSizeLimit = 2 * kBound;
  in.list.ImportFile((outside / "import.xmlt").string(), groupsChanged);
  EXPECT_EQ(in.list.Count(), 2);
}

// What Tessaro writes it reads back: an export of 230 tunnels with a 4096-bit key each (1.2 MB)
// imports; one the bound would refuse on import is refused before anything is written, with a
// text that names the bound and its setting, and so is a tunnel's own file.
TEST_F(FilesTest, AFileTheBoundWouldRefuseToReadIsNotWritten) {
  Installation in;
  const fs::path key = in.dir / "id.ppk";
  WriteFile(key, std::string(3400, 'k'));  // a 4096-bit key's file
  std::vector<TClient*> tunnels;
  for (int i = 0; i < 230; ++i) {
    TClient* c = in.list.NewClient();
    c->SetName("t" + std::to_string(i));
    c->IdentityFileName = key.string();
    tunnels.push_back(c);
  }
  const fs::path exported = in.dir / "export.xmlt";
  in.list.SaveClients(exported.string(), tunnels, {.Parts = {.UserData = true, .KeyData = true}, .DeleteFirst = true});
  EXPECT_GT(fs::file_size(exported), 1024u * 1024);
  Installation other;
  bool groupsChanged = false;
  other.list.ImportFile(exported.string(), groupsChanged);
  EXPECT_EQ(other.list.Count(), 230);
  EXPECT_TRUE(errors_.empty());

  WriteFile(exported, "an older export");
  in.list.FileSizeLimit = 1024 * 1024;
  const std::string refused = "Die Datei '" + exported.string() +
                              "' würde größer als 1024 KB und wird nicht geschrieben: Tunneldateien werden nur bis "
                              "zu dieser Größe gelesen (TunnelFileLimitKB im Abschnitt [Global] von Tessaro.ini).";
  const std::vector<std::string> before = Files(in.dir.path());
  try {
    in.list.SaveClients(exported.string(), tunnels, {.Parts = {.KeyData = true}, .DeleteFirst = true});
    ADD_FAILURE() << "written";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), refused);
  }
  EXPECT_EQ(ReadFile(exported), "an older export");
  EXPECT_EQ(Files(in.dir.path()), before);

  in.list.FileSizeLimit = 4096;
  tunnels[0]->StartScript = std::string(5000, 's');
  EXPECT_THROW(tunnels[0]->Save(), platform::Exception);
  EXPECT_EQ(tunnels[0]->FileName, "");
  EXPECT_FALSE(fs::exists(in.Tunnels() / "t0.xmlt"));
}

TEST(TunnelFileBound, SettingOfTheProgramInKilobytes) {
  struct {
    const char* settings;
    std::uint64_t bytes;
  } table[] = {
      {"", 16 * 1024 * 1024},
      {"[Global]\nTunnelFileLimitKB=4\n", 4096},
      {"[Global]\nTunnelFileLimitKB=0\n", 16 * 1024 * 1024},
      {"[Global]\nTunnelFileLimitKB=-5\n", 16 * 1024 * 1024},
      {"[Global]\nTunnelFileLimitKB=many\n", 16 * 1024 * 1024},
      {"[Other]\nTunnelFileLimitKB=4\n", 16 * 1024 * 1024},
  };
  for (const auto& row : table) {
    TMemIniFile ini;
    ini.SetText(row.settings);
    EXPECT_EQ(TClientList::FileSizeLimitOf(ini), row.bytes) << row.settings;
  }
}

// A file nested far deeper than any tunnel file is refused with a text that names it; markup
// nested a little inside a value is read as ever.
TEST_F(FilesTest, DeeplyNestedFileIsRefusedByName) {
  Installation in;
  fs::create_directories(in.Tunnels());
  auto nested = [](const std::string& name, int levels) {
    std::string value;
    for (int i = 0; i < levels; ++i) value += "<a>";
    value += "x";
    for (int i = 0; i < levels; ++i) value += "</a>";
    return kDecl + "<inifile><section name=\"" + name + "\">" + Data("Type", "1") + Data("User", value) +
           "</section></inifile>\r\n";
  };
  const std::string deep = nested("deep", 100000);
  WriteFile(in.Tunnels() / "deep.xmlt", deep);
  WriteFile(in.Tunnels() / "marked.xmlt", nested("marked", 61));  // 64 levels in all
  in.list.LoadFromFiles();
  ASSERT_EQ(in.list.Count(), 1);
  EXPECT_EQ(in.list.Items(0)->User, "x");
  EXPECT_EQ(errors_, std::vector<std::string>{"Die Datei '" + (in.Tunnels() / "deep.xmlt").string() +
                                               "' ist zu tief verschachtelt (mehr als 64 Ebenen) und wird nicht gelesen."});
  EXPECT_EQ(ReadFile(in.Tunnels() / "deep.xmlt"), deep);
}

// A box quotes a name or a path shortened in the middle, so that the reason stays in view.
TEST_F(FilesTest, BoxesQuoteLongNamesAndPathsShortened) {
  Installation in;
  const std::string longName(1'000'000, 'n');
  TClient* c = in.list.NewClient();
  c->SetName(longName);
  const std::string shown = std::string(49, 'n') + "…" + std::string(50, 'n');
  try {
    c->Save();
    ADD_FAILURE() << "saved";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), "Der Name '" + shown + "' ist zu lang für einen Dateinamen: Name, Nummer und \".xmlt\" "
                           "dürfen zusammen höchstens 243 Bytes lang sein.");
  }
  try {
    in.list.NewClient()->SetName(longName);
    ADD_FAILURE() << "a name taken twice";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.Message(), "Es existiert bereits ein Tunnel mit dem Namen '" + shown + "'!");
  }
  // An import of such a name: its section fails with the reason, and the file is named short.
  const fs::path folder = in.dir / std::string(200, 'f');
  fs::create_directories(folder);
  const fs::path file = folder / "import.xmlt";
  WriteFile(file, kDecl + "<inifile><section name=\"" + std::string(300, 'i') + "\">" + Data("Type", "1") +
                      "</section></inifile>\r\n");
  bool groupsChanged = false;
  in.list.ImportFile(file.string(), groupsChanged);
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_THAT(errors_[0], HasSubstr("' ist zu lang für einen Dateinamen"));
  EXPECT_THAT(errors_[0], testing::EndsWith("\r\n" + ShortForBox(file.string())));
  EXPECT_LT(errors_[0].size(), 400u);
}

// The longest name whose file, and the temporary file that file is written through, fit the
// file system's 255 bytes saves and reads back; a byte more is refused with the box's text
// before anything is written: at Save, in the editor and for a duplicate ("copy of " + name).
TEST_F(FilesTest, LongestTunnelNameSavesAndReloadsAByteMoreIsRefused) {
  std::string umlauts;
  for (int i = 0; i < 117; ++i) umlauts += "ü";
  const struct {
    const char* what;
    std::string longest;  // 234 bytes: with ".xmlt" and four digits 243, its temporary file's name 255
  } names[] = {{"ASCII", std::string(234, 'n')}, {"two bytes a letter", umlauts}};
  for (const auto& row : names) {
    SCOPED_TRACE(row.what);
    ASSERT_EQ(row.longest.size(), 234u);
    const std::string longer = row.longest + "x";
    const std::string copied = row.longest.substr(0, 234 - 8);  // "copy of " + it is the longest
    const auto refused = [](const std::function<void()>& save, const std::string& name) {
      try {
        save();
        ADD_FAILURE() << "saved";
      } catch (const platform::Exception& e) {
        EXPECT_EQ(e.Message(), "Der Name '" + ShortForBox(name) +
                                   "' ist zu lang für einen Dateinamen: Name, Nummer und \".xmlt\" dürfen zusammen "
                                   "höchstens 243 Bytes lang sein.");
      }
    };
    Installation in;
    TClient* c = in.list.NewClient();
    c->SetName(row.longest);
    c->TunnelHost = "ssh.example";
    c->ListenPort = 8080;
    c->RemotePort = 80;
    ASSERT_NO_THROW(c->Save());
    TClient* source = in.list.NewClient();
    source->SetName(copied);
    source->TunnelHost = "copied.example";
    ASSERT_NO_THROW(source->Save());
    ASSERT_NO_THROW(DuplicateTunnel(in.list, *source));
    EXPECT_TRUE(errors_.empty());

    // A byte more.
    const auto before = Files(in.Tunnels());
    const int count = in.list.Count();
    TClient* fresh = in.list.NewClient();
    fresh->SetName(longer);
    refused([&] { fresh->Save(); }, longer);
    EXPECT_TRUE(fresh->FileName.empty());
    fresh->Delete();
    TTunnelFields f = LoadTunnelFields(*c, {});
    f.ClientName = longer;
    refused([&] { ApplyToClient(f, *c, TunnelSettingsTexts()); }, longer);
    EXPECT_EQ(c->Name(), row.longest);
    refused([&] { DuplicateTunnel(in.list, *c); }, "copy of " + row.longest);
    EXPECT_EQ(in.list.Count(), count);
    EXPECT_EQ(Files(in.Tunnels()), before);

    TClientList again;
    again.Prompts = &Prompts();
    again.ProgramDir = in.list.ProgramDir;
    again.LoadFromFiles();
    EXPECT_TRUE(errors_.empty());
    std::map<std::string, std::string> hosts;
    for (int i = 0; i < again.Count(); ++i) hosts[again.Items(i)->Name()] = again.Items(i)->TunnelHost;
    EXPECT_EQ(hosts, (std::map<std::string, std::string>{{row.longest, "ssh.example"},
                                                         {copied, "copied.example"},
                                                         {"copy of " + copied, "copied.example"}}));
  }
}

// A group file that cannot be read is written by nothing, however the groups change, until a
// run reads it; its tunnels meanwhile keep their group through every save.
TEST_F(FilesTest, GroupFileThatCannotBeReadIsNeverWrittenAndItsTunnelsKeepTheirGroup) {
  Installation in;
  fs::create_directories(in.Tunnels());
  fs::path groups = in.Tunnels() / TClientList::kGroupFileName;
  const std::string damaged = kDecl + "<inifile><section name=\"" + kGroupId + "\">" + Data("Type", "2");
  WriteFile(groups, damaged);
  WriteFile(in.Tunnels() / "t.xmlt", kDecl + "<inifile><section name=\"t\">" + Data("Type", "1") +
                                         Data("GroupName", kGroupId) + "</section></inifile>\r\n");
  TempDir outside;
  const fs::path exported = outside / "export.xmlt";
  WriteFile(exported, kDecl + "<inifile><section name=\"{11111111-2222-3333-4444-555555555555}\">" +
                          Data("Type", "2") + Data("Caption", "theirs") + "</section></inifile>\r\n");
  auto program = [&](const std::function<void(TClientList&)>& session) {
    TClientList list;
    list.Prompts = &Prompts();
    list.ProgramDir = in.list.ProgramDir;
    list.LoadFromFiles();
    session(list);
    list.SaveGroupsAtEnd();
  };
  const std::string refused = "Die Gruppendatei '" + groups.string() +
                              "' konnte nicht gelesen werden und bleibt, wie sie ist: die Änderungen an den "
                              "Gruppen werden nicht gespeichert.";
  program([&](TClientList& list) {
    ASSERT_EQ(list.Count(), 1);
    ASSERT_EQ(errors_.size(), 1u);
    EXPECT_THAT(errors_[0], HasSubstr(TClientList::kGroupFileName));
    TClient* t = list.Items(0);
    EXPECT_EQ(t->Group, nullptr);
    t->User = "edited";
    t->Save();  // the editor's Save
    list.NewGroup()->Caption = "new";  // the groups dialog, closed by the user
    try {
      list.SaveGroups();
      ADD_FAILURE() << "the groups were written over the group file";
    } catch (const platform::Exception& e) {
      EXPECT_EQ(std::string(e.what()), refused);
    }
    bool groupsChanged = false;  // an import of a group
    list.ImportFile(exported.string(), groupsChanged);
    EXPECT_TRUE(groupsChanged);
    EXPECT_THROW(list.SaveGroups(), platform::Exception);
  });
  EXPECT_EQ(ReadFile(groups), damaged) << "a group file that could not be read was written";
  EXPECT_THAT(ReadFile(in.Tunnels() / "t.xmlt"), HasSubstr(Data("GroupName", kGroupId)));

  // Mended, it is read: the tunnel is in its group again, and leaves it when the user says so.
  WriteFile(groups, kDecl + "<inifile><section name=\"" + kGroupId + "\">" + Data("Type", "2") +
                        Data("Caption", "G") + "</section></inifile>\r\n");
  errors_.clear();
  program([&](TClientList& list) {
    ASSERT_EQ(list.Count(), 1);
    ASSERT_EQ(list.GroupCount(), 1);
    EXPECT_EQ(list.Items(0)->Group, list.GroupItems(0));
    EXPECT_EQ(list.Items(0)->User, "edited");
    list.GroupItems(0)->Caption = "renamed";
    list.SaveGroups();
    list.Items(0)->ChooseGroup(nullptr);
    list.Items(0)->Save();
  });
  EXPECT_TRUE(errors_.empty());
  EXPECT_THAT(ReadFile(groups), HasSubstr(Data("Caption", "renamed")));
  EXPECT_THAT(ReadFile(in.Tunnels() / "t.xmlt"), testing::Not(HasSubstr("GroupName")));
}

// A file of several tunnels loses no section: one that cannot be told apart by its name, or
// whose noted own file is another tunnel's, is reported or split off anew, and the file stays
// until every section was taken in.
TEST_F(FilesTest, EverySectionOfAFileOfSeveralTunnelsIsTakenInOrStays) {
  auto tunnel = [](const std::string& name, const std::string& user, const std::string& extra = "") {
    return "<section name=\"" + name + "\">" + Data("Type", "1") + Data("User", user) + extra + "</section>";
  };
  auto file = [](const std::string& sections) { return kDecl + "<inifile>" + sections + "</inifile>\r\n"; };
  {
    SCOPED_TRACE("two sections of one name");
    Installation in;
    fs::create_directories(in.Tunnels());
    const fs::path pair = in.Tunnels() / "Pair.xmlt";
    WriteFile(pair, file(tunnel("Web", "alice") + tunnel("Web", "bob")));
    in.list.LoadFromFiles();
    ASSERT_EQ(in.list.Count(), 1);
    EXPECT_EQ(in.list.Items(0)->User, "alice");
    EXPECT_EQ(errors_, std::vector<std::string>{"Es existiert bereits ein Tunnel mit dem Namen 'Web'!\r\n" +
                                                 pair.string()});
    EXPECT_EQ(ReadFile(pair), file(tunnel("Web", "bob")));
    EXPECT_THAT(ReadFile(in.Tunnels() / "Web.xmlt"), HasSubstr(Data("User", "alice")));
    errors_.clear();
  }
  {
    SCOPED_TRACE("a noted own file that holds another tunnel");
    Installation in;
    fs::create_directories(in.Tunnels());
    const std::string good = file(tunnel("Good", "good"));
    WriteFile(in.Tunnels() / "Good.xmlt", good);
    WriteFile(in.Tunnels() / "Pair.xmlt",
              file(tunnel("Web", "web", Data("SplitTo", "Good.xmlt")) + tunnel("Other", "other")));
    in.list.LoadFromFiles();
    EXPECT_TRUE(errors_.empty()) << errors_.front();
    EXPECT_EQ(in.list.Count(), 3);
    EXPECT_EQ(ReadFile(in.Tunnels() / "Good.xmlt"), good);
    EXPECT_EQ(Files(in.Tunnels()), (std::vector<std::string>{"Good.xmlt", "Other.xmlt", "Web.xmlt"}));
    EXPECT_THAT(ReadFile(in.Tunnels() / "Web.xmlt"), HasSubstr(Data("User", "web")));
  }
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

// Taking over an older version's store: groups and tunnels become files, byte for byte, and
// leave the store; a tunnel that cannot be read whole stays there until it can.
namespace {

const std::string kBase = "SOFTWARE\\Corvane software gmbh\\Tessaro";
const std::string kKey = "[HKEY_CURRENT_USER\\" + kBase;
const std::string kGroups = kKey + "\\{0793A98F-7BC2-4497-8A7C-FF5D1292B8CF}";
const std::string kOffice = "{11111111-2222-3333-4444-555555555555}";
const std::string kLab = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// As the registry editor exports: UTF-16LE with its mark.
std::string Exported(const std::string& text) { return "\xFF\xFE" + platform::Utf8ToUtf16LeBytes(text); }

// The store in the configuration folder of the installation.
class RegistryMigrationTest : public FilesTest {
 protected:
  struct Installation : FilesTest::Installation {
    Installation() {
      list.RegistryBase = kBase;
      list.RegistryFile = (dir / "registry.reg").string();
    }
    fs::path Store() const { return dir / "registry.reg"; }
    bool Migrate() {
      const bool groups = list.ImportRegistryGroups();
      const bool tunnels = list.ImportRegistryClients();
      return groups || tunnels;
    }
  };
};

// A tunnel key with every value of the "fails" kind, and what else is given.
std::string TunnelKey(const std::string& name, const std::string& extra, int localPort = 8080) {
  char port[9];
  std::snprintf(port, sizeof port, "%08x", localPort);
  return kKey + "\\" + name + "]\r\n\"Server\"=\"ssh.example\"\r\n\"LocalPort\"=dword:" + port +
         "\r\n\"RemotePort\"=dword:00000050\r\n\"Compression\"=dword:00000000\r\n\"AutoActive\"=dword:00000000\r\n"
         "\"Protocol\"=dword:00000001\r\n\"SSHPort\"=dword:00000016\r\n" +
         extra + "\r\n";
}

}  // namespace

TEST_F(RegistryMigrationTest, TwoGroupsThreeTunnelsBecomeFilesAndLeaveAnEmptyKey) {
  Installation in;
  const std::string password = BlowfishEncryptStr("geheim", kPassPhrase, true);
  WriteFile(in.Store(),
            Exported(kHeader + kKey + "]\r\n\r\n" + kGroups + "]\r\n\r\n" + kGroups + "\\" + kOffice +
                     "]\r\n\"Name\"=\"Büro\"\r\n\"AutoConnect\"=dword:00000001\r\n\"HideClients\"=dword:00000000\r\n\r\n" +
                     kGroups + "\\" + kLab + "]\r\n\"Name\"=\"Lab\"\r\n\r\n" +
                     TunnelKey("mail",
                               "\"IdentityFile\"=\"/home/anna/id.ppk\"\r\n\"User\"=\"anna\"\r\n"
                               "\"RemoteHost\"=\"10.0.0.5\"\r\n\"Password\"=\"" +
                                   password +
                                   "\"\r\n\"StartScript\"=\"cd \\\"x\\\"\"\r\n\"StopScript\"=\"exit\"\r\n"
                                   "\"Ping\"=dword:00000001\r\n\"GroupID\"=\"" +
                                   kOffice + "\"\r\n\"LocalForwarding\"=dword:00000000\r\n",
                               25) +
                     TunnelKey("web", "") + TunnelKey("db", "\"User\"=\"root\"\r\n", 5432)));

  EXPECT_TRUE(in.Migrate());
  EXPECT_TRUE(errors_.empty());
  ASSERT_EQ(in.list.GroupCount(), 2);
  ASSERT_EQ(in.list.Count(), 3);

  EXPECT_EQ(ReadFile(in.Tunnels() / TClientList::kGroupFileName),
            kDecl + "<inifile><section name=\"" + kOffice + "\">" + Data("Type", "2") + Data("Caption", "Büro") +
                Data("AutoConnect", "1") + Data("HideClients", "0") + "</section><section name=\"" + kLab + "\">" +
                Data("Type", "2") + Data("Caption", "Lab") + Data("AutoConnect", "0") +
                Data("HideClients", "1") + "</section></inifile>\r\n");
  // No LocalHost in the store: the files keep it empty. Without LocalForwarding: a local one;
  // without RemoteHost: the file's default.
  auto bare = [](const std::string& name, const std::string& user, const std::string& port) {
    return kDecl + "<inifile><section name=\"" + name + "\">" + Data("Type", "1") + Data("User", user) +
           Data("PasswordCrypted", "1") + Data("Password", "") + Data("ListenPort", port) +
           Data("RemotePort", "80") + Data("SSHPort", "22") + Data("TunnelHost", "ssh.example") +
           Data("Compression", "0") + Data("RemoteHost", "127.0.0.1") + Data("StartScript", "") + Data("StopScript", "") +
           Data("LocalStartScript", "") + Data("LocalStopScript", "") + Data("AskPassword", "0") +
           Data("LocalForwarding", "1") + Data("SocksForwarding", "0") + Data("LocalHost", "") +
           Data("NoLoginShell", "0") + Data("UsePuttySession", "0") + Data("PuttySessionName", "") +
           Data("NeedPing", "0") + Data("AutoConnect", "0") + Data("AutoReConnect", "1") +
           Data("EnablePageant", "0") + Data("Protocol", "2") + Data("IdentityFileName", "") + "</section></inifile>\r\n";
  };
  EXPECT_EQ(ReadFile(in.Tunnels() / "web.xmlt"), bare("web", "", "8080"));
  EXPECT_EQ(ReadFile(in.Tunnels() / "db.xmlt"), bare("db", "root", "5432"));
  const std::string mail = ReadFile(in.Tunnels() / "mail.xmlt");
  const std::string stored = BlowfishEncryptStr("geheim", kPassPhrase, true);
  EXPECT_EQ(mail, kDecl + "<inifile><section name=\"mail\">" + Data("Type", "1") + Data("User", "anna") +
                      Data("PasswordCrypted", "1") + Data("Password", stored) + Data("ListenPort", "25") +
                      Data("RemotePort", "80") + Data("SSHPort", "22") + Data("TunnelHost", "ssh.example") +
                      Data("Compression", "0") + Data("RemoteHost", "10.0.0.5") +
                      Data("StartScript", "cd \"x\"") + Data("StopScript", "exit") +
                      Data("LocalStartScript", "") + Data("LocalStopScript", "") + Data("AskPassword", "0") +
                      Data("LocalForwarding", "0") + Data("SocksForwarding", "0") + Data("LocalHost", "") +
                      Data("NoLoginShell", "0") + Data("UsePuttySession", "0") + Data("PuttySessionName", "") +
                      Data("NeedPing", "1") + Data("AutoConnect", "0") + Data("AutoReConnect", "1") +
                      Data("EnablePageant", "0") + Data("Protocol", "2") + Data("GroupName", kOffice) +
                      Data("IdentityFileName", "/home/anna/id.ppk") + "</section></inifile>\r\n");

  // Only the empty key is left, written back as an export.
  EXPECT_EQ(ReadFile(in.Store()), Exported(kHeader + kKey + "]\r\n\r\n"));

  // The files read back as the tunnels were: the empty bind address stays empty.
  TempDir again;
  fs::copy(in.Tunnels(), again / "tunnels");
  TClientList next;
  next.Prompts = &Prompts();
  next.ProgramDir = again.str() + "/";
  next.PassPhrase = [] { return std::string(kPassPhrase); };
  next.LoadFromFiles();
  ASSERT_EQ(next.Count(), 3);
  for (int i = 0; i < next.Count(); ++i) {
    TClient* c = next.Items(i);
    EXPECT_EQ(c->LocalHost, "") << c->Name();
    if (c->Name() == "mail") {
      EXPECT_EQ(c->Password, "geheim");
      ASSERT_NE(c->Group, nullptr);
      EXPECT_EQ(c->Group->Caption, "Büro");
    }
  }
  for (int i = 0; i < next.GroupCount(); ++i)
    EXPECT_EQ(next.GroupItems(i)->HideClients, next.GroupItems(i)->Caption == "Lab") << "missing: hides";

  // A later start finds the empty key: nothing more to take over, nothing written.
  Installation later;
  fs::copy_file(in.Store(), later.Store());
  EXPECT_FALSE(later.Migrate());
  EXPECT_FALSE(fs::exists(later.Tunnels() / TClientList::kGroupFileName));
  EXPECT_EQ(ReadFile(later.Store()), Exported(kHeader + kKey + "]\r\n\r\n"));
}

// The store in UTF-8, as a user may have typed it.
TEST_F(RegistryMigrationTest, ReadFailingPartWayKeepsTheTunnelInTheStoreUntilMended) {
  Installation in;
  std::string broken = TunnelKey("broken", "");
  broken.replace(broken.find("\"RemotePort\""), broken.find("\"Compression\"") - broken.find("\"RemotePort\""), "");
  const std::string store = "Windows Registry Editor Version 5.00\n\n" + broken + TunnelKey("fine", "");
  WriteFile(in.Store(), store);

  EXPECT_TRUE(in.Migrate());
  ASSERT_EQ(errors_.size(), 1u);
  EXPECT_NE(errors_[0].find("broken"), std::string::npos) << errors_[0];
  EXPECT_NE(errors_[0].find("RemotePort"), std::string::npos) << errors_[0];
  ASSERT_EQ(in.list.Count(), 1);
  EXPECT_EQ(in.list.Items(0)->Name(), "fine");
  EXPECT_FALSE(fs::exists(in.Tunnels() / "broken.xmlt"));
  {
    platform::TRegistry reg(in.Store().string());
    ASSERT_TRUE(reg.OpenKey(kBase + "\\broken", false));
    EXPECT_EQ(reg.ReadInteger("LocalPort"), 8080);
    EXPECT_FALSE(reg.KeyExists(kBase + "\\fine"));
    // Mended by the user.
    reg.WriteInteger("RemotePort", 443);
    reg.UpdateFile();
  }

  // Next start: taken over now.
  errors_.clear();
  Installation next;
  fs::copy_file(in.Store(), next.Store());
  EXPECT_TRUE(next.Migrate());
  EXPECT_TRUE(errors_.empty());
  ASSERT_EQ(next.list.Count(), 1);
  EXPECT_EQ(next.list.Items(0)->RemotePort, 443);
  EXPECT_TRUE(fs::exists(next.Tunnels() / "broken.xmlt"));
  platform::TRegistry reg(next.Store().string());
  EXPECT_TRUE(reg.OpenKey(kBase, false));
  EXPECT_TRUE(reg.GetKeyNames().empty());
}

TEST_F(RegistryMigrationTest, WithoutStoreNothingIsTakenOverOrWritten) {
  Installation in;
  EXPECT_FALSE(in.Migrate());
  EXPECT_FALSE(fs::exists(in.Store()));
  in.list.RegistryFile.clear();
  EXPECT_FALSE(in.Migrate());
  EXPECT_TRUE(errors_.empty());
}

TEST_F(RegistryMigrationTest, GroupNameThatIsNoGuidStopsBeforeAnythingChanged) {
  Installation in;
  const std::string store = kHeader + kGroups + "\\not a guid]\r\n\"Name\"=\"x\"\r\n\r\n" + kGroups + "\\" + kLab +
                            "]\r\n\"Name\"=\"Lab\"\r\n\r\n";
  WriteFile(in.Store(), store);
  try {
    in.list.ImportRegistryGroups();
    ADD_FAILURE() << "taken over";
  } catch (const platform::Exception& e) {
    // The box says where: the store and the key to mend.
    EXPECT_NE(std::string(e.what()).find("'not a guid' is not a valid GUID value\r\n"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(in.Store().filename().string()), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("\\not a guid"), std::string::npos) << e.what();
  }
  EXPECT_EQ(in.list.GroupCount(), 0);
  EXPECT_EQ(ReadFile(in.Store()), store);
}

TEST_F(RegistryMigrationTest, DeletingAGroupRemovesItsKeyLeftInTheStore) {
  Installation in;
  WriteFile(in.Store(), kHeader + kGroups + "\\" + kLab + "]\r\n\"Name\"=\"Lab\"\r\n\r\n" + kGroups + "\\" + kOffice +
                            "]\r\n\"Name\"=\"Office\"\r\n\r\n");
  TGroup* lab = in.list.AddGroup();
  lab->ID = *platform::StringToGUID(kLab);
  in.list.DeleteGroup(lab);
  platform::TRegistry reg(in.Store().string());
  ASSERT_TRUE(reg.OpenKey(kBase + "\\{0793A98F-7BC2-4497-8A7C-FF5D1292B8CF}", false));
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{kOffice});
}

// A text value the quoted form cannot carry (a line feed) stays in hex form: the store the
// take-over writes back still reads, the user's original is kept once beside it, and the tunnel
// is taken over.
TEST_F(RegistryMigrationTest, TextWithALineFeedSurvivesTheWriteBackAndTheOriginalIsKept) {
  Installation in;
  const std::string original = "Windows Registry Editor Version 5.00\n\n" + kKey + "]\n\"v\"=hex(1):0a,00,00,00\n\n" +
                               TunnelKey("web", "");
  WriteFile(in.Store(), original);

  EXPECT_TRUE(in.Migrate());
  EXPECT_TRUE(errors_.empty());
  ASSERT_EQ(in.list.Count(), 1);
  EXPECT_TRUE(fs::exists(in.Tunnels() / "web.xmlt"));
  EXPECT_EQ(ReadFile(in.Store()), Exported(kHeader + kKey + "]\r\n\"v\"=hex(1):0a,00,00,00\r\n\r\n"));
  EXPECT_EQ(ReadFile(in.Store().string() + ".orig"), original);
  EXPECT_EQ(Mode(in.Store().string() + ".orig"), 0600u);

  // The next start reads the written store; the original stays the user's.
  Installation later;
  fs::copy_file(in.Store(), later.Store());
  fs::copy_file(in.Store().string() + ".orig", later.Store().string() + ".orig");
  EXPECT_FALSE(later.Migrate());
  platform::TRegistry reg(later.Store().string());
  ASSERT_TRUE(reg.OpenKey(kBase, false));
  EXPECT_EQ(reg.ReadString("v"), "\n");
  reg.WriteString("w", "x");
  reg.UpdateFile();
  EXPECT_EQ(ReadFile(later.Store().string() + ".orig"), original);
  EXPECT_TRUE(errors_.empty());
}

// The take-over killed after any step of any of its writes (the settings ini, the kept original,
// the store, the group file, each tunnel file) or of the program's end (which writes the group
// file), then a normal start and end: the files are those of a run that was not cut, byte for
// byte (every window value in the settings ini once, every group and tunnel once, each tunnel
// with its group), the store is left with its empty key and the original is kept to the byte.
// Also for a store whose mended tunnel is taken over at a later start, and for a store whose
// groups join those of a group file already there.
TEST_F(RegistryMigrationTest, TakeOverKilledAtAnyStepIsFinishedByTheNextStartWithEveryValueOnce) {
  const std::string kAlt = "{99999999-8888-7777-6666-555555555555}";
  const std::string original = Exported(
      kHeader + kKey +
      "]\r\n\"Language\"=dword:00000001\r\n\"PosWidth\"=dword:000002bc\r\n\"PosHeight\"=dword:00000190\r\n"
      "\"PosLeft\"=dword:00000005\r\n\"PosTop\"=dword:00000006\r\n\"StartWithWindows\"=dword:00000001\r\n"
      "\"MinimizeOnStart\"=dword:00000000\r\n\r\n" +
      kGroups + "\\" + kOffice + "]\r\n\"Name\"=\"Büro\"\r\n\r\n" + kGroups + "\\" + kLab + "]\r\n\"Name\"=\"Lab\"\r\n\r\n" +
      TunnelKey("mail", "\"GroupID\"=\"" + kOffice + "\"\r\n", 25) +
      // Two names of one file name: the second tunnel's file is "web1.xmlt".
      TunnelKey("web.1", "\"GroupID\"=\"" + kLab + "\"\r\n") + TunnelKey("web.2", "", 8081));
  // Another run of the program in the installation's folder.
  auto program = [](const Installation& in) {
    auto list = std::make_unique<TClientList>();
    list->Prompts = &Prompts();
    list->ProgramDir = in.list.ProgramDir;
    list->PassPhrase = in.list.PassPhrase;
    list->RegistryBase = in.list.RegistryBase;
    list->RegistryFile = in.list.RegistryFile;
    return list;
  };
  // The window's start (its values, then the groups and tunnels, else the tunnel files) and end.
  auto run = [&](const Installation& in) {
    auto list = program(in);
    list->TakeOverWindowValues((in.dir / "Tessaro.ini").string());
    const bool groups = list->ImportRegistryGroups();
    const bool tunnels = list->ImportRegistryClients();
    if (!groups && !tunnels) list->LoadFromFiles();
    list->SaveGroupsAtEnd();
  };
  struct Case {
    const char* name;
    std::function<void(Installation&)> setUp;
    std::vector<std::string> groups;                   // the group file's, in order
    std::map<std::string, std::string> tunnelGroups;   // tunnel: its group's caption
  } cases[] = {
      {"older store", [&](Installation& in) { WriteFile(in.Store(), original); }, {"Büro", "Lab"},
       {{"mail", "Büro"}, {"web.1", "Lab"}, {"web.2", ""}}},
      {"group file already there",
       [&](Installation& in) {
         auto list = program(in);
         TGroup* alt = list->AddGroup();
         alt->ID = *platform::StringToGUID(kAlt);
         alt->Caption = "Alt";
         TClient* member = list->NewClient();
         member->SetName("alt");
         member->Group = alt;
         member->Save();
         list->SaveGroups();
         WriteFile(in.Store(), original);
       },
       {"Alt", "Büro", "Lab"},
       {{"alt", "Alt"}, {"mail", "Büro"}, {"web.1", "Lab"}, {"web.2", ""}}},
      {"mended store, taken over at a later start",
       [&](Installation& in) {
         std::string broken = TunnelKey("broken", "\"GroupID\"=\"" + kOffice + "\"\r\n");
         broken.replace(broken.find("\"RemotePort\""), broken.find("\"Compression\"") - broken.find("\"RemotePort\""), "");
         WriteFile(in.Store(), Exported(kHeader + kGroups + "\\" + kOffice + "]\r\n\"Name\"=\"Büro\"\r\n\r\n" + broken +
                                        TunnelKey("fine", "\"GroupID\"=\"" + kOffice + "\"\r\n")));
         run(in);
         EXPECT_EQ(errors_.size(), 1u) << "the broken tunnel stays";
         errors_.clear();
         platform::TRegistry reg(in.Store().string());
         reg.OpenKey(kBase + "\\broken", false);
         reg.WriteInteger("RemotePort", 443);
         reg.UpdateFile();
       },
       {"Büro"},
       {{"broken", "Büro"}, {"fine", "Büro"}}},
  };
  // The tunnels folder (without temporary files a kill left), the settings ini and the store.
  auto filesOf = [&](const Installation& in) {
    std::map<std::string, std::string> files = TunnelFiles(in);
    files["../Tessaro.ini"] = ReadFile(in.dir / "Tessaro.ini");
    files["../registry.reg"] = ReadFile(in.Store());
    return files;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto prepared = [&](Installation& in) {
      WriteFile(in.dir / "Tessaro.ini", "[Global]\nViewStyle=2\n");
      c.setUp(in);
    };
    Installation uncut;
    prepared(uncut);
    run(uncut);
    run(uncut);
    const std::map<std::string, std::string> expected = filesOf(uncut);
    {
      auto loaded = program(uncut);
      loaded->LoadFromFiles();
      std::vector<std::string> groups;
      for (int i = 0; i < loaded->GroupCount(); ++i) groups.push_back(loaded->GroupItems(i)->Caption);
      EXPECT_EQ(groups, c.groups);
      std::map<std::string, std::string> tunnelGroups;
      for (int i = 0; i < loaded->Count(); ++i)
        tunnelGroups[loaded->Items(i)->Name()] = loaded->Items(i)->Group ? loaded->Items(i)->Group->Caption : "";
      EXPECT_EQ(tunnelGroups, c.tunnelGroups);
      EXPECT_EQ(expected.at("../registry.reg"), Exported(kHeader + kKey + "]\r\n\r\n"));
      EXPECT_TRUE(errors_.empty()) << errors_[0];
    }
    const int steps = KilledAtEveryStep<Installation>(prepared, run, [&](Installation& in) {
      run(in);  // the next start, and its end
      EXPECT_TRUE(errors_.empty()) << errors_[0];
      EXPECT_EQ(filesOf(in), expected);
      EXPECT_EQ(ReadFile(in.Store().string() + ".orig"), ReadFile(uncut.Store().string() + ".orig"));
      errors_.clear();
    });
    EXPECT_GT(steps, 8) << "every write of the take-over and of the end has two steps";
  }
}
