#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>

#include "controls/LookAndFeel.h"
#include "controls/_AnimatedProgressBar.h"

namespace {

QImage Draw(TAnimatedProgressBar& bar) { return bar.grab().toImage(); }

}  // namespace

TEST(AnimatedProgressBar, DefaultsAndNoTimerUntilAnimated) {
  TAnimatedProgressBar bar;
  EXPECT_EQ(bar.size(), QSize(200, 9));
  EXPECT_EQ(bar.BarWidth(), 30);
  EXPECT_EQ(bar.BarSpeed(), 50);
  EXPECT_EQ(bar.BarStep(), 1);
  EXPECT_EQ(bar.BarColor(), 0xA56E3Au);
  EXPECT_EQ(bar.Color(), clWhite);
  EXPECT_EQ(bar.BorderColor(), clBlack);
  EXPECT_FALSE(bar.Animate());
  EXPECT_FALSE(bar.TimerActive());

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
