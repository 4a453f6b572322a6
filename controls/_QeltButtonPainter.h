#pragma once
// How the framework's push button is drawn: the painter computes its automatic size and draws
// background, frame, content and focus rectangle through the look-and-feel painter of the
// active skin; the glyph lays out and draws image and caption; the glyph cache shares the
// rendered state images of all buttons in one list per image size.
#include <QFont>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <memory>
#include <vector>

#include "controls/logic/_ControlTypes.h"
#include "controls/logic/_QeltButtonLayout.h"

class QPainter;
class QWidget;
#include "controls/ImageList.h"
class TLookAndFeel;
class TLookAndFeelPainter;

// The button operations of a look-and-feel painter, for the skin or the native look.
namespace ButtonLookAndFeel {
void DrawButton(const TLookAndFeelPainter& lf, QPainter& p, const QRect& r, TcxButtonState state);
// The caption colour for the state, starting from the font's colour.
QColor SymbolColor(const TLookAndFeelPainter& lf, TcxButtonState state, const QColor& fontColor);
int BorderSize(const TLookAndFeelPainter& lf, TcxButtonState state);
int TextShift(const TLookAndFeelPainter& lf);
QRect FocusRect(const TLookAndFeelPainter& lf, const QRect& r);
}  // namespace ButtonLookAndFeel

// Images of one size, counted; slots of deleted images stay empty.
class TcxGlyphList {
 public:
  TcxGlyphList(int width, int height) : width_(width), height_(height) {}
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const;
  int Add(const QPixmap& image);
  void Delete(int index);
  QPixmap Image(int index) const;

 private:
  int width_, height_;
  std::vector<QPixmap> images_;  // a null pixmap: deleted
};

class TcxGlyphCache {
 public:
  // The newest list of that size, made when there is none.
  TcxGlyphList* GetGlyphList(int width, int height);
  // Frees the list once it holds no image.
  void ReleaseGlyphList(TcxGlyphList* list);
  bool CacheEmpty() const { return lists_.empty(); }
  int ListCount() const { return int(lists_.size()); }

 private:
  std::vector<std::unique_ptr<TcxGlyphList>> lists_;
};
// The process-wide cache: exists while any glyph exists or images are cached.
TcxGlyphCache* GlyphCache();

class TQeltButtonGlyph {
 public:
  TQeltButtonGlyph();
  ~TQeltButtonGlyph();
  TQeltButtonGlyph(const TQeltButtonGlyph&) = delete;
  TQeltButtonGlyph& operator=(const TQeltButtonGlyph&) = delete;

  // A different list (while an index is set) or index (while a list is set) drops the images.
  void SetImageList(TImageList* list);
  void SetImageIndex(int index);
  TImageList* ImageList() const { return imageList_; }
  int ImageIndex() const { return imageIndex_; }
  bool ShowText = true;
  bool ShowImage = false;

  void DrawContent(QPainter& p, const QRect& client, TPoint offset, const QString& caption, TButtonLayout layout,
                   TcxButtonState state, bool rightToLeft);
  // The list this glyph's images are in (null until one is drawn), and the index of a state.
  TcxGlyphList* GlyphList() const { return glyphList_; }
  int GetStateImage(TcxButtonState state);
  void ClearImages();

 private:
  QSize ImageSize() const;
  QPointer<TImageList> imageList_;
  int imageIndex_ = -1;
  TcxGlyphList* glyphList_ = nullptr;
  int slots_[4] = {-1, -1, -1, -1};  // normal, disabled, pressed, unused
};

class TQeltCustomButtonPainter {
 public:
  TQeltCustomButtonPainter();
  ~TQeltCustomButtonPainter();

  // The automatic size, measuring the caption in `font`.
  bool CalcAutoSize(bool handleAllocated, bool autoSize, const QFont& font, const QString& caption,
                    TImageList* imageList, TAnchors anchors, TRect& rect, TAlign align) const;
  void PaintButton(QPainter& p, QWidget* button, const QFont& font, const QString& caption, bool showBorder,
                   bool pressed, bool hot, bool mouseOverBorder, bool focused, bool enabled, const QRect& r,
                   TImageList* imageList, int imageIndex, TButtonLayout layout);
  QRect GetContentRect(const QRect& r, TcxButtonState state) const;
  // Whether the parent's background is drawn behind a button of this size: always under a
  // skin; natively only where the style's button face is not opaque. Where it is not, the
  // button's own colour lies behind the painting.
  bool ParentBackgroundShows(const QSize& size) const;
  TQeltButtonGlyph& Glyph() { return glyph_; }
  // Follows the application's root look-and-feel.
  TLookAndFeel& LookAndFeel() const { return *lookAndFeel_; }

 private:
  std::unique_ptr<TLookAndFeel> lookAndFeel_;
  TQeltButtonGlyph glyph_;
};

namespace ButtonLookAndFeel {
// Whether the native button face of the application's style leaves any pixel of a button of
// this size uncovered (remembered per style and size).
bool NativeFaceIsTranslucent(const QSize& size);
}  // namespace ButtonLookAndFeel
