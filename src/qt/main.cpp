// Tessaro: hands a waiting update to the update helper, or runs the main window until the
// program is quit.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>
#include <iostream>

#include "src/qt/_frmTCPIPTunnelClientMain.h"
#include "controls/qt/QeltDialogsQt.h"
#include "platform/ProgramFile.h"
#include "platform/Signals.h"
#include "update/_Pravlo.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = write(signalPipe[1], &c, 1);
}

// Errors no handler caught reach the application's error box.
class TApplication : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      TfrmTCPIPTunnelClientMain::ApplicationEvents1Exception(e);
    }
    return false;
  }
};

}  // namespace

int main(int argc, char** argv) {
  platform::IgnoreBrokenPipes();
  if (StartPendingUpdate(platform::ProgramFolder())) return 0;

  TApplication app(argc, argv);
  QCoreApplication::setApplicationName("Tessaro");
  // The window hides in the tray; only quitting ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  QeltDialogs::InstallQtDialogs();

  // SIGTERM and SIGINT end the program like the end of the desktop session. They are taken
  // before the window exists, so one that comes during the start-up waits for the event loop.
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::cerr << "Tessaro: cannot create the signal pipe\n";
    return 1;
  }
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
  // The window's creation may already wait in a message box (a tunnel opened at start): a
  // signal then is taken off the pipe at once, so the notifier does not fire on and on, and
  // acted on as soon as the window exists.
  TfrmTCPIPTunnelClientMain* window = nullptr;
  bool endRequested = false;
  auto endSession = [&window] {
    window->WMQueryEndSession();
    window->close();
  };
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
    char buf[16];
    while (read(signalPipe[0], buf, sizeof buf) > 0) {
    }
    if (window)
      endSession();
    else
      endRequested = true;
  });

  TfrmTCPIPTunnelClientMain frmTCPIPTunnelClientMain(platform::ProgramFile());
  auto& frm = frmTCPIPTunnelClientMain;
  window = &frm;
  QObject::connect(&app, &QGuiApplication::commitDataRequest, [&frm](QSessionManager&) { frm.WMQueryEndSession(); });
  if (endRequested) QTimer::singleShot(0, endSession);

  frm.ApplyBranding();
  frm.ShowOnStart();
  app.exec();
  frm.FormDestroy();
  return 0;
}
