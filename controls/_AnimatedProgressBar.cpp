#include "controls/_AnimatedProgressBar.h"

#include <QPainter>
#include <algorithm>

#include "controls/LookAndFeel.h"

TAnimatedProgressBar::TAnimatedProgressBar(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(200, 9);
  timer_.setInterval(barSpeed_);
  connect(&timer_, &QTimer::timeout, this, &TAnimatedProgressBar::Step);
  timer_.start();
}

void TAnimatedProgressBar::SetAnimate(bool value) {
  animate_ = value;
  if (value) {
    position_ = -barWidth_;
    timer_.start();
  } else {
    timer_.stop();
  }
}

void TAnimatedProgressBar::SetBarWidth(int value) {
  barWidth_ = value;
  update();
}

void TAnimatedProgressBar::SetBarSpeed(int value) {
  barSpeed_ = value;
  timer_.setInterval(value);
  update();
}

void TAnimatedProgressBar::SetBarColor(TColor value) {
  barColor_ = value;
  update();
}

void TAnimatedProgressBar::SetBorderWidth(int value) {
  borderWidth_ = value;
  update();
}

void TAnimatedProgressBar::SetBorderColor(TColor value) {
  borderColor_ = value;
  update();
}

void TAnimatedProgressBar::SetColor(TColor value) {
  color_ = value;
  update();
}

void TAnimatedProgressBar::Step() {
  // Without a forward step the block would never reach the right edge and wander off for good.
  if (barStep_ <= 0) return;
  position_ = position_ >= width() - barStep_ ? -barWidth_ : position_ + barStep_;
  update();
}

void TAnimatedProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), ToQColor(color_));
  if (animate_ || manualAnimate_)
    p.fillRect(QRect(QPoint(position_, 1), QPoint(position_ + barWidth_ - 1, height() - 1)),
               ToQColor(barColor_));
  // A width of 0 (or less) still draws the thinnest frame, one pixel wide.
  const int frame = std::max(borderWidth_, 1);
  QPen pen(ToQColor(borderColor_), frame);
  pen.setJoinStyle(Qt::MiterJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // The pen lies inside the client rectangle, as a frame drawn around it would.
  const double half = frame / 2.0;
  p.drawRect(QRectF(half, half, width() - frame, height() - frame));
}
