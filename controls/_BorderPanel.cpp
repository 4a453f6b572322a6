/*
 * Paints a panel either as a flat colour with a frame, when the look-and-feel is native, or from
 * an image the skin painter rendered. The image is tinted for the panel style once and then reused
 * by later paints. It is dropped when the size, style, border width or look-and-feel changes, and
 * the next skinned paint renders it again.
 */
#include "controls/_BorderPanel.h"

#include <QPainter>
#include <QResizeEvent>
#include <cmath>

void ApplyPanelColorTreatment(QImage& image, TBorderPanelStyle style) {
  if (style == bpsWindowContent) return;
  // The loop reads each scan line as QRgb values, which needs this format.
  if (image.format() != QImage::Format_ARGB32) image = image.convertToFormat(QImage::Format_ARGB32);
  // Moves a channel 30 percent of the way to white: 100 becomes 100 + 47 = 147, and 255 stays.
  auto lighten = [](int c) { return std::min(255L, c + std::lround((255 - c) * 3 / 10.0)); };
  auto darken = [](int c) { return std::max(0, c - 10); };
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      QRgb p = line[x];
      if (style == bpsDialogFooter) {
        // Alpha becomes 255 in both branches, so pixels the painter left transparent turn opaque.
        line[x] = qRgba(darken(qRed(p)), darken(qGreen(p)), darken(qBlue(p)), 255);
      } else {
        line[x] = qRgba(int(lighten(qRed(p))), int(lighten(qGreen(p))), int(lighten(qBlue(p))), 255);
      }
    }
  }
}

TCustomBorderPanel::TCustomBorderPanel(QWidget* parent)
    : QWidget(parent), lookAndFeel_(new TLookAndFeel(this)) {
  // The panel paints every pixel itself: the cached background, or the colour and the frame.
  setAttribute(Qt::WA_OpaquePaintEvent);
  SetBorderWidth(1);
  connect(lookAndFeel_, &TLookAndFeel::Changed, this, [this] {
    DropCache();
    update();
  });
}

TCustomBorderPanel::~TCustomBorderPanel() = default;

void TCustomBorderPanel::SetBorderWidth(int value) {
  borderWidth_ = value;
  // Aligned children stay inside the frame.
  int m = std::max(0, value);
  setContentsMargins(m, m, m, m);
  DropCache();
  update();
}

// Neither this colour nor that of SetColor enters the cached image, so both setters keep the
// cache.
void TCustomBorderPanel::SetBorderColor(TColor value) {
  borderColor_ = value;
  update();
}

void TCustomBorderPanel::SetColor(TColor value) {
  color_ = value;
  update();
}

void TCustomBorderPanel::SetPanelStyle(TBorderPanelStyle value) {
  panelStyle_ = value;
  DropCache();
  update();
}

void TCustomBorderPanel::resizeEvent(QResizeEvent* event) {
  // Qt also sends resize events without a change of size (for instance to a hidden widget
  // that is grabbed); only a new size drops the cache.
  if (cache_ && cache_->size() != event->size()) DropCache();
  QWidget::resizeEvent(event);
}

void TCustomBorderPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect r = rect();
  if (lookAndFeel_->NativeStyle()) {
    TColor pen = borderColor_;
    if (useCorvaneStyle_) {
      // Overwrites the panel's own colour lastingly, whereas the border colour is replaced for
      // this paint only.
      color_ = kCorvaneColor;
      pen = kCorvaneBorderColor;
    }
    p.fillRect(r, ToQColor(color_));
    // The frame lies inside the panel, as wide as the border (at least one pixel).
    DrawInnerFrame(p, r, ToQColor(pen), std::max(1, borderWidth_));
    return;
  }
  if (!cache_ || cache_->size() != r.size()) {
    cache_ = std::make_unique<QImage>(r.size(), QImage::Format_ARGB32);
    cache_->fill(Qt::transparent);
    {
      // The painter lives in its own block because it must have ended before the image is edited
      // below.
      QPainter cp(cache_.get());
      const auto& painter = lookAndFeel_->Painter();
      if (panelStyle_ == bpsWindowContent) {
        painter.DrawWindowContent(cp, r);
      } else {
        painter.DrawPanelContent(cp, r, borderWidth_ > 0);
      }
    }
    ApplyPanelColorTreatment(*cache_, panelStyle_);
    ++cacheRenders_;
  }
  p.drawImage(0, 0, *cache_);
}

TDialogHeaderPanel::TDialogHeaderPanel(QWidget* parent) : TCustomBorderPanel(parent) {
  SetPanelStyle(bpsDialogHeader);
  // Replaces the base constructor's width of 1, so skinned painting gets no border and children
  // get no margin.
  SetBorderWidth(0);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  resize(width(), 41);
}

TDialogFooterPanel::TDialogFooterPanel(QWidget* parent) : TCustomBorderPanel(parent) {
  SetPanelStyle(bpsDialogFooter);
  SetBorderWidth(0);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  resize(width(), 35);
}
