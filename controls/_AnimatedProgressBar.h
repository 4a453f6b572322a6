#pragma once
// A marquee bar for waits without measurable progress: a coloured block runs from left to right
// through a framed strip and starts again at the left.
#include <QTimer>
#include <QWidget>

#include "controls/_Colors.h"

class TAnimatedProgressBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr TColor kDefaultBarColor = 0xA56E3A;

  // 200 x 9, not animated, the timer already running: the block moves from the start but is
  // drawn only once Animate or ManualAnimate is set. Switching Animate off stops the timer.
  explicit TAnimatedProgressBar(QWidget* parent = nullptr);

  bool Animate() const { return animate_; }
  // Starts or stops the block; switching on puts it fully left of the strip. No repaint.
  void SetAnimate(bool value);
  // Draws the block although Animate is off; it moves while the timer runs (from creation until
  // Animate is first switched off) and stays at its last position after that.
  bool ManualAnimate() const { return manualAnimate_; }
  void SetManualAnimate(bool value) { manualAnimate_ = value; }
  int BarWidth() const { return barWidth_; }
  void SetBarWidth(int value);
  // Milliseconds between two steps.
  int BarSpeed() const { return barSpeed_; }
  void SetBarSpeed(int value);
  TColor BarColor() const { return barColor_; }
  void SetBarColor(TColor value);
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int value);
  TColor BorderColor() const { return borderColor_; }
  void SetBorderColor(TColor value);
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  // Pixels per step. A step of 0 or less leaves the block where it is.
  int BarStep() const { return barStep_; }
  void SetBarStep(int value) { barStep_ = value; }

  // Left edge of the block.
  int Position() const { return position_; }
  bool TimerActive() const { return timer_.isActive(); }
  // One timer step: the block moves by BarStep and starts again left once it has left the strip.
  void Step();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTimer timer_;
  TColor borderColor_ = clBlack;
  int borderWidth_ = 1;
  TColor color_ = clWhite;
  int barWidth_ = 30;
  int barSpeed_ = 50;
  bool animate_ = false;
  int position_ = 0;
  TColor barColor_ = kDefaultBarColor;
  int barStep_ = 1;
  bool manualAnimate_ = false;
};
