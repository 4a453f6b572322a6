// Tessaro: hands a waiting update to the update helper, or runs the main window until the
// program is quit.
#include <dlfcn.h>
#include <unistd.h>

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <iostream>
#include <optional>
#include <thread>

#include "src/qt/TessaroStyle.h"
#include "src/qt/_frmTCPIPTunnelClientMain.h"
#include "controls/GermanQtTexts.h"
#include "controls/QeltDialogsQt.h"
#include "platform/AtomTable.h"
#include "platform/HeapWarmUp.h"
#include "platform/ProgramFile.h"
#include "platform/Signals.h"
#include "platform/SingleInstance.h"
#include "src/TunnelFilesReader.h"
#include "update/_Pravlo.h"

namespace {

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
// connects to the display and the window builds its first controls. The window waits for it
// before its first text: fontconfig takes no lock for its start, so a second caller meanwhile
// reads the whole configuration again and drops one of the two. Qt loads the library, so the
// call is looked up, not linked.
std::jthread WarmUpFontconfig() {
  return std::jthread([] {
    if (auto init = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "FcInit"))) init();
  });
}

constexpr unsigned kEndDeadlineSeconds = 15;
constexpr size_t kStartUpHeap = 1 << 20;

}  // namespace

int main(int argc, char** argv) {
  platform::IgnoreBrokenPipes();
  platform::RaiseDescriptorLimit();
  if (StartPendingUpdate(platform::ProgramFolder())) return 0;
  // One Tessaro per installation and user: a second start brings the first forward and ends.
  const std::unique_ptr<platform::SingleInstance> instance =
      platform::SingleInstance::Claim(platform::ProgramFolder(), platform::AtomTable::DefaultFolder());
  if (!instance) return 0;

  // Fontconfig and the tunnel files are read while this thread warms its heap, the application
  // connects to the display and the window builds its controls (reading the files depends on no
  // locale, which the application sets). Fontconfig first: the window needs it sooner.
  std::jthread fontconfig = WarmUpFontconfig();
  TTunnelFilesReader tunnelFiles(platform::ProgramFile());
  // What the start-up allocates on this thread until the window is shown.
  std::optional<platform::THeapWarmUp> heapWarmUp(std::in_place, kStartUpHeap);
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

  // SIGTERM, SIGHUP and SIGINT end the program like the end of the desktop session, also while
  // the start-up waits in a box (a tunnel that failed to open) before the window is shown.
  const int endRequests = platform::WatchEndRequests();
  if (endRequests < 0) {
    std::cerr << "Tessaro: cannot create the signal pipe\n";
    return 1;
  }
  QSocketNotifier signalNotifier(endRequests, QSocketNotifier::Read);
  TfrmTCPIPTunnelClientMain* window = nullptr;
  bool endRequested = false;
  bool forwardRequested = false;
  QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
    platform::DrainEndRequests();
    // Closing the tunnels may wait for each of them; whatever waits, the program ends by then
    // (its settings are written first, its plinks end with it).
    if (!endRequested) alarm(kEndDeadlineSeconds);
    endRequested = true;  // before the window's controls exist: ended right after they do
    if (window) window->EndSession();
  });
  // A second start of this installation asks this one to come forward.
  std::optional<QSocketNotifier> instanceNotifier;
  if (instance->RequestDescriptor() >= 0) {
    instanceNotifier.emplace(instance->RequestDescriptor(), QSocketNotifier::Read);
    QObject::connect(&*instanceNotifier, &QSocketNotifier::activated, [&] {
      if (!instance->TakeRequests()) return;
      if (window)
        window->ComeForward();
      else
        forwardRequested = true;
    });
  }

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
             if (forwardRequested) w.ComeForward();
           },
       // The window is on the screen before the tunnels open (each may wait for plink).
       .BeforeAutoConnect =
           [&heapWarmUp](TfrmTCPIPTunnelClientMain& w) {
             w.ApplyBranding();
             w.ShowOnStart();
             heapWarmUp.reset();
           },
       .BeforeFirstText =
           [&fontconfig] {
             if (fontconfig.joinable()) fontconfig.join();
           },
       .TunnelFiles = &tunnelFiles});
  app.exec();
  frm.FormDestroy();
  return 0;
}
