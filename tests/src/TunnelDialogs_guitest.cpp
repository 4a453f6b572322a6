// The tunnel manager's dialogs on the offscreen platform: texts, keys, results.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "Tools/QeltDialogs.h"
#include "_frmEnterPassword.h"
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
