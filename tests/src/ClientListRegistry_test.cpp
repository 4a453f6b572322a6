// Taking over an older version's store: groups and tunnels become files, byte for byte, and
// leave the store; a tunnel that cannot be read whole stays there until it can.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "Tools/QeltDialogs.h"
#include "Tools/_CryptoTools.h"
#include "Tools/_XMLIniFile_openxml.h"
#include "_ClientList.h"
#include "fixtures/TempDir.h"
#include "platform/Exception.h"
#include "platform/Registry.h"
#include "platform/UnicodeText.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Expected files are compared byte for byte, so the CR LF after the declaration counts too.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
const std::string kPassPhrase = "a pass phrase of this installation";
const std::string kBase = "SOFTWARE\\Corvane software gmbh\\Tessaro";
// The bracket is opened here and left open: users of kKey and kGroups append either "]" or a
// backslash, a subkey name and "]". kBase stays free of bracket and root name because TClientList
// and TRegistry take the path in that form.
const std::string kKey = "[HKEY_CURRENT_USER\\" + kBase;
const std::string kGroups = kKey + "\\{0793A98F-7BC2-4497-8A7C-FF5D1292B8CF}";
const std::string kOffice = "{11111111-2222-3333-4444-555555555555}";
const std::string kLab = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";
const std::string kHeader = "Windows Registry Editor Version 5.00\r\n\r\n";

// Nothing is escaped, so a value holding XML special characters would have to be passed in already
// escaped.
std::string Data(const std::string& name, const std::string& value) {
  return "<data name=\"" + name + "\">" + value + "</data>";
}

// As the registry editor exports: UTF-16LE with its mark.
std::string Exported(const std::string& text) {
  std::string out = "\xFF\xFE";
  // Low byte first, to match the FF FE mark: the "ü" of "Büro" is U+00FC and goes out as FC 00.
  for (char16_t c : platform::Utf8ToUtf16(text)) {
    out.push_back(char(c & 0xFF));
    out.push_back(char(c >> 8));
  }
  return out;
}

class RegistryMigrationTest : public testing::Test {
 protected:
  void SetUp() override {
    // Messages are collected instead of shown, so a test can count them and search their text, and
    // no box waits for an answer.
    QeltDialogs::MessageDlgHook = [this](const std::string& msg, QeltDialogs::TMsgDlgType,
                                         QeltDialogs::TMsgDlgButtons, int) {
      errors_.push_back(msg);
      return int(QeltDialogs::mrOk);
    };
  }
  // The hook is global and its lambda holds this fixture's address; left in place, it would write
  // into a destroyed errors_ when a later message comes.
  void TearDown() override { QeltDialogs::MessageDlgHook = nullptr; }

  // A list of one installation with the store in its configuration folder.
  struct Installation {
    // Declared before list, so the folder exists before the list is set up and is removed only
    // after the list has been destroyed.
    TempDir dir;
    TClientList list;
    Installation() {
      list.ProgramDir = dir.str() + "/";
      list.PassPhrase = [] { return std::string(kPassPhrase); };
      list.RegistryBase = kBase;
      list.RegistryFile = (dir / "registry.reg").string();
    }
    fs::path Tunnels() const { return dir / "tunnels"; }
    fs::path Store() const { return dir / "registry.reg"; }
    bool Migrate() {
      // Both results are stored before they are combined: with the calls inside the ||, a
      // successful group import would skip the tunnels. Groups go first, so the group a tunnel's
      // GroupID names is already in the list.
      const bool groups = list.ImportRegistryGroups();
      const bool tunnels = list.ImportRegistryClients();
      return groups || tunnels;
    }
  };

  std::vector<std::string> errors_;
};

// A tunnel key with every value of the "fails" kind, and what else is given.
std::string TunnelKey(const std::string& name, const std::string& extra, int localPort = 8080) {
  // Eight hex digits and the terminating zero: 8080 becomes 00001f90, 25 becomes 00000019.
  char port[9];
  std::snprintf(port, sizeof port, "%08x", localPort);
  // The dwords are hexadecimal: 50 is remote port 80 and 16 is SSH port 22, as the expected files
  // show in decimal. Protocol 1 in the store comes out as 2 in the file.
  return kKey + "\\" + name + "]\r\n\"Server\"=\"ssh.example\"\r\n\"LocalPort\"=dword:" + port +
         "\r\n\"RemotePort\"=dword:00000050\r\n\"Compression\"=dword:00000000\r\n\"AutoActive\"=dword:00000000\r\n"
         "\"Protocol\"=dword:00000001\r\n\"SSHPort\"=dword:00000016\r\n" +
         extra + "\r\n";
}

}  // namespace

TEST_F(RegistryMigrationTest, TwoGroupsThreeTunnelsBecomeFilesAndLeaveAnEmptyKey) {
  Installation in;
  const std::string password = BlowfishEncryptStr("geheim", kPassPhrase, true);
  // The first group carries both flags and the second neither, so one store covers values taken
  // over and values defaulted. Likewise "mail" fills most of the optional values, "web" none and
  // "db" just the user.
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

  // Name becomes Caption. "Lab" has no flags in the store and gets AutoConnect 0 but HideClients
  // 1, so a missing flag does not simply mean 0.
  EXPECT_EQ(ReadFile(in.Tunnels() / TClientList::kGroupFileName),
            kDecl + "<inifile><section name=\"" + kOffice + "\">" + Data("Type", "2") + Data("Caption", "Büro") +
                Data("AutoConnect", "1") + Data("HideClients", "0") + "</section><section name=\"" + kLab + "\">" +
                Data("Type", "2") + Data("Caption", "Lab") + Data("AutoConnect", "0") +
                Data("HideClients", "1") + "</section></inifile>\r\n");
  // No LocalHost in the store: the files keep it empty. Without LocalForwarding: a local one;
  // without RemoteHost: the file's default.
  auto bare = [](const std::string& name, const std::string& user, const std::string& port) {
    // A tunnel without a GroupID gets no GroupName element at all, while other missing texts, such
    // as the scripts, are written as empty elements.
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
  // Encrypted afresh from the plain text; the comparison relies on the same text and pass phrase
  // giving the same result each time.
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
  // A fresh folder and a fresh list, so what is checked below can come only from the files and not
  // from the state of the first list.
  fs::copy(in.Tunnels(), again / "tunnels");
  TClientList next;
  next.ProgramDir = again.str() + "/";
  // It has to be the same pass phrase, or the stored password would not read back as "geheim".
  next.PassPhrase = [] { return std::string(kPassPhrase); };
  next.LoadFromFiles();
  ASSERT_EQ(next.Count(), 3);
  // Tunnels are picked by name, so the order in which the files are loaded does not matter.
  for (int i = 0; i < next.Count(); ++i) {
    TClient* c = next.Items(i);
    EXPECT_EQ(c->LocalHost, "") << c->Name();
    if (c->Name() == "mail") {
      EXPECT_EQ(c->Password, "geheim");
      // Stops the test here if the group was not found again, before the next line dereferences
      // it.
      ASSERT_NE(c->Group, nullptr);
      EXPECT_EQ(c->Group->Caption, "Büro");
    }
  }
  for (int i = 0; i < next.GroupCount(); ++i)
    EXPECT_EQ(next.GroupItems(i)->HideClients, next.GroupItems(i)->Caption == "Lab") << "missing: hides";

  // A later start finds the empty key: nothing more to take over, nothing written.
  Installation later;
  // Just the store is copied, not the tunnels folder, so a group file found there could only have
  // been written by this run.
  fs::copy_file(in.Store(), later.Store());
  EXPECT_FALSE(later.Migrate());
  EXPECT_FALSE(fs::exists(later.Tunnels() / TClientList::kGroupFileName));
  EXPECT_EQ(ReadFile(later.Store()), Exported(kHeader + kKey + "]\r\n\r\n"));
}

// The store in UTF-8, as a user may have typed it.
TEST_F(RegistryMigrationTest, ReadFailingPartWayKeepsTheTunnelInTheStoreUntilMended) {
  Installation in;
  std::string broken = TunnelKey("broken", "");
  // Cuts from the start of the RemotePort line to the start of the next value, line end included,
  // so the key stays well formed and lacks just this one value.
  broken.replace(broken.find("\"RemotePort\""), broken.find("\"Compression\"") - broken.find("\"RemotePort\""), "");
  // No byte order mark, and a header with bare LF before keys with CR LF: both kinds of line end
  // have to be accepted in one file.
  const std::string store = "Windows Registry Editor Version 5.00\n\n" + broken + TunnelKey("fine", "");
  WriteFile(in.Store(), store);

  // True although one tunnel failed, because "fine" was taken over; the failure shows only in the
  // message.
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
    // Puts the change on disk, where the copy for the next start picks it up.
    reg.UpdateFile();
  }

  // Next start: taken over now.
  errors_.clear();
  // A new folder and list stand for the restarted program. "fine" has already left the store, so a
  // count of 1 below means the mended tunnel alone.
  Installation next;
  fs::copy_file(in.Store(), next.Store());
  EXPECT_TRUE(next.Migrate());
  EXPECT_TRUE(errors_.empty());
  ASSERT_EQ(next.list.Count(), 1);
  EXPECT_EQ(next.list.Items(0)->RemotePort, 443);
  EXPECT_TRUE(fs::exists(next.Tunnels() / "broken.xmlt"));
  platform::TRegistry reg(next.Store().string());
  EXPECT_TRUE(reg.OpenKey(kBase, false));
  // With its last tunnel gone the base key itself remains and can be opened, but has no subkeys.
  EXPECT_TRUE(reg.GetKeyNames().empty());
}

TEST_F(RegistryMigrationTest, WithoutStoreNothingIsTakenOverOrWritten) {
  Installation in;
  EXPECT_FALSE(in.Migrate());
  EXPECT_FALSE(fs::exists(in.Store()));
  // Second case: no store path at all, where before there was a path with no file behind it.
  in.list.RegistryFile.clear();
  EXPECT_FALSE(in.Migrate());
  EXPECT_TRUE(errors_.empty());
}

TEST_F(RegistryMigrationTest, GroupNameThatIsNoGuidStopsBeforeAnythingChanged) {
  Installation in;
  // The bad name stands before a valid group, so the checks below also show that "Lab" is not
  // taken over on its own.
  const std::string store = kHeader + kGroups + "\\not a guid]\r\n\"Name\"=\"x\"\r\n\r\n" + kGroups + "\\" + kLab +
                            "]\r\n\"Name\"=\"Lab\"\r\n\r\n";
  WriteFile(in.Store(), store);
  // A bad group name throws out of the import, unlike an unreadable tunnel, which is reported in a
  // message and passed over.
  EXPECT_THROW(in.list.ImportRegistryGroups(), platform::Exception);
  EXPECT_EQ(in.list.GroupCount(), 0);
  EXPECT_EQ(ReadFile(in.Store()), store);
}

TEST_F(RegistryMigrationTest, DeletingAGroupRemovesItsKeyLeftInTheStore) {
  Installation in;
  WriteFile(in.Store(), kHeader + kGroups + "\\" + kLab + "]\r\n\"Name\"=\"Lab\"\r\n\r\n" + kGroups + "\\" + kOffice +
                            "]\r\n\"Name\"=\"Office\"\r\n\r\n");
  // The group is made by hand and nothing is imported, so its ID is the one thing that ties it to
  // a key in the store.
  TGroup* lab = in.list.AddGroup();
  lab->ID = *platform::StringToGUID(kLab);
  in.list.DeleteGroup(lab);
  platform::TRegistry reg(in.Store().string());
  // The group key is spelled out because kGroups starts with the bracket and root name of the
  // export format, which OpenKey is not given.
  ASSERT_TRUE(reg.OpenKey(kBase + "\\{0793A98F-7BC2-4497-8A7C-FF5D1292B8CF}", false));
  // The other group's key must survive, so deletion takes out the matching ID and not the whole
  // group branch.
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{kOffice});
}
