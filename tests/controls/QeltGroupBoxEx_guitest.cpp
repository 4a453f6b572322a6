#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QPainter>
#include <QVBoxLayout>
#include <set>

#include "controls/_CorvaneLinkLabel.h"
#include "controls/LookAndFeel.h"
#include "controls/_QeltGroupBoxEx.h"
#include "controls/dxSkinCorvane.h"
#include "tests/fixtures/QtTestApp.h"

namespace {
// A mouse move with the given buttons held (QTest's moves carry no buttons).
void MoveTo(QWidget& w, QPointF at, Qt::MouseButtons held) {
  QMouseEvent move(QEvent::MouseMove, at, w.mapToGlobal(at), Qt::NoButton, held, Qt::NoModifier);
  QApplication::sendEvent(&w, &move);
}
}  // namespace

TEST(QeltGroupBoxEx, CaptionsFollowEachOtherWithoutLoop) {
  testing_support::TestApplication();
  TQeltGroupBoxEx box;
  box.SetCaption("Panel");
  EXPECT_EQ(box.Header().Caption(), "Panel");
  box.Header().SetCaption("Header");
  EXPECT_EQ(box.Caption(), "Header");
  EXPECT_EQ(box.Header().Caption(), "Header");
}

TEST(QeltGroupBoxEx, ChildrenGetTheAreaBelowTheHeaderInsideTheBorder) {
  testing_support::TestApplication();
  TQeltGroupBoxEx box;
  auto* layout = new QVBoxLayout(&box);
  layout->setContentsMargins(box.contentsMargins());
  auto* child = new QLabel("x");
  layout->addWidget(child);
  box.resize(200, 100);
  box.show();
  EXPECT_EQ(box.contentsRect(), QRect(QPoint(1, 20), QPoint(197, 98)));
  box.Header().SetVisible(false);
  box.SetShowBoarder(false);
  box.SetSizeGrip(true);
  EXPECT_EQ(box.contentsRect(), QRect(0, 0, 200, 90));
}

namespace {
// A group box with a size grip, placed on a shown 400 x 300 window.
struct GripBox {
  QApplication& app = testing_support::TestApplication();
  QWidget parent;
  TQeltGroupBoxEx box{&parent};
  GripBox(QRect geometry, TAlign align) {
    parent.resize(400, 300);
    box.setGeometry(geometry);
    box.SetSizeGrip(true);
    box.SetAlign(align);
    parent.show();
  }
};
}  // namespace

TEST(QeltGroupBoxEx, GripDragResizesAndALostReleaseEndsIt) {
  GripBox on({10, 10, 200, 100}, alNone);
  TQeltGroupBoxEx& box = on.box;
  QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(195, 95));
  ASSERT_TRUE(box.Resizing());
  MoveTo(box, QPointF(245, 125), Qt::LeftButton);
  EXPECT_EQ(box.geometry(), QRect(10, 10, 250, 130));
  MoveTo(box, QPointF(-100, -100), Qt::LeftButton);
  EXPECT_EQ(box.size(), QSize(10, 30));
  // The release went to another window: the next move without the button ends the drag and
  // leaves the size, and no sizing cursor is left on the screen.
  MoveTo(box, QPointF(300, 300), Qt::NoButton);
  EXPECT_FALSE(box.Resizing());
  EXPECT_EQ(box.size(), QSize(10, 30));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  // Hiding the box in the middle of a drag ends it too.
  box.setGeometry(10, 10, 200, 100);
  QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(195, 95));
  ASSERT_TRUE(box.Resizing());
  EXPECT_NE(QApplication::overrideCursor(), nullptr);
  box.hide();
  EXPECT_FALSE(box.Resizing());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(QeltGroupBoxEx, TopAlignedGripOnlyChangesTheHeight) {
  GripBox on({0, 0, 200, 100}, alTop);
  TQeltGroupBoxEx& box = on.box;
  QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(100, 95));
  ASSERT_TRUE(box.Resizing());
  EXPECT_EQ(box.cursor().shape(), Qt::SizeVerCursor);
  MoveTo(box, QPointF(150, 140), Qt::LeftButton);
  QTest::mouseRelease(&box, Qt::LeftButton, {}, QPoint(150, 140));
  EXPECT_FALSE(box.Resizing());
  EXPECT_EQ(box.size(), QSize(200, 145));
  // A press outside the grip starts nothing.
  QTest::mousePress(&box, Qt::LeftButton, {}, QPoint(50, 50));
  EXPECT_FALSE(box.Resizing());
}

TEST(QeltGroupBoxEx, HeaderControlHeightFollowsImagesAndForgetsAGoneList) {
  testing_support::TestApplication();
  TQeltCustomGroupHeader header;
  EXPECT_FALSE(header.isVisibleTo(nullptr));
  EXPECT_EQ(header.height(), 20);
  auto* big = new TImageList(24, 24);
  header.Settings().SetImages(big);
  EXPECT_EQ(header.height(), 28);
  TImageList small(16, 16);
  header.Settings().SetImages(&small);
  EXPECT_EQ(header.height(), 20);
  header.Settings().SetImages(big);
  delete big;
  EXPECT_EQ(header.Settings().Images(), nullptr);
  EXPECT_EQ(header.height(), 20);
  header.Settings().SetVisible(true);
  EXPECT_TRUE(header.isVisibleTo(nullptr));
}

TEST(QeltGroupBoxEx, LinkLabelLooksLikeALink) {
  testing_support::TestApplication();
  TCorvaneLinkLabel label;
  EXPECT_EQ(label.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(label.font().underline());
  EXPECT_EQ(label.palette().color(QPalette::WindowText), QColor(0x00, 0x6F, 0x99));
}

// The link label on a group box, as a window would use it: a click, or Space or Return once Tab
// has brought the focus to it, reaches the window's handler; a press released outside does not.
TEST(QeltGroupBoxEx, LinkLabelClicksWithMouseSpaceAndReturn) {
  testing_support::TestApplication();
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* edit = new QLineEdit(&window);
  auto* box = new TQeltGroupBoxEx(&window);
  box->SetCaption("Info");
  auto* label = new TCorvaneLinkLabel(box);
  label->setText("Visit website");
  (new QVBoxLayout(box))->addWidget(label);
  layout->addWidget(edit);
  layout->addWidget(box);
  int clicks = 0;
  QObject::connect(label, &TCorvaneLinkLabel::OnClick, [&] { ++clicks; });
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(clicks, 1);
  QTest::mousePress(label, Qt::LeftButton, {}, QPoint(3, 3));
  QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(label->width() + 30, 3));
  EXPECT_EQ(clicks, 1);
  QTest::mouseClick(label, Qt::RightButton, {}, QPoint(3, 3));
  EXPECT_EQ(clicks, 1);

  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Tab);
  ASSERT_TRUE(label->hasFocus());
  QTest::keyClick(label, Qt::Key_Space);
  EXPECT_EQ(clicks, 2);
  QTest::keyClick(label, Qt::Key_Return);
  EXPECT_EQ(clicks, 3);
}

TEST(QeltGroupBoxEx, PaintsHeaderAndGripNativeAndSkinned) {
  testing_support::TestApplication();
  TQeltGroupBoxEx box;
  box.resize(100, 60);
  box.SetSizeGrip(true);
  box.SetColor(0x0000FF);  // red
  QImage img = box.grab().toImage();
  // Without a skin the corner grip is filled with the panel colour, its first dot 4 pixels in
  // along the top edge: a light square with a shadow square one pixel right and down.
  EXPECT_EQ(img.pixelColor(91, 58), QColor(Qt::red));
  EXPECT_EQ(img.pixel(94, 50), box.palette().color(QPalette::Base).rgb());
  EXPECT_EQ(img.pixel(96, 52), box.palette().color(QPalette::Dark).rgb());
  EXPECT_NE(img.pixelColor(50, 10), QColor(Qt::red));  // the header strip
  // The body is the button face whatever the panel colour.
  EXPECT_EQ(img.pixel(50, 40), box.palette().color(QPalette::Button).rgb());

  {
    TSkinController controller;
    LoadBuiltInSkin(controller);
    img = box.grab().toImage();
    // The skin's header background $D7BDA8 and grip colour $E3CBB8.
    EXPECT_EQ(img.pixelColor(50, 2), QColor(0xA8, 0xBD, 0xD7));
    EXPECT_EQ(img.pixelColor(95, 55), QColor(0xB8, 0xCB, 0xE3));
  }
  TLookAndFeel::Root().SetSkinName("");
}

namespace {
// The columns of an image that hold a pixel of the colour, within rows [top, bottom).
std::set<int> ColumnsOf(const QImage& image, QColor colour, int top, int bottom) {
  std::set<int> columns;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == colour) columns.insert(x);
  return columns;
}
}  // namespace

// The native header: the column header's caption from 4 pixels in, elided to the strip, then
// the whole caption once more from 5 pixels in.
TEST(QeltGroupBoxEx, NativeHeaderCaptionAt4ThenOverdrawnAt5) {
  testing_support::TestApplication();
  TLookAndFeel lookAndFeel;
  TQeltGroupHeaderSettings settings(nullptr, true);
  QFont font;
  font.setPixelSize(11);
  font.setStyleStrategy(QFont::NoAntialias);
  settings.SetFont(font);
  settings.SetCaption("l");
  const QColor ink = QApplication::palette().color(QPalette::Active, QPalette::ButtonText);
  auto draw = [&](int width) {
    QImage image(width, 20, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    TQeltCustomGroupHeader::DrawGroupHeader(lookAndFeel, settings, image.rect(), p, true);
    return image;
  };
  // Where the glyph's ink lies when drawn at x = 0.
  QImage alone(20, 20, QImage::Format_ARGB32);
  alone.fill(Qt::white);
  {
    QPainter p(&alone);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(alone.rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, "l");
  }
  const std::set<int> glyph = ColumnsOf(alone, ink, 0, 20);
  ASSERT_FALSE(glyph.empty());
  std::set<int> expected;
  for (int x : glyph) expected.insert({x + 4, x + 5});
  EXPECT_EQ(ColumnsOf(draw(100), ink, 3, 17), expected);

  // A caption wider than the strip: the first drawing ends in an ellipsis low on the line,
  // the second runs on to the right edge at full height.
  settings.SetCaption(QString(40, 'l'));
  const QImage narrow = draw(60);
  const std::set<int> upper = ColumnsOf(narrow, ink, 3, 9);
  ASSERT_FALSE(upper.empty());
  EXPECT_GE(*upper.rbegin(), 54);
}
