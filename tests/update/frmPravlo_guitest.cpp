// The update wizard's window: its pages in a real run against the test update server, the close
// guard while the engine works, and the question before cancelling. With
// TESSARO_SCREENSHOT_DIR set, the pages are also saved as pictures there.
#include "update/qt/_frmPravlo.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <functional>
#include <set>

#include "Tools/QeltDialogs.h"
#include "Tools/_EncryptDecryptString.h"
#include "controls/QeltDialogsQt.h"
#include "controls/_AnimatedProgressBar.h"
#include "controls/_BorderPanel.h"
#include "controls/_QeltButton.h"
#include "update/qt/_frmCorvaneProxySettings.h"
#include "update/qt/_frmModuleChangeLog.h"
#include "tests/update/PersonInput.h"
#include "tests/update/TitleBarButtons.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/UpdateServer.h"
#include "platform/AnsiCodePage.h"
#include "tests/update/TestArchive.h"
#include "update/_Pravlo.h"

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::UpdateServer;
using updateclient::ExecuteProxySettingsDialog;
using updateclient::TfrmCorvaneProxySettings;
using updateclient::TfrmPravlo;

namespace {

void Screenshot(QWidget* w, const char* name) {
  const char* dir = std::getenv("TESSARO_SCREENSHOT_DIR");
  // The result of save() is not looked at, so a picture that cannot be written does not change the
  // outcome of a test.
  if (dir) w->grab().save(QString(dir) + "/" + name + ".png");
}

// Gives each test its own home and temporary folders and answers message boxes without showing
// them: the hook stores the text in asked_ and returns answer_. Tests read asked_ to learn which
// questions came up and in what order.
class WizardWindow : public testing::Test {
 protected:
  void SetUp() override {
    env_.Set("XDG_DATA_HOME", home_.str().c_str());
    env_.Set("TMPDIR", temp_.str().c_str());
    // A proxy configured on the machine running the tests could otherwise come between the engine
    // and the local test server.
    env_.Set("http_proxy", nullptr);
    QeltDialogs::MessageDlgHook = [this](const std::string& msg, QeltDialogs::TMsgDlgType,
                                         QeltDialogs::TMsgDlgButtons, int) {
      asked_.push_back(msg);
      return answer_;
    };
  }
  // The hook holds the address of this fixture; left in place, a later message box would write
  // into a destroyed object.
  void TearDown() override { QeltDialogs::MessageDlgHook = nullptr; }

  testing_support::TEnv env_;
  TempDir home_, temp_;
  std::vector<std::string> asked_;
  // Yes is the default, so a test that expects a refusal has to set mrNo before the question comes
  // up.
  int answer_ = QeltDialogs::mrYes;
};

// A helper program that starts and ends at once.
void PutHelper(const fs::path& program) {
  testing_support::WriteFile(program / "Pravlo", "#!/bin/sh\n");
  // The file is written as plain text; it needs the execute permission before it can be started as
  // a program.
  fs::permissions(program / "Pravlo", fs::perms(0755));
}

// One run of the engine with the real window against `server`. `act` looks at the shown wizard
// every 20 ms until it returns true; `later` presses a button from the event loop, so that the
// looking goes on while the press runs (a step, a modal dialog).
// Next on the welcome and updates pages until the finish page, which must report success; then
// Close. True once Close is pressed.
bool NextUntilASuccessfulFinish(TfrmPravlo& w, const std::function<void(TQeltButton*)>& later) {
  const int page = w.PageControl->currentIndex();
  if ((page == TPravloWizard::tabWelcome || page == TPravloWizard::tabShowUpdates) && w.btnNext->isEnabled()) {
    later(w.btnNext);
  } else if (page == TPravloWizard::tabFinished && w.btnClose->isEnabled()) {
    // EXPECT rather than ASSERT: after a wrong finish state Close is still pressed, so the wizard
    // ends instead of running into the time limit.
    EXPECT_EQ(w.FinishState(), TPravloWizard::fsSuccess);
    later(w.btnClose);
    return true;
  }
  return false;
}

// Execute() does not come back until the wizard is through, so the timer is set up and started
// first and its ticks run inside the wizard's own event loops. Each tick hands the window to
// `act`; the run ends when `act` has returned true and the window has closed, or when the time
// limit strikes.
void PlayWizard(const UpdateServer& server, const fs::path& program,
                const std::function<bool(TfrmPravlo&, std::function<void(TQeltButton*)> later)>& act,
                const std::function<void(TPravlo&)>& configure = {}) {
  // A plain look at the window, which the engine owns from the moment the factory returns it. It
  // is null until then, and the ticks check for that.
  TfrmPravlo* shown = nullptr;
  bool done = false, pending = false;
  // `pending` covers the gap between asking for a press and the press itself, so that a tick in
  // between does not queue the same button twice.
  auto later = [&pending](TQeltButton* button) {
    pending = true;
    QTimer::singleShot(0, button, [&pending, button] {
      // Cleared before the press, not after it: the press may run a whole step or a modal dialog,
      // and the ticks must go on looking meanwhile. Cleared afterwards, nobody would be left to
      // close a dialog that the press opened.
      pending = false;
      person::Press(button);
    });
  };
  QTimer timer;
  QElapsedTimer clock;
  clock.start();
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (!shown || !shown->isVisible() || done || pending) return;
    if (clock.elapsed() > 60000) {
      ADD_FAILURE() << "the wizard got nowhere";
      done = true;
      // A dialog open over the wizard has its own event loop inside the wizard's. It is rejected
      // first, so that both loops can unwind and Execute() can return.
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()); dialog && dialog != shown)
        dialog->reject();
      shown->done(0);
      return;
    }
    done = act(*shown, later);
  });
  timer.start(20);
  TPravlo engine;
  engine.SetApplicationRootPath(program.string());
  engine.SetProductName("Tessaro");
  engine.SetUpdateServer(server.ServerAddress());
  engine.SetFileToStart((program / "Tessaro").string());
  engine.SetLanguage("English");
  engine.ProxySettings->Dialog = ExecuteProxySettingsDialog;
  // The engine gets ownership through the returned pointer; the address is noted before that,
  // because `w` is empty once it has been moved out.
  engine.SetWizardFactory([&] {
    auto w = std::make_unique<TfrmPravlo>();
    shown = w.get();
    return w;
  });
  // Runs after the settings above, so a test can replace any of them as well as add its own.
  if (configure) configure(engine);
  engine.Execute();
  // Fails when the wizard closed by itself before `act` saw what it was waiting for, which the
  // time limit would not notice.
  EXPECT_TRUE(done);
}

TEST_F(WizardWindow, PagesOfAFullRunAndOfAnAbortedOne) {
  const std::string key = "0123456789abcdef0123456789abcdef";
  UpdateServer server;
  server.SetCipher(
      [](const std::string& t, const std::string& k) {
        TEncryptDecryptString c;
        c.SetKey(k);
        // The two directions convert on opposite sides of the cipher: the text is turned into
        // UTF-8 before Encrypt, but after Decrypt, whose result is still in the ANSI code page.
        return c.Encrypt(platform::AnsiToUtf8(t));
      },
      [](const std::string& t, const std::string& k) {
        TEncryptDecryptString c;
        c.SetKey(k);
        return platform::AnsiToUtf8(c.Decrypt(t));
      },
      key);
  // Two modules, of which only the first has a file marked update="true". The updates page must
  // therefore list 2 modules and 1 updated module.
  server.SetModuleList(
      "<modules><module id=\"1\" name=\"tessaro\" caption=\"Tessaro\" version=\"2.1\" state=\"R5\">"
      "<change description=\"Faster start\"/><file update=\"true\" name=\"Tessaro\" path=\"\"/></module>"
      "<module id=\"2\" name=\"docs\" caption=\"Handbuch\" version=\"1.0\" state=\"R1\">"
      "<file update=\"false\" name=\"manual.txt\" path=\"doc\"/></module></modules>");
  server.SetArchive(test_archive::Build({test_archive::File("Tessaro", "new program")}));
  TempDir program;
  PutHelper(program.path());

  for (bool abort : {false, true}) {
    SCOPED_TRACE(abort ? "aborted" : "full");
    // Both runs share the server, so the failure is set explicitly each time. The stalled archive
    // keeps the second run on the download page long enough for Abort to be pressed.
    server.Fail(UpdateServer::Route::Archive, abort ? UpdateServer::Failure::Stall : UpdateServer::Failure::None, 1);
    int closeRequests = 0;
    std::uint8_t finishState = 0;
    std::string finished;
    bool detailsShown = false;
    PlayWizard(
        server, program.path(),
        [&](TfrmPravlo& w, auto later) {
          const auto& v = w.State();
          // Looked at first because the details window lies over the updates page: the page is
          // still tabShowUpdates then, and the branches below would act on the wizard underneath.
          // Closing it lets the press on btnShowDetails, which is still running, return.
          if (w.ChangeLog->isVisible()) {
            detailsShown = true;
            if (!abort) Screenshot(w.ChangeLog.get(), "update-wizard-details");
            w.ChangeLog->done(0);
          } else if (v.Page == TPravloWizard::tabWelcome && w.btnNext->isEnabled()) {
            EXPECT_TRUE(w.btnProxySettings->isVisible());
            EXPECT_EQ(w.btnClose->Caption(), "Cancel");
            if (!abort) Screenshot(&w, "update-wizard-welcome");
            later(w.btnNext);
          } else if (v.Page == TPravloWizard::tabShowUpdates && w.btnNext->isEnabled()) {
            EXPECT_FALSE(w.btnProxySettings->isVisible());
            EXPECT_EQ(w.lvModules->topLevelItemCount(), 2);
            EXPECT_EQ(w.lvUpdatedModules->topLevelItemCount(), 1);
            EXPECT_TRUE(w.btnShowDetails->isEnabled());
            if (!abort) Screenshot(&w, "update-wizard-modules");
            // The page is visited at least twice: the first time Details is pressed, and once the
            // details window has been seen, Next.
            later(detailsShown ? w.btnNext : w.btnShowDetails);
          } else if (abort && v.Page == TPravloWizard::tabDownloadFiles && v.DownloadPanel == 1 &&
                     v.DownloadPosition > 0) {
            // Only the aborted run stops here: a full run that a slow machine catches mid-download goes on.
            EXPECT_TRUE(w.BorderPanelDownlaod->isVisible());
            // During the download neither Close nor Next is offered, so btnAbort is the way out.
            // The question it raises gets the fixture's default Yes.
            EXPECT_FALSE(w.btnClose->isEnabled());
            EXPECT_FALSE(w.btnNext->isEnabled());
            Screenshot(&w, "update-wizard-download");
            later(w.btnAbort);
          } else if (v.Page == TPravloWizard::tabFinished && w.btnClose->isEnabled()) {
            EXPECT_EQ(w.Shape->isVisible(), abort);
            // The frame reaches 4 pixels beyond the label on each side: a label at (10, 10) of 100
            // by 20 would give a frame at (6, 6) of 108 by 28.
            EXPECT_EQ(w.Shape->geometry(), w.lblFinished->geometry().adjusted(-4, -4, 4, 4));
            // Copied now, because the texts are compared after Execute() has returned and the
            // window must not be used by then.
            finished = w.lblFinished->text().toStdString();
            finishState = w.FinishState();
            Screenshot(&w, abort ? "update-wizard-aborted" : "update-wizard-finished");
            later(w.btnClose);
            return true;
          }
          return false;
        },
        [&](TPravlo& engine) {
          // Has to be the key given to the server's cipher above, or the two sides could not read
          // each other.
          engine.AnswerKey = key;
          engine.SetSignatureKey(server.PublicKeyHex());
          engine.SetOnCloseApplication([&] { ++closeRequests; });
        });

    EXPECT_TRUE(detailsShown);
    if (abort) {
      EXPECT_EQ(finishState, TPravloWizard::fsAborted);
      EXPECT_EQ(finished, "The Pravlo has cancel. Click Finish to close the Pravlo.");
      // Exactly one question: pressing Close on the finish page afterwards does not ask again.
      EXPECT_EQ(asked_, std::vector<std::string>{"Do you really want to cancel?"});
      EXPECT_EQ(closeRequests, 0);
    } else {
      EXPECT_EQ(finishState, TPravloWizard::fsSuccess);
      EXPECT_EQ(finished, "The Pravlo has finished. Click Finish to restart Tessaro.");
      EXPECT_TRUE(fs::exists(program / "pravlo.pvx.new"));
      EXPECT_TRUE(fs::exists(program / "pravlo.xml"));
      EXPECT_EQ(closeRequests, 1);
    }
    // Both runs use the same program folder and fixture, so the questions and the files handed
    // over by the first run are cleared before the second one starts.
    asked_.clear();
    fs::remove(program / "pravlo.xml");
    fs::remove(program / "pravlo.pvx.new");
  }
}

TEST_F(WizardWindow, BusyWindowDoesNotCloseAndCancelAsksFirst) {
  TfrmPravlo w;
  std::vector<int> steps;
  w.OnStep = [&](int s) { steps.push_back(s); };
  w.SetProductName("Tessaro");
  w.SetLanguage("German");
  w.EndBusy();
  w.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(w.lblWelcome->text(), "Willkommen beim Pravlo für Tessaro");

  w.BeginBusy();
  // close() and Escape reach the window by different routes, a close event and a key press; both
  // have to be held off while it is busy.
  w.close();  // as the window manager asks
  QTest::keyClick(&w, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_TRUE(w.isVisible());
  EXPECT_FALSE(w.btnClose->isEnabled());
  // The button is disabled, so the click must have no effect at all, not even the question.
  QTest::mouseClick(w.btnClose, Qt::LeftButton);
  EXPECT_TRUE(asked_.empty());

  w.EndBusy();
  answer_ = QeltDialogs::mrNo;
  QTest::mouseClick(w.btnClose, Qt::LeftButton);
  EXPECT_EQ(asked_, std::vector<std::string>{"Wollen Sie wirklich abbrechen?"});
  EXPECT_TRUE(steps.empty());
  EXPECT_TRUE(w.isVisible());
  answer_ = QeltDialogs::mrYes;
  QTest::mouseClick(w.btnClose, Qt::LeftButton);
  // Close was clicked three times: disabled, answered No, answered Yes. Only the last one reports
  // a step, so the list holds a single 3.
  EXPECT_EQ(steps, std::vector<int>{3});

  w.close();
  QCoreApplication::processEvents();
  EXPECT_FALSE(w.isVisible());
}

// The boxes shown over the wizard speak its language, Qt's own texts included.
TEST_F(WizardWindow, BoxesSpeakTheWizardsLanguage) {
  TfrmPravlo w;
  // The box is built but never run, and it is given no reference to the wizard, so its language
  // can only come from what SetLanguage changed for the whole program.
  auto shown = [] {
    auto box = QeltDialogs::CreateMessageBox("x", QeltDialogs::mtConfirmation, {QeltDialogs::mbYes, QeltDialogs::mbNo});
    QStringList texts;
    for (QAbstractButton* b : box->buttons()) texts << b->text();
    // The order of the buttons depends on the platform's style. Sorting makes the result stable,
    // which is why No comes before Yes in the English text.
    texts.sort();
    return (box->windowTitle() + ": " + texts.join(", ")).toStdString();
  };
  w.SetLanguage("German");
  EXPECT_EQ(shown(), "Bestätigung: &Ja, &Nein");
  w.SetLanguage("English");
  EXPECT_EQ(shown(), "Confirm: &No, &Yes");
}

// Next answers a person's mouse click and a Return pressed while it has the focus.
class NextPressed : public WizardWindow, public testing::WithParamInterface<const char*> {};

TEST_P(NextPressed, GoesToTheSearch) {
  TfrmPravlo w;
  std::vector<int> steps;
  w.OnStep = [&](int s) { steps.push_back(s); };
  w.SetLanguage("English");
  w.show();
  w.activateWindow();
  // Without an active window there is no focus widget, and the Return below would have nowhere to
  // go.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  if (std::string(GetParam()) == "mouse") {
    QTest::mouseClick(w.btnNext, Qt::LeftButton);
  } else {
    w.btnNext->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), w.btnNext);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  }
  // OnStep merely records here, with no engine behind it, so the change to the searching page
  // checked next is made by the window itself.
  EXPECT_EQ(steps, std::vector<int>{0});
  EXPECT_EQ(w.PageControl->currentIndex(), TPravloWizard::tabSearchingUpdates);
  EXPECT_FALSE(w.btnProxySettings->isVisible());
  w.close();
}

// The generator puts the parameter into the test's name, as in
// Input/NextPressed.GoesToTheSearch/mouse, so the values have to be valid as parts of a name.
INSTANTIATE_TEST_SUITE_P(Input, NextPressed, testing::Values("mouse", "Return"),
                         [](const auto& param) { return std::string(param.param); });

// A proxy port of 0 in the store (written by an older dialog) does not lock the user out: the
// wizard opens, the search says what is wrong, and the proxy dialog on the welcome page mends it.
TEST_F(WizardWindow, StoredProxyPortZeroOpensTheWizardAndTheDialogMendsIt) {
  {
    TProxySettingsValues v;
    // The port is not set on purpose: its default is the 0 this test is about, as the proxy dialog
    // shows further down.
    v.UseProxy = true;
    v.ProxyHost = "127.0.0.1";
    TCorvaneProxySettings store;
    store.SetValues(v);
    store.Save();
  }
  UpdateServer server;
  TempDir program;

  std::string finished;
  PlayWizard(server, program.path(), [&](TfrmPravlo& w, auto later) {
    const int page = w.PageControl->currentIndex();
    if (page == TPravloWizard::tabWelcome && w.btnNext->isEnabled()) {
      EXPECT_TRUE(w.btnProxySettings->isVisible());
      later(w.btnNext);
    } else if (page == TPravloWizard::tabFinished && w.btnClose->isEnabled()) {
      finished = w.lblFinished->text().toStdString();
      later(w.btnClose);
      return true;
    }
    return false;
  });
  EXPECT_NE(finished.find("The proxy port 0 is not valid"), std::string::npos) << finished;
  EXPECT_NE(finished.find("proxy settings"), std::string::npos) << finished;
  // The bad port is reported before anything is sent, so the server must not have seen a single
  // request.
  EXPECT_TRUE(server.Requests().empty());

  bool refused = false, mended = false;
  finished.clear();
  PlayWizard(server, program.path(), [&](TfrmPravlo& w, auto later) {
    // The dialog is modal over the welcome page and the press that opened it is still running, so
    // it is handled before the wizard's own pages are looked at.
    if (auto* d = qobject_cast<TfrmCorvaneProxySettings*>(QApplication::activeModalWidget())) {
      EXPECT_EQ(d->edtProxyPort->text(), "0");
      person::Type(d->edtProxyPort, "abc");
      // Pressed directly and not through `later`, because the next line needs the result at once.
      // The error box does not block, since the hook answers it.
      person::Press(d->btnOk);
      refused = d->isVisible();
      // The stored settings have the proxy switched on, so this switches it off. The port field
      // still holds "abc", yet OK is accepted now: the port matters only while a proxy is used.
      person::Tick(d->chkUseProxy);
      person::Press(d->btnOk);
      mended = !d->isVisible();
      return false;
    }
    const int page = w.PageControl->currentIndex();
    if (page == TPravloWizard::tabWelcome && w.btnNext->isEnabled()) {
      // The first visits to the welcome page open the proxy dialog; once it has accepted the
      // settings, the same branch moves on with Next.
      later(mended ? w.btnNext : w.btnProxySettings);
    } else if ((page == TPravloWizard::tabShowUpdates || page == TPravloWizard::tabFinished) &&
               w.btnClose->isEnabled()) {
      finished = w.lblFinished->text().toStdString();
      later(w.btnClose);
      return true;
    }
    return false;
  });
  EXPECT_TRUE(refused);
  EXPECT_TRUE(mended);
  // Only the first question is compared, since closing the wizard from the updates page may add
  // the cancel question after it.
  EXPECT_EQ(asked_.front(), "Proxy Port: 'abc' is not a port number (1 - 65535).");
  EXPECT_EQ(finished.find("proxy"), std::string::npos) << finished;
  EXPECT_FALSE(server.Requests().empty());
  // A fresh object reads the store again, which shows that the dialog saved its change and did not
  // just keep it in the window.
  EXPECT_FALSE(TCorvaneProxySettings().Values().UseProxy);
}

// While the download waits to try again, the waiting panel's marquee runs: the refreshes of the
// wait leave its block alone.
TEST_F(WizardWindow, MarqueeMovesDuringADownloadRetryWait) {
  UpdateServer server;
  server.SetModuleList(
      "<modules><module id=\"1\" name=\"tessaro\" caption=\"Tessaro\" version=\"2.1\" state=\"R5\">"
      "<file update=\"true\" name=\"Tessaro\" path=\"\"/></module></modules>");
  server.SetArchive(test_archive::Build({test_archive::File("Tessaro", "new program")}));
  // Only the first archive request is dropped, so the engine has to wait once and the retry can
  // then succeed.
  server.Fail(UpdateServer::Route::Archive, UpdateServer::Failure::CloseWithoutAnswer, 1);
  TempDir program;
  std::set<int> positions;
  PlayWizard(
      server, program.path(),
      [&](TfrmPravlo& w, auto later) {
        const int page = w.PageControl->currentIndex();
        if (page == TPravloWizard::tabDownloadFiles && w.AnimatedProgressBar2->isVisible())
          positions.insert(w.AnimatedProgressBar2->Position());
        return NextUntilASuccessfulFinish(w, later);
      },
      [&](TPravlo& engine) {
        engine.SetSignatureKey(server.PublicKeyHex());
        engine.SetRetryWaitSteps(20);  // 2 s, some marquee steps of 300 ms
      });
  // The wait of 2000 ms has room for about 6 marquee steps of 300 ms, and the window is looked at
  // every 20 ms. Asking for 3 different positions leaves a slow machine some margin.
  EXPECT_GE(positions.size(), 3u) << "the block stood still";
  fs::remove(program / "pravlo.xml");
}

// The installation runs a service, so Pravlo needs the administrator: when the password is
// refused at the finish, the user is told and Tessaro stays as it was.
TEST_F(WizardWindow, RefusedAdministratorPasswordLeavesTessaroRunning) {
  UpdateServer server;
  server.SetModuleList(
      "<modules><module id=\"1\" name=\"tessaro\" caption=\"Tessaro\" version=\"2.1\" state=\"R5\">"
      "<file update=\"true\" name=\"Tessaro\" path=\"\"/></module></modules>");
  server.SetArchive(test_archive::Build({test_archive::File("Tessaro", "new program")}));
  TempDir program, bin;
  fs::create_directory(program / "custom");
  testing_support::WriteFile(program / "custom" / "qeltmussvc.cfg", "[Global]\nServiceName=qelt.service\n");
  testing_support::WriteFile(bin / "pkexec", "#!/bin/sh\nexit 126\n");  // the prompt answered Cancel
  fs::permissions(bin / "pkexec", fs::perms(0755));
  PutHelper(program.path());
  // PATH holds this one folder, so a lookup of pkexec finds the script above and not the system's
  // own program.
  env_.Set("PATH", bin.str().c_str());
  int closeRequests = 0;
  PlayWizard(
      server, program.path(),
      NextUntilASuccessfulFinish,
      [&](TPravlo& engine) {
        engine.SetSignatureKey(server.PublicKeyHex());
        engine.SetOnCloseApplication([&] { ++closeRequests; });
      });
  // The finish page has already reported success by now; the refusal comes after Close is pressed
  // and shows up as the single message box.
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_NE(asked_[0].find("password was not given"), std::string::npos) << asked_[0];
  EXPECT_EQ(closeRequests, 0);
  EXPECT_TRUE(fs::exists(program / "pravlo.xml"));  // offered again at the next start
  fs::remove(program / "pravlo.xml");
}

// Escape pressed in the shown wizard does what Close does: on the finish page the Close step,
// which hands a downloaded update over; elsewhere only after "Do you really want to cancel?".
TEST_F(WizardWindow, EscapeDoesWhatCloseDoes) {
  UpdateServer server;
  server.SetModuleList(
      "<modules><module id=\"1\" name=\"tessaro\" caption=\"Tessaro\" version=\"2.1\" state=\"R5\">"
      "<file update=\"true\" name=\"Tessaro\" path=\"\"/></module></modules>");
  server.SetArchive(test_archive::Build({test_archive::File("Tessaro", "new program")}));
  const auto escape = [](TfrmPravlo& w) {
    // The key goes to the widget that has the focus, as it would from a keyboard, and to the
    // window itself when none has it.
    QTest::keyClick(w.focusWidget() ? w.focusWidget() : &w, Qt::Key_Escape);
  };
  const struct {
    const char* name;
    int page;  // where Escape is pressed
    // One answer for each expected press of Escape, in order. The welcome case has two: No keeps
    // the wizard open, so the next tick presses again and Yes closes it, which makes two equal
    // questions.
    std::vector<int> answers;
    std::vector<std::string> asked;
    int closeRequests;
  } cases[] = {
      {"welcome", TPravloWizard::tabWelcome, {QeltDialogs::mrNo, QeltDialogs::mrYes},
       {"Do you really want to cancel?", "Do you really want to cancel?"}, 0},
      {"modules", TPravloWizard::tabShowUpdates, {QeltDialogs::mrYes}, {"Do you really want to cancel?"}, 0},
      {"finish", TPravloWizard::tabFinished, {}, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir program;
    PutHelper(program.path());
    asked_.clear();
    size_t pressed = 0;
    int closeRequests = 0;
    PlayWizard(
        server, program.path(),
        [&](TfrmPravlo& w, auto later) {
          if (w.PageControl->currentIndex() != c.page || !w.btnClose->isEnabled()) {
            // On the way to the wanted page Next is pressed whenever it is enabled; while a step
            // is working it is not, and the tick just waits.
            if (w.btnNext->isEnabled()) later(w.btnNext);
            return false;
          }
          // A No leaves the wizard open, for the next press.
          answer_ = pressed < c.answers.size() ? c.answers[pressed] : QeltDialogs::mrYes;
          // Counted before the key is sent, as the answer for this press has already been picked.
          ++pressed;
          escape(w);
          return !w.isVisible();
        },
        [&](TPravlo& engine) {
          engine.SetSignatureKey(server.PublicKeyHex());
          engine.SetOnCloseApplication([&] { ++closeRequests; });
        });
    EXPECT_EQ(asked_, c.asked);
    EXPECT_EQ(closeRequests, c.closeRequests);
    // The new state file is there only where an update was downloaded and handed over, which among
    // these cases is the finish page.
    EXPECT_EQ(fs::exists(program / "pravlo.pvx.new"), c.closeRequests == 1);
  }
}

// Next pressed with the mouse until the finish page: there Return, pressed wherever the focus
// is, does what Close does (Next, which had the focus, is disabled there).
TEST_F(WizardWindow, ReturnOnTheFinishPageCloses) {
  const struct {
    const char* name;
    std::string modules;
    std::uint8_t finish;
    int closeRequests;
  } cases[] = {
      {"no updates", "<modules></modules>", TPravloWizard::fsNoUpdates, 0},
      {"an update downloaded",
       "<modules><module id=\"1\" name=\"tessaro\" caption=\"Tessaro\" version=\"2.1\" state=\"R5\">"
       "<file update=\"true\" name=\"Tessaro\" path=\"\"/></module></modules>",
       TPravloWizard::fsSuccess, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case, because the module list decides the outcome: an empty list leads
    // to fsNoUpdates, one updated file to fsSuccess.
    UpdateServer server;
    server.SetModuleList(c.modules);
    server.SetArchive(test_archive::Build({test_archive::File("Tessaro", "new program")}));
    TempDir program;
    PutHelper(program.path());
    int closeRequests = 0;
    PlayWizard(
        server, program.path(),
        [&](TfrmPravlo& w, auto later) {
          if (w.PageControl->currentIndex() != TPravloWizard::tabFinished || !w.btnClose->isEnabled()) {
            if (w.btnNext->isEnabled()) later(w.btnNext);
            return false;
          }
          EXPECT_EQ(w.FinishState(), c.finish);
          // Checked before the key is sent: Return reaches Close only if the focus has moved there
          // from the disabled Next.
          EXPECT_EQ(QApplication::focusWidget(), w.btnClose);
          QTest::keyClick(static_cast<QWidget*>(nullptr), Qt::Key_Return);  // to the focused window
          EXPECT_FALSE(w.isVisible());
          if (w.isVisible()) later(w.btnClose);  // Return did nothing: Close ends the run
          return true;
        },
        [&](TPravlo& engine) {
          engine.SetSignatureKey(server.PublicKeyHex());
          engine.SetOnCloseApplication([&] { ++closeRequests; });
        });
    // Closing from the finish page is no cancelling, so the question must not appear in either
    // case.
    EXPECT_TRUE(asked_.empty());
    EXPECT_EQ(closeRequests, c.closeRequests);
  }
}

// The wizard has no button in its title bar (no system menu, so no close box that would bypass
// the Close step); its change-log window and the proxy dialog have their close box only.
TEST_F(WizardWindow, TitleBarButtonsOfTheUpdateWindows) {
  TfrmPravlo w;
  TfrmCorvaneProxySettings proxy;
  const struct {
    QWidget* window;
    const char* buttons;
  } cases[] = {{&w, ""}, {w.ChangeLog.get(), "close"}, {&proxy, "close"}};
  for (const auto& c : cases) {
    c.window->show();
    EXPECT_EQ(TitleBarButtons(*c.window), c.buttons) << c.window->metaObject()->className();
    c.window->hide();
  }
}

TEST_F(WizardWindow, MarqueeBarsAre288By9) {
  TfrmPravlo w;
  // The window is never shown here, so the size must already be right after construction and not
  // depend on a layout pass.
  EXPECT_EQ(w.AnimatedProgressBar1->size(), QSize(288, 9));
  EXPECT_EQ(w.AnimatedProgressBar2->size(), QSize(288, 9));
}

TEST_F(WizardWindow, AnErrorPageInTheFinishTextShowsAsText) {
  TfrmPravlo w;
  w.SetLanguage("English");
  w.show();
  w.SetErrorText("HTTP/1.1 404 Not Found\r\n<html><b>gone</b></html>");
  w.SetFinishState(TPravloWizard::fsError);
  w.GoToFinish();
  // A QLabel left on its automatic format could take the tags for rich text and hide them; as
  // plain text the server's answer is shown letter by letter.
  EXPECT_EQ(w.lblFinished->textFormat(), Qt::PlainText);
  EXPECT_TRUE(w.lblFinished->text().endsWith("<html><b>gone</b></html>"));
  // The frame marks an error just as it marks an aborted run; after a successful one it stays
  // hidden.
  EXPECT_TRUE(w.Shape->isVisible());
  w.close();
}

}  // namespace
