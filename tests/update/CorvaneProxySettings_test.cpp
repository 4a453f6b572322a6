/*
 * Exercises the stored proxy settings on their way from the file to a libcurl client, and the
 * plain functions behind the dialog. A settings object reads its file when it is built, SetValues
 * hands it new values, and Save or ShowDialog writes them out, so the tests build a second object
 * to see what reached the disk. The fixture points XDG_DATA_HOME at a temporary folder before a
 * settings object exists. The port and dialog functions need neither file nor fixture.
 */
#include "update/_CorvaneProxySettings.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/update/ProxySettingsSample.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempDir.h"
#include "platform/Exception.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TEnv;
using testing_support::WriteFile;

namespace {

// Each test gets its own user data folder.
class ProxySettings : public testing::Test {
 protected:
  // home_ is already built here, since members are initialised before the constructor body runs.
  ProxySettings() { env_.Set("XDG_DATA_HOME", home_.str().c_str()); }
  std::filesystem::path File() const { return home_ / "Corvane software gmbh" / "corvaneproxysettings.ini"; }
  TempDir home_;
  TEnv env_;
};

}  // namespace

TEST_F(ProxySettings, MissingFileGivesDefaultsAndMakesTheFolder) {
  TCorvaneProxySettings s;
  EXPECT_EQ(s.Values(), TProxySettingsValues());
  // No Save has run, so constructing the object must have made the folder.
  EXPECT_TRUE(std::filesystem::is_directory(File().parent_path()));
  EXPECT_EQ(TCorvaneProxySettings::FileName(), File().string());
  EXPECT_EQ(s.Language(), "german");
}

TEST_F(ProxySettings, FileRoundTripIsPrivateAndEnciphersThePassword) {
  {
    TCorvaneProxySettings s;
    s.SetValues(SampleProxySettings());
    s.Save();
  }
  struct stat st {};
  ASSERT_EQ(stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string text = ReadFile(File());
  EXPECT_EQ(text.find("Grüße"), std::string::npos) << text;
  EXPECT_EQ(text,
            "[HTTPProxy]\nUseProxy=1\nUseUserPassAuth=1\nProxyHost=proxy.example.org\nProxyPort=3128\n"
            "ProxyUser=anna\nProxyPass=k9Yp+ByAw7hyqA==\n");
  TCorvaneProxySettings again;
  EXPECT_EQ(again.Values(), SampleProxySettings());
}

// A file of an earlier installation: the password enciphered under the default pass phrase.
TEST_F(ProxySettings, EarlierFileReadsWithTheDefaultPassPhrase) {
  std::filesystem::create_directories(File().parent_path());
  // The lines end in CRLF and UseUserPassAuth is absent: the port must still read as 8080, and the
  // missing flag as false.
  WriteFile(File(), "[HTTPProxy]\r\nUseProxy=1\r\nProxyHost=p\r\nProxyPort=8080\r\nProxyPass=k9Yp+ByAw7hyqA==\r\n");
  TCorvaneProxySettings s;
  EXPECT_EQ(s.Values().ProxyPass, "Grüße-2026");
  EXPECT_EQ(s.Values().ProxyPort, 8080);
  EXPECT_FALSE(s.Values().UseUserPassAuth);
  // A wrong pass phrase raises nothing here; it merely yields a different password.
  TCorvaneProxySettings other("another pass phrase");
  EXPECT_NE(other.Values().ProxyPass, "Grüße-2026");
}

TEST_F(ProxySettings, DialogResultIsSavedAndCancelLeavesTheFileAsItWas) {
  {
    TCorvaneProxySettings s;
    s.SetValues(SampleProxySettings());
    s.Save();
  }
  const std::string before = ReadFile(File());
  TCorvaneProxySettings s;
  std::string shownLanguage;
  TProxySettingsValues shown;
  // Takes the place of the window. The values are edited in place and nothing is returned, so
  // unchanged values are what cancelling looks like.
  s.Dialog = [&](TProxySettingsValues& v, const std::string& language) {
    shown = v;
    shownLanguage = language;
  };  // Cancel: the values stay as they went in
  s.SetLanguage("english");
  s.ShowDialog();
  EXPECT_EQ(shown, SampleProxySettings());
  EXPECT_EQ(shownLanguage, "english");
  EXPECT_EQ(ReadFile(File()), before);

  s.Dialog = [](TProxySettingsValues& v, const std::string&) {
    v.UseProxy = false;
    v.ProxyHost = "other";
  };
  s.ShowDialog();
  // Save is not called after the dialog, so the new host can only be in the file because
  // ShowDialog wrote it.
  TCorvaneProxySettings reread;
  EXPECT_FALSE(reread.Values().UseProxy);
  EXPECT_EQ(reread.Values().ProxyHost, "other");
}

TEST_F(ProxySettings, FailedWriteRaisesNamingTheFile) {
  TCorvaneProxySettings s;
  // The object above has already made the parent folder, which create_directory needs because it
  // makes one level only.
  std::filesystem::create_directory(File());  // a folder where the file should be
  try {
    s.Save();
    FAIL() << "no error";
  } catch (const platform::Exception& e) {
    EXPECT_NE(std::string(e.what()).find("corvaneproxysettings.ini"), std::string::npos) << e.what();
  }
}

TEST(ProxyPort, OnlyOneTo65535IsAPort) {
  struct Case {
    // Wider than a port, so that the range can be checked before narrowing: 4294967297 is 2^32 + 1
    // and would become 1 if cut to 32 bits.
    long long in;
    int out;
  } cases[] = {{1, 1}, {8080, 8080}, {65535, 65535}, {0, 0}, {-1, 0}, {65536, 0}, {4294967297LL, 0}};
  for (const Case& c : cases) EXPECT_EQ(ValidProxyPort(c.in), c.out) << c.in;
}

TEST_F(ProxySettings, ApplyRefusesAProxyWithoutAValidPort) {
  TCorvaneProxySettings s;
  s.Apply();  // no client: nothing
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  TProxySettingsValues v = SampleProxySettings();
  v.ProxyPort = 70000;
  s.SetValues(v);
  // SetValues took 70000 without complaint; the refusal comes when the settings are put on a
  // client.
  EXPECT_THROW(s.SetHTTP(curl), platform::Exception);
  v.UseProxy = false;  // the port does not matter without the proxy
  s.SetValues(v);
  EXPECT_NO_THROW(s.Apply());
  curl_easy_cleanup(curl);
}

TEST(ProxyDialogLogic, EnablingRule) {
  EXPECT_EQ(ProxyDialogEnables(false, false), (TProxyDialogEnables{false, false, false}));
  EXPECT_EQ(ProxyDialogEnables(false, true), (TProxyDialogEnables{false, false, false}));  // proxy off wins
  EXPECT_EQ(ProxyDialogEnables(true, false), (TProxyDialogEnables{true, true, false}));
  EXPECT_EQ(ProxyDialogEnables(true, true), (TProxyDialogEnables{true, true, true}));
}

TEST(ProxyDialogLogic, ResultTakesThePortTextAsAPort) {
  struct Case {
    const char* text;
    int port;
  } cases[] = {{"8080", 8080}, {"1", 1}, {"65535", 65535}, {"abc", 0}, {"", 0}, {"0", 0}, {"-80", 0}, {"65536", 0},
               {"99999999999", 0}};
  // Only the port text is converted. Unusable text such as abc, -80 or 65536 gives 0 without
  // raising, and the other fields are still copied.
  for (const Case& c : cases) {
    TProxyDialogControls controls{true, true, "proxy", c.text, "user", "pass"};
    TProxySettingsValues v = ProxyDialogResult(controls);
    EXPECT_EQ(v.ProxyPort, c.port) << c.text;
    EXPECT_TRUE(v.UseProxy);
    EXPECT_TRUE(v.UseUserPassAuth);
    EXPECT_EQ(v.ProxyHost, "proxy");
    EXPECT_EQ(v.ProxyUser, "user");
    EXPECT_EQ(v.ProxyPass, "pass");
  }
}
