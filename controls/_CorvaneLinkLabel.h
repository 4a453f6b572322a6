#pragma once
// A label that looks like a hyperlink: underlined, in the link colour, with a hand cursor.
#include <QLabel>

#include "controls/_Colors.h"

class TCorvaneLinkLabel : public QLabel {
  Q_OBJECT
 public:
  static constexpr TColor kLinkColor = 0x996F00;
  explicit TCorvaneLinkLabel(QWidget* parent = nullptr);
};
