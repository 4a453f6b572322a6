/*
 * Draws a push button with its image and caption, using either a skin's elements or the
 * application's QStyle. PaintButton derives one state from the enabled, pressed, hot and focused
 * flags, then paints the face, the clipped content and the focus rectangle in that order. The
 * content goes through the glyph, which renders an image variant when it is first drawn and keeps
 * it in a list shared by glyphs of the same image size. Those lists sit in one process-wide cache,
 * and a glyph remembers only slot numbers, so a slot must keep its number while other glyphs come
 * and go.
 */
#include "controls/_QeltButtonPainter.h"

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>
#include <algorithm>
#include <map>

#include "controls/ImageList.h"
#include "controls/LookAndFeel.h"

namespace {

constexpr std::string_view kElementButton = "Button";
constexpr std::string_view kElementButtonHot = "ButtonHot";
constexpr std::string_view kElementButtonPressed = "ButtonPressed";
constexpr std::string_view kElementButtonDisabled = "ButtonDisabled";

// Null sends the callers to their native branch. The static_cast depends on IsSkin() being true
// for TSkinPainter objects alone; another painter class answering true would be read as the wrong
// type.
const TSkinPainter* AsSkin(const TLookAndFeelPainter& lf) {
  return lf.IsSkin() ? static_cast<const TSkinPainter*>(&lf) : nullptr;
}

QStyle::State NativeState(TcxButtonState state) {
  QStyle::State s = QStyle::State_Raised;
  if (state != cxbsDisabled) s |= QStyle::State_Enabled;
  if (state == cxbsHot) s |= QStyle::State_MouseOver;
  // Pressed trades Raised for Sunken, so the style does not get both relief flags at once; Enabled
  // stays set.
  if (state == cxbsPressed) s = (s & ~QStyle::State_Raised) | QStyle::State_Sunken;
  if (state == cxbsDefault) s |= QStyle::State_HasFocus;
  return s;
}

}  // namespace

namespace ButtonLookAndFeel {

// With a skin, the focused state (cxbsDefault) uses the plain button element, so focus shows only
// through the rectangle PaintButton adds. Natively it is passed to the style as State_HasFocus.
void DrawButton(const TLookAndFeelPainter& lf, QPainter& p, const QRect& r, TcxButtonState state) {
  if (const TSkinPainter* skin = AsSkin(lf)) {
    std::string_view element = kElementButton;
    if (state == cxbsHot) element = kElementButtonHot;
    else if (state == cxbsPressed) element = kElementButtonPressed;
    else if (state == cxbsDisabled) element = kElementButtonDisabled;
    skin->DrawElement(p, r, element, true);
    return;
  }
  QStyleOptionButton o;
  o.rect = r;
  o.palette = QApplication::palette();
  o.state = NativeState(state);
  // Palette lookups that name no group use the current one, so the state flag alone would leave
  // these at the enabled colours.
  if (state == cxbsDisabled) o.palette.setCurrentColorGroup(QPalette::Disabled);
  QApplication::style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &o, &p);
}

QColor SymbolColor(const TLookAndFeelPainter& lf, TcxButtonState state, const QColor& fontColor) {
  if (const TSkinPainter* skin = AsSkin(lf)) {
    const QColor text = ToQColor(skin->SkinColor("ContentTextColor", FromQColor(fontColor)));
    if (state != cxbsDisabled) return text;
    // Disabled text lies halfway between the text colour and the top colour of the disabled
    // element, or white when the skin has no such element. Each channel is an integer average:
    // text 0 on fill 255 gives 127.
    const TSkinElement* e = skin->Skin().Element(kElementButtonDisabled);
    const QColor fill = e ? ToQColor(e->top) : QColor(Qt::white);
    return QColor((text.red() + fill.red()) / 2, (text.green() + fill.green()) / 2, (text.blue() + fill.blue()) / 2);
  }
  const QPalette pal = QApplication::palette();
  return state == cxbsDisabled ? pal.color(QPalette::Disabled, QPalette::ButtonText)
                               : pal.color(QPalette::Active, QPalette::ButtonText);
}

int BorderSize(const TLookAndFeelPainter& lf, TcxButtonState) {
  if (AsSkin(lf)) return 2;
  // A style may report a frame width of 0; at least one pixel is kept between the edge and the
  // content.
  return std::max(1, QApplication::style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
}

int TextShift(const TLookAndFeelPainter& lf) {
  if (AsSkin(lf)) return 1;
  return QApplication::style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal);
}

QRect FocusRect(const TLookAndFeelPainter&, const QRect& r) { return r.adjusted(3, 3, -3, -3); }

// Renders the normal face onto a fully transparent image and looks for a pixel that did not become
// opaque; one rounded corner is enough. The scan is costly for something asked while painting, so
// the answer is kept per style name and size for the life of the process.
bool NativeFaceIsTranslucent(const QSize& size) {
  static std::map<std::pair<QString, std::pair<int, int>>, bool> known;
  QStyle* style = QApplication::style();
  const auto key = std::make_pair(style->name(), std::make_pair(size.width(), size.height()));
  if (auto it = known.find(key); it != known.end()) return it->second;
  QImage face(size, QImage::Format_ARGB32_Premultiplied);
  face.fill(Qt::transparent);
  {
    // The inner block ends the painter before the image's pixels are read.
    QPainter p(&face);
    DrawButton(TNativePainter(), p, QRect(QPoint(0, 0), size), cxbsNormal);
  }
  bool translucent = false;
  for (int y = 0; y < face.height() && !translucent; ++y)
    for (int x = 0; x < face.width() && !translucent; ++x) translucent = qAlpha(face.pixel(x, y)) < 255;
  return known[key] = translucent;
}

}  // namespace ButtonLookAndFeel

// --- glyph cache ---

int TcxGlyphList::Count() const {
  // Deleted slots are null pixmaps and do not count, so 0 means that no glyph has an image here,
  // even if the vector is long.
  return int(std::count_if(images_.begin(), images_.end(), [](const QPixmap& i) { return !i.isNull(); }));
}

int TcxGlyphList::Add(const QPixmap& image) {
  // A null pixmap marks a deleted slot, so a null image is replaced by a blank one of the list's
  // size to count as held.
  images_.push_back(image.isNull() ? QPixmap(width_, height_) : image);
  return int(images_.size()) - 1;
}

void TcxGlyphList::Delete(int index) {
  // The slot is emptied, not erased: erasing would shift the later indexes that other glyphs have
  // stored.
  if (index >= 0 && index < int(images_.size())) images_[size_t(index)] = QPixmap();
}

QPixmap TcxGlyphList::Image(int index) const {
  return index >= 0 && index < int(images_.size()) ? images_[size_t(index)] : QPixmap();
}

TcxGlyphList* TcxGlyphCache::GetGlyphList(int width, int height) {
  for (auto it = lists_.rbegin(); it != lists_.rend(); ++it)
    if ((*it)->Width() == width && (*it)->Height() == height) return it->get();
  lists_.push_back(std::make_unique<TcxGlyphList>(width, height));
  return lists_.back().get();
}

void TcxGlyphCache::ReleaseGlyphList(TcxGlyphList* list) {
  // Other glyphs may still have images in the list, so it goes only with its last image. After
  // that the caller's pointer dangles, which is why ClearImages sets its own to null.
  if (!list || list->Count() != 0) return;
  std::erase_if(lists_, [list](const auto& l) { return l.get() == list; });
}

namespace {
std::unique_ptr<TcxGlyphCache>& GlyphCacheInstance() {
  static std::unique_ptr<TcxGlyphCache> cache;
  return cache;
}
}  // namespace

TcxGlyphCache* GlyphCache() { return GlyphCacheInstance().get(); }

// --- glyph ---

TQeltButtonGlyph::TQeltButtonGlyph() {
  if (!GlyphCacheInstance()) GlyphCacheInstance() = std::make_unique<TcxGlyphCache>();
}

// The images go first, because a list is freed only when empty and the cache only when it has no
// lists. Glyphs that have drawn nothing may still be alive when the cache goes; GetStateImage
// makes a new one for them.
TQeltButtonGlyph::~TQeltButtonGlyph() {
  ClearImages();
  if (GlyphCacheInstance() && GlyphCacheInstance()->CacheEmpty()) GlyphCacheInstance().reset();
}

void TQeltButtonGlyph::SetImageList(TImageList* list) {
  // PaintButton passes list and index on each paint; returning early for unchanged values is what
  // keeps the rendered images from one paint to the next.
  if (list == imageList_) return;
  imageList_ = list;
  if (imageIndex_ != -1) ClearImages();
}

void TQeltButtonGlyph::SetImageIndex(int index) {
  if (index == imageIndex_) return;
  imageIndex_ = index;
  if (imageList_) ClearImages();
}

// Gives back this glyph's slots, then offers the list for release, then forgets it. The release
// must come after the deletes, since it checks whether the list still holds images.
void TQeltButtonGlyph::ClearImages() {
  if (!glyphList_) return;
  for (int& slot : slots_) {
    if (slot != -1) glyphList_->Delete(slot);
    slot = -1;
  }
  if (GlyphCacheInstance()) GlyphCacheInstance()->ReleaseGlyphList(glyphList_);
  glyphList_ = nullptr;
}

QSize TQeltButtonGlyph::ImageSize() const {
  return imageList_ ? QSize(imageList_->Width(), imageList_->Height()) : QSize();
}

// Returns the slot index of the image for a state, rendering it on first use, or -1 when there is
// no list or no image at the index. Hot and pressed thus get slot 0, disabled gets slot 1. A
// failed lookup stores nothing, so the next paint tries again.
int TQeltButtonGlyph::GetStateImage(TcxButtonState state) {
  // Default, normal and hot share the normal image; pressed has a slot that counts as the
  // normal one while a strip holds fewer than three images (always here).
  const int slot = state == cxbsDisabled ? 1 : 0;
  if (slots_[slot] != -1 || !imageList_) return slots_[slot];
  const QPixmap source = imageList_->Image(imageIndex_);
  if (source.isNull()) return -1;
  if (!glyphList_) {
    if (!GlyphCacheInstance()) GlyphCacheInstance() = std::make_unique<TcxGlyphCache>();
    glyphList_ = GlyphCacheInstance()->GetGlyphList(imageList_->Width(), imageList_->Height());
  }
  QPixmap image = source;
  if (slot == 1) {
    // The style makes the greyed variant from the normal image, with the palette it gets here.
    QStyleOption o;
    o.palette = QApplication::palette();
    image = QApplication::style()->generatedIconPixmap(QIcon::Disabled, source, &o);
  }
  slots_[slot] = glyphList_->Add(image);
  return slots_[slot];
}

void TQeltButtonGlyph::DrawContent(QPainter& p, const QRect& client, TPoint offset, const QString& caption,
                                   TButtonLayout layout, TcxButtonState state, bool rightToLeft) {
  const QFontMetrics fm(p.font());
  TButtonContentInput in;
  // The layout's rectangles exclude their right and bottom edge, whereas QRect::right() is left +
  // width - 1. Hence left + width here, and the -1 when textRect is turned back into a QRect: Left
  // 10 and Right 50 become pixels 10 to 49.
  in.client = {client.left(), client.top(), client.left() + client.width(), client.top() + client.height()};
  in.offset = offset;
  in.layout = layout;
  in.rightToLeft = rightToLeft;
  in.showImage = ShowImage;
  const QSize is = ImageSize();
  in.imageSize = {is.width(), is.height()};
  in.showText = ShowText;
  if (ShowText && !caption.isEmpty()) {
    const QSize cs = fm.size(Qt::TextShowMnemonic, caption);
    in.captionSize = {cs.width(), cs.height()};
  } else if (ShowText) {
    // An empty caption still passes the height of one text line to the layout, with no width.
    in.captionSize = {0, fm.height()};
  }
  const TButtonContentLayout out = LayoutContent(in);

  if (ShowImage) {
    const int index = GetStateImage(state);
    if (glyphList_ && index >= 0) p.drawPixmap(out.imagePos.X, out.imagePos.Y, glyphList_->Image(index));
  }
  if (ShowText) {
    const QRect tr(QPoint(out.textRect.Left, out.textRect.Top), QPoint(out.textRect.Right - 1, out.textRect.Bottom - 1));
    const int flags = Qt::AlignCenter | Qt::TextShowMnemonic | (rightToLeft ? Qt::AlignRight : 0);
    p.save();
    p.setBrush(Qt::NoBrush);
    if (state == cxbsDisabled) {
      // The embossed copy one pixel right and down.
      const QPen pen = p.pen();
      // The light copy is drawn first so that the real caption, in the saved pen, lies on top of
      // it.
      p.setPen(QApplication::palette().color(QPalette::Active, QPalette::Light));
      p.drawText(tr.translated(1, 1), flags, caption);
      p.setPen(pen);
    }
    p.drawText(tr, flags, caption);
    p.restore();
  }
}

// --- painter ---

TQeltCustomButtonPainter::TQeltCustomButtonPainter() : lookAndFeel_(std::make_unique<TLookAndFeel>()) {}

TQeltCustomButtonPainter::~TQeltCustomButtonPainter() = default;

bool TQeltCustomButtonPainter::CalcAutoSize(bool handleAllocated, bool autoSize, const QFont& font,
                                            const QString& caption, TImageList* imageList, TAnchors anchors,
                                            TRect& rect, TAlign align) const {
  const QFontMetrics fm(font);
  TSize image;
  if (imageList) image = {imageList->Width(), imageList->Height()};
  // The shared size rule knows no Qt fonts, so it gets a function that measures text in this font.
  // A null image size tells it that there is no image list.
  return ::CalcAutoSize(
      handleAllocated, autoSize,
      [&fm](const std::u16string& text) { return fm.horizontalAdvance(QString::fromStdU16String(text)); },
      caption.toStdU16String(), imageList ? &image : nullptr, anchors, rect, align);
}

bool TQeltCustomButtonPainter::ParentBackgroundShows(const QSize& size) const {
  return lookAndFeel_->Painter().IsSkin() || ButtonLookAndFeel::NativeFaceIsTranslucent(size);
}

QRect TQeltCustomButtonPainter::GetContentRect(const QRect& r, TcxButtonState state) const {
  const int b = ButtonLookAndFeel::BorderSize(lookAndFeel_->Painter(), state);
  // With a skin's border of 2, a button of 100 by 30 leaves 96 by 26 for the content.
  return r.adjusted(b, b, -b, -b);
}

void TQeltCustomButtonPainter::PaintButton(QPainter& p, QWidget* button, const QFont& font, const QString& caption,
                                           bool showBorder, bool pressed, bool hot, bool mouseOverBorder,
                                           bool focused, bool enabled, const QRect& r, TImageList* imageList,
                                           int imageIndex, TButtonLayout layout) {
  // The parent's background behind the button is composed by the toolkit (the button is not
  // opaque), so it is not painted here.
  const TLookAndFeelPainter& lf = lookAndFeel_->Painter();
  const TcxButtonState state = GetButtonState(enabled, pressed, hot, focused);
  p.setFont(font);
  // DrawContent writes the caption in the painter's current pen, so the state's text colour has to
  // be set before it runs.
  p.setPen(ButtonLookAndFeel::SymbolColor(lf, state, p.pen().color()));

  if (showBorder || (mouseOverBorder && hot)) ButtonLookAndFeel::DrawButton(lf, p, r, state);

  TPoint offset;
  const int shift = ButtonLookAndFeel::TextShift(lf);
  // A pressed button moves its content, not its face: by one pixel right and down under a skin,
  // natively by the style's own shift.
  if (state == cxbsPressed && shift != 0) offset = {shift, shift};

  p.save();
  // Content larger than the button is cut at the border instead of painting over the frame. The
  // surrounding save and restore lift the clip again for the focus rectangle.
  p.setClipRect(GetContentRect(r, state), Qt::IntersectClip);
  glyph_.SetImageList(imageList);
  glyph_.SetImageIndex(imageIndex);
  glyph_.ShowText = true;
  glyph_.ShowImage = imageList && imageIndex >= 0;
  const bool rtl = button && button->layoutDirection() == Qt::RightToLeft;
  // BorderSize ignores the state, so this rectangle equals the clip above although another state
  // is passed.
  glyph_.DrawContent(p, GetContentRect(r, cxbsDefault), offset, caption, layout, state, rtl);
  p.restore();

  if (focused) {
    p.save();
    QPen pen(Qt::black, 1, Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const QRect f = ButtonLookAndFeel::FocusRect(lf, r);
    // drawRect with a one-pixel pen covers one pixel more than the given width and height. For a
    // button of 100 by 30 the focus rectangle is 94 by 24; drawing 93 by 23 fills exactly that.
    p.drawRect(f.adjusted(0, 0, -1, -1));
    p.restore();
  }
}
