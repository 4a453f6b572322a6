#include "update/qt/_frmCorvaneProxySettings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "controls/_QeltButton.h"
#include "tests/update/ProxySettingsSample.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempDir.h"

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TEnv;

namespace {

// What a person does: replaces an edit's text by typing, ticks a box on its indicator, presses a
// button with the mouse.
void Type(QLineEdit* edit, const QString& text) {
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, text);
}
void Tick(QCheckBox* box) {
  QStyleOptionButton option;
  option.initFrom(box);
  const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
  QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
}
void Press(TQeltButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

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
