// The tunnel manager's dialogs on the offscreen platform: texts, keys, results.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "Tools/QeltDialogs.h"
#include "controls/ListView.h"
#include "src/qt/_frmConnecting.h"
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
#include <QTabBar>
#include <QTabWidget>
#include <QListWidget>
#include <QMenuBar>
#include <QAction>
#include "src/_ClientList.h"
#include "tests/fixtures/TempDir.h"
#include <QCheckBox>
#include <QComboBox>
#include <QStackedWidget>
#include <filesystem>
#include <functional>
#include <optional>
#include "tests/fixtures/QtTestApp.h"
#include "tests/fixtures/gui/Press.h"
#include "tests/fixtures/gui/WhenShown.h"

using testing_support::Click;
using testing_support::ClickRow;
using testing_support::WhenShown;

namespace {
void Key(QWidget* w, int key) { testing_support::Press(w, Qt::Key(key)); }

// Types into a field as a person does: a click into it, the text, then Tab to the next field.
void Type(QLineEdit* field, const QString& text) {
  // The click gives the field the focus, and selectAll() makes the typed text replace the old one:
  // a remote port field that holds "0" ends as "1081", not as "01081" or "10810".
  Click(field);
  field->selectAll();
  QTest::keyClicks(field, text);
  // Leaving the field ends its editing, so whatever a window does at that point, such as copying
  // the local port to the remote one, has happened when Type returns.
  QTest::keyClick(field, Qt::Key_Tab);
}

// Space on an item of a check-box list: its check mark changes, as with a click on the box.
void ToggleCheck(QListWidget* list, int row) {
  // Space acts on the current item, so the row has to be made current first. The helper flips the
  // mark and does not set it: a second call on the same row undoes the first.
  ClickRow(list, row);
  QTest::keyClick(list, Qt::Key_Space);
}
}  // namespace

// One window object is shown three times. Its result is read from OK and Password after exec()
// returns, so each round also checks that the previous answer has no effect on the next one.
TEST(EnterPasswordWindow, NameIsPlainTextAndEnterConfirms) {
  testing_support::TestApplication();
  TLanguageDispatcher lang;
  TfrmEnterPassword w(&lang);
  // The name holds markup and a format sign, so a window that read it as rich text or used it as a
  // format string would show something else than what is typed here.
  w.SetTunnelName("<b>web</b> %s");
  EXPECT_EQ(w.windowTitle(), "Passwort eingeben - <b>web</b> %s");
  EXPECT_EQ(w.lblText->text(), "Passwort eingeben für Tunnel <b>web</b> %s");
  EXPECT_EQ(w.lblText->textFormat(), Qt::PlainText);
  // The language changes after the name was set: the title has to be built anew from the new
  // language's text and the name the window kept.
  lang.SetActiveLanguage(TLanguageDispatcher::English);
  EXPECT_EQ(w.windowTitle(), "Enter password - <b>web</b> %s");
  EXPECT_EQ(w.btnCancel->text(), "Cancel");

  // WhenShown has to be armed before exec(), which does not return until the dialog closes. The
  // lambda runs inside the dialog's own event loop and must end by closing it, or the test hangs.
  WhenShown([](QWidget* d) {
    auto* p = static_cast<TfrmEnterPassword*>(d);
    QTest::keyClicks(p->edtPassword, "geheim");
    Key(p->edtPassword, Qt::Key_Return);  // the window takes it before the field
  });
  w.exec();
  EXPECT_TRUE(w.OK);
  EXPECT_EQ(w.Password, "geheim");

  // Shown again: the last answer is gone; an empty confirm is a confirm.
  WhenShown([](QWidget* d) {
    auto* p = static_cast<TfrmEnterPassword*>(d);
    EXPECT_EQ(p->edtPassword->text(), "");
    Click(p->btnOk);
  });
  w.exec();
  // OK is what tells an empty password from a cancel: both leave Password empty, but only the
  // confirm sets OK.
  EXPECT_TRUE(w.OK);
  EXPECT_EQ(w.Password, "");

  // A pasted password longer than the toolkit's default field bound comes whole.
  const QString longPassword = QString(40000, 'p') + "end";
  // The text has 40003 characters, while a QLineEdit takes 32767 unless its maximum is raised, and
  // cuts off the rest of a longer paste. The "end" at the tail would be the first thing missing.
  QGuiApplication::clipboard()->setText(longPassword);
  WhenShown([](QWidget* d) {
    auto* p = static_cast<TfrmEnterPassword*>(d);
    QTest::keySequence(p->edtPassword, QKeySequence::Paste);
    Key(p->edtPassword, Qt::Key_Return);
  });
  w.exec();
  EXPECT_TRUE(w.OK);
  EXPECT_EQ(w.Password.size(), size_t(longPassword.size()));
  // Compared inside EXPECT_TRUE, so that a failure does not print two texts of 40003 characters;
  // the size check above gives the useful number.
  EXPECT_TRUE(w.Password == longPassword.toStdString());
}

TEST(EnterPasswordWindow, EscCancelAndCloseCountAsCancel) {
  testing_support::TestApplication();
  // No dispatcher is given, so the window has to manage without one; the fields and results
  // checked here do not depend on the language.
  TfrmEnterPassword w(nullptr);
  w.SetTunnelName("t");
  WhenShown([](QWidget* d) {
    auto* p = static_cast<TfrmEnterPassword*>(d);
    // Text is put in before each way out, because a cancel with an empty field could not show that
    // the typed text is dropped from Password.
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
  // The lookup buttons follow the mode: disabled for remote scripts, enabled for local ones as the
  // next test checks. The mode also picks the title, and a later change of language must keep that
  // choice.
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
    // The fields are a working copy. Esc leaves StartScript at "echo up" although the field says
    // "changed"; only the save button carries the fields over.
    s->edtStartScript->setText("changed");
    Key(s, Qt::Key_Escape);
  });
  EXPECT_EQ(w.exec(), QDialog::Rejected);
  EXPECT_EQ(w.StartScript, "echo up");

  WhenShown([](QWidget* d) {
    auto* s = static_cast<TfrmStartStopScripts*>(d);
    // Empty is a valid script, not a missing entry: saving two cleared fields ends with Accepted
    // and removes both stored scripts.
    s->edtStartScript->clear();
    s->edtStopScript->clear();
    Click(s->btnSave);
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
  // The hook answers in place of the file dialog, which would wait for a person. It is shared by
  // the whole program and refers to the local "filter", so it has to be reset before this test
  // ends.
  TTunnelDialog::FileDialogHook = [&](bool save, const QString&, const QString& f) {
    EXPECT_FALSE(save);
    filter = f;
    return QString("/opt/my tools/up.sh");
  };
  WhenShown([](QWidget* d) {
    auto* s = static_cast<TfrmStartStopScripts*>(d);
    // This button belongs to the stop script in spite of its name: the chosen path is expected in
    // edtStopScript.
    Click(s->btnRemoteLookup);
    Key(s, Qt::Key_Escape);
  });
  w.exec();
  TTunnelDialog::FileDialogHook = nullptr;
  // The path has a space and must arrive without quotes. The field is read after Esc, which
  // discards the result but does not empty the field.
  EXPECT_EQ(w.edtStopScript->text(), "/opt/my tools/up.sh");
  EXPECT_EQ(filter,
            "Ausführbare Dateien (*.exe);;Shell-Skripte (*.cmd *.bat);;Alle Dateien (*.*)");
}

// A default extension as the file dialog adds it: the export's "xmlt" in any spelling; the
// scripts' browse dialog's "*.*" (any extension) adds none, so a program is taken as named.
TEST(FileDialogs, DefaultExtensions) {
  // Each row is a spelling and the suffix expected from it, without the leading dot: ".xmlt" and
  // "*.xmlt" both give "xmlt", and an empty extension gives an empty suffix.
  const std::pair<const char*, const char*> table[] = {
      {"xmlt", "xmlt"}, {".xmlt", "xmlt"}, {"*.xmlt", "xmlt"}, {"*.*", ""}, {"*", ""}, {"", ""}};
  for (auto [extension, suffix] : table) EXPECT_EQ(QtDefaultSuffix(extension), suffix) << extension;
}

namespace {

// The editor over a tunnel list in a folder of its own; message boxes recorded, not shown.
class EditorWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    testing_support::TestApplication();
    list_.Prompts = &prompts_;
    // The files of the tunnels and groups land below the test's own temporary folder, so tests
    // neither see each other's files nor touch those of a real installation. The group file, for
    // one, is read back from its "tunnels" subfolder.
    list_.ProgramDir = dir_.str() + "/";
    // The list asks this callback for its pass phrase; a fixed answer needs no person at the
    // keyboard.
    list_.PassPhrase = [] { return std::string("pass phrase of the test"); };
    // The window gets the address of the list, not its present content: a session that a test
    // appends to sessions_ later is offered too.
    w_.PuttySessions = &sessions_;
    // The hook is one for the whole program. It notes the message and answers OK at once, so a
    // refused Save returns to the test instead of blocking in a modal box.
    QeltDialogs::MessageDlgHook = [this](const std::string& msg, QeltDialogs::TMsgDlgType, QeltDialogs::TMsgDlgButtons,
                                         int) {
      boxes_.push_back(msg);
      return int(QeltDialogs::mrOk);
    };
  }
  // The hook holds this fixture's address, and GoogleTest makes a new fixture for each test, so it
  // must not outlive this one.
  void TearDown() override { QeltDialogs::MessageDlgHook = nullptr; }

  // The order of the members matters, as they are destroyed from the last to the first: w_ goes
  // before lang_, sessions_ and list_, which it uses, list_ goes before prompts_, and the folder
  // goes last.
  testing_support::TempDir dir_;
  TDialogPrompts prompts_;  // the program's boxes, which the hook records
  TClientList list_;
  // "Office" has a capital letter on purpose for the lookup: a tunnel that names the session
  // "office" must still find it.
  std::vector<std::string> sessions_{"Office", "home"};
  TLanguageDispatcher lang_;
  TfrmTunnelClientSettings w_{&lang_};
  std::vector<std::string> boxes_;
};

}  // namespace

TEST_F(EditorWindowTest, NewTunnelIsDiscardedUnlessSaved) {
  // NewClient() puts the tunnel into the list at once, before anything is saved. The editor
  // therefore has to take a new one out again when it closes without a Save.
  TClient* c = list_.NewClient();
  w_.EditClient(c);
  EXPECT_EQ(w_.edtSSHPort->text(), "22");
  EXPECT_EQ(w_.edtLocalHost->text(), "127.0.0.1");
  WhenShown([](QWidget* d) { d->close(); });  // the close box
  w_.exec();
  EXPECT_EQ(list_.Count(), 0);
  // The window also forgets the tunnel it removed. The old value of c is of no use from here on,
  // which is why c is assigned anew below.
  EXPECT_EQ(w_.Client, nullptr);

  c = list_.NewClient();
  w_.EditClient(c);
  WhenShown([](QWidget* d) {
    auto* e = static_cast<TfrmTunnelClientSettings*>(d);
    Type(e->edtClientName, "web");
    Type(e->edtTunnelHost, "ssh.example");
    Type(e->edtListenPort, "8080");  // the remote port "0" counts as empty
    EXPECT_EQ(e->edtRemotePort->text(), "8080");
    Click(e->btnSave);
  });
  EXPECT_EQ(w_.exec(), QDialog::Accepted);
  ASSERT_EQ(list_.Count(), 1);
  EXPECT_EQ(c->Name(), "web");
  EXPECT_EQ(c->RemotePort, 8080);
  EXPECT_TRUE(std::filesystem::exists(c->FileName));

  // The Save ended the tunnel's state as a new one: closing the editor again without saving now
  // keeps it in the list, and the window keeps pointing to it.
  w_.EditClient(c);
  WhenShown([](QWidget* d) { Click(static_cast<TfrmTunnelClientSettings*>(d)->btnClose); });
  w_.exec();
  EXPECT_EQ(list_.Count(), 1);
  EXPECT_EQ(w_.Client, c);
}

// A Save that is refused keeps the window open and changes nothing of the tunnel, also what
// only the file's writer would refuse (a password outside Windows-1252); Close then discards
// what was typed, so the next connect uses the values the tunnel's file holds.
TEST_F(EditorWindowTest, BadSaveKeepsTheWindowOpenAndTheTunnelAsItWas) {
  // Each row gives a name for the trace, an action that types one bad value, and the message box
  // expected for it. The rest of the input is the same for both rows and valid.
  struct {
    const char* what;
    std::function<void(TfrmTunnelClientSettings*)> type;
    std::string box;
  } table[] = {
      {"port", [](TfrmTunnelClientSettings* e) { Type(e->edtSSHPort, "ssh"); },
       "SSH Port: 'ssh' ist keine Portnummer (1 - 65535)."},
      {"password",
       [](TfrmTunnelClientSettings* e) {
         Click(e->edtPassword);
         e->edtPassword->selectAll();
         QTest::keyClicks(e->edtPassword, "pw");
         // No key of the test's keyboard gives it: it comes as an input method delivers it.
         QTest::sendKeyEvent(QTest::Click, e->edtPassword, Qt::Key_unknown, QString("✓"), Qt::NoModifier);
         QTest::keyClick(e->edtPassword, Qt::Key_Tab);
         // Makes sure the sent key event did put the character into the field; otherwise the Save
         // would succeed for the wrong reason. An ASSERT in a lambda leaves only the lambda, not
         // the test.
         ASSERT_EQ(e->edtPassword->text(), "pw✓");
       },
       "Das Kennwort des Tunnels 'other' enthält Zeichen, die nicht gespeichert werden können (nur Zeichen aus "
       "Windows-1252)."},
  };
  TClient* c = list_.NewClient();
  c->SetName("kept");
  c->TunnelHost = "ssh.example";
  c->ListenPort = 1;
  c->RemotePort = 2;
  c->Password = "old";
  // The tunnel needs a file before the refused Saves, so that its text can be compared afterwards.
  // It also makes the tunnel a saved one, which Close leaves in the list.
  c->Save();
  const std::string file = testing_support::ReadFile(c->FileName);
  // Both rows use the same tunnel, so a row that changed anything would also spoil the start of
  // the next.
  for (const auto& row : table) {
    SCOPED_TRACE(row.what);
    boxes_.clear();
    w_.EditClient(c);
    WhenShown([this, &row](QWidget* d) {
      auto* e = static_cast<TfrmTunnelClientSettings*>(d);
      // Two good changes go in with the bad one. If Save stored field by field until it met the
      // bad value, the name or the host would give it away. The password row's message names
      // 'other', the name as typed.
      Type(e->edtClientName, "other");
      Type(e->edtTunnelHost, "elsewhere");
      row.type(e);
      Click(e->btnSave);
      EXPECT_TRUE(e->isVisible());
      EXPECT_EQ(boxes_, std::vector<std::string>{row.box});
      // The refused Save left the window open, so the lambda has to close it for exec() to return.
      Click(e->btnClose);
    });
    EXPECT_EQ(w_.exec(), QDialog::Rejected);
    EXPECT_EQ(c->Name(), "kept");
    EXPECT_EQ(c->SSHPort, 22);
    EXPECT_EQ(c->TunnelHost, "ssh.example");
    EXPECT_EQ(c->Password, "old");
    // Compares the whole file with the text read before, so a Save that wrote first and checked
    // later would fail here even if the tunnel in memory had been put back.
    EXPECT_EQ(testing_support::ReadFile(c->FileName), file);
    EXPECT_EQ(list_.Count(), 1);
  }
}

// A SOCKS forwarding listens on the remote port field's port: the local port typed is not
// copied there. Each Save checks what was typed once and names the port field it refuses.
TEST_F(EditorWindowTest, SaveNamesTheFieldItRefusesAndSocksCopiesNoPort) {
  TClient* c = list_.NewClient();
  w_.EditClient(c);
  WhenShown([this](QWidget* d) {
    auto* e = static_cast<TfrmTunnelClientSettings*>(d);
    Type(e->edtClientName, "socks");
    e->drFWType->setFocus(Qt::TabFocusReason);
    // End picks the last entry of the list, as a person would by keyboard; the check after it ties
    // that entry to fwSocks, so a new last entry would stop the test here.
    Key(e->drFWType, Qt::Key_End);
    ASSERT_EQ(e->drFWType->currentIndex(), fwSocks);
    Type(e->edtListenPort, "1080");
    // With the other forwarding types the remote field would now follow, from "0" to "1080". Here
    // it stays "0", and the first Save refuses it under the name of the remote port.
    EXPECT_EQ(e->edtRemotePort->text(), "0");
    Type(e->edtTunnelHost, "ssh.example");
    Click(e->btnSave);
    EXPECT_EQ(boxes_, std::vector<std::string>{"Remote Port: '0' ist keine Portnummer (1 - 65535)."});
    EXPECT_EQ(e->edtRemotePort->text(), "0");
    Type(e->edtRemotePort, "1081");
    // Nothing is copied the other way either: typing 1081 as the remote port leaves the local one
    // at 1080.
    EXPECT_EQ(e->edtListenPort->text(), "1080");
    Click(e->btnSave);
    // Still one box, the one from the first Save: the second Save added none.
    EXPECT_EQ(boxes_.size(), 1u);
  });
  EXPECT_EQ(w_.exec(), QDialog::Accepted);
  EXPECT_TRUE(c->SocksForwarding);
  EXPECT_EQ(c->RemotePort, 1081);
  EXPECT_EQ(c->ListenPort, 1080);
  EXPECT_TRUE(std::filesystem::exists(c->FileName));
}

TEST_F(EditorWindowTest, EnableRulesPagesAndTexts) {
  TClient* c = list_.NewClient();
  // Each of these flags locks a control: no login shell locks the remote scripts button, asking
  // for the password locks the password field. The clicks below take both back and expect the
  // controls to follow at once.
  c->NoLoginShell = true;
  c->AskPassword = true;
  // Written in lower case, while the list has "Office": the combo box has to find the entry
  // regardless of case and show the list's spelling.
  c->PuttySessionName = "office";
  w_.EditClient(c);
  WhenShown([](QWidget* d) {
    auto* e = static_cast<TfrmTunnelClientSettings*>(d);
    EXPECT_FALSE(e->btnStartStopScripts->isEnabled());
    EXPECT_FALSE(e->edtPassword->isEnabled());
    Click(e->cbAskPassword);
    EXPECT_TRUE(e->edtPassword->isEnabled());
    Click(e->cbNoLoginShell);
    EXPECT_TRUE(e->btnStartStopScripts->isEnabled());
    EXPECT_EQ(e->pcPages->currentWidget(), e->tabTunnelSettings);
    // The check box also chooses the page: the settings page was in front before the click, the
    // session page after it.
    Click(e->chkUsePuttySession);
    EXPECT_EQ(e->pcPages->currentWidget(), e->tabUsePuttySession);
    EXPECT_EQ(e->cbPuttySessions->currentText(), "Office");
    Key(e, Qt::Key_Escape);
  });
  w_.exec();
  EXPECT_EQ(w_.drFWType->itemText(2), "Socks basiert weiterleiten");
  // The language changes while the window is hidden, after its use. Its texts have to follow
  // without a new showing or a new EditClient().
  lang_.SetActiveLanguage(TLanguageDispatcher::English);
  EXPECT_EQ(w_.cbAskPassword->text(), "Save password");
  EXPECT_EQ(w_.drFWType->itemText(0), "Lokal zu Remote");  // no English text: the German one
  EXPECT_EQ(w_.windowTitle(), "Tunnel Settings");
  EXPECT_EQ(w_.frmStartStopScripts->btnSave->Caption(), "Apply");  // not the editor's "Save"
  EXPECT_EQ(w_.btnSave->Caption(), "Save");
}

TEST_F(EditorWindowTest, ScriptButtonsStoreThePairAtOnce) {
  TClient* c = list_.NewClient();
  c->IsNew = false;  // kept when the editor closes
  c->StartScript = "echo up";
  c->LocalStopScript = "/bin/false";
  w_.EditClient(c);
  WhenShown([c](QWidget* d) {
    auto* e = static_cast<TfrmTunnelClientSettings*>(d);
    // The inner handler is armed before the click, as the click opens the scripts window and comes
    // back only when that is closed. The line after the click can therefore check the result
    // already.
    testing_support::WhenShownOf<TfrmStartStopScripts>([](TfrmStartStopScripts* s) {
      EXPECT_FALSE(s->LocalMode);
      EXPECT_EQ(s->edtStartScript->text(), "echo up");
      s->edtStopScript->setText("echo down");
      Click(s->btnSave);
    });
    Click(e->btnStartStopScripts);
    // The stop script is in the tunnel while the editor is still open. The Esc that ends the
    // editor does not take it back, as the check after exec() shows.
    EXPECT_EQ(c->StopScript, "echo down");
    testing_support::WhenShownOf<TfrmStartStopScripts>([](TfrmStartStopScripts* s) {
      EXPECT_TRUE(s->LocalMode);
      EXPECT_EQ(s->edtStopScript->text(), "/bin/false");
      s->edtStopScript->setText("changed");
      // Closing the scripts window without Apply drops the edit, so the local stop script stays
      // "/bin/false".
      Click(s->btnClose);
    });
    Click(e->btnLocalScripts);
    Key(e, Qt::Key_Escape);
  });
  w_.exec();
  EXPECT_EQ(c->StopScript, "echo down");
  EXPECT_EQ(c->LocalStopScript, "/bin/false");
}

// Every text a tunnel holds comes back unchanged through Save and the scripts' Apply, also one
// longer than the 32767 characters a line field holds by default.
TEST_F(EditorWindowTest, LongTextsComeBackWholeThroughSaveAndApply) {
  // 40003 characters, past the default limit of a line field. One field left at that limit would
  // cut its text on loading and then save the cut one, without any input by the user.
  const std::string longText = std::string(40000, 'x') + "end";
  TClient* c = list_.NewClient();
  c->SetName("long");
  for (std::string* text : {&c->User, &c->Password, &c->TunnelHost, &c->IdentityFileName, &c->LocalHost,
                            &c->RemoteHost})
    *text = longText;
  c->AskPassword = false;
  c->ListenPort = c->RemotePort = 8080;
  c->StartScript = longText;
  c->LocalStopScript = longText;
  c->Save();
  // Copies only the settings part of the tunnel, not its place in the list or its file, so the
  // comparison below covers just what the windows can edit.
  const TTunnelSettings before = *c;
  w_.EditClient(c);
  WhenShown([](QWidget* d) {
    auto* e = static_cast<TfrmTunnelClientSettings*>(d);
    // Both script pairs go through Apply untouched: first the remote pair, then the local one.
    // Only after that does the editor save its own fields.
    for (bool local : {false, true}) {
      testing_support::WhenShownOf<TfrmStartStopScripts>([](TfrmStartStopScripts* s) { Click(s->btnSave); });
      Click(local ? e->btnLocalScripts : e->btnStartStopScripts);
    }
    Click(e->btnSave);
  });
  EXPECT_EQ(w_.exec(), QDialog::Accepted);
  // The text after << is evaluated only when the check fails, and then boxes_ has a first entry.
  EXPECT_TRUE(boxes_.empty()) << boxes_.front();
  EXPECT_TRUE(static_cast<const TTunnelSettings&>(*c) == before);
  // "before" was copied after the first Save(), so equality alone would not show a text that had
  // been cut by then. The sizes are compared with the original 40003 characters.
  EXPECT_EQ(c->User.size(), longText.size());
  EXPECT_EQ(c->StartScript.str().size(), longText.size());
  EXPECT_EQ(c->LocalStopScript.str().size(), longText.size());

  // A session tunnel's session name too.
  c->UsePuttySession = true;
  c->PuttySessionName = longText;
  // The session has to be among those the window offers for the combo box to select it; the window
  // sees the addition through its pointer to sessions_.
  sessions_.push_back(longText);
  w_.EditClient(c);
  WhenShown([](QWidget* d) { Click(static_cast<TfrmTunnelClientSettings*>(d)->btnSave); });
  EXPECT_EQ(w_.exec(), QDialog::Accepted);
  EXPECT_EQ(c->PuttySessionName.str().size(), longText.size());

  // And a group's caption renamed in place, taken over unchanged.
  TfrmTunnelClientGroups g(&lang_);
  g.ClientList = &list_;
  TGroup* group = list_.NewGroup();
  group->Caption = longText;
  g.FillGroups();
  WhenShown([&](QWidget*) {
    ClickRow(g.alvGroups, 0);
    QTest::keyClick(g.alvGroups, Qt::Key_F2);
    // The in-place editor opens a moment after F2. The keys go to whatever widget has the focus,
    // so sending them before a line field has it would hit the list instead.
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The caption is the same before and after, so there is no change to wait for; a short fixed
    // time lets the queued takeover run.
    QTest::qWait(20);  // taken over queued
    Key(&g, Qt::Key_Escape);
  });
  g.exec();
  EXPECT_EQ(group->Caption.size(), longText.size());
}

// "&Speichern" and "&Schliessen" share Alt+S: it saves, each time, as the first of the two.
TEST_F(EditorWindowTest, AltSSavesEveryTime) {
  // Qt by default hands a shortcut with two owners round between them without pressing either. One
  // good round would not rule that out, so the window is opened and saved three times.
  for (const QString name : {"first", "second", "third"}) {
    TClient* c = list_.NewClient();
    w_.EditClient(c);
    WhenShown([&](QWidget* d) {
      auto* e = static_cast<TfrmTunnelClientSettings*>(d);
      Type(e->edtClientName, name);
      // Typing the local port fills the remote one with 8080 as well, which is enough for the Save
      // to be accepted.
      Type(e->edtListenPort, "8080");
      QTest::keyClick(e->edtClientName, Qt::Key_S, Qt::AltModifier);
    });
    EXPECT_EQ(w_.exec(), QDialog::Accepted) << name.toStdString();
  }
  ASSERT_EQ(list_.Count(), 3);
  EXPECT_EQ(list_.Items(2)->Name(), "third");
  EXPECT_TRUE(std::filesystem::exists(list_.Items(2)->FileName));
}

TEST_F(EditorWindowTest, GroupsWindowMakesRenamesAndFillsGroups) {
  TfrmTunnelClientGroups g(&lang_);
  g.ClientList = &list_;
  g.TunnelEditor = &w_;
  TGroup* old = list_.NewGroup();
  // The list covers each relation a tunnel can have to the selected group "old": in no group, in
  // this group, and in another one. FillGroups() runs after all of it is in place.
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
  WhenShown([&](QWidget*) {
    Click(g.btnAddGroup);
    // The new group is selected at once, as the third after "old" and "other". One made by the
    // button hides its tunnels by default, and the check box has to show that.
    TGroup* made = g.SelectedGroup();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Caption, "Neue Gruppe");
    EXPECT_TRUE(made->HideClients);
    EXPECT_TRUE(g.cbHideClients->isChecked());
    EXPECT_TRUE(g.btnDeleteGroup->isEnabled());

    // Selecting another group loads its flags into the check boxes. If that loading counted as a
    // click, the new group or "old" would have its flags overwritten, which the checks below would
    // notice.
    ClickRow(g.alvGroups, 0);  // "old": its flags shown, none changed
    EXPECT_EQ(g.SelectedGroup(), old);
    EXPECT_TRUE(g.cbAutoConnect->isChecked());
    EXPECT_FALSE(g.cbHideClients->isChecked());
    EXPECT_TRUE(made->HideClients);
    EXPECT_TRUE(old->AutoConnect);
    // Two rows: "free", unchecked, and "member", checked. "foreign" belongs to another group and
    // is left out, so a tick in this list cannot take a tunnel away from another group.
    ASSERT_EQ(g.alvTunnels->count(), 2);  // never the tunnels of other groups
    EXPECT_EQ(g.alvTunnels->item(0)->text(), "free");
    EXPECT_EQ(g.alvTunnels->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(g.alvTunnels->item(1)->checkState(), Qt::Checked);

    ToggleCheck(g.alvTunnels, 0);  // joins, its file written at once
    EXPECT_EQ(free->Group, old);
    EXPECT_TRUE(std::filesystem::exists(free->FileName));
    // Row 1 was checked, so this takes "member" out of its group and leaves it in none.
    ToggleCheck(g.alvTunnels, 1);
    EXPECT_EQ(member->Group, nullptr);

    // A click by the user, unlike the loading above, does write the flag into the selected group.
    Click(g.cbHideClients);
    EXPECT_TRUE(old->HideClients);
    ClickRow(g.alvGroups, 0);
    QTest::keyClick(g.alvGroups, Qt::Key_F2);  // renamed in place
    ASSERT_TRUE(QTest::qWaitFor([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }));
    // The editor opens with the old caption selected, so the keys replace it: the result is
    // "renamed", not "oldrenamed".
    QTest::keyClicks(QApplication::focusWidget(), "renamed");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return old->Caption == "renamed"; })) << old->Caption;  // taken over queued

    // Shortcuts check their rules again: without a selected tunnel F2 edits nothing.
    g.alvTunnels->setFocus();
    g.alvTunnels->clearSelection();
    QTest::keyClick(g.alvTunnels, Qt::Key_F2);
    // The count is still the three tunnels made at the start: the key made no new one.
    EXPECT_EQ(list_.Count(), 3);

    // Duplicate puts the copy in the same group; closing writes the group file.
    testing_support::ClickMenuItem(testing_support::OpenContextMenu(g.alvTunnels, 0), g.pmnuDuplicate);
    EXPECT_EQ(list_.Count(), 4);
    EXPECT_EQ(list_.Items(3)->Name(), "copy of free");
    // "free" joined "old" by the first tick above, so its copy belongs there too. The copy is
    // added at the end of the list, hence index 3.
    EXPECT_EQ(list_.Items(3)->Group, old);
    Key(&g, Qt::Key_Escape);
  });
  g.exec();
  // Read only after exec() has returned, as the closing of the window writes the file.
  EXPECT_NE(testing_support::ReadFile(dir_ / "tunnels" / TClientList::kGroupFileName).find("renamed"),
            std::string::npos);
}

TEST_F(EditorWindowTest, ExportWindowClearsChecksButKeepsFileAndOptionsOnEachShowing) {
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
  // The hook stands in for the save dialog and always names the same file. It refers to locals of
  // this test, so it is reset as soon as the first showing is over.
  TTunnelDialog::FileDialogHook = [&](bool save, const QString&, const QString& filter) {
    EXPECT_TRUE(save);
    EXPECT_EQ(filter, "Tessaro im XML Format (*.xmlt);;Alle Dateien (*.*)");
    return file;
  };
  WhenShown([&](QWidget*) {
    ASSERT_EQ(x.advlvTunnels->count(), 2);  // also tunnels of groups that hide them
    ASSERT_EQ(x.alvGroups->count(), 1);
    Click(x.Button1);
    EXPECT_EQ(x.edtFileName->text(), file);
    // "plain" stays checked on the tunnels page while the export runs from the groups page. This
    // is what shows that only the page in front counts.
    ToggleCheck(x.advlvTunnels, 1);  // "plain"
    QTest::mouseClick(x.pcExport->tabBar(), Qt::LeftButton, {}, x.pcExport->tabBar()->tabRect(1).center());
    ToggleCheck(x.alvGroups, 0);  // only what the groups page checks
    // Checking the group "g" yields its one tunnel, "hidden". The tick on "plain" has no part in
    // it.
    EXPECT_EQ(x.CollectClients(), std::vector<TClient*>{hidden});
    Click(x.cbExportUserInfo);
    Click(x.cbNoPWDCrypt);
    Click(x.cbExportIdentFile);
    // A successful export reports its end and leaves the window open, so the close button has to
    // be pressed as well.
    Click(x.btnExport);
    EXPECT_EQ(boxes_, std::vector<std::string>{"Export erfolgreich abgeschlossen."});
    Click(x.btnClose);
  });
  x.exec();
  TTunnelDialog::FileDialogHook = nullptr;
  const std::string written = testing_support::ReadFile(dir_ / "x.xmlt");
  EXPECT_NE(written.find("hidden"), std::string::npos);
  EXPECT_EQ(written.find("plain"), std::string::npos);

  // The same window again: it is back on the tunnels page although it was left on the groups page,
  // the ticks on both pages are gone, while the file name and the three options are as they were
  // left.
  WhenShown([&](QWidget* d) {
    EXPECT_EQ(x.pcExport->currentWidget(), x.tbsTunnelExport);
    EXPECT_EQ(x.advlvTunnels->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(x.alvGroups->item(0)->checkState(), Qt::Unchecked);
    EXPECT_EQ(x.edtFileName->text(), file);
    EXPECT_TRUE(x.cbExportUserInfo->isChecked());
    EXPECT_TRUE(x.cbNoPWDCrypt->isChecked());
    EXPECT_TRUE(x.cbExportIdentFile->isChecked());
    Key(d, Qt::Key_Escape);
  });
  x.exec();
}

namespace {

// The ways a person presses a button: a click, or Space or Return with the focus on it.
enum class Way { Mouse, Space, Return };
// GoogleTest finds this function by the type of its argument, so it has to stay in the namespace
// of Way. Failure messages then say "Space" instead of showing raw bytes.
void PrintTo(Way way, std::ostream* os) { *os << (way == Way::Mouse ? "Mouse" : way == Way::Space ? "Space" : "Return"); }

void PressButton(TQeltButton* button, Way way) {
  if (way == Way::Mouse) return Click(button);
  // Keyboard focus takes effect only in an active window, so the window is activated first and the
  // button focused after it.
  testing_support::Activate(button);
  button->setFocus(Qt::TabFocusReason);
  QTest::keyClick(button, way == Way::Space ? Qt::Key_Space : Qt::Key_Return);
}

// Takes the whole setup of the editor tests and adds the way of pressing as the parameter, so each
// way starts with an empty list and folder.
class EveryDialogButton : public EditorWindowTest, public testing::WithParamInterface<Way> {};

}  // namespace

// Each dialog's buttons reach the window's handler whichever way they are pressed.
TEST_P(EveryDialogButton, ReachesTheWindowsHandler) {
  const Way way = GetParam();
  TClient* c = list_.NewClient();
  w_.EditClient(c);
  WhenShown([&](QWidget*) {
    // The fields are set directly, since only the buttons are under test here. Both ports are
    // given, so nothing depends on the copying that comes with typing.
    w_.edtClientName->setText("web");
    w_.edtTunnelHost->setText("ssh.example");
    w_.edtListenPort->setText("8080");
    w_.edtRemotePort->setText("80");
    PressButton(w_.btnSave, way);
  });
  EXPECT_EQ(w_.exec(), QDialog::Accepted);
  EXPECT_TRUE(std::filesystem::exists(c->FileName)) << "Save wrote no file";

  TfrmStartStopScripts& scripts = *w_.frmStartStopScripts;
  // Starts from an empty script, so "echo up" afterwards can only have come through the button.
  scripts.SetStartScript("");
  WhenShown([&](QWidget*) {
    scripts.edtStartScript->setText("echo up");
    PressButton(scripts.btnSave, way);
  });
  EXPECT_EQ(scripts.exec(), QDialog::Accepted);
  EXPECT_EQ(scripts.StartScript, "echo up");

  TfrmExportTunnelSettings x(&lang_);
  x.ClientList = &list_;
  x.edtFileName->setText(QString::fromStdString((dir_ / "out.xmlt").string()));
  WhenShown([&](QWidget*) {
    // Without a ticked tunnel there would be nothing to export; row 0 is the tunnel "web" saved
    // above.
    ToggleCheck(x.advlvTunnels, 0);
    PressButton(x.btnExport, way);
    PressButton(x.btnClose, way);
  });
  x.exec();
  EXPECT_TRUE(std::filesystem::exists(dir_ / "out.xmlt"));

  TfrmTunnelClientGroups g(&lang_);
  g.ClientList = &list_;
  g.FillGroups();
  WhenShown([&](QWidget*) {
    PressButton(g.btnAddGroup, way);
    PressButton(g.btnClose, way);
  });
  g.exec();
  // Exactly one group: a press that reached the handler twice would make two.
  EXPECT_EQ(list_.GroupCount(), 1);

  TfrmTessaroAbout about(&lang_);
  bool licenceShown = false;
  WhenShown([&](QWidget*) {
    // Armed before the press, because the licence window is shown on top of the about window and
    // has to be closed before the about window's own button can be pressed.
    testing_support::WhenShownOf<TfrmPuttyLicense>([&](TfrmPuttyLicense* l) {
      licenceShown = true;
      PressButton(l->btnClose, way);
    });
    PressButton(about.btnPuttyLicense, way);
    PressButton(about.btnClose, way);
  });
  about.exec();
  EXPECT_TRUE(licenceShown);

  TfrmEnterPassword p(&lang_);
  WhenShown([&](QWidget*) {
    QTest::keyClicks(p.edtPassword, "geheim");
    PressButton(p.btnOk, way);
  });
  p.exec();
  EXPECT_TRUE(p.OK);
  EXPECT_EQ(p.Password, "geheim");
  // The password window takes Return before its controls do, even with the focus on the cancel
  // button. The run for Return therefore cancels with Space.
  WhenShown([&](QWidget*) { PressButton(p.btnCancel, way == Way::Return ? Way::Space : way); });  // Return confirms
  p.exec();
  EXPECT_FALSE(p.OK);
  // One box in the whole run, the export's report. Any refusal or error in one of the other
  // windows would add a second.
  EXPECT_EQ(boxes_, std::vector<std::string>{"Export erfolgreich abgeschlossen."});
}

INSTANTIATE_TEST_SUITE_P(Ways, EveryDialogButton, testing::Values(Way::Mouse, Way::Space, Way::Return));

// A name typed without an extension is written with the default one, which Import expects;
// one with an extension is written as typed.
TEST_F(EditorWindowTest, ExportAppendsTheDefaultExtensionToATypedName) {
  TfrmExportTunnelSettings x(&lang_);
  x.ClientList = &list_;
  list_.NewClient()->SetName("web");
  // The folder's name has a dot in it, so a search for an extension in the whole path would find
  // ".d/mine" and add nothing. Only the last part of the path may count.
  std::filesystem::create_directories(dir_ / "folder.d");
  const struct {
    std::string typed, written;
  } table[] = {{"mine", "mine.xmlt"}, {"mine.conf", "mine.conf"}, {"folder.d/mine", "folder.d/mine.xmlt"}};
  for (const auto& row : table) {
    SCOPED_TRACE(row.typed);
    WhenShown([&](QWidget*) {
      // The ticks are cleared on each showing, so every row has to tick the tunnel again.
      ToggleCheck(x.advlvTunnels, 0);
      x.edtFileName->clear();
      Type(x.edtFileName, QString::fromStdString((dir_ / row.typed).string()));
      Click(x.btnExport);
      // The field is updated to the name really written: "mine" reads "mine.xmlt" after the
      // export, "mine.conf" stays.
      EXPECT_EQ(x.edtFileName->text().toStdString(), (dir_ / row.written).string());
      Click(x.btnClose);
    });
    x.exec();
    EXPECT_NE(testing_support::ReadFile(dir_ / row.written).find("<section name=\"web\">"), std::string::npos);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "mine"));

  // A folder typed gets no extension: nothing is written into it as a hidden ".xmlt".
  const QString folder = QString::fromStdString((dir_ / "folder.d").string() + "/");
  WhenShown([&](QWidget*) {
    ToggleCheck(x.advlvTunnels, 0);
    x.edtFileName->clear();
    Type(x.edtFileName, folder);
    Click(x.btnExport);
    // The path ends in a slash and so has no file name to extend. The text stays as typed, and the
    // attempt to write fails with the message checked below.
    EXPECT_EQ(x.edtFileName->text().toStdString(), folder.toStdString());
    Click(x.btnClose);
  });
  x.exec();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "folder.d" / ".xmlt"));
  // back() on an empty vector is undefined, so the test stops here if no box came. Only the last
  // one is compared, as the three exports above left theirs too.
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back(), "Cannot create file \"" + folder.toStdString() + "\". Is a directory");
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
    testing_support::WhenShownOf<TfrmPuttyLicense>([](TfrmPuttyLicense* l) { Key(l, Qt::Key_Escape); });
    Click(a->btnPuttyLicense);
    EXPECT_TRUE(a->isVisible());
    Click(a->btnClose);
  });
  about.exec();
  // Needs the built program in the program folder. Its number is not fixed here, just that it is
  // not the one for an unreadable file.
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
    // The main window is made here and not as a plain member, so that the application and the hook
    // are in place first and a box raised while it starts is recorded.
    w_ = std::make_unique<TfrmTCPIPTunnelClientMain>((dir_ / "Tessaro").string());
  }
  void TearDown() override {
    // The window goes while the hook is still set, so a box raised during its end does not open
    // for real. The hook then goes before the fixture it points to.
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
    // The dialog shown is the very one the main window owns, not one made for the command.
    EXPECT_EQ(d, w_->frmTunnelClientSettings);
    // The timer stands still as long as a dialog is open and runs again after it, as checked once
    // the key press has returned.
    EXPECT_FALSE(w_->TimerStatustic->isActive());
    EXPECT_EQ(w_->ClientList->Count(), 1);
    d->close();
  });
  testing_support::ShowActive(w_.get());
  // The key press returns only when the editor has closed, so the checks below it see the finished
  // command.
  QTest::keyClick(w_->lvClients, Qt::Key_Insert);  // Add...
  EXPECT_EQ(w_->ClientList->Count(), 0);  // closed unsaved: gone
  EXPECT_TRUE(w_->TimerStatustic->isActive());

  WhenShown([this](QWidget* d) {
    EXPECT_EQ(d, w_->frmTunnelClientGroups);
    Click(static_cast<TfrmTunnelClientGroups*>(d)->btnAddGroup);
    Click(static_cast<TfrmTunnelClientGroups*>(d)->btnClose);
  });
  testing_support::ChooseMenuItem(w_->menuBar(), {w_->unnel1}, w_->Gruppen1);
  ASSERT_EQ(w_->ClientList->GroupCount(), 1);
  // The windows with a dispatcher of their own give "Neue Gruppe" in these tests; the English
  // caption shows that the dialog uses the main window's language.
  EXPECT_EQ(w_->ClientList->GroupItems(0)->Caption, "New Group");  // the program's language

  WhenShown([this](QWidget* d) {
    EXPECT_EQ(d, w_->frmExportTunnelSettings);
    d->close();
  });
  testing_support::ChooseMenuItem(w_->menuBar(), {w_->unnel1}, w_->dxBarButton1);
  WhenShown([this](QWidget* d) {
    EXPECT_EQ(d, w_->frmTessaroAbout);
    EXPECT_EQ(w_->frmTessaroAbout->windowTitle(), "About Tessaro");
    d->close();
  });
  testing_support::ChooseMenuItem(w_->menuBar(), {w_->mnuHelp}, w_->Hilfe2);
  EXPECT_TRUE(boxes_.empty());
}

// Not a test: makes the pictures of docs/ when run by hand on a display, e.g. with
// TESSARO_SCREENSHOTS=docs and QT_QPA_PLATFORM=xcb under xvfb-run, and the arguments
// --gtest_also_run_disabled_tests --gtest_filter='*Screenshots*'.
TEST_F(EditorWindowTest, DISABLED_Screenshots) {
  const QString folder = qEnvironmentVariable("TESSARO_SCREENSHOTS");
  // Stops the run when the variable is not set; with an empty folder the pictures would go to the
  // root of the file system.
  ASSERT_FALSE(folder.isEmpty());
  // Uses show() and not exec(), which would wait for someone to close the dialog. The events are
  // processed before the grab so that the window is laid out and painted.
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
  // The two dialogs below borrow its image lists. It is declared before them and so is destroyed
  // after them.
  TfrmTCPIPTunnelClientMain main((dir_ / "Tessaro").string());  // the pictures of its list
  TfrmTunnelClientGroups groups(&lang_);
  groups.ClientList = &list_;
  groups.ImageList = main.frmTunnelClientGroups->ImageList;
  groups.FillGroups();
  groups.alvGroups->setCurrentRow(0);
  shoot(&groups, "dialog-groups.png");
  TfrmExportTunnelSettings x(&lang_);
  x.ClientList = &list_;
  x.ImageList = main.frmExportTunnelSettings->ImageList;
  x.edtFileName->setText("/home/alice/tunnels.xmlt");
  x.show();
  // Ticked after show(), since a showing clears the ticks. The show() inside shoot() finds the
  // window visible already and changes nothing.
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
  int answer = QeltDialogs::mrNo;
  // Replaces the fixture's hook, which always answers OK, by one whose answer can change while the
  // window is open: first No, then Yes.
  QeltDialogs::MessageDlgHook = [&](const std::string& msg, QeltDialogs::TMsgDlgType, QeltDialogs::TMsgDlgButtons,
                                    int) {
    boxes_.push_back(msg);
    return answer;
  };
  WhenShown([&](QWidget*) {
    ClickRow(g.alvGroups, 0);
    Click(g.btnDeleteGroup);  // No: nothing happens
    EXPECT_EQ(list_.GroupCount(), 2);
    EXPECT_EQ(boxes_, std::vector<std::string>{"Wollen Sie die ausgewählte Gruppe wirklich löschen?"});
    answer = QeltDialogs::mrYes;
    // After Yes the group is gone but its tunnel stays, now without a group. Nothing is selected
    // any more, so the delete button is disabled and cannot hit the next group by a second click.
    Click(g.btnDeleteGroup);
    ASSERT_EQ(list_.GroupCount(), 1);
    EXPECT_EQ(member->Group, nullptr);
    EXPECT_TRUE(std::filesystem::exists(member->FileName));
    EXPECT_EQ(g.alvGroups->count(), 1);
    EXPECT_EQ(g.SelectedGroup(), nullptr);
    EXPECT_FALSE(g.btnDeleteGroup->isEnabled());
    // With "a" gone, "b" has moved up to row 0. The tunnel is free now, so it is listed here
    // unticked.
    ClickRow(g.alvGroups, 0);  // "b" now offers the tunnel
    ASSERT_EQ(g.alvTunnels->count(), 1);
    EXPECT_EQ(g.alvTunnels->item(0)->checkState(), Qt::Unchecked);
    Key(&g, Qt::Key_Escape);
  });
  g.exec();
}

// The title bar offers what each window's kind has: the main window its system menu and
// minimise (no maximise); the dialogs only their close box; the password prompt nothing.
TEST_F(MainWindowDialogsTest, EveryWindowAsksForTheTitleBarButtonsOfItsKind) {
  // The mask of the title bar buttons under test. Other window flags are cut away before the
  // comparison, and a button outside the expected set counts as an error just like a missing one.
  const Qt::WindowFlags buttons =
      Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
  const Qt::WindowFlags closeOnly = Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  TfrmEnterPassword prompt(&w_->siLangDispatcher);
  TfrmPuttyLicense licence(&w_->siLangDispatcher);
  TfrmStartStopScripts scripts(&w_->siLangDispatcher);
  const std::pair<QWidget*, Qt::WindowFlags> table[] = {
      {w_.get(), Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint},
      {w_->frmTunnelClientSettings, closeOnly},
      {w_->frmTunnelClientGroups, closeOnly},
      {w_->frmExportTunnelSettings, closeOnly},
      {w_->frmTessaroAbout, closeOnly},
      {&licence, closeOnly},
      {&scripts, closeOnly},
      {&prompt, {}},
  };
  for (const auto& [window, expected] : table) {
    SCOPED_TRACE(window->metaObject()->className());
    EXPECT_EQ(window->windowFlags() & buttons, expected);
    // The title itself is required of each window, also of the password prompt, which has no
    // buttons in it.
    EXPECT_TRUE(window->windowFlags() & Qt::WindowTitleHint);
  }
}

// The connecting window of a wait that ended stays until the windows have painted what the end
// changed (hiding a modal window waits on the display server); a failed connect's box never
// comes over it, and the next wait never shows the last one's window nor loses its own to it.
TEST(ConnectingWindow, GoesAfterTheRepaintAtOnceOnAFailureAndBeforeTheNextWait) {
  QWidget owner;
  owner.resize(200, 100);
  owner.show();
  // A window gets no paint events until it is exposed, and the test depends on seeing the owner
  // paint.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  TWindowPrompts prompts;
  prompts.Parent = &owner;
  // Window() may be null as long as no wait has shown a window, so it is tested before use.
  auto shown = [&] { return prompts.Window() && prompts.Window()->isVisible(); };
  // The window comes from a call of Waiting() once ShowAfter has passed since WaitBegins(). The
  // sleep runs no events; it only lets that time go by.
  auto waitUntilShown = [&](const std::string& tunnel) {
    prompts.WaitBegins(tunnel, true);
    QTest::qSleep(static_cast<int>(TWindowPrompts::ShowAfter.count()));
    prompts.Waiting();
  };
  // Whether the connecting window was still up when the owner painted.
  struct PaintWatch : QObject {
    std::function<bool()> shown;
    std::optional<bool> shownAtPaint;
    bool eventFilter(QObject*, QEvent* e) override {
      // Keeps the state at the first paint only; resetting shownAtPaint arms it for the next one.
      // The event is passed on, so the owner still paints.
      if (e->type() == QEvent::Paint && !shownAtPaint) shownAtPaint = shown();
      return false;
    }
  } watch;
  watch.shown = shown;
  owner.installEventFilter(&watch);

  waitUntilShown("first");
  ASSERT_TRUE(shown());
  // Drops what earlier paints of the owner have left, so that the value seen below comes from a
  // paint after the end of the wait.
  watch.shownAtPaint.reset();
  prompts.WaitEnds();
  owner.update();  // as the main window shows the tunnel's new state
  // Both have to come true while the events run: the owner has painted and the connecting window
  // has gone. The check after it gives the order, with the window still up at that paint.
  ASSERT_TRUE(QTest::qWaitFor([&] { return watch.shownAtPaint && !shown(); }, 5000));
  EXPECT_TRUE(*watch.shownAtPaint);

  waitUntilShown("failing");
  try {
    struct End {
      TWindowPrompts& prompts;
      // The destructor runs while the exception is on its way to the handler, so the wait has
      // ended before the catch block starts.
      ~End() { prompts.WaitEnds(); }
    } end{prompts};
    throw std::runtime_error("the connect failed");
  } catch (const std::runtime_error&) {
    // No events have run since the throw, so the window must have been hidden within WaitEnds()
    // itself and not left for later, as after a wait that ended well.
    EXPECT_FALSE(shown());  // before its box comes
  }

  waitUntilShown("second");
  prompts.WaitEnds();
  // The next wait begins before any event could take the window of "second" away, so WaitBegins()
  // itself has to see to that.
  prompts.WaitBegins("third", true);
  EXPECT_FALSE(shown());
  QTest::qSleep(static_cast<int>(TWindowPrompts::ShowAfter.count()));
  prompts.Waiting();
  // Lets anything still queued from the end of "second" run. It must not hide the window that now
  // belongs to "third".
  QCoreApplication::processEvents();
  EXPECT_TRUE(shown());
  EXPECT_NE(prompts.Window()->lblText->text().indexOf("third"), -1);
  prompts.WaitEnds();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shown(); }, 5000));
}
