// Tessaro: hands a waiting update to the update helper, or runs the main window until the
// program is quit.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <iostream>
#include <thread>

#include "src/qt/TessaroStyle.h"
#include "src/qt/_frmTCPIPTunnelClientMain.h"
#include "controls/GermanQtTexts.h"
#include "controls/QeltDialogsQt.h"
#include "platform/ProgramFile.h"
#include "platform/Signals.h"
#include "src/TunnelFilesReader.h"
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

// The first text the window measures has fontconfig read its configuration and font caches
// (about 10 ms). Started at once on a thread of its own, that runs while the application
// connects to the display and the window builds its first controls; fontconfig keeps the
// configuration made first. Qt loads the library, so the call is looked up, not linked.
std::jthread WarmUpFontconfig() {
  return std::jthread([] {
    if (auto init = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "FcInit"))) init();
  });
}

}  // namespace

int main(int argc, char** argv) {
  platform::IgnoreBrokenPipes();
  platform::RaiseDescriptorLimit();
  if (StartPendingUpdate(platform::ProgramFolder())) return 0;

  // Fontconfig and the tunnel files are read while the application connects to the display and
  // the window builds its controls (reading the files depends on no locale, which the
  // application sets). Fontconfig first: the window needs it sooner.
  std::jthread fontconfig = WarmUpFontconfig();
  TTunnelFilesReader tunnelFiles(platform::ProgramFile());
  TApplication app(argc, argv);
  QApplication::setStyle(new TTessaroStyle(QApplication::style()->name()));  // the one chosen, also by -style
  QCoreApplication::setApplicationName("Tessaro");
  // The window hides in the tray; only quitting ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  QeltDialogs::InstallQtDialogs();
  // Qt's own texts (the standard boxes' captions and buttons) follow the window's language,
  // also when it is switched at run time.
  int language = TLanguageDispatcher::German;
  TGermanQtTexts qtTexts([&language] { return language == TLanguageDispatcher::German; });

  // SIGTERM and SIGINT end the program like the end of the desktop session, also while the
  // start-up waits in a box (a tunnel that failed to open) before the window is shown.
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
  TfrmTCPIPTunnelClientMain* window = nullptr;
  bool endRequested = false;
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
    char buf[16];
    while (read(signalPipe[0], buf, sizeof buf) > 0) {
    }
    if (window)
      window->EndSession();
    else
      endRequested = true;  // before the window's controls exist: ended right after they do
  });

  TfrmTCPIPTunnelClientMain frm(
      platform::ProgramFile(),
      {.Created =
           [&](TfrmTCPIPTunnelClientMain& w) {
             window = &w;
             auto followLanguage = [&language, &w] { language = w.siLangDispatcher.ActiveLanguage(); };
             followLanguage();
             w.siLangDispatcher.AddListener(followLanguage);
             QObject::connect(&app, &QGuiApplication::commitDataRequest, [&w](QSessionManager&) { w.WMQueryEndSession(); });
             if (endRequested) w.EndSession();
           },
       // The window is on the screen before the tunnels open (each may wait for plink).
       .BeforeAutoConnect =
           [](TfrmTCPIPTunnelClientMain& w) {
             w.ApplyBranding();
             w.ShowOnStart();
           },
       .TunnelFiles = &tunnelFiles});
  app.exec();
  frm.FormDestroy();
  return 0;
}
