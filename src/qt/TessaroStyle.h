#pragma once
// The application's style (by name), but a menu bar's or tool bar's extension button (shown
// only when the items do not fit) gets its icon when it is first drawn: the style reads it from
// a file whose format Qt finds by loading every image format plugin, and a menu bar, made at
// start, makes that button at once.
#include <QProxyStyle>

class TTessaroStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override;
};
