// The wait the user sees: a double-click on a closed tunnel in the main window until its icon is
// painted green on the screen, against plink alone (started directly, same command line, its
// password prompt answered at once) until it listens, in turns. Under Xvfb with openbox; the
// window of this process is the program's main window over the test sshd; the double-click is
// real X input (XTest) sent to the X server, timed from its sending, so the way from the server
// through the toolkit to the connect is in the figure. The icon's pixels are read from the X
// server by a thread with its own connection, about every 0.2 ms once the window's plink listens
// (it cannot be green before); the time counts to the end of the first read that
// shows green (never early), plink's from the start of the last look that saw no listener
// (never late). Two tunnels: -L with a login shell (the default) and -L -N, and the default again
// with one busy process per core running (a load about the number of cores); goal for each:
// within plink's time + 20 ms, per-pair median. The pairs spread by hundreds of milliseconds
// (sshd's answers vary, the more so on a loaded machine), so the busy case runs 41 pairs instead
// of 15, and 41 more at a time (up to 123) while the 95 % confidence interval of the median
// difference still holds the goal's margin; the same goal is also judged on the time
// from the moment the window's own plink listens (seen as bench_engine sees it) until the icon
// is green. The spinners run in sessions of their own, as the programs that keep a desktop
// busy (a build in a terminal) do: with the kernel's session groups (autogroup) spinners in
// this process's session would share one slice of the machine with the window, while each
// plink, in a session of its own, had a slice alone. For the same reason the X server, the
// window manager and the session bus run in sessions of their own, as a display manager starts
// them.
// Needs root and the test account of ./test.sh.
#include <benchmark/benchmark.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QListView>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <csignal>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "bench/common/Compare.h"
#include "bench/common/Plink.h"
#include "controls/ListView.h"
#include "Tools/QeltDialogs.h"
#include "platform/Signals.h"
#include "platform/WinCommandLine.h"
#include "src/_ClientList.h"
#include "src/_PuttyPrograms.h"
#include "src/_sshObjectPutty.h"
#include "src/qt/_frmTCPIPTunnelClientMain.h"
#include "tests/fixtures/QtTestApp.h"
#include "tests/fixtures/SshServer.h"
#include "tests/fixtures/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 15;
constexpr int kBusyRounds = 41;       // pairs at a time
constexpr int kMostBusyRounds = 123;  // pairs at most
constexpr double kGoalMs = 20;

testing_support::SshServer* sshd = nullptr;
TfrmTCPIPTunnelClientMain* window = nullptr;
std::string boxes;  // what the window's boxes said (cancelled at once): why a tunnel did not open

// Reads a rectangle of a window from the X server, on a thread of its own, until it looks green
// (or grey again) or is stopped; tells the waiting event loop at once.
class IconWatch {
 public:
  IconWatch(const std::string& display, xcb_window_t drawable, QRect rect, bool green, QEventLoop* loop,
            std::function<bool()> armed)
      : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_)) throw std::runtime_error("no X connection to " + display);
    thread_ = std::thread([=, this] {
      while (!stop_ && !armed()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      while (!stop_) {
        if (IsGreen(drawable, rect) == green) {
          at_ = bench::Now();
          seen_ = true;
          QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection);
          return;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      }
    });
  }
  ~IconWatch() {
    stop_ = true;
    thread_.join();
    xcb_disconnect(connection_);
  }
  bool Seen() const { return seen_; }
  double At() const { return at_; }  // the end of the read that showed it

  // Green: some pixels much greener than red and blue (the open tunnel's tube; the closed one is grey).
  bool IsGreen(xcb_window_t drawable, QRect r) {
    auto cookie = xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(r.x()),
                                static_cast<int16_t>(r.y()), static_cast<uint16_t>(r.width()),
                                static_cast<uint16_t>(r.height()), ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(connection_, cookie, nullptr);
    if (!reply) return false;
    const uint8_t* pixels = xcb_get_image_data(reply);
    const int length = xcb_get_image_data_length(reply);
    int greenPixels = 0;
    for (int i = 0; i + 3 < length; i += 4) {  // blue, green, red, unused
      const int b = pixels[i], g = pixels[i + 1], red = pixels[i + 2];
      greenPixels += g > red + 40 && g > b + 40;
    }
    free(reply);
    return greenPixels >= 12;
  }

 private:
  xcb_connection_t* connection_;
  std::atomic<bool> stop_{false}, seen_{false};
  std::atomic<double> at_{0};
  std::thread thread_;
};

// Watches the tunnel's icon from its making on, so that the watcher's X connection and thread
// are up before a click (set up after it, they held up the window's handling of the click);
// Await runs the event loop until the icon is green (or grey) and returns the moment it was.
class IconWait {
 public:
  IconWait(const std::string& display, int row, bool green, std::function<bool()> armed = [] { return true; })
      : green_(green),
        watch_(display, static_cast<xcb_window_t>(window->winId()), IconRect(row), green, &loop_, std::move(armed)) {}
  double Await() {
    QTimer::singleShot(10000, &loop_, &QEventLoop::quit);
    if (!watch_.Seen()) loop_.exec();
    if (!watch_.Seen())
      throw std::runtime_error(std::string("the icon did not turn ") + (green_ ? "green" : "grey") + boxes);
    return watch_.At();
  }

 private:
  static QRect IconRect(int row) {
    auto* view = qobject_cast<QAbstractItemView*>(window->lvClients->CurrentView());
    const QRect item = view->visualRect(view->model()->index(row, 0));
    return {view->viewport()->mapTo(window, item.topLeft()), item.size()};
  }
  bool green_;
  QEventLoop loop_;  // before the watch, which quits it
  IconWatch watch_;
};

// Presses the mouse through the X server, as a person's mouse does: its own connection, the
// pointer moved over the item first (and the server synced), then the double-click sent at once.
class XMouse {
 public:
  explicit XMouse(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_)) throw std::runtime_error("no X connection to " + display);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~XMouse() { xcb_disconnect(connection_); }
  // The moment the double-click was sent.
  double DoubleClick(QPoint screen) {
    xcb_test_fake_input(connection_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<int16_t>(screen.x()),
                        static_cast<int16_t>(screen.y()), 0);
    free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));  // the pointer is there
    const double sent = bench::Now();
    for (int i = 0; i < 2; ++i) {
      xcb_test_fake_input(connection_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
      xcb_test_fake_input(connection_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    xcb_flush(connection_);
    return sent;
  }

 private:
  xcb_connection_t* connection_;
  xcb_window_t root_;
};

XMouse* mouse = nullptr;

double DoubleClick(int row) {
  auto* view = qobject_cast<QAbstractItemView*>(window->lvClients->CurrentView());
  const QPoint at = view->visualRect(view->model()->index(row, 0)).center();
  return mouse->DoubleClick(view->viewport()->mapToGlobal(at));
}

struct Kind {
  const char* name;
  bool shell;
};
const Kind kKinds[] = {{"-L, login shell (the default tunnel)", true}, {"-L -N", false}};

// A busy machine: one process spinning per core, at the user's own priority, each in a session
// of its own, while it lives.
class BusyMachine {
 public:
  BusyMachine() {
    for (unsigned i = 0; i < std::thread::hardware_concurrency(); ++i)
      spinners_.push_back(platform::Process::Spawn(
          {.argv = {"sh", "-c", "while :; do :; done"}, .newSession = true, .parentDeathSignal = SIGKILL}));
  }
  ~BusyMachine() {
    for (auto& p : spinners_)
      if (p) p->Kill();
  }

 private:
  std::vector<std::unique_ptr<platform::Process>> spinners_;
};

void BM_DoubleClickUntilGreen(benchmark::State& state, const std::string& display) {
  const Kind& kind = kKinds[state.range(0)];
  const bool busy = state.range(1) != 0;
  std::optional<BusyMachine> load;
  if (busy) load.emplace();
  const std::string label = std::string(kind.name) + (busy ? ", one busy process per core" : "");
  TClient* c = window->ClientList->Items(0);
  c->NoLoginShell = !kind.shell;
  std::vector<double> afterListening;
  auto projectOnce = [&] {
    c->ListenPort = bench::ListenPorts(1)[0];
    // Nothing of before may paint the icon early: the end of the reference's plink (our child)
    // wakes the window, and the close before started the status timer. Both are dealt with
    // first, in 50 ms of the event loop (and a timer that always runs is waited for one second).
    QEventLoop settle;
    QTimer::singleShot(50, &settle, &QEventLoop::quit);
    settle.exec();
    for (QDeadlineTimer quiet(1000); window->TimerStatustic->isActive() && !quiet.hasExpired();)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    bench::ListenWatch watch(c->ListenPort);
    // The pixels are read only once plink listens (the icon cannot be green before): read every
    // 0.1 ms from the click on, they kept the X server and this process busy while the window
    // and its plink started, which the reference's plink never has to share.
    IconWait icon(display, 0, true, [&watch] { return watch.Seen(); });
    const double start = DoubleClick(0);
    const double green = icon.Await();
    if (!watch.Await(5)) throw std::runtime_error("the icon is green, but nothing listens");
    afterListening.push_back((green - watch.ListenedAt()) * 1e3);
    IconWait grey(display, 0, false);
    DoubleClick(0);  // closes it again
    grey.Await();
    return (green - start) * 1e3;
  };
  // Programs running beside this one pick ports the same way: one may take ours between its
  // pick and the connect (the window then says the port is in use); that round is run again.
  auto project = [&] {
    for (int attempt = 1;; ++attempt) {
      try {
        return projectOnce();
      } catch (const std::runtime_error&) {
        if (attempt == 3 || boxes.find("in use") == std::string::npos) throw;
        boxes.clear();
      }
    }
  };
  auto reference = [&] {
    c->ListenPort = bench::ListenPorts(1)[0];
    TTunnelClient shape;
    CopyTunnelSettings(shape, *c);
    shape.PlinkPath = PlinkFileName(window->ClientList->ProgramDir);
    auto argv = platform::SplitCommandLine(shape.CommandLine());
    argv[0] = shape.PlinkPath;
    return bench::PlinkAloneMs(argv, sshd->Password(), c->ListenPort);
  };
  project();  // once before the timing
  afterListening.clear();
  for (auto _ : state) {
    // On the busy machine, 41 pairs more at a time while the interval of the median still
    // holds the goal's margin: a few hundred milliseconds of spread cannot decide 20 ms sooner.
    const int rounds = busy ? kBusyRounds : kRounds;
    const auto [samples, interval] = bench::InterleaveUntilDecided(
        rounds, busy ? kMostBusyRounds : rounds, {project, reference},
        [](double ours, double plinkAlone) { return ours - plinkAlone; }, kGoalMs);
    const bench::Figures f = bench::Pair(samples[0], samples[1]);
    state.SetIterationTime(f.project / 1e3);
    bench::Report(state, "icon painted green after its plink listens, " + label, "ms", bench::Alone(afterListening),
                  bench::ProjectAtMost(kGoalMs, "ms (median)"));
    char pairs[96];
    std::snprintf(pairs, sizeof pairs, "%zu pairs, median 95 %% within %+.0f to %+.0f ms", samples[0].size(),
                  interval.first, interval.second);
    bench::Report(state, "double-click until the icon is painted green, " + label +
                             ", against plink alone until it listens (per pair; " + pairs + ")", "ms", f,
                  bench::WithinReferencePlus(kGoalMs, "ms"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  platform::IgnoreBrokenPipes();
  benchmark::Initialize(&argc, argv);
  testing_support::SshServer server;
  sshd = &server;
  std::string missing;
  if (!server.Start(&missing)) {
    std::fprintf(stderr, "bench_icon: needs the sshd fixture: %s\n", missing.c_str());
    return 1;
  }
  testing_support::TempDir dir;
  for (const char* sub : {"home", "runtime"}) fs::create_directories(dir / sub);
  fs::permissions(dir / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  std::vector<std::string> base = {"HOME=" + (dir / "home").string()};
  if (const char* path = getenv("PATH")) base.push_back(std::string("PATH=") + path);
  bench::XDisplay display(base);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  setenv("DISPLAY", display.Name().c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", display.SessionBus().c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
  testing_support::TestApplication();
  QeltDialogs::MessageDlgHook = [](const std::string& text, QeltDialogs::TMsgDlgType, QeltDialogs::TMsgDlgButtons, int) {
    boxes += "; a box: " + text;
    return static_cast<int>(QeltDialogs::mrCancel);
  };
  testing_support::PuttyDir putty;
  server.AcceptHostKey(putty.path());
  fs::create_symlink(testing_support::ProgramDir() / "plink", dir / "plink");
  {
    TfrmTCPIPTunnelClientMain w((dir / "Tessaro").string());
    window = &w;
    TClient* c = w.ClientList->NewClient();
    c->SetName("tunnel");
    c->User = server.User();
    c->Password = server.Password();
    c->TunnelHost = server.Host();
    c->SSHPort = server.Port();
    c->ListenPort = bench::ListenPorts(1)[0];
    c->RemotePort = 9;
    w.RefreshList();
    w.show();
    w.activateWindow();
    if (!QTest::qWaitForWindowExposed(&w) || !QTest::qWaitForWindowActive(&w)) {
      std::fprintf(stderr, "bench_icon: the window is not shown\n");
      return 1;
    }
    IconWait(display.Name(), 0, false).Await();
    XMouse xmouse(display.Name());
    mouse = &xmouse;
    benchmark::RegisterBenchmark("BM_DoubleClickUntilGreen", BM_DoubleClickUntilGreen, display.Name())
        ->Args({0, 0})
        ->Args({1, 0})
        ->Args({0, 1})
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    w.ClientList->DisconnectAll();
    mouse = nullptr;
    window = nullptr;
  }
  return bench::Finish();
}
