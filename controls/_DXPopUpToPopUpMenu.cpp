/*
 * Both Popup methods emit OnPopup first, so handlers can still adjust items.
 */
#include "controls/_DXPopUpToPopUpMenu.h"

void TPopupMenu::Popup(int x, int y) {
  emit OnPopup();
  popup(QPoint(x, y));
}

void TDXPopUpToPopUpMenu::Popup(int x, int y) {
  emit OnPopup();
  if (barPopupMenu_) barPopupMenu_->popup(QPoint(x, y));
}
