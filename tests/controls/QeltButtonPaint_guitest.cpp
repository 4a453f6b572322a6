/*
 * Checks what a button looks like by drawing it and reading pixels back. The painter tests draw on
 * a transparent image, so a pixel with any alpha was drawn by the button, and the colours and
 * extent of those pixels are then compared. Expected colours are taken from the skin or the
 * palette, not written as constants. Skin, native look and application style are shared by the
 * whole program, so a test that changes one has to set it back. The remaining tests cover the
 * shared image cache, the background behind the painting and the property defaults.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <set>

#include "controls/LookAndFeel.h"
#include "controls/_QeltButton.h"
#include "controls/_QeltButtonPainter.h"
#include "controls/dxSkinCorvane.h"

namespace {

// A button with frame, enabled, and neither pressed, hot nor focused; tests change just the flags
// they are about.
struct Flags {
  bool border = true, pressed = false, hot = false, mouseOverBorder = true, focused = false, enabled = true;
  QString caption = "W";
};

// Without antialiasing the text has a single colour and no blended edge pixels, which the exact
// colour sets below depend on.
QFont SharpFont() {
  QFont f;
  f.setPixelSize(16);
  f.setStyleStrategy(QFont::NoAntialias);
  return f;
}

// The button drawn on a transparent 60 x 30 image.
QImage Paint(const Flags& f) {
  // The alpha channel is what separates drawn pixels from untouched ones in Colours and Drawn.
  QImage image(60, 30, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  TQeltCustomButtonPainter painter;
  QPainter p(&image);
  painter.PaintButton(p, nullptr, SharpFont(), f.caption, f.border, f.pressed, f.hot, f.mouseOverBorder, f.focused,
                      f.enabled, image.rect(), nullptr, -1, blGlyphLeft);
  return image;
}

std::set<QRgb> Colours(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y))) colours.insert(image.pixel(x, y));
  return colours;
}

// The smallest rectangle around the drawn pixels. It starts as a null rectangle, which adds
// nothing to the union, and stays null if nothing was drawn.
QRect Drawn(const QImage& image) {
  QRect r;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qAlpha(image.pixel(x, y))) r |= QRect(x, y, 1, 1);
  return r;
}

// Each test runs under the built-in skin and leaves the root look as it found it.
class SkinnedButtonPaint : public ::testing::Test {
 protected:
  void SetUp() override { LoadBuiltInSkin(controller_); }
  // Runs before the fixture's members are destroyed, so the root look has left the skin by the
  // time controller_ goes.
  void TearDown() override { TLookAndFeel::Root().SetSkinName(""); }
  const TSkinData& Skin() { return TSkinEngine::Instance().Painter(kUserSkinName)->Skin(); }
  // The element must exist in the skin, as its pointer is used unchecked.
  QRgb Border(const char* element) { return ToQColor(Skin().Element(element)->border).rgba(); }
  TSkinController controller_;
};

}  // namespace

// The corner pixel belongs to the frame, so its alpha tells whether there is one and its colour
// which state was chosen. The flags build up from step to step: hot is still set when pressed is
// added, and both are set when the button is disabled, so the last two checks also show that
// pressed wins over hot and disabled over pressed.
TEST_F(SkinnedButtonPaint, FrameOnlyWithBorderOrWhileHot) {
  Flags f;
  EXPECT_EQ(Paint(f).pixel(0, 0), Border("Button"));
  f.border = false;
  EXPECT_EQ(qAlpha(Paint(f).pixel(0, 0)), 0);  // only the content
  f.hot = true;
  EXPECT_EQ(Paint(f).pixel(0, 0), Border("ButtonHot"));  // the mouse over the button
  f.mouseOverBorder = false;
  EXPECT_EQ(qAlpha(Paint(f).pixel(0, 0)), 0);
  f.border = true;
  f.pressed = true;
  EXPECT_EQ(Paint(f).pixel(0, 0), Border("ButtonPressed"));
  f.enabled = false;
  EXPECT_EQ(Paint(f).pixel(0, 0), Border("ButtonDisabled"));
}

TEST_F(SkinnedButtonPaint, DisabledCaptionIsDrawnTwice) {
  Flags f;
  // Without the frame nothing but the caption is left in the image.
  f.border = false;
  const TLookAndFeelPainter& lf = TLookAndFeel::Root().Painter();
  const QRgb text = ButtonLookAndFeel::SymbolColor(lf, cxbsNormal, Qt::black).rgba();
  EXPECT_EQ(Colours(Paint(f)), std::set<QRgb>{text});

  f.enabled = false;
  const QImage disabled = Paint(f);
  const QRgb dim = ButtonLookAndFeel::SymbolColor(lf, cxbsDisabled, Qt::black).rgba();
  const QRgb highlight = QApplication::palette().color(QPalette::Active, QPalette::Light).rgba();
  EXPECT_EQ(Colours(disabled), (std::set<QRgb>{dim, highlight}));
  // The highlight copy lies one pixel right and down of the caption.
  const QRect all = Drawn(disabled);
  f.enabled = true;
  const QRect caption = Drawn(Paint(f));
  // Two equal shapes one pixel apart cover the caption's rectangle grown by one at the right and
  // bottom, while left and top stay.
  EXPECT_EQ(all, caption.adjusted(0, 0, 1, 1));
}

TEST_F(SkinnedButtonPaint, PressedContentShiftsByTheSkinsTextShift) {
  Flags f;
  f.border = false;
  const QRect normal = Drawn(Paint(f));
  f.pressed = true;
  const int shift = ButtonLookAndFeel::TextShift(TLookAndFeel::Root().Painter());
  // With a shift of 0 the comparison below would pass without showing anything.
  ASSERT_NE(shift, 0);
  EXPECT_EQ(Drawn(Paint(f)), normal.translated(shift, shift));
}

TEST_F(SkinnedButtonPaint, EveryStateLooksDifferent) {
  Flags normal, hot, pressed, disabled;
  hot.hot = true;
  pressed.pressed = true;
  disabled.enabled = false;
  const QImage images[] = {Paint(normal), Paint(hot), Paint(pressed), Paint(disabled)};
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) EXPECT_NE(images[a], images[b]) << a << " " << b;
}

TEST(ButtonPaint, FocusedButtonGetsTheDottedFocusRectangle) {
  for (bool native : {false, true}) {
    TLookAndFeel::Root().SetNativeStyle(native);
    Flags f;
    f.border = false;
    // With neither frame nor caption the image is empty, so whatever appears after focusing is the
    // focus rectangle.
    f.caption.clear();
    EXPECT_TRUE(Colours(Paint(f)).empty());
    f.focused = true;
    const QImage focused = Paint(f);
    EXPECT_EQ(Colours(focused), std::set<QRgb>{qRgb(0, 0, 0)});
    // Three pixels in from each side of 60 x 30 leaves 54 x 24.
    EXPECT_EQ(Drawn(focused), QRect(3, 3, 54, 24));
    int onTopEdge = 0;  // dotted: gaps along the edge
    for (int x = 3; x < 57; ++x) onTopEdge += qAlpha(focused.pixel(x, 3)) ? 1 : 0;
    EXPECT_GT(onTopEdge, 10);
    EXPECT_LT(onTopEdge, 54);
  }
  TLookAndFeel::Root().SetNativeStyle(false);
}

TEST(ButtonGlyphCache, ButtonsWithImagesOfOneSizeShareOneList) {
  TImageList list16(16, 16), list24(24, 24);
  QPixmap image(16, 16);
  image.fill(Qt::blue);
  list16.Add(image);
  // The same 16 x 16 pixmap goes into both lists, so the lists themselves are what differs, not
  // the picture.
  list24.Add(image);
  {
    // The glyphs live in an inner block, so they are gone before the image lists and before the
    // last check.
    TQeltButtonGlyph a, b, c;
    for (auto* g : {&a, &b}) {
      g->SetImageList(&list16);
      g->SetImageIndex(0);
    }
    c.SetImageList(&list24);
    c.SetImageIndex(0);
    EXPECT_GE(a.GetStateImage(cxbsNormal), 0);
    // Hot uses the normal image, so b adds two images with its disabled one, not three. With the
    // one from a, the shared list holds 3.
    EXPECT_GE(b.GetStateImage(cxbsHot), 0);
    EXPECT_GE(b.GetStateImage(cxbsDisabled), 0);
    EXPECT_GE(c.GetStateImage(cxbsNormal), 0);
    ASSERT_TRUE(a.GlyphList());
    EXPECT_EQ(a.GlyphList(), b.GlyphList());
    EXPECT_NE(a.GlyphList(), c.GlyphList());
    EXPECT_EQ(a.GlyphList()->Count(), 3);  // normal of a; normal and disabled of b
    ASSERT_TRUE(GlyphCache());
    EXPECT_EQ(GlyphCache()->ListCount(), 2);
    // A rendered state image is kept, not rendered again.
    const int index = a.GetStateImage(cxbsNormal);
    // Pressed has no image of its own either: the index is that of normal, and the count does not
    // grow.
    EXPECT_EQ(a.GetStateImage(cxbsPressed), index);
    EXPECT_EQ(a.GlyphList()->Count(), 3);
    // A new index drops the glyph's images.
    c.SetImageIndex(-1);
    EXPECT_EQ(c.GlyphList(), nullptr);
    // c was the one user of the second list, so the cache drops that list as well.
    EXPECT_EQ(GlyphCache()->ListCount(), 1);
  }
  EXPECT_EQ(GlyphCache(), nullptr);  // the last glyph took the empty cache with it
}

namespace {

// The application's style for one test, restored afterwards.
struct AppStyle {
  // The name is kept rather than the style object, as QApplication deletes the old style when a
  // new one is set. It is read before the body changes the style.
  explicit AppStyle(const char* name) : previous_(QApplication::style()->name()) { QApplication::setStyle(name); }
  ~AppStyle() { QApplication::setStyle(previous_); }

 private:
  QString previous_;
};

struct ColorCase {
  const char* name;
  const char* style;
  bool skinned;
  bool parentColor;
  bool colorShows;  // else the parent's background shows
};

// GoogleTest finds this by argument lookup and prints the case's name in messages instead of its
// raw bytes.
void PrintTo(const ColorCase& c, std::ostream* os) { *os << c.name; }

class ButtonColor : public ::testing::TestWithParam<ColorCase> {};

}  // namespace

// Without a frame (ShowBoarder off, mouse away) the button's background is what lies behind the
// painting: its Color where the native button face is opaque, the parent's background under a
// skin or a style whose face lets the parent show through.
TEST_P(ButtonColor, LiesBehindThePaintingWhereTheParentDoesNotShow) {
  const ColorCase& c = GetParam();
  // Set before the widgets are made and, being declared first, restored after they are destroyed.
  AppStyle style(c.style);
  TSkinController controller;
  if (c.skinned) LoadBuiltInSkin(controller);
  QWidget parent;
  parent.resize(100, 60);
  QPalette pal = parent.palette();
  pal.setColor(QPalette::Window, Qt::green);
  parent.setPalette(pal);
  parent.setAutoFillBackground(true);
  auto* button = new TQeltButton(&parent);
  button->move(10, 10);
  button->SetShowBoarder(false);
  // The low byte is red, so 0x0000FF is pure red and easy to tell from the parent's green.
  button->SetColor(0x0000FF);  // red
  button->SetParentColor(c.parentColor);
  // One pixel inside the button, which sits at 10, 10. The parent is grabbed, not the button, so
  // that its background can show through.
  const QColor corner = parent.grab().toImage().pixelColor(11, 11);
  EXPECT_EQ(corner, c.colorShows && !c.parentColor ? QColor(Qt::red) : QColor(Qt::green));
  TLookAndFeel::Root().SetSkinName("");
}

// The second case differs from the first in parentColor alone and so expects green although the
// face is opaque. The names become part of the test names, so they may hold just letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    QeltButton, ButtonColor,
    ::testing::Values(ColorCase{"opaque_native_face", "Windows", false, false, true},
                      ColorCase{"opaque_native_face_parent_color", "Windows", false, true, true},
                      ColorCase{"skin", "Windows", true, false, false},
                      ColorCase{"translucent_native_face", "Fusion", false, false, false}),
    [](const ::testing::TestParamInfo<ColorCase>& p) { return std::string(p.param.name); });

// What a button is when a window only creates it.
TEST(QeltButton, PropertyDefaults) {
  QWidget parent;
  TQeltButton b(&parent);
  // The comparisons are made while the array is filled; the loop just reports them. Visible is
  // asked relative to the parent, which is not shown here, so isVisible() would be false.
  struct {
    const char* property;
    bool value;
  } flags[] = {
      {"ParentColor", b.ParentColor() == false},
      {"Color", b.Color() == 0xC8D0D5},
      {"Action", b.Action() == nullptr},
      {"Align", b.Align() == alNone},
      {"Anchors", b.Anchors() == (akLeft | akTop)},
      {"AutoSize", b.AutoSize() == true},
      {"Hint", b.Hint().isEmpty()},
      {"Enabled", b.isEnabled()},
      {"ShowCaption", b.ShowCaption() == true},
      {"IconLeft", b.IconLeft() == false},
      {"Layout", b.Layout() == blGlyphLeft},
      {"ImageList", b.ImageList() == nullptr},
      {"ImageIndex", b.ImageIndex() == -1},
      {"ShowBoarder", b.ShowBoarder() == true},
      {"MouseOverBoarder", b.MouseOverBoarder() == true},
      {"DrawMouse", b.DrawMouse() == true},
      {"Caption", b.Caption().isEmpty()},
      {"ClickPopUp", b.ClickPopUp() == nullptr},
      {"PrintMe", b.PrintMe() == false},
      {"UniqueIdent", b.UniqueIdent().empty()},
      {"BeginGroup", b.BeginGroup() == false},
      {"BeginGroupRibbon", b.BeginGroupRibbon() == false},
      {"MenuViewLevel", b.MenuViewLevel() == MenuViewLevels({mvlSmallIconWithText, mvlSmallIcon})},
      {"MenusVisible", b.MenusVisible() == false},
      {"AutoMenuVisible", b.AutoMenuVisible() == true},
      {"MenuType", b.MenuType() == qeltmtButton},
      {"UseGlobalRessourceIcons", b.UseGlobalRessourceIcons() == false},
      {"TabStop", (b.focusPolicy() & Qt::TabFocus) != 0},
      {"Visible", b.isVisibleTo(&parent)},
      {"Default", b.Default() == false},
      {"Cancel", b.Cancel() == false},
      {"ModalResult", b.ModalResult() == 0},
  };
  // EXPECT rather than ASSERT, so one run lists every default that differs.
  for (const auto& f : flags) EXPECT_TRUE(f.value) << f.property;
}
