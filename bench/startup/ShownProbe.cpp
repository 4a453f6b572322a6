// Linked into a program to time its start-up from outside: as soon as the first window is
// exposed (Qt can paint it), the process ends at once with code 0. Installed when the
// application object is made, so the program's own main stays as it is.
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>
#include <QWindow>

namespace {

class ShownProbe : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Expose) {
      auto* window = qobject_cast<QWindow*>(watched);
      if (window && window->isExposed()) _exit(0);
    }
    return false;
  }
};

void InstallShownProbe() { QCoreApplication::instance()->installEventFilter(new ShownProbe); }

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallShownProbe)
