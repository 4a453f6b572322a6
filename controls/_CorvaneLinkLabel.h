#pragma once
// A label that looks like a hyperlink: underlined, in the link colour, with a hand cursor.
// A click on it, or Space or Return while it has the focus (Tab reaches it), fires OnClick.
#include <QLabel>

#include "controls/_Colors.h"

class TCorvaneLinkLabel : public QLabel {
  Q_OBJECT
 public:
  static constexpr TColor kLinkColor = 0x996F00;
  explicit TCorvaneLinkLabel(QWidget* parent = nullptr);

 signals:
  void OnClick();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  bool pressed_ = false;
};
