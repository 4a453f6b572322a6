// The tunnel manager's dialogs on the offscreen platform: texts, keys, results.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "Tools/QeltDialogs.h"
#include "src/qt/_frmEnterPassword.h"
#include "src/qt/_frmStartStopScripts.h"
#include "src/qt/_frmTunnelClientSettings.h"
#include "src/qt/_frmTunnelClientGroups.h"
#include "src/qt/_frmExportTunnelSettings.h"
#include "src/qt/_frmTessaroAbout.h"
#include "src/TunnelGroups.h"
#include "src/qt/_frmTCPIPTunnelClientMain.h"
#include <QAction>
#include <QTimer>
#include "src/qt/_frmPuttyLicense.h"
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QListWidget>
#include <QAction>
#include "src/_ClientList.h"
#include "tests/fixtures/TempDir.h"
#include <QCheckBox>
#include <QComboBox>
#include <QStackedWidget>
#include <filesystem>
#include "tests/fixtures/QtTestApp.h"
#include "tests/fixtures/gui/WhenShown.h"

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

namespace {

// The editor over a tunnel list in a folder of its own; message boxes recorded, not shown.
class EditorWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    testing_support::TestApplication();
    list_.Prompts = &prompts_;
    list_.ProgramDir = dir_.str() + "/";
    list_.PassPhrase = [] { return std::string("pass phrase of the test"); };
    w_.PuttySessions = &sessions_;
    QeltDialogs::MessageDlgHook = [this](const std::string& msg, QeltDialogs::TMsgDlgType, QeltDialogs::TMsgDlgButtons,
                                         int) {
      boxes_.push_back(msg);
      return int(QeltDialogs::mrOk);
    };
  }
  void TearDown() override { QeltDialogs::MessageDlgHook = nullptr; }
  static void FocusOut(QWidget* w) {
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(w, &out);
  }

  testing_support::TempDir dir_;
  TDialogPrompts prompts_;  // the program's boxes, which the hook records
  TClientList list_;
  std::vector<std::string> sessions_{"Office", "home"};
  TLanguageDispatcher lang_;
  TfrmTunnelClientSettings w_{&lang_};
  std::vector<std::string> boxes_;
};

}  // namespace

TEST_F(EditorWindowTest, NewTunnelIsDiscardedUnlessSaved) {
  TClient* c = list_.NewClient();
  w_.EditClient(c);
  EXPECT_EQ(w_.edtSSHPort->text(), "22");
  EXPECT_EQ(w_.edtLocalHost->text(), "127.0.0.1");
  WhenShown([](QWidget* d) { d->close(); });  // the close box
  w_.exec();
  EXPECT_EQ(list_.Count(), 0);
  EXPECT_EQ(w_.Client, nullptr);

  c = list_.NewClient();
  w_.EditClient(c);
  WhenShown([](QWidget* d) {
    auto* e = static_cast<TfrmTunnelClientSettings*>(d);
    e->edtClientName->setText("web");
    e->edtListenPort->setText("8080");
    FocusOut(e->edtListenPort);  // the remote port "0" counts as empty
    EXPECT_EQ(e->edtRemotePort->text(), "8080");
    e->btnSave->click();
  });
  EXPECT_EQ(w_.exec(), QDialog::Accepted);
  ASSERT_EQ(list_.Count(), 1);
  EXPECT_EQ(c->Name(), "web");
  EXPECT_EQ(c->RemotePort, 8080);
  EXPECT_TRUE(std::filesystem::exists(c->FileName));

  w_.EditClient(c);
  WhenShown([](QWidget* d) { static_cast<TfrmTunnelClientSettings*>(d)->btnClose->click(); });
  w_.exec();
  EXPECT_EQ(list_.Count(), 1);
  EXPECT_EQ(w_.Client, c);
}

TEST_F(EditorWindowTest, BadSaveKeepsTheWindowOpenAndTheTunnelAsItWas) {
  TClient* c = list_.NewClient();
  c->SetName("kept");
  c->ListenPort = 1;
  c->RemotePort = 2;
  w_.EditClient(c);
  WhenShown([this](QWidget* d) {
    auto* e = static_cast<TfrmTunnelClientSettings*>(d);
    e->edtClientName->setText("other");
    e->edtSSHPort->setText("ssh");
    e->btnSave->click();
    EXPECT_TRUE(e->isVisible());
    EXPECT_EQ(boxes_, std::vector<std::string>{"'ssh' is not a valid integer value"});
    e->btnClose->click();
  });
  w_.exec();
  EXPECT_EQ(c->Name(), "kept");
  EXPECT_EQ(c->SSHPort, 22);
  EXPECT_TRUE(c->FileName.empty());
}

TEST_F(EditorWindowTest, EnableRulesPagesAndTexts) {
  TClient* c = list_.NewClient();
  c->NoLoginShell = true;
  c->AskPassword = true;
  c->PuttySessionName = "office";
  w_.EditClient(c);
  EXPECT_FALSE(w_.btnStartStopScripts->isEnabled());
  EXPECT_FALSE(w_.edtPassword->isEnabled());
  w_.cbAskPassword->click();
  EXPECT_TRUE(w_.edtPassword->isEnabled());
  w_.cbNoLoginShell->click();
  EXPECT_TRUE(w_.btnStartStopScripts->isEnabled());
  EXPECT_EQ(w_.pcPages->currentWidget(), w_.tabTunnelSettings);
  w_.chkUsePuttySession->click();
  EXPECT_EQ(w_.pcPages->currentWidget(), w_.tabUsePuttySession);
  EXPECT_EQ(w_.cbPuttySessions->currentText(), "Office");
  EXPECT_EQ(w_.drFWType->itemText(2), "Socks basiert weiterleiten");
  lang_.SetActiveLanguage(TLanguageDispatcher::English);
  EXPECT_EQ(w_.cbAskPassword->text(), "Save password");
  EXPECT_EQ(w_.drFWType->itemText(0), "Lokal zu Remote");  // no English text: the German one
  EXPECT_EQ(w_.windowTitle(), "Tunnel Settings");
  EXPECT_EQ(w_.frmStartStopScripts->btnSave->Caption(), "Apply");  // not the editor's "Save"
  EXPECT_EQ(w_.btnSave->Caption(), "Save");
}

TEST_F(EditorWindowTest, ScriptButtonsStoreThePairAtOnce) {
  TClient* c = list_.NewClient();
  c->StartScript = "echo up";
  c->LocalStopScript = "/bin/false";
  w_.EditClient(c);
  WhenShown([](QWidget* d) {
    auto* s = qobject_cast<TfrmStartStopScripts*>(d);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->LocalMode);
    EXPECT_EQ(s->edtStartScript->text(), "echo up");
    s->edtStopScript->setText("echo down");
    s->btnSave->click();
  });
  w_.btnStartStopScripts->click();
  EXPECT_EQ(c->StopScript, "echo down");
  WhenShown([](QWidget* d) {
    auto* s = static_cast<TfrmStartStopScripts*>(d);
    EXPECT_TRUE(s->LocalMode);
    EXPECT_EQ(s->edtStopScript->text(), "/bin/false");
    s->edtStopScript->setText("changed");
    s->btnClose->click();
  });
  w_.btnLocalScripts->click();
  EXPECT_EQ(c->LocalStopScript, "/bin/false");
}

TEST_F(EditorWindowTest, GroupsWindowMakesRenamesAndFillsGroups) {
  TfrmTunnelClientGroups g(&lang_);
  g.ClientList = &list_;
  g.TunnelEditor = &w_;
  TGroup* old = list_.NewGroup();
  old->Caption = "old";
  old->AutoConnect = true;
  TClient* free = list_.NewClient();
  free->SetName("free");
  TClient* member = list_.NewClient();
  member->SetName("member");
  member->Group = old;
  TGroup* other = list_.NewGroup();
  TClient* foreign = list_.NewClient();
  foreign->SetName("foreign");
  foreign->Group = other;
  g.FillGroups();
  EXPECT_FALSE(g.btnDeleteGroup->isEnabled());

  g.btnAddGroup->click();
  TGroup* made = g.SelectedGroup();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Caption, "Neue Gruppe");
  EXPECT_TRUE(made->HideClients);
  EXPECT_TRUE(g.cbHideClients->isChecked());
  EXPECT_TRUE(g.btnDeleteGroup->isEnabled());

  g.alvGroups->setCurrentRow(0);  // "old": its flags shown, none changed
  EXPECT_EQ(g.SelectedGroup(), old);
  EXPECT_TRUE(g.cbAutoConnect->isChecked());
  EXPECT_FALSE(g.cbHideClients->isChecked());
  EXPECT_TRUE(made->HideClients);
  EXPECT_TRUE(old->AutoConnect);
  ASSERT_EQ(g.alvTunnels->count(), 2);  // never the tunnels of other groups
  EXPECT_EQ(g.alvTunnels->item(0)->text(), "free");
  EXPECT_EQ(g.alvTunnels->item(0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(g.alvTunnels->item(1)->checkState(), Qt::Checked);

  g.alvTunnels->item(0)->setCheckState(Qt::Checked);  // joins, its file written at once
  EXPECT_EQ(free->Group, old);
  EXPECT_TRUE(std::filesystem::exists(free->FileName));
  g.alvTunnels->item(1)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(member->Group, nullptr);

  g.cbHideClients->click();
  EXPECT_TRUE(old->HideClients);
  g.alvGroups->item(0)->setText("renamed");
  EXPECT_EQ(old->Caption, "renamed");

  // Shortcuts check their rules again: without a selected tunnel F2 edits nothing.
  g.alvTunnels->clearSelection();
  g.pmnuEdit->trigger();
  g.pmnuDuplicate->trigger();
  EXPECT_EQ(list_.Count(), 3);

  // Duplicate puts the copy in the same group; closing writes the group file.
  g.alvTunnels->setCurrentRow(0);
  g.pmnuDuplicate->trigger();
  EXPECT_EQ(list_.Count(), 4);
  EXPECT_EQ(list_.Items(3)->Name(), "copy of free");
  EXPECT_EQ(list_.Items(3)->Group, old);
  WhenShown([](QWidget* d) { Key(d, Qt::Key_Escape); });
  g.exec();
  EXPECT_NE(testing_support::ReadFile(dir_ / "tunnels" / TClientList::kGroupFileName).find("renamed"),
            std::string::npos);
}

TEST_F(EditorWindowTest, ExportWindowClearsChecksAndTheSecretOptionsOnEachShowing) {
  TfrmExportTunnelSettings x(&lang_);
  x.ClientList = &list_;
  TGroup* group = list_.NewGroup();
  group->Caption = "g";
  group->HideClients = true;
  TClient* hidden = list_.NewClient();
  hidden->SetName("hidden");
  hidden->Group = group;
  TClient* plain = list_.NewClient();
  plain->SetName("plain");
  const QString file = QString::fromStdString((dir_ / "x.xmlt").string());
  TTunnelDialog::FileDialogHook = [&](bool save, const QString&, const QString& filter) {
    EXPECT_TRUE(save);
    EXPECT_EQ(filter, "Tessaro im XML Format (*.xmlt);;Alle Dateien (*.*)");
    return file;
  };
  WhenShown([&](QWidget*) {
    ASSERT_EQ(x.advlvTunnels->count(), 2);  // also tunnels of groups that hide them
    ASSERT_EQ(x.alvGroups->count(), 1);
    x.Button1->click();
    EXPECT_EQ(x.edtFileName->text(), file);
    x.advlvTunnels->item(1)->setCheckState(Qt::Checked);  // "plain"
    x.alvGroups->item(0)->setCheckState(Qt::Checked);
    x.pcExport->setCurrentWidget(x.tbsGroupExport);  // only what the groups page checks
    EXPECT_EQ(x.CollectClients(), std::vector<TClient*>{hidden});
    x.cbExportUserInfo->setChecked(true);
    x.cbNoPWDCrypt->setChecked(true);
    x.cbExportIdentFile->setChecked(true);
    x.btnExport->click();
    EXPECT_EQ(boxes_, std::vector<std::string>{"Export erfolgreich abgeschlossen."});
    x.btnClose->click();
  });
  x.exec();
  TTunnelDialog::FileDialogHook = nullptr;
  const std::string written = testing_support::ReadFile(dir_ / "x.xmlt");
  EXPECT_NE(written.find("hidden"), std::string::npos);
  EXPECT_EQ(written.find("plain"), std::string::npos);

  WhenShown([&](QWidget* d) {
    EXPECT_EQ(x.pcExport->currentWidget(), x.tbsTunnelExport);
    EXPECT_EQ(x.advlvTunnels->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(x.alvGroups->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(x.edtFileName->text(), file);
    EXPECT_TRUE(x.cbExportUserInfo->isChecked());
    EXPECT_FALSE(x.cbNoPWDCrypt->isChecked());
    EXPECT_FALSE(x.cbExportIdentFile->isChecked());
    Key(d, Qt::Key_Escape);
  });
  x.exec();
}

TEST(AboutWindow, VersionReadOnEachShowingLogoAndLicence) {
  testing_support::TestApplication();
  TLanguageDispatcher lang;
  TfrmTessaroAbout about(&lang);
  EXPECT_FALSE(about.Image2->pixmap().isNull());
  EXPECT_EQ(about.Image2->pixmap().width(), 220);
  EXPECT_EQ(about.windowTitle(), "Über Tessaro");
  lang.SetActiveLanguage(TLanguageDispatcher::English);
  EXPECT_EQ(about.btnClose->Caption(), "Clo&se");
  EXPECT_EQ(about.frmPuttyLicense->windowTitle(), "PuTTY License");
  EXPECT_FALSE(about.frmPuttyLicense->Memo1->toPlainText().isEmpty());
  // The owned window keeps its own texts where both use the same control names.
  EXPECT_EQ(about.frmPuttyLicense->findChild<QLabel*>("Label1")->text(), "PuTTY License:");
  EXPECT_TRUE(about.frmPuttyLicense->Memo1->isReadOnly());

  about.ProgramFile = "/nonexistent";
  WhenShown([](QWidget* d) {
    auto* a = static_cast<TfrmTessaroAbout*>(d);
    EXPECT_EQ(a->lblVersion->text(), "Version: 0.0.0.0");
    // Esc in the licence window closes only that one.
    WhenShown([](QWidget* l) {
      EXPECT_NE(qobject_cast<TfrmPuttyLicense*>(l), nullptr);
      Key(l, Qt::Key_Escape);
    });
    a->btnPuttyLicense->click();
    EXPECT_TRUE(a->isVisible());
    a->btnClose->click();
  });
  about.exec();
  about.ProgramFile = (testing_support::ProgramDir() / "Tessaro").string();
  WhenShown([](QWidget* d) {
    auto* a = static_cast<TfrmTessaroAbout*>(d);
    EXPECT_NE(a->lblVersion->text(), "Version: 0.0.0.0");
    Key(a, Qt::Key_Escape);
  });
  about.exec();
}

namespace {
class MainWindowDialogsTest : public testing::Test {
 protected:
  void SetUp() override {
    testing_support::TestApplication();
    QeltDialogs::MessageDlgHook = [this](const std::string& msg, QeltDialogs::TMsgDlgType, QeltDialogs::TMsgDlgButtons,
                                         int) {
      boxes_.push_back(msg);
      return int(QeltDialogs::mrOk);
    };
    w_ = std::make_unique<TfrmTCPIPTunnelClientMain>((dir_ / "Tessaro").string());
  }
  void TearDown() override {
    w_.reset();
    QeltDialogs::MessageDlgHook = nullptr;
  }
  testing_support::TempDir dir_;
  std::unique_ptr<TfrmTCPIPTunnelClientMain> w_;
  std::vector<std::string> boxes_;
};
}  // namespace

TEST_F(MainWindowDialogsTest, CommandsOpenTheDialogsWithTheTimerStopped) {
  WhenShown([this](QWidget* d) {
    EXPECT_EQ(d, w_->frmTunnelClientSettings);
    EXPECT_FALSE(w_->TimerStatustic->isActive());
    EXPECT_EQ(w_->ClientList->Count(), 1);
    d->close();
  });
  w_->mnuAdd->trigger();
  EXPECT_EQ(w_->ClientList->Count(), 0);  // closed unsaved: gone
  EXPECT_TRUE(w_->TimerStatustic->isActive());

  WhenShown([this](QWidget* d) {
    EXPECT_EQ(d, w_->frmTunnelClientGroups);
    static_cast<TfrmTunnelClientGroups*>(d)->btnAddGroup->click();
    static_cast<TfrmTunnelClientGroups*>(d)->btnClose->click();
  });
  w_->Gruppen1->trigger();
  ASSERT_EQ(w_->ClientList->GroupCount(), 1);
  EXPECT_EQ(w_->ClientList->GroupItems(0)->Caption, "New Group");  // the program's language

  WhenShown([this](QWidget* d) {
    EXPECT_EQ(d, w_->frmExportTunnelSettings);
    d->close();
  });
  w_->dxBarButton1->trigger();
  WhenShown([this](QWidget* d) {
    EXPECT_EQ(d, w_->frmTessaroAbout);
    EXPECT_EQ(w_->frmTessaroAbout->windowTitle(), "About Tessaro");
    d->close();
  });
  w_->Hilfe2->trigger();
  EXPECT_TRUE(boxes_.empty());
}

// Not a test: makes the pictures of docs/ when run by hand on a display, e.g. with
// TESSARO_SCREENSHOTS=docs and QT_QPA_PLATFORM=xcb under xvfb-run, and the arguments
// --gtest_also_run_disabled_tests --gtest_filter='*Screenshots*'.
TEST_F(EditorWindowTest, DISABLED_Screenshots) {
  const QString folder = qEnvironmentVariable("TESSARO_SCREENSHOTS");
  ASSERT_FALSE(folder.isEmpty());
  auto shoot = [&](QWidget* d, const char* name) {
    d->show();
    QApplication::processEvents();
    EXPECT_TRUE(d->grab().save(folder + "/" + name, "PNG", 9));
    d->hide();
  };
  lang_.SetActiveLanguage(TLanguageDispatcher::English);
  TClient* c = list_.NewClient();
  c->SetName("web server");
  c->User = "alice";
  c->Password = "secret";
  c->TunnelHost = "gateway.example";
  c->ListenPort = 8080;
  c->RemotePort = 80;
  c->RemoteHost = "intranet";
  w_.EditClient(c);
  shoot(&w_, "dialog-tunnel-editor.png");
  TfrmEnterPassword p(&lang_);
  p.SetTunnelName("web server");
  shoot(&p, "dialog-password.png");
  w_.frmStartStopScripts->SetStartScript("/usr/local/bin/mount-share");
  w_.frmStartStopScripts->SetLocalMode(true);
  shoot(w_.frmStartStopScripts, "dialog-scripts.png");
  TGroup* g = AddNewGroup(list_, "Office");
  c->Group = g;
  TfrmTunnelClientGroups groups(&lang_);
  groups.ClientList = &list_;
  groups.FillGroups();
  groups.alvGroups->setCurrentRow(0);
  shoot(&groups, "dialog-groups.png");
  TfrmExportTunnelSettings x(&lang_);
  x.ClientList = &list_;
  x.edtFileName->setText("/home/alice/tunnels.xmlt");
  x.show();
  x.advlvTunnels->item(0)->setCheckState(Qt::Checked);
  shoot(&x, "dialog-export.png");
  TfrmTessaroAbout about(&lang_);
  about.ProgramFile = (testing_support::ProgramDir() / "Tessaro").string();
  shoot(&about, "dialog-about.png");
  shoot(about.frmPuttyLicense, "dialog-putty-license.png");
}

TEST_F(EditorWindowTest, DeletingAGroupKeepsItsTunnelsWithoutGroup) {
  TfrmTunnelClientGroups g(&lang_);
  g.ClientList = &list_;
  TGroup* a = list_.NewGroup();
  a->Caption = "a";
  TGroup* b = list_.NewGroup();
  b->Caption = "b";
  TClient* member = list_.NewClient();
  member->SetName("member");
  member->Group = a;
  g.FillGroups();
  g.alvGroups->setCurrentRow(0);
  int answer = QeltDialogs::mrNo;
  QeltDialogs::MessageDlgHook = [&](const std::string& msg, QeltDialogs::TMsgDlgType, QeltDialogs::TMsgDlgButtons,
                                    int) {
    boxes_.push_back(msg);
    return answer;
  };
  g.btnDeleteGroup->click();  // No: nothing happens
  EXPECT_EQ(list_.GroupCount(), 2);
  EXPECT_EQ(boxes_, std::vector<std::string>{"Wollen Sie die ausgewählte Gruppe wirklich löschen?"});
  answer = QeltDialogs::mrYes;
  g.btnDeleteGroup->click();
  ASSERT_EQ(list_.GroupCount(), 1);
  EXPECT_EQ(member->Group, nullptr);
  EXPECT_TRUE(std::filesystem::exists(member->FileName));
  EXPECT_EQ(g.alvGroups->count(), 1);
  EXPECT_EQ(g.SelectedGroup(), nullptr);
  EXPECT_FALSE(g.btnDeleteGroup->isEnabled());
  g.alvGroups->setCurrentRow(0);  // "b" now offers the tunnel
  ASSERT_EQ(g.alvTunnels->count(), 1);
  EXPECT_EQ(g.alvTunnels->item(0)->checkState(), Qt::Unchecked);
}
