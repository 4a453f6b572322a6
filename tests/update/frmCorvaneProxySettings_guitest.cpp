#include "update/qt/_frmCorvaneProxySettings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <functional>

#include "Tools/QeltDialogs.h"
#include "controls/_QeltButton.h"
#include "tests/update/PersonInput.h"
#include "tests/update/ProxySettingsSample.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempDir.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TEnv;
using updateclient::ExecuteProxySettingsDialog;
using updateclient::TfrmCorvaneProxySettings;

namespace {

using person::Press;
using person::Tick;
using person::Type;

class ProxyDialog : public testing::Test {
 protected:
  ProxyDialog() { env_.Set("XDG_DATA_HOME", home_.str().c_str()); }
  // Opens the store's dialog and runs `act` on it once it shows.
  void Show(TCorvaneProxySettings& store, std::function<void(TfrmCorvaneProxySettings&)> act) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<TfrmCorvaneProxySettings*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      ran = true;
      act(*dialog);
    });
    // A dialog the test failed to close is closed after a bound, so the run goes on.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
      if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        ADD_FAILURE() << "the dialog was left open";
        d->reject();
      }
    });
    guard.start(30000);
    store.ShowDialog();
    EXPECT_TRUE(ran);
  }
  TempDir home_;
  TEnv env_;
};

}  // namespace

TEST_F(ProxyDialog, ShowsTheValuesAndOkStoresTheEditedOnes) {
  TCorvaneProxySettings store;
  store.Dialog = ExecuteProxySettingsDialog;
  store.SetValues(SampleProxySettings());
  Show(store, [](TfrmCorvaneProxySettings& d) {
    EXPECT_TRUE(d.chkUseProxy->isChecked());
    EXPECT_EQ(d.edtProxyHost->text(), "proxy.example.org");
    EXPECT_EQ(d.edtProxyPort->text(), "3128");
    EXPECT_EQ(d.edtPassword->text(), "Grüße-2026");
    EXPECT_EQ(d.edtPassword->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(d.edtUsername->isEnabled());
    EXPECT_EQ(d.windowTitle(), "Proxy Einstellungen");
    Type(d.edtProxyHost, "other.proxy");
    Type(d.edtProxyPort, "8080");
    Type(d.edtPassword, "neu");
    Press(d.btnOk);
  });
  TCorvaneProxySettings reread;
  EXPECT_EQ(reread.Values().ProxyHost, "other.proxy");
  EXPECT_EQ(reread.Values().ProxyPort, 8080);
  EXPECT_EQ(reread.Values().ProxyPass, "neu");
}

TEST_F(ProxyDialog, CancelAndEscapeLeaveTheFileAsItWas) {
  TCorvaneProxySettings store;
  store.Dialog = ExecuteProxySettingsDialog;
  store.SetValues(SampleProxySettings());
  store.Save();
  const std::string before = ReadFile(TCorvaneProxySettings::FileName());
  Show(store, [](TfrmCorvaneProxySettings& d) {
    Type(d.edtProxyHost, "changed");
    Tick(d.chkUseProxy);
    Press(d.btnCancel);
  });
  EXPECT_EQ(ReadFile(TCorvaneProxySettings::FileName()), before);
  Show(store, [](TfrmCorvaneProxySettings& d) {
    Type(d.edtProxyHost, "changed");
    QTest::keyClick(d.edtProxyHost, Qt::Key_Escape);
  });
  EXPECT_EQ(ReadFile(TCorvaneProxySettings::FileName()), before);
  EXPECT_EQ(store.Values(), SampleProxySettings());
}

TEST_F(ProxyDialog, EnablingFollowsTheCheckBoxes) {
  TCorvaneProxySettings store;
  store.Dialog = ExecuteProxySettingsDialog;
  TProxySettingsValues v = SampleProxySettings();
  v.UseProxy = false;  // user-password still checked
  store.SetValues(v);
  store.SetLanguage("english");
  Show(store, [](TfrmCorvaneProxySettings& d) {
    EXPECT_EQ(d.windowTitle(), "Proxy Settings");
    EXPECT_EQ(d.Label3->text(), "Username:");
    EXPECT_EQ(d.chkUseProxy->text(), "Proxy Einstellungen aktiv");  // no English text: German
    EXPECT_FALSE(d.edtProxyHost->isEnabled());
    EXPECT_FALSE(d.chkUseUserPass->isEnabled());
    EXPECT_FALSE(d.edtUsername->isEnabled());
    EXPECT_FALSE(d.edtPassword->isEnabled());
    Tick(d.chkUseProxy);
    EXPECT_TRUE(d.edtProxyHost->isEnabled());
    EXPECT_TRUE(d.Label2->isEnabled());
    EXPECT_TRUE(d.edtPassword->isEnabled());
    Tick(d.chkUseUserPass);
    EXPECT_TRUE(d.edtProxyPort->isEnabled());
    EXPECT_FALSE(d.edtUsername->isEnabled());
    EXPECT_FALSE(d.Label4->isEnabled());
    Press(d.btnCancel);
  });
}

// OK with the proxy on and a port that is no port: the box names the field, the dialog stays
// open, and nothing is saved.
class ProxyPortRefused : public ProxyDialog, public testing::WithParamInterface<const char*> {};

TEST_P(ProxyPortRefused, AtOk) {
  TCorvaneProxySettings store;
  store.Dialog = ExecuteProxySettingsDialog;
  store.SetValues(SampleProxySettings());
  store.Save();
  const std::string before = ReadFile(TCorvaneProxySettings::FileName());
  std::vector<std::string> boxes;
  QeltDialogs::MessageDlgHook = [&](const std::string& msg, QeltDialogs::TMsgDlgType, QeltDialogs::TMsgDlgButtons,
                                    int) {
    boxes.push_back(msg);
    return QeltDialogs::mrOk;
  };
  const std::string port = GetParam();
  Show(store, [&](TfrmCorvaneProxySettings& d) {
    Type(d.edtProxyHost, "other.proxy");
    Type(d.edtProxyPort, QString::fromStdString(port));
    Press(d.btnOk);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.focusWidget(), d.edtProxyPort);
    Press(d.btnCancel);
  });
  QeltDialogs::MessageDlgHook = nullptr;
  EXPECT_EQ(boxes, std::vector<std::string>{"Proxy Port: '" + port + "' ist keine Portnummer (1 - 65535)."});
  EXPECT_EQ(ReadFile(TCorvaneProxySettings::FileName()), before);
  EXPECT_EQ(TCorvaneProxySettings().Values(), SampleProxySettings());
}

INSTANTIATE_TEST_SUITE_P(NoPort, ProxyPortRefused, testing::Values("abc", "0", "65536", "", "-80", "80x"));

// The port is checked only while the proxy is on: switched off, its field cannot be edited.
TEST_F(ProxyDialog, PortIsNotCheckedWithTheProxyOff) {
  TCorvaneProxySettings store;
  store.Dialog = ExecuteProxySettingsDialog;
  TProxySettingsValues v = SampleProxySettings();
  v.ProxyPort = 0;
  store.SetValues(v);
  Show(store, [](TfrmCorvaneProxySettings& d) {
    Tick(d.chkUseProxy);
    EXPECT_FALSE(d.edtProxyPort->isEnabled());
    Press(d.btnOk);
  });
  TCorvaneProxySettings reread;
  EXPECT_FALSE(reread.Values().UseProxy);
  EXPECT_EQ(reread.Values().ProxyPort, 0);
}
