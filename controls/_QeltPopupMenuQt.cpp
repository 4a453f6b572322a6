/*
 * Builds the popup menu on its owner and stores its caption.
 */
#include "controls/_QeltPopupMenu.h"

TQeltPopupMenu::TQeltPopupMenu(QWidget* owner) : TPopupMenu(owner) {}

TQeltPopupMenu::~TQeltPopupMenu() = default;

void TQeltPopupMenu::SetCaption(const QString& value) { caption_ = value; }
