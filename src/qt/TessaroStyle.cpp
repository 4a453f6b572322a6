/*
 * Delays the making of two tool bar extension icons until they are drawn or measured; other
 * standard icons come from the proxied style at once. standardIcon wraps a closure in an icon
 * engine, whose overrides go through Icon(), which runs the closure once and keeps the result.
 */
#include "src/qt/TessaroStyle.h"

#include <QIconEngine>
#include <QPainter>
#include <functional>
#include <optional>

namespace {

// An icon made when it is first drawn or measured.
class TIconOnFirstUse : public QIconEngine {
 public:
  explicit TIconOnFirstUse(std::function<QIcon()> make) : make_(std::move(make)) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().pixmap(size, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override { return Icon().availableSizes(mode, state); }
  // A copy made before the first use holds no icon yet and makes its own.
  QIconEngine* clone() const override { return new TIconOnFirstUse(*this); }

 private:
  const QIcon& Icon() {
    if (!icon_) icon_ = make_();
    return *icon_;
  }
  std::function<QIcon()> make_;
  std::optional<QIcon> icon_;
};

}  // namespace

QIcon TTessaroStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
  if (icon != SP_ToolBarHorizontalExtensionButton && icon != SP_ToolBarVerticalExtensionButton)
    return QProxyStyle::standardIcon(icon, option, widget);
  // The closure runs later, when option and widget may be gone, so it holds just the base style
  // and the icon's number.
  const QStyle* style = baseStyle();
  return QIcon(new TIconOnFirstUse([style, icon] { return style->standardIcon(icon); }));
}
