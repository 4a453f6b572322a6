// The key table of a tunnel section: the exact bytes it writes, what it reads back, what a
// missing key stands for, which parts a section may leave out, and the defaults of a new tunnel.
#include "src/TunnelKeys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "Tools/_XMLIniFile_openxml.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TunnelSample.h"

using testing::HasSubstr;
using testing::Not;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

// Checks how a tunnel's settings travel to and from an XML section, how a new tunnel starts out
// and how one tunnel is copied to another. The fixture turns settings into file bytes and file
// text back into settings, each through its own temporary file, so only the text a test passes on
// links the two directions. Expected sections are assembled from single data elements in the order
// they must appear in the file. The copy and key name tests need no file and run without the
// fixture.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

std::string Data(const std::string& name, const std::string& value) {
  return "<data name=\"" + name + "\">" + value + "</data>";
}

// Enciphering stand-in: reversible and visible in the file.
std::string Encipher(const std::string& s) { return "enc:" + s; }
// Drops the four characters of "enc:", so "enc:pw" gives "pw". Text shorter than four characters,
// the empty string included, makes substr throw.
std::string Decipher(const std::string& s) { return s.substr(4); }

class TunnelSettingsTest : public testing::Test {
 protected:
  // Writes one section named "t" into a fresh file and gives the file's bytes.
  std::string Written(const TTunnelSettings& s, TTunnelSectionParts parts, const std::string& group = "") {
    const std::string file = (dir_ / "t.xmlt").string();
    // A test may write twice; without the removal the second section could still hold keys of the
    // first. Removing a file that isn't there is no error.
    std::filesystem::remove(file);
    TXMLIniFile ini(file);
    ini.SetAutoUpdate(false);
    TTunnelSection section{ini, "t", parts, group, Encipher, Decipher, nullptr};
    WriteTunnelSection(s, section);
    // With automatic updates off, this call has to put the section on disk: the file is read while
    // ini is still alive, so nothing may be left to its destructor.
    ini.UpdateFile();
    return ReadFile(file);
  }
  // Reads the section "t" of the given file text.
  TTunnelSettings Read(const std::string& text, std::string* group = nullptr) {
    const std::string file = (dir_ / "r.xmlt").string();
    WriteFile(file, text);
    TXMLIniFile ini(file);
    // The last callback stands for storing embedded key data as a file. It creates nothing and
    // returns both arguments joined, so a test can see what it was given.
    TTunnelSection section{ini, "t", {}, "", Encipher, Decipher, [](const std::string& name, const std::string& data) {
                             return name + ".restored:" + data;
                           }};
    TTunnelSettings s;
    ReadTunnelSection(s, section);
    // The group isn't part of the settings; it comes back through the section object.
    if (group) *group = section.GroupName;
    return s;
  }

  TempDir dir_;
};

TEST_F(TunnelSettingsTest, WritesTheBytesOfATunnelFileAndReadsThemBack) {
  const TTunnelSettings s = testing_support::EveryTunnelSetting();
  const std::string bytes = Written(s, {}, "{0793A98F-7BC2-4497-8A7C-FF5D1292B8CF}");
  // Comparing the whole file also pins the key order, the escaping of && and that switched-off
  // settings are written as 0, not left out.
  EXPECT_EQ(bytes, kDecl + "<inifile><section name=\"t\">" + Data("Type", "1") + Data("User", "jürgen") +
                       Data("PasswordCrypted", "1") + Data("Password", "enc:pässwört €") + Data("ListenPort", "1080") +
                       Data("RemotePort", "3306") + Data("SSHPort", "2222") + Data("TunnelHost", "gw.example") +
                       Data("Compression", "0") + Data("RemoteHost", "db.internal") +
                       Data("StartScript", "cd /srv &amp;&amp; ls") + Data("StopScript", "logout now") +
                       Data("LocalStartScript", "/usr/bin/notify-send up") +
                       Data("LocalStopScript", "/usr/bin/notify-send down") + Data("AskPassword", "1") +
                       Data("LocalForwarding", "0") + Data("SocksForwarding", "1") + Data("LocalHost", "0.0.0.0") +
                       Data("NoLoginShell", "1") + Data("UsePuttySession", "1") +
                       Data("PuttySessionName", "my session") + Data("NeedPing", "1") + Data("AutoConnect", "1") +
                       Data("AutoReConnect", "0") + Data("EnablePageant", "1") + Data("Protocol", "1") +
                       Data("GroupName", "{0793A98F-7BC2-4497-8A7C-FF5D1292B8CF}") +
                       Data("IdentityFileName", "/keys/id.ppk") + "</section></inifile>\r\n");

  std::string group;
  EXPECT_EQ(Read(bytes, &group), s);
  EXPECT_EQ(group, "{0793A98F-7BC2-4497-8A7C-FF5D1292B8CF}");
}

TEST_F(TunnelSettingsTest, EmptyHostAndPortAreWrittenAsTheValuesTheyStandFor) {
  TTunnelSettings s;
  // The number differs between memory and file: 1 here is written as 2.
  s.Protocol = 1;
  const std::string bytes = Written(s, {});
  EXPECT_THAT(bytes, HasSubstr(Data("SSHPort", "22")));
  EXPECT_THAT(bytes, HasSubstr(Data("RemoteHost", "127.0.0.1")));
  // Enciphering the empty password would have given "enc:".
  EXPECT_THAT(bytes, HasSubstr(Data("PasswordCrypted", "1") + Data("Password", "")))
      << "an empty password is not enciphered";
  EXPECT_THAT(bytes, HasSubstr(Data("Protocol", "2")));
  EXPECT_THAT(bytes, Not(HasSubstr("GroupName"))) << "no group, no key";
}

TEST_F(TunnelSettingsTest, MissingKeysReadAsTheValuesTheyStandFor) {
  TTunnelSettings expected;
  expected.Compression = true;
  expected.LocalForwarding = true;
  expected.LocalHost = "127.0.0.1";
  // Differs from a new tunnel, where reconnecting is on.
  expected.AutoReConnect = false;
  expected.AskPassword = true;  // no password: ask for it
  expected.Protocol = 1;        // anything but 1 is SSH-2
  // A non-empty start value shows that reading clears the group when its key is missing.
  std::string group = "untouched";
  EXPECT_EQ(Read(kDecl + "<inifile><section name=\"t\">" + Data("Type", "1") + Data("Protocol", "7") +
                     "</section></inifile>\r\n",
                 &group),
            expected);
  EXPECT_EQ(group, "");

  // With a password and no AskPassword key the tunnel does not ask.
  const TTunnelSettings withPassword = Read(kDecl + "<inifile><section name=\"t\">" + Data("PasswordCrypted", "0") +
                                            Data("Password", "pw") + "</section></inifile>\r\n");
  // PasswordCrypted 0 means the text is taken as it stands; Decipher would throw on the two
  // characters of "pw".
  EXPECT_EQ(withPassword.Password, "pw");
  EXPECT_FALSE(withPassword.AskPassword);
}

TEST_F(TunnelSettingsTest, PartsDecideWhatTheSectionHolds) {
  TTunnelSettings s = testing_support::EveryTunnelSetting();
  // Off in the settings, so the 1 expected below can only come from leaving the user data out.
  s.AskPassword = false;
  s.IdentityFileName = (dir_ / "key.ppk").string();
  // The key file must really exist, as its content is embedded further down.
  WriteFile(s.IdentityFileName, "key bytes");

  std::string bytes = Written(s, {.UserData = false});
  EXPECT_THAT(bytes, Not(HasSubstr("\"User\"")));
  // The missing closing quote makes this cover both Password and PasswordCrypted, while the
  // opening quote keeps AskPassword from matching.
  EXPECT_THAT(bytes, Not(HasSubstr("\"Password")));
  EXPECT_THAT(bytes, HasSubstr(Data("AskPassword", "1"))) << "a reader without the password must ask";
  EXPECT_THAT(bytes, Not(HasSubstr("IdentityData")));

  bytes = Written(s, {.PlainPassword = true, .KeyData = true});
  EXPECT_THAT(bytes, HasSubstr(Data("PasswordCrypted", "0") + Data("Password", "pässwört €")));
  EXPECT_THAT(bytes, HasSubstr(Data("AskPassword", "0")));
  // Base64 turns the nine bytes into twelve characters, without padding.
  EXPECT_THAT(bytes, HasSubstr(Data("IdentityData", "a2V5IGJ5dGVz")));  // "key bytes"
  EXPECT_EQ(Read(bytes).IdentityFileName, s.IdentityFileName + ".restored:a2V5IGJ5dGVz")
      << "key data gets a file of its own";
}

TEST_F(TunnelSettingsTest, ANewTunnelHasTheDefaultsOfTheTable) {
  TTunnelSettings expected;
  expected.Compression = true;
  expected.RemoteHost = "127.0.0.1";
  expected.Protocol = 1;
  // Host and port are filled in here, whereas a section lacking these keys leaves them as a
  // default-constructed object has them.
  expected.SSHPort = 22;
  expected.LocalForwarding = true;
  expected.LocalHost = "127.0.0.1";
  expected.AutoReConnect = true;
  EXPECT_EQ(NewTunnelSettings(), expected);
}

TEST(TunnelKeys, ACopyTakesEverySettingWithTheHostAndPortTheyStandFor) {
  TTunnelSettings from = testing_support::EveryTunnelSetting();
  TTunnelSettings to;
  CopyTunnelSettings(to, from);
  EXPECT_EQ(to, from);

  from.RemoteHost = "";
  from.SSHPort = 0;
  // Taken after host and port are emptied, so these two fields alone differ from the source.
  TTunnelSettings expected = from;
  expected.RemoteHost = "127.0.0.1";
  expected.SSHPort = 22;
  // In two parts (a duplicate takes its name between them) the copy is the same.
  TTunnelSettings twoParts;
  CopyTunnelSettings(twoParts, from, TCopyPart::BeforeName);
  // The first part alone must not complete the copy; otherwise the second call would prove
  // nothing.
  EXPECT_NE(twoParts, expected);
  CopyTunnelSettings(twoParts, from, TCopyPart::AfterName);
  EXPECT_EQ(twoParts, expected);
}

TEST(TunnelKeys, NamesAreUniqueAndTheSectionKindComesFirst) {
  std::set<std::string> names;
  // insert reports false in second for a name already in the set, and the message then names the
  // duplicate.
  for (const auto& key : TunnelKeys()) EXPECT_TRUE(names.insert(key.Name).second) << key.Name;
  // Stops the test on an empty table, where front() would be undefined.
  ASSERT_FALSE(TunnelKeys().empty());
  EXPECT_EQ(TunnelKeys().front().Name, "Type");
}

}  // namespace
