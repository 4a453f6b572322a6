#pragma once
// The notification-area icon of the main window: icon, hint, a click that shows the window, a
// right click that opens its popup menu, and minimise-to-tray (a minimised window hides and
// only the icon stays). QSystemTrayIcon shows no menu of its own here: the popup menu is
// opened through TPopupMenu::Popup.
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include "controls/_DXPopUpToPopUpMenu.h"

class QSystemTrayIcon;
class QWidget;


class TTrayIcon : public QObject {
  Q_OBJECT
 public:
  explicit TTrayIcon(QWidget* mainForm);
  ~TTrayIcon() override;

  QIcon Icon() const { return icon_; }
  void SetIcon(const QIcon& icon);
  QString Hint() const { return hint_; }
  void SetHint(const QString& hint);
  TPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(TPopupMenu* menu) { popupMenu_ = menu; }
  bool MinimizeToTray() const { return minimizeToTray_; }
  void SetMinimizeToTray(bool value) { minimizeToTray_ = value; }
  // Whether the desktop has a notification area. Without one a window hidden "in the tray"
  // could never be reached again, so minimising then goes to the task bar. Tests set it.
  bool SystemTrayAvailable() const;
  void SetSystemTrayAvailable(std::optional<bool> value) { trayAvailable_ = value; }
  // Shows the icon in the notification area; a notification area that comes up later (a
  // panel started after the program) gets it then.
  void Show();
  bool Visible() const;

  // Restores the application: the window comes back from the tray, normal, in front.
  void ShowMainForm();
  // Minimises the application; with MinimizeToTray (and a notification area) the window hides
  // and only the icon stays.
  void MinimizeMainForm();
  // What a right click does: the popup menu at the screen position.
  void PopupAt(int x, int y);

 signals:
  void OnClick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* mainForm_;
  QSystemTrayIcon* tray_;
  QPointer<TPopupMenu> popupMenu_;
  QIcon icon_;
  QString hint_;
  bool minimizeToTray_ = true;
  std::optional<bool> trayAvailable_;
};
