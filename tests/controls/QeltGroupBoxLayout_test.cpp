/*
 * Checks the group box geometry as plain arithmetic on rectangles, sizes and coordinates, without
 * a window. The functions map their arguments straight to a result, while the drag object keeps
 * the press offset between Begin and End, so its calls depend on their order.
 */
#include <gtest/gtest.h>

#include "controls/logic/_QeltGroupBoxExLayout.h"

using namespace QeltGroupBox;

namespace {
bool Same(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}
}  // namespace

TEST(QeltGroupBoxLayout, ClientRectLeavesHeaderBorderAndGrip) {
  // Header and border together take 1 from the left, 20 from the top, 2 from the right and 1 from
  // the bottom. The grip takes 10 more from the bottom, or from the right for alLeft and alRight.
  struct {
    bool header, border, grip;
    TAlign align;
    TRect expected;
  } cases[] = {
      {true, true, false, alNone, {1, 20, 98, 49}},
      {false, false, false, alNone, {0, 0, 100, 50}},
      {false, false, true, alNone, {0, 0, 100, 40}},
      {false, false, true, alTop, {0, 0, 100, 40}},
      {false, false, true, alBottom, {0, 0, 100, 40}},
      {false, false, true, alLeft, {0, 0, 90, 50}},
      {false, false, true, alRight, {0, 0, 90, 50}},
      {true, true, true, alClient, {1, 20, 98, 39}},
  };
  for (const auto& c : cases) {
    TRect r = AdjustClientRect({0, 0, 100, 50}, c.header, c.border, c.grip, c.align);
    EXPECT_TRUE(Same(r, c.expected)) << c.header << c.border << c.grip << " align " << c.align << ": " << r.Left
                                     << "," << r.Top << "," << r.Right << "," << r.Bottom;
  }
}

TEST(QeltGroupBoxLayout, GripRectFollowsAlignment) {
  // An edge-aligned box has a strip 10 thick that stops 1 short of the edges, hence 100 - 11 = 89;
  // otherwise the grip is a 10 x 10 corner.
  const TRect client{0, 0, 200, 100};
  EXPECT_TRUE(Same(GetSizeGripRect(client, alTop), {1, 89, 199, 99}));
  EXPECT_TRUE(Same(GetSizeGripRect(client, alBottom), {1, 89, 199, 99}));
  EXPECT_TRUE(Same(GetSizeGripRect(client, alLeft), {189, 1, 199, 99}));
  EXPECT_TRUE(Same(GetSizeGripRect(client, alRight), {189, 1, 199, 99}));
  EXPECT_TRUE(Same(GetSizeGripRect(client, alNone), {190, 90, 200, 100}));
  EXPECT_TRUE(Same(GetSizeGripRect(client, alClient), {190, 90, 200, 100}));
  EXPECT_EQ(GripCursor(alTop), gcSizeNS);
  EXPECT_EQ(GripCursor(alRight), gcSizeWE);
  EXPECT_EQ(GripCursor(alNone), gcSizeNWSE);
}

TEST(QeltGroupBoxLayout, DragKeepsTheOffsetAndStopsAtTheMinimum) {
  TGripDrag drag;
  EXPECT_FALSE(drag.Resizing());
  drag.Begin(195, 95, {200, 100});  // offsets 5, 5
  ASSERT_TRUE(drag.Resizing());
  // The offset is added back: 295 + 5 = 300. At -50 the sum is -45, so the minimum of 10 x 30
  // applies.
  EXPECT_EQ(drag.Move(295, 145, {200, 100}, alNone), (TSize{300, 150}));
  EXPECT_EQ(drag.Move(-50, -50, {200, 100}, alNone), (TSize{10, 30}));
  // A top-aligned box changes only its height, a left-aligned one only its width.
  EXPECT_EQ(drag.Move(295, 145, {200, 100}, alTop), (TSize{200, 150}));
  EXPECT_EQ(drag.Move(295, 145, {200, 100}, alLeft), (TSize{300, 100}));
  EXPECT_TRUE(drag.End());
  EXPECT_FALSE(drag.Resizing());
  EXPECT_FALSE(drag.End());  // a second end (release after a lost one) does nothing
}

TEST(QeltGroupBoxLayout, GripDotsEverySixPixelsInsideTheGrip) {
  // The first dot lies 4 in, and a dot at x needs x + 4 within the right edge: 14 + 4 fits 18 but
  // not 17.
  EXPECT_EQ(GripDotLefts({0, 0, 30, 10}), (std::vector<int>{4, 10, 16, 22}));
  EXPECT_EQ(GripDotLefts({10, 0, 18, 10}), (std::vector<int>{14}));
  EXPECT_TRUE(GripDotLefts({10, 0, 17, 10}).empty());
}

TEST(QeltGroupBoxLayout, HeaderControlHeight) {
  // 20 is the floor: 16 + 4 just reaches it, 24 + 4 exceeds it, and -1 falls back to it.
  EXPECT_EQ(HeaderControlHeight(-1), 20);
  EXPECT_EQ(HeaderControlHeight(16), 20);
  EXPECT_EQ(HeaderControlHeight(24), 28);
}
