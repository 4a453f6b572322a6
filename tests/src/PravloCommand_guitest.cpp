// The Help menu's update command: the settings it reads reach a real run of the update wizard
// against the test update server, and Close after the download quits the main window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QTimer>
#include <filesystem>

#include "Tools/QeltDialogs.h"
#include "src/qt/_frmTCPIPTunnelClientMain.h"
#include "controls/_QeltButton.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/gui/Press.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/UpdateServer.h"
#include "tests/update/TestArchive.h"
#include "update/qt/_frmCorvaneProxySettings.h"
#include "update/qt/_frmPravlo.h"

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(PravloCommand, RunsTheWizardWithTheProgramSettings) {
  testing_support::TEnv env;
  TempDir dir, home, temp;
  env.Set("XDG_DATA_HOME", home.str().c_str());
  env.Set("TMPDIR", temp.str().c_str());
  env.Set("http_proxy", nullptr);
  QeltDialogs::MessageDlgHook = [](const std::string&, QeltDialogs::TMsgDlgType, QeltDialogs::TMsgDlgButtons, int) {
    return int(QeltDialogs::mrYes);
  };
  testing_support::UpdateServer server;
  server.SetModuleList("<m><module id=\"1\" name=\"t\" version=\"2\"><file update=\"true\" name=\"Tessaro\"/></module></m>");
  server.SetArchive(test_archive::Build({test_archive::File("Tessaro", "new")}));
  // A program file of another name than the usual one: the update restarts that one.
  const auto program = dir / "tessaro-local";
  // The update helper beside it, which starts and ends at once: without it Tessaro stays.
  WriteFile(dir / "Pravlo", "#!/bin/sh\n");
  std::filesystem::permissions(dir / "Pravlo", std::filesystem::perms(0755));
  WriteFile(dir / "tessaro-local.ini", "[Global]\nLanguage=2\nUpdateServer=" + server.ServerAddress().substr(7) +
                                     "\nUpdatePublicKey=" + server.PublicKeyHex() + "\n");

  TfrmTCPIPTunnelClientMain main(program.string());
  testing_support::ShowActive(&main);
  std::string connectingTo;
  bool proxyDialogShown = false;
  bool pending = false;
  QElapsedTimer clock;
  clock.start();
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (auto* proxy = qobject_cast<updateclient::TfrmCorvaneProxySettings*>(QApplication::activeModalWidget())) {
      proxyDialogShown = true;
      return proxy->reject();
    }
    auto* wizard = qobject_cast<updateclient::TfrmPravlo*>(QApplication::activeModalWidget());
    if (!wizard || pending) return;
    if (clock.elapsed() > 60000) return wizard->done(0);  // a bound instead of a hang
    TQeltButton* button = wizard->btnNext->isEnabled() ? wizard->btnNext : wizard->btnClose;
    if (!proxyDialogShown && wizard->btnProxySettings->isVisible()) button = wizard->btnProxySettings;
    if (!button->isEnabled()) return;
    if (connectingTo.empty()) connectingTo = wizard->lblConnectingTo->text().toStdString();
    pending = true;
    QTimer::singleShot(0, button, [&pending, button] {
      pending = false;
      testing_support::Click(button);
    });
  });
  timer.start(20);
  testing_support::ChooseMenuItem(main.menuBar(), {main.mnuHelp}, main.dxBtnPravlo);
  timer.stop();
  QeltDialogs::MessageDlgHook = nullptr;

  // The proxy dialog came from the welcome page, and its values were saved after Cancel too.
  EXPECT_TRUE(proxyDialogShown);
  EXPECT_TRUE(std::filesystem::exists(home / "Corvane software gmbh" / "corvaneproxysettings.ini"));
  EXPECT_EQ(connectingTo, "Connecting to " + server.ServerAddress().substr(7) + "...");
  EXPECT_TRUE(std::filesystem::exists(dir / "pravlo.xml"));
  EXPECT_NE(testing_support::ReadFile(dir / "pravlo.xml").find(program.string() + "<"), std::string::npos)
      << testing_support::ReadFile(dir / "pravlo.xml");
  EXPECT_TRUE(std::filesystem::exists(dir / "pravlo.pvx.new"));
  EXPECT_TRUE(main.Quitting);
  EXPECT_FALSE(main.isVisible());
}
