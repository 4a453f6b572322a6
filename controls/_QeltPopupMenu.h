#pragma once
// The framework's popup menu: a menu with a caption of its own that a TQeltButton shows under
// itself after a click.
#include <QString>

#include "controls/_DXPopUpToPopUpMenu.h"

class TQeltPopupMenu : public TPopupMenu {
  Q_OBJECT
 public:
  explicit TQeltPopupMenu(QWidget* owner = nullptr);
  ~TQeltPopupMenu() override;

  QString Caption() const { return caption_; }
  void SetCaption(const QString& value);

 private:
  QString caption_;
};
