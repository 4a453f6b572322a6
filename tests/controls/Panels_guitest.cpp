#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QVBoxLayout>

#include "controls/_BorderPanel.h"
#include "controls/_Line.h"
#include "controls/dxSkinCorvane.h"

namespace {

QColor Pixel(QWidget& w, int x, int y) { return w.grab().toImage().pixelColor(x, y); }

// A 20 x 20 red line control on a white parent, as drawn.
QImage DrawLine(TAlign align, int lineWidth, int border) {
  QWidget parent;
  parent.resize(20, 20);
  parent.setAutoFillBackground(true);
  parent.setPalette(QPalette(Qt::white));
  TLine line(&parent);
  line.resize(20, 20);
  line.SetLineAlign(align);
  line.SetLineWidth(lineWidth);
  line.SetBorderWidth(border);
  line.SetLineColor(0x0000FF);
  return parent.grab().toImage();
}

// Every test starts and ends with the root look unskinned and not native.
class PanelTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TLookAndFeel::Root().SetSkinName("");
    TLookAndFeel::Root().SetNativeStyle(false);
  }
};

}  // namespace

TEST(PanelColorTreatment, LightenDarkenOpaque) {
  struct Case {
    TBorderPanelStyle style;
    QRgb in, out;
  } cases[] = {
      // c + (255 - c) * 3 / 10, rounded: 0 -> 77 (76.5), 100 -> 147 (146.5), 255 stays.
      {bpsDefault, qRgba(0, 100, 255, 255), qRgba(77, 147, 255, 255)},
      {bpsDialogHeader, qRgba(10, 200, 254, 0), qRgba(84, 217, 254, 255)},  // and opaque
      {bpsDialogFooter, qRgba(9, 10, 255, 128), qRgba(0, 0, 245, 255)},     // not below 0
      {bpsWindowContent, qRgba(1, 2, 3, 4), qRgba(1, 2, 3, 4)},             // unchanged
  };
  for (const auto& c : cases) {
    QImage image(1, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, c.in);
    ApplyPanelColorTreatment(image, c.style);
    EXPECT_EQ(image.pixel(0, 0), c.out) << int(c.style);
  }
}

TEST_F(PanelTest, ClientAreaInsetAndHeights) {
  TBorderPanel panel;
  TDialogHeaderPanel header;
  TDialogFooterPanel footer;
  panel.resize(100, 50);
  EXPECT_EQ(panel.contentsRect(), QRect(1, 1, 98, 48));  // default border width 1
  panel.SetBorderWidth(4);
  EXPECT_EQ(panel.contentsRect(), QRect(4, 4, 92, 42));
  header.resize(100, 41);
  EXPECT_EQ(header.contentsRect(), header.rect());  // header and footer: no frame, no inset
  EXPECT_EQ(header.BorderWidth(), 0);
  EXPECT_EQ(header.sizeHint().height(), 41);
  EXPECT_EQ(footer.sizeHint().height(), 35);
  EXPECT_EQ(header.PanelStyle(), bpsDialogHeader);
  EXPECT_EQ(footer.PanelStyle(), bpsDialogFooter);
  EXPECT_EQ(panel.Color(), 0xECE0D2u);
  EXPECT_EQ(panel.BorderColor(), 0xAA6212u);
  EXPECT_TRUE(panel.UseCorvaneStyle());

  // A child laid out in the panel stays inside the frame.
  auto* layout = new QVBoxLayout(&panel);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* child = new QWidget;
  layout->addWidget(child);
  panel.SetBorderWidth(1);
  panel.grab();
  EXPECT_EQ(child->geometry(), QRect(1, 1, 98, 48));
}

TEST_F(PanelTest, NativeLookDrawsTheFrame) {
  TLookAndFeel::Root().SetNativeStyle(true);
  TBorderPanel panel;
  panel.resize(40, 30);
  panel.SetColor(0x123456);
  panel.SetBorderColor(0x0000FF);
  QImage img = panel.grab().toImage();
  // With UseCorvaneStyle the fixed colours win, and Color reports them afterwards.
  EXPECT_EQ(img.pixelColor(0, 0), ToQColor(0xAA6212));
  EXPECT_EQ(img.pixelColor(39, 29), ToQColor(0xAA6212));
  EXPECT_EQ(img.pixelColor(20, 15), ToQColor(0xECE0D2));
  EXPECT_EQ(panel.Color(), 0xECE0D2u);

  panel.SetUseCorvaneStyle(false);
  panel.SetColor(0x123456);
  panel.SetBorderWidth(3);
  img = panel.grab().toImage();
  EXPECT_EQ(img.pixelColor(2, 2), ToQColor(0x0000FF));
  EXPECT_EQ(img.pixelColor(3, 3), ToQColor(0x123456));
  EXPECT_EQ(panel.CacheRenders(), 0);  // the native look uses no cache
}

TEST_F(PanelTest, SkinnedBackgroundIsRenderedOncePerSizeStyleAndLook) {
  TBorderPanel panel;
  panel.resize(50, 40);
  panel.grab();
  EXPECT_EQ(panel.CacheRenders(), 1);
  panel.grab();
  EXPECT_EQ(panel.CacheRenders(), 1);
  panel.resize(60, 40);
  panel.resize(70, 45);  // two resizes between paints: one render at the final size
  panel.grab();
  EXPECT_EQ(panel.CacheRenders(), 2);
  ASSERT_TRUE(panel.Cache());
  EXPECT_EQ(panel.Cache()->size(), QSize(70, 45));
  panel.SetBorderColor(0x00FF00);  // does not touch the skinned look
  panel.SetUseCorvaneStyle(false);
  panel.grab();
  EXPECT_EQ(panel.CacheRenders(), 2);
  panel.SetPanelStyle(bpsDialogFooter);
  EXPECT_FALSE(panel.Cache());
  panel.grab();
  panel.SetBorderWidth(2);
  panel.grab();
  EXPECT_EQ(panel.CacheRenders(), 4);

  // A skin change reaches the panel through the root look-and-feel.
  TSkinController controller;
  LoadBuiltInSkin(controller);
  EXPECT_FALSE(panel.Cache());
  panel.grab();
  EXPECT_EQ(panel.CacheRenders(), 5);
}

TEST_F(PanelTest, SkinnedPixels) {
  TSkinController controller;
  LoadBuiltInSkin(controller);
  TBorderPanel panel;
  panel.resize(30, 20);
  // The built-in panel element's frame $E3B28D (red 0x8D, green 0xB2, blue 0xE3), lightened.
  EXPECT_EQ(Pixel(panel, 0, 0), QColor(175, 201, 235));
  TDialogFooterPanel footer;
  footer.resize(30, 35);
  // No frame (border width 0); top of the gradient $FBF1E9, darkened by 10.
  EXPECT_EQ(Pixel(footer, 5, 0), QColor(0xE9 - 10, 0xF1 - 10, 0xFB - 10));
  TBorderPanel content;
  content.SetPanelStyle(bpsWindowContent);
  content.resize(30, 20);
  EXPECT_EQ(Pixel(content, 5, 0), QColor(0xDB, 0xE8, 0xF7));  // as rendered
}

TEST(Line, DrawsAlongOneEdge) {
  struct Case {
    TAlign align;
    int lineWidth, border;
    QPoint on, off;
  } cases[] = {
      {alTop, 1, 0, {0, 0}, {0, 1}},
      {alTop, 1, 2, {2, 2}, {1, 2}},
      {alTop, 1, 0, {18, 0}, {19, 0}},  // the end point is not drawn
      {alLeft, 1, 0, {0, 10}, {1, 10}},
      {alRight, 3, 0, {20 - 3, 5}, {14, 5}},
      {alRight, 3, 1, {20 - 3 - 1, 5}, {19, 5}},
      {alBottom, 2, 2, {5, 20 - 2}, {5, 10}},
  };
  for (const auto& c : cases) {
    QImage img = DrawLine(c.align, c.lineWidth, c.border);
    EXPECT_EQ(img.pixelColor(c.on), QColor(255, 0, 0)) << c.align << " " << c.on.x() << "," << c.on.y();
    EXPECT_EQ(img.pixelColor(c.off), QColor(Qt::white)) << c.align << " " << c.off.x() << "," << c.off.y();
  }
}

TEST(Line, ClientAndNoneDrawNothing) {
  for (TAlign align : {alClient, alNone}) {
    QImage img = DrawLine(align, 4, 0);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x) ASSERT_EQ(img.pixelColor(x, y), QColor(Qt::white)) << x << "," << y;
  }
}
