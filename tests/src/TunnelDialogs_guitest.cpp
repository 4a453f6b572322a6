// The tunnel manager's dialogs on the offscreen platform: texts, keys, results.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "Tools/QeltDialogs.h"
#include "_frmEnterPassword.h"
#include "_frmStartStopScripts.h"
#include "fixtures/QtTestApp.h"
#include "fixtures/gui/WhenShown.h"

using testing_support::WhenShown;

namespace {
void Key(QWidget* w, int key) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
}
}  // namespace

TEST(EnterPasswordWindow, NameIsPlainTextAndEnterConfirms) {
  testing_support::TestApplication();
  TLanguageDispatcher lang;
  TfrmEnterPassword w(&lang);
  w.SetTunnelName("<b>web</b> %s");
  EXPECT_EQ(w.windowTitle(), "Passwort eingeben - <b>web</b> %s");
  EXPECT_EQ(w.lblText->text(), "Passwort eingeben für Tunnel <b>web</b> %s");
  EXPECT_EQ(w.lblText->textFormat(), Qt::PlainText);
  lang.SetActiveLanguage(TLanguageDispatcher::English);
  EXPECT_EQ(w.windowTitle(), "Enter password - <b>web</b> %s");
  EXPECT_EQ(w.btnCancel->text(), "Cancel");

  WhenShown([](QWidget* d) {
    auto* p = static_cast<TfrmEnterPassword*>(d);
    p->edtPassword->setText("geheim");
    Key(p->edtPassword, Qt::Key_Return);  // the window takes it before the field
  });
  w.exec();
  EXPECT_TRUE(w.OK);
  EXPECT_EQ(w.Password, "geheim");

  // Shown again: the last answer is gone; an empty confirm is a confirm.
  WhenShown([](QWidget* d) {
    auto* p = static_cast<TfrmEnterPassword*>(d);
    EXPECT_EQ(p->edtPassword->text(), "");
    p->btnOk->click();
  });
  w.exec();
  EXPECT_TRUE(w.OK);
  EXPECT_EQ(w.Password, "");
}

TEST(EnterPasswordWindow, EscCancelAndCloseCountAsCancel) {
  testing_support::TestApplication();
  TfrmEnterPassword w(nullptr);
  w.SetTunnelName("t");
  WhenShown([](QWidget* d) {
    auto* p = static_cast<TfrmEnterPassword*>(d);
    p->edtPassword->setText("typed");
    Key(p->edtPassword, Qt::Key_Escape);
  });
  w.exec();
  EXPECT_FALSE(w.OK);
  EXPECT_EQ(w.Password, "");
  WhenShown([](QWidget* d) {
    static_cast<TfrmEnterPassword*>(d)->edtPassword->setText("typed");
    d->close();
  });
  w.exec();
  EXPECT_FALSE(w.OK);
  EXPECT_EQ(w.Password, "");
}

TEST(StartStopScriptsWindow, RemoteModeApplyAndEsc) {
  testing_support::TestApplication();
  TLanguageDispatcher lang;
  TfrmStartStopScripts w(&lang);
  w.SetLocalMode(false);
  EXPECT_FALSE(w.btnStartLookup->isEnabled());
  EXPECT_FALSE(w.btnRemoteLookup->isEnabled());
  EXPECT_EQ(w.lblTitle->text(), "Remote Start- und Stopskripts");
  lang.SetActiveLanguage(TLanguageDispatcher::English);
  EXPECT_EQ(w.lblTitle->text(), "Remote Start/Stop Scripts");
  EXPECT_EQ(w.windowTitle(), "Start / Stop Scripts");

  w.SetStartScript("echo up");
  w.SetStopScript("echo down");
  WhenShown([](QWidget* d) {
    auto* s = static_cast<TfrmStartStopScripts*>(d);
    EXPECT_EQ(s->edtStartScript->text(), "echo up");
    s->edtStartScript->setText("changed");
    Key(s, Qt::Key_Escape);
  });
  EXPECT_EQ(w.exec(), QDialog::Rejected);
  EXPECT_EQ(w.StartScript, "echo up");

  WhenShown([](QWidget* d) {
    auto* s = static_cast<TfrmStartStopScripts*>(d);
    s->edtStartScript->clear();
    s->edtStopScript->clear();
    s->btnSave->click();
  });
  EXPECT_EQ(w.exec(), QDialog::Accepted);
  EXPECT_EQ(w.StartScript, "");
  EXPECT_EQ(w.StopScript, "");
}

TEST(StartStopScriptsWindow, LocalModeBrowsesIntoTheFieldUnquoted) {
  testing_support::TestApplication();
  TfrmStartStopScripts w(nullptr);
  w.SetLocalMode(true);
  EXPECT_TRUE(w.btnStartLookup->isEnabled());
  EXPECT_EQ(w.lblTitle->text(), "Lokale Start- und Stopskripts");
  QString filter;
  TTunnelDialog::FileDialogHook = [&](bool save, const QString&, const QString& f) {
    EXPECT_FALSE(save);
    filter = f;
    return QString("/opt/my tools/up.sh");
  };
  w.btnRemoteLookup->click();
  TTunnelDialog::FileDialogHook = nullptr;
  EXPECT_EQ(w.edtStopScript->text(), "/opt/my tools/up.sh");
  EXPECT_EQ(filter,
            "Ausführbare Dateien (*.exe);;Shell-Skripte (*.cmd *.bat);;Alle Dateien (*.*)");
}
