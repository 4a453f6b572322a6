#include "update/qt/_frmCorvaneProxySettings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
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
  // Opens the dialog on saved sample settings in `language`, lets `enter` type, presses OK and
  // expects a refusal: the dialog stays open on `field`, and after Cancel the file is as it
  // was. Returns the texts of the boxes shown.
  std::vector<std::string> Refusal(const std::string& language, QLineEdit* TfrmCorvaneProxySettings::*field,
                                   std::function<void(TfrmCorvaneProxySettings&)> enter) {
    TCorvaneProxySettings store;
    store.Dialog = ExecuteProxySettingsDialog;
    store.SetValues(SampleProxySettings());
    store.SetLanguage(language);
    store.Save();
    const std::string before = ReadFile(TCorvaneProxySettings::FileName());
    std::vector<std::string> boxes;
    QeltDialogs::MessageDlgHook = [&](const std::string& msg, QeltDialogs::TMsgDlgType,
                                      QeltDialogs::TMsgDlgButtons, int) {
      boxes.push_back(msg);
      return QeltDialogs::mrOk;
    };
    Show(store, [&](TfrmCorvaneProxySettings& d) {
      enter(d);
      Press(d.btnOk);
      EXPECT_TRUE(d.isVisible());
      EXPECT_EQ(d.focusWidget(), d.*field);
      Press(d.btnCancel);
    });
    QeltDialogs::MessageDlgHook = nullptr;
    EXPECT_EQ(ReadFile(TCorvaneProxySettings::FileName()), before);
    EXPECT_EQ(TCorvaneProxySettings().Values(), SampleProxySettings());
    return boxes;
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
  const std::string port = GetParam();
  EXPECT_EQ(Refusal("german", &TfrmCorvaneProxySettings::edtProxyPort,
                    [&](TfrmCorvaneProxySettings& d) {
                      Type(d.edtProxyHost, "other.proxy");
                      Type(d.edtProxyPort, QString::fromStdString(port));
                    }),
            std::vector<std::string>{"Proxy Port: '" + port + "' ist keine Portnummer (1 - 65535)."});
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

// OK with a text the file would not give back as typed: the box names the field and says why,
// the dialog stays open on that field, and nothing is saved.
struct UnstorableText {
  const char* name;
  QLineEdit* TfrmCorvaneProxySettings::*field;
  const char* text;  // typed, or pasted when it holds a line break (no key types one)
  const char* label;  // the field's, which the box names
  const char* reason;
};

void PrintTo(const UnstorableText& c, std::ostream* os) { *os << c.name; }

class ProxyTextRefused : public ProxyDialog, public testing::WithParamInterface<UnstorableText> {};

TEST_P(ProxyTextRefused, AtOkNamingTheField) {
  const UnstorableText& c = GetParam();
  const auto boxes = Refusal("german", c.field, [&](TfrmCorvaneProxySettings& d) {
    QLineEdit* edit = d.*c.field;
    const QString text = QString::fromUtf8(c.text);
    if (text.contains('\n') || text.contains('\r')) {
      QGuiApplication::clipboard()->setText(text);
      QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
      QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else {
      Type(edit, text);
    }
    ASSERT_EQ(edit->text(), text) << "the edit did not take the text as typed";
  });
  EXPECT_EQ(boxes, std::vector<std::string>{std::string(c.label) + ": " + c.reason});
}

using D = TfrmCorvaneProxySettings;
const char kLineBreak[] = "enthält einen Zeilenumbruch; nur eine Zeile kann gespeichert werden.";
const char kBlanks[] = "beginnt oder endet mit Leerzeichen, die nicht gespeichert werden können.";
const char kOutside1252[] = "enthält Zeichen, die nicht gespeichert werden können (nur Zeichen aus Windows-1252).";
const char kQuotes[] = "steht in Anführungszeichen, die nicht gespeichert werden können.";
const UnstorableText kUnstorable[] = {
    {"password_outside_windows_1252", &D::edtPassword, "p€😀", "Passwort", kOutside1252},
    {"host_with_a_line_break", &D::edtProxyHost, "proxy.example.org\nx", "Proxy Server", kLineBreak},
    {"user_with_a_line_break", &D::edtUsername, "anna\r\nx", "Benutzername", kLineBreak},
    {"password_with_a_line_break", &D::edtPassword, "geheim\n", "Passwort", kLineBreak},
    {"host_with_a_leading_blank", &D::edtProxyHost, " proxy.example.org", "Proxy Server", kBlanks},
    {"user_with_a_trailing_blank", &D::edtUsername, "anna ", "Benutzername", kBlanks},
    {"user_in_quotes", &D::edtUsername, "'anna'", "Benutzername", kQuotes},
};

INSTANTIATE_TEST_SUITE_P(Fields, ProxyTextRefused, testing::ValuesIn(kUnstorable),
                         [](const auto& param) { return std::string(param.param.name); });

// What the file does keep comes back exactly as typed: blanks inside the host and user, and a
// password of Windows-1252 characters with blanks at its ends.
TEST_F(ProxyDialog, TextsThatCanBeStoredReadBackAsTyped) {
  TCorvaneProxySettings store;
  store.Dialog = ExecuteProxySettingsDialog;
  store.SetValues(SampleProxySettings());
  store.SetLanguage("english");
  Show(store, [](TfrmCorvaneProxySettings& d) {
    Type(d.edtUsername, "anna 'b'");
    Type(d.edtPassword, " p€ ß\" ");
    Press(d.btnOk);
  });
  TCorvaneProxySettings reread;
  EXPECT_EQ(reread.Values().ProxyUser, "anna 'b'");
  EXPECT_EQ(reread.Values().ProxyPass, " p€ ß\" ");
}

// The box speaks the dialog's language and names the field by its label there.
TEST_F(ProxyDialog, TheRefusalSpeaksTheDialogsLanguage) {
  EXPECT_EQ(Refusal("english", &TfrmCorvaneProxySettings::edtPassword,
                    [](TfrmCorvaneProxySettings& d) { Type(d.edtPassword, "✓"); }),
            std::vector<std::string>{
                "Password: holds characters that cannot be stored (only characters of Windows-1252)."});
}
