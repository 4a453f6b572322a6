/*
 * Connects the tray icon with the main window and the popup menu. A plain click only emits
 * OnClick, while a context click opens the menu at the cursor. Minimising reaches the tray in two
 * ways: MinimizeMainForm hides the window directly, and the event filter catches a window
 * minimised by other means.
 */
#include "controls/TrayIcon.h"

#include <QCursor>
#include <QEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "controls/_DXPopUpToPopUpMenu.h"

TTrayIcon::TTrayIcon(QWidget* mainForm) : QObject(mainForm), mainForm_(mainForm), tray_(new QSystemTrayIcon(this)) {
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) {
      emit OnClick();
    } else if (reason == QSystemTrayIcon::Context) {
      QPoint at = QCursor::pos();
      PopupAt(at.x(), at.y());
    }
  });
  mainForm_->installEventFilter(this);
}

TTrayIcon::~TTrayIcon() = default;

// The status tick sets icon and hint twice a second; the notification area is only told of a
// change.
void TTrayIcon::SetIcon(const QIcon& icon) {
  // The key is shared by copies of an icon, whereas one built anew from the same image counts as a
  // change.
  if (icon.cacheKey() == icon_.cacheKey()) return;
  icon_ = icon;
  tray_->setIcon(icon);
}

void TTrayIcon::SetHint(const QString& hint) {
  if (hint == hint_) return;
  hint_ = hint;
  tray_->setToolTip(hint);
}

bool TTrayIcon::SystemTrayAvailable() const {
  return trayAvailable_ ? *trayAvailable_ : QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIcon::Show() { tray_->show(); }

bool TTrayIcon::Visible() const { return tray_->isVisible(); }

void TTrayIcon::ShowMainForm() {
  // Clears only the minimised flag, so a maximised window comes back maximised.
  mainForm_->setWindowState(mainForm_->windowState() & ~Qt::WindowMinimized);
  mainForm_->show();
  mainForm_->raise();
  mainForm_->activateWindow();
}

void TTrayIcon::MinimizeMainForm() {
  if (minimizeToTray_ && SystemTrayAvailable()) {
    mainForm_->hide();
  } else {
    mainForm_->showMinimized();
  }
}

void TTrayIcon::PopupAt(int x, int y) {
  if (popupMenu_) popupMenu_->Popup(x, y);
}

bool TTrayIcon::eventFilter(QObject* watched, QEvent* event) {
  if (watched == mainForm_ && event->type() == QEvent::WindowStateChange && minimizeToTray_ &&
      SystemTrayAvailable() && mainForm_->isMinimized()) {
    // Hide once the state change is done; the icon stays.
    QTimer::singleShot(0, mainForm_, [form = mainForm_] {
      // Checked again, as the window may have been restored before the timer fired.
      if (form->isMinimized()) form->hide();
    });
  }
  return QObject::eventFilter(watched, event);
}
