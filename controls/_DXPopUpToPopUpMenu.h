#pragma once
// Popup menus for the tray icon. The tray icon opens a TPopupMenu through Popup; the bridge
// TDXPopUpToPopUpMenu is such a menu that never shows itself but fires its OnPopup and then
// opens the skinned menu it points to, so a right click on the tray icon shows that menu.
#include <QMenu>
#include <QPointer>

class TPopupMenu : public QMenu {
  Q_OBJECT
 public:
  using QMenu::QMenu;
  // Fires OnPopup, then opens the menu at the screen position (x, y).
  virtual void Popup(int x, int y);

 signals:
  void OnPopup();
};

class TDXPopUpToPopUpMenu : public TPopupMenu {
  Q_OBJECT
 public:
  using TPopupMenu::TPopupMenu;
  // Not owned; becomes null when that menu is destroyed.
  QMenu* BarPopupMenu() const { return barPopupMenu_; }
  void SetBarPopupMenu(QMenu* menu) { barPopupMenu_ = menu; }
  // OnPopup first (its handler may rebuild the bar menu), then the bar menu, when there is one.
  void Popup(int x, int y) override;

 private:
  QPointer<QMenu> barPopupMenu_;
};
