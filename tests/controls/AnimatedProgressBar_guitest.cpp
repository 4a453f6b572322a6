#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
#include <QTimer>

#include "controls/LookAndFeel.h"
#include "controls/_AnimatedProgressBar.h"

namespace {

QImage Draw(TAnimatedProgressBar& bar) { return bar.grab().toImage(); }

}  // namespace

TEST(AnimatedProgressBar, DefaultsAndTimerRunningFromCreation) {
  TAnimatedProgressBar bar;
  EXPECT_EQ(bar.size(), QSize(200, 9));
  EXPECT_EQ(bar.BarWidth(), 30);
  EXPECT_EQ(bar.BarSpeed(), 50);
  EXPECT_EQ(bar.BarStep(), 1);
  EXPECT_EQ(bar.BarColor(), 0xA56E3Au);
  EXPECT_EQ(bar.Color(), clWhite);
  EXPECT_EQ(bar.BorderColor(), clBlack);
  EXPECT_FALSE(bar.Animate());
  EXPECT_TRUE(bar.TimerActive());

  // The strip is empty: white inside a black frame, no block.
  const QImage img = Draw(bar);
  EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::black));
  EXPECT_EQ(img.pixelColor(199, 8), QColor(Qt::black));
  for (int x = 1; x < 199; ++x) ASSERT_EQ(img.pixelColor(x, 4), QColor(Qt::white)) << x;

  bar.SetAnimate(true);
  EXPECT_TRUE(bar.TimerActive());
  EXPECT_EQ(bar.Position(), -30);
  bar.SetAnimate(false);
  EXPECT_FALSE(bar.TimerActive());
}

// A bar made in code ticks from the start; ManualAnimate shows its block running although
// Animate was never switched on.
TEST(AnimatedProgressBar, ManualAnimateBarMovesWithoutAnimate) {
  TAnimatedProgressBar bar;
  bar.resize(100, 9);
  bar.SetBarSpeed(5);
  bar.SetManualAnimate(true);
  // One pass at a time, so the block moves one step per pass and stops at 20 exactly; the guard
  // wakes the loop to look at the deadline when nothing ticks.
  const QDeadlineTimer deadline(10000);
  QTimer guard;
  guard.start(100);
  while (bar.Position() < 20 && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  ASSERT_GE(bar.Position(), 20);
  bar.SetAnimate(false);  // stops the timer: the block stays where it is
  const int at = bar.Position();
  ASSERT_LT(at, 70);  // the whole block inside the strip
  const QImage img = Draw(bar);
  EXPECT_EQ(img.pixelColor(at - 1, 4), QColor(Qt::white));
  EXPECT_EQ(img.pixelColor(at, 4), ToQColor(0xA56E3A));
  EXPECT_EQ(img.pixelColor(at + 29, 4), ToQColor(0xA56E3A));
}

// The frame is as wide as BorderWidth, and one pixel wide for a BorderWidth of 0 or less.
TEST(AnimatedProgressBar, FrameIsAtLeastOnePixelWide) {
  struct {
    int borderWidth, frame;
  } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {3, 3}};
  for (const auto& c : cases) {
    TAnimatedProgressBar bar;
    bar.resize(100, 9);
    bar.SetBorderColor(0x0000FF);
    bar.SetBorderWidth(c.borderWidth);
    const QImage img = Draw(bar);
    const QColor border = ToQColor(0x0000FF);
    for (int x = 0; x < c.frame; ++x) {
      EXPECT_EQ(img.pixelColor(x, 4), border) << c.borderWidth << " left " << x;
      EXPECT_EQ(img.pixelColor(99 - x, 4), border) << c.borderWidth << " right " << x;
      EXPECT_EQ(img.pixelColor(50, x), border) << c.borderWidth << " top " << x;
      EXPECT_EQ(img.pixelColor(50, 8 - x), border) << c.borderWidth << " bottom " << x;
    }
    EXPECT_EQ(img.pixelColor(c.frame, 4), QColor(Qt::white)) << c.borderWidth;
    EXPECT_EQ(img.pixelColor(99 - c.frame, 4), QColor(Qt::white)) << c.borderWidth;
  }
}

TEST(AnimatedProgressBar, BlockRunsThroughTheStripAndStartsAgainLeft) {
  TAnimatedProgressBar bar;
  bar.resize(341, 9);
  bar.SetAnimate(true);
  std::vector<int> seen{bar.Position()};
  for (int i = 0; i < 372; ++i) {
    bar.Step();
    seen.push_back(bar.Position());
  }
  for (int i = 0; i <= 370; ++i) ASSERT_EQ(seen[i], i - 30) << i;
  EXPECT_EQ(seen[371], -30);
  EXPECT_EQ(seen[372], -29);
}

TEST(AnimatedProgressBar, BlockIsDrawnAtItsPosition) {
  TAnimatedProgressBar bar;
  bar.resize(100, 9);
  bar.SetAnimate(true);
  for (int i = 0; i < 40; ++i) bar.Step();  // -30 + 40 = 10
  ASSERT_EQ(bar.Position(), 10);
  const QImage img = Draw(bar);
  const QColor block = ToQColor(0xA56E3A);
  EXPECT_EQ(img.pixelColor(9, 4), QColor(Qt::white));
  EXPECT_EQ(img.pixelColor(10, 4), block);
  EXPECT_EQ(img.pixelColor(39, 4), block);
  EXPECT_EQ(img.pixelColor(40, 4), QColor(Qt::white));
  EXPECT_EQ(img.pixelColor(20, 0), QColor(Qt::black));  // the frame lies over the block
}

TEST(AnimatedProgressBar, ManualAnimateShowsTheFrozenBlock) {
  TAnimatedProgressBar bar;
  bar.resize(100, 9);
  bar.SetAnimate(true);
  for (int i = 0; i < 50; ++i) bar.Step();  // 20
  bar.SetAnimate(false);
  EXPECT_EQ(Draw(bar).pixelColor(25, 4), QColor(Qt::white));  // off: the strip is empty
  bar.SetManualAnimate(true);
  EXPECT_EQ(Draw(bar).pixelColor(25, 4), ToQColor(0xA56E3A));
  EXPECT_EQ(bar.Position(), 20);
  EXPECT_FALSE(bar.TimerActive());  // drawn, but it does not move
}

TEST(AnimatedProgressBar, StepOfZeroOrLessLeavesTheBlockInPlace) {
  for (int step : {0, -1, -30}) {
    TAnimatedProgressBar bar;
    bar.SetAnimate(true);
    bar.SetBarStep(step);
    for (int i = 0; i < 1000; ++i) bar.Step();
    EXPECT_EQ(bar.Position(), -30) << step;
  }
}

TEST(AnimatedProgressBar, TimerMovesTheBlockWhileAnimated) {
  TAnimatedProgressBar bar;
  bar.SetBarSpeed(5);
  bar.SetAnimate(true);
  const QDeadlineTimer deadline(10000);
  while (bar.Position() == -30 && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  EXPECT_GT(bar.Position(), -30);
  bar.SetAnimate(false);
  const int frozen = bar.Position();
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(bar.Position(), frozen);
}
