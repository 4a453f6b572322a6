/*
 * Checks the button's geometry as plain arithmetic on rectangles, without a window or a real font.
 * Text is measured by a function of fixed character width, so expected values can be worked out by
 * hand and are the same on any machine. Most tests are tables whose rows name a case and give its
 * result, compared as a string so that a failure shows the whole rectangle. The last part sizes a
 * container of buttons through a small implementation of its interface.
 */
#include <gtest/gtest.h>

#include "controls/logic/_QeltButtonLayout.h"

namespace {

// Every character 7 pixels wide, "&" included.
int SevenPerChar(const std::u16string& s) { return 7 * int(s.size()); }

std::string Show(const TRect& r) {
  return std::to_string(r.Left) + "," + std::to_string(r.Top) + "," + std::to_string(r.Right) + "," +
         std::to_string(r.Bottom);
}

}  // namespace

TEST(QeltButtonAutoSize, Table) {
  // An image counts with 6 pixels added in both directions, 16 + 6 = 22; a null pointer in the
  // table means no image.
  const TSize image16{16, 16};
  struct Case {
    const char* what;
    // Whether the window exists. Without it the caption is not measured, so the width stays at 30
    // instead of 30 + 11 * 7 + 10 = 117.
    bool handle;
    std::u16string caption;
    const TSize* image;
    TAnchors anchors;
    TAlign align;
    TRect before;
    std::string after;
  } cases[] = {
      {"no image, no caption", true, u"", nullptr, kDefaultAnchors, alNone, {10, 20, 85, 45}, "10,20,40,45"},
      {"16 x 16 image, no caption", true, u"", &image16, kDefaultAnchors, alNone, {10, 20, 85, 45}, "10,20,32,42"},
      {"caption with accelerator: the whole text plus 10", true, u"&Schliessen", nullptr, kDefaultAnchors, alNone,
       {0, 0, 1, 1}, "0,0,117,25"},
      {"before the window exists no caption width", false, u"&Schliessen", nullptr, kDefaultAnchors, alNone,
       {0, 0, 1, 1}, "0,0,30,25"},
      {"image and caption", true, u"OK", &image16, kDefaultAnchors, alNone, {0, 0, 1, 1}, "0,0,46,22"},
      {"right anchor keeps the right edge", true, u"", nullptr, akRight | akTop, alNone, {100, 50, 200, 80},
       "170,50,200,75"},
      {"bottom anchor keeps the bottom edge", true, u"", nullptr, akLeft | akBottom, alNone, {100, 50, 200, 80},
       "100,55,130,80"},
      {"aligned top: left and right stay", true, u"OK", nullptr, kDefaultAnchors, alTop, {0, 0, 300, 40},
       "0,0,300,25"},
      {"aligned bottom: left and right stay", true, u"", nullptr, kDefaultAnchors, alBottom, {5, 0, 300, 40},
       "5,0,300,25"},
      {"aligned left: top and bottom stay", true, u"OK", nullptr, kDefaultAnchors, alLeft, {0, 0, 300, 40},
       "0,0,54,40"},
      {"aligned right: top and bottom stay", true, u"", nullptr, akRight | akTop, alRight, {0, 7, 300, 40},
       "270,7,300,40"},
  };
  for (const auto& c : cases) {
    // The rectangle is changed in place, so each row works on a copy.
    TRect r = c.before;
    EXPECT_TRUE(CalcAutoSize(c.handle, true, SevenPerChar, c.caption, c.image, c.anchors, r, c.align)) << c.what;
    EXPECT_EQ(Show(r), c.after) << c.what;
  }
  // With the second argument false the call reports false and must leave the rectangle as it was.
  TRect r{1, 2, 3, 4};
  EXPECT_FALSE(CalcAutoSize(true, false, SevenPerChar, u"OK", nullptr, kDefaultAnchors, r, alNone));
  EXPECT_EQ(Show(r), "1,2,3,4");
}

TEST(QeltButtonState, DisabledThenPressedThenHotThenFocused) {
  // The four bits run through all 16 combinations, so the order of precedence is checked even
  // where several flags are set: 7 is enabled, pressed and hot, and gives pressed.
  for (int bits = 0; bits < 16; ++bits) {
    const bool enabled = bits & 1, pressed = bits & 2, hot = bits & 4, focused = bits & 8;
    const TcxButtonState expected = !enabled ? cxbsDisabled
                                    : pressed ? cxbsPressed
                                    : hot     ? cxbsHot
                                    : focused ? cxbsDefault
                                              : cxbsNormal;
    EXPECT_EQ(GetButtonState(enabled, pressed, hot, focused), expected) << bits;
  }
  // The numeric values are checked too, so reordering the enum fails here.
  EXPECT_EQ(int(cxbsDefault), 0);
  EXPECT_EQ(int(cxbsDisabled), 4);
}

TEST(QeltButtonLayout, FourLayoutsAndTheCaptionOnlyButton) {
  struct Case {
    const char* what;
    TButtonLayout layout;
    bool rtl;
    TRect client;
    TPoint offset;
    bool image;
    // Compared just for rows with an image; the caption-only row leaves it at its default.
    TPoint imagePos;
    std::string text;
  } cases[] = {
      // 100 x 30, image 16 x 16, caption 40 x 13, spacing 4: margin (100 - 60) / 2 = 20.
      {"left", blGlyphLeft, false, {0, 0, 100, 30}, {}, true, {20, 7}, "40,8,80,21"},
      {"right", blGlyphRight, false, {0, 0, 100, 30}, {}, true, {64, 7}, "20,8,60,21"},
      {"left turns right for right-to-left text", blGlyphLeft, true, {0, 0, 100, 30}, {}, true, {64, 7},
       "20,8,60,21"},
      // 60 x 60: margin (60 - 33) / 2 = 13.
      {"top", blGlyphTop, false, {0, 0, 60, 60}, {}, true, {22, 13}, "10,33,50,46"},
      {"bottom", blGlyphBottom, false, {0, 0, 60, 60}, {}, true, {22, 31}, "10,14,50,27"},
      {"content rectangle and pressed shift move everything", blGlyphLeft, false, {2, 3, 102, 33}, {1, 1}, true,
       {23, 11}, "43,12,83,25"},
      // Without image the caption slot is 43 wide and the text starts 1 pixel into it.
      {"caption only", blGlyphLeft, false, {0, 0, 100, 30}, {}, false, {}, "29,8,69,21"},
  };
  for (const auto& c : cases) {
    TButtonContentInput in;
    in.client = c.client;
    in.offset = c.offset;
    in.layout = c.layout;
    in.rightToLeft = c.rtl;
    in.showImage = c.image;
    in.imageSize = {16, 16};
    // The table's numbers rest on these sizes. For the first row 16 + 4 + 40 = 60 leaves a margin
    // of 20, so the image starts at 20 and the text at 20 + 16 + 4 = 40; vertically (30 - 13) / 2
    // is cut to 8.
    in.captionSize = {40, 13};
    const TButtonContentLayout out = LayoutContent(in);
    if (c.image) {
      EXPECT_EQ(out.imagePos, c.imagePos) << c.what;
    }
    EXPECT_EQ(Show(out.textRect), c.text) << c.what;
  }
}

TEST(QeltButtonLayout, ImageOnlyIsCentredWithoutSpacing) {
  TButtonContentInput in;
  in.client = {0, 0, 30, 30};
  in.showImage = true;
  in.imageSize = {16, 16};
  in.showText = false;
  // (30 - 16) / 2 = 7. If the spacing of 4 still counted, the image would start at 5.
  EXPECT_EQ(LayoutContent(in).imagePos, (TPoint{7, 7}));
}

#include "controls/logic/_QeltUserButtonsDef.h"

namespace {

// Answers the sizing code from plain fields, which a test changes before the call. The result
// comes back through SetContainerBounds into bounds, while SizeWidth and SizeHeight belong to the
// base.
struct TTestContainer : TUserButtonContainer {
  bool autoSize = true, vertical = false, extend = true;
  int margin = 4;
  TAnchors anchors = kDefaultAnchors;
  std::vector<TSize> sizes{{75, 25}, {40, 30}};
  TRect bounds{100, 100, 300, 200};
  bool ContainerAutoSize() const override { return autoSize; }
  bool Vertical() const override { return vertical; }
  bool ExtendAlongAxis() const override { return extend; }
  int Margin() const override { return margin; }
  std::vector<TSize> VisibleControlSizes() const override { return sizes; }
  TAnchors ContainerAnchors() const override { return anchors; }
  TRect ContainerBounds() const override { return bounds; }
  void SetContainerBounds(const TRect& r) override { bounds = r; }
};

}  // namespace

TEST(AutoSizeUserButtons, SumsAlongTheAxisAndTakesTheLargestAcross) {
  TTestContainer h;
  AutoSizeUserButtons(h);
  EXPECT_EQ(Show(h.bounds), "100,100,221,132");  // 75 + 40 + 4 + 2, 30 + 2
  EXPECT_EQ(h.SizeWidth, 121);
  EXPECT_EQ(h.SizeHeight, 32);

  // Along the axis 25 + 30 + 4 + 2 = 61. Across, the widest control has 12, which is raised to 16
  // before 2 is added. The anchors keep right 300 and bottom 200, so left and top move to 282 and
  // 139.
  TTestContainer v;
  v.vertical = true;
  v.anchors = akRight | akBottom;
  v.sizes = {{10, 25}, {12, 30}};
  AutoSizeUserButtons(v);
  EXPECT_EQ(Show(v.bounds), "282,139,300,200");  // across at least 16: 18 x 61

  // The control sizes drop out along the axis, 4 + 2 = 6, but still decide the height, 30 + 2 =
  // 32.
  TTestContainer fixed;
  fixed.extend = false;
  AutoSizeUserButtons(fixed);
  EXPECT_EQ(Show(fixed.bounds), "100,100,106,132");  // only margin and 2 along the axis

  TTestContainer off;
  off.autoSize = false;
  AutoSizeUserButtons(off);
  EXPECT_EQ(Show(off.bounds), "100,100,300,200");
}
