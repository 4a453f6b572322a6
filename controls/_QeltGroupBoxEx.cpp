/*
 * Draws a resizable panel with a header strip, the same strip as a widget of its own, and a
 * clickable link label. Settings report changes through OnChange, and the owning widget answers in
 * HeaderChanged by renewing its margins or height and repainting. A left press on the panel's grip
 * starts drag_, mouse moves turn it into new sizes, and EndDrag closes it on release, hiding,
 * deactivation or destruction. Panel and header widget share DrawGroupHeader, so both strips look
 * alike with and without a skin.
 */
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionHeader>

#include "controls/LookAndFeel.h"
#include "controls/_CorvaneLinkLabel.h"
#include "controls/_QeltGroupBoxEx.h"

using namespace QeltGroupBox;

namespace {
// QRect counts its right edge as inside, so it is built from a width: a rect from 10 to 30 is 20
// wide and its right() is 29.
QRect ToQRect(const TRect& r) { return QRect(r.Left, r.Top, RectWidth(r), RectHeight(r)); }

Qt::CursorShape ShapeOf(TGripCursor c) {
  switch (c) {
    case gcSizeNS: return Qt::SizeVerCursor;
    case gcSizeWE: return Qt::SizeHorCursor;
    case gcSizeNWSE: return Qt::SizeFDiagCursor;
    case gcDefault: break;
  }
  return Qt::ArrowCursor;
}
}  // namespace

// Header settings

void TQeltGroupHeaderSettings::SetImageIndex(int value) {
  imageIndex_ = value;
  Changed();
}
void TQeltGroupHeaderSettings::SetImages(TImageList* value) {
  images_ = value;
  Changed();
}
void TQeltGroupHeaderSettings::SetCaption(const QString& value) {
  caption_ = value;
  Changed();
}
void TQeltGroupHeaderSettings::SetVisible(bool value) {
  visible_ = value;
  Changed();
}

// Group box

TQeltCustomGroupBoxEx::TQeltCustomGroupBoxEx(QWidget* parent)
    : QWidget(parent), header_(this), color_(FromQColor(QApplication::palette().color(QPalette::Button))),
      lookAndFeel_(new TLookAndFeel(this)) {
  header_.OnChange = [this] { HeaderChanged(); };
  // The panel paints every pixel itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, moves arrive only while a button is held, and the grip could not change the
  // cursor on hover.
  setMouseTracking(true);
  connect(lookAndFeel_, &TLookAndFeel::Changed, this, qOverload<>(&QWidget::update));
  UpdateMargins();
}

// An open corner drag holds an application-wide cursor, which would outlast the panel if it were
// not given back here.
TQeltCustomGroupBoxEx::~TQeltCustomGroupBoxEx() { EndDrag(); }

void TQeltCustomGroupBoxEx::SetCaption(const QString& value) {
  caption_ = value;
  // captionSync_ breaks the loop between the two captions. SetCaption("A") sets the header, whose
  // OnChange runs HeaderChanged; that raises the counter to 1 and calls SetCaption("A") again,
  // which then just stores the text.
  if (captionSync_ == 0) header_.SetCaption(value);
}

void TQeltCustomGroupBoxEx::HeaderChanged() {
  ++captionSync_;
  SetCaption(header_.Caption());
  --captionSync_;
  UpdateMargins();
  update();
}

// Asks for no repaint, since paintEvent does not use the border width; it only moves the
// children's area.
void TQeltCustomGroupBoxEx::SetBorderWidth(int value) {
  borderWidth_ = value;
  UpdateMargins();
}

// Goes through HeaderChanged because the border counts both in the margins and in painting.
void TQeltCustomGroupBoxEx::SetShowBoarder(bool value) {
  showBoarder_ = value;
  HeaderChanged();
}
void TQeltCustomGroupBoxEx::SetSizeGrip(bool value) {
  sizeGrip_ = value;
  HeaderChanged();
}
void TQeltCustomGroupBoxEx::SetAlign(TAlign value) {
  align_ = value;
  HeaderChanged();
}

void TQeltCustomGroupBoxEx::SetLookAndFeel(const TLookAndFeel& value) { lookAndFeel_->Assign(value); }

void TQeltCustomGroupBoxEx::SetColor(TColor value) {
  color_ = value;
  update();
}

TRect TQeltCustomGroupBoxEx::ClientRect() const {
  // The border width comes off before the other insets: a panel 200 wide with a border of 5 starts
  // from 5 to 195.
  const TRect own{borderWidth_, borderWidth_, width() - borderWidth_, height() - borderWidth_};
  return AdjustClientRect(own, header_.Visible(), showBoarder_, sizeGrip_, align_);
}

TRect TQeltCustomGroupBoxEx::GetSizeGripRect() const {
  return QeltGroupBox::GetSizeGripRect({0, 0, width(), height()}, align_);
}

void TQeltCustomGroupBoxEx::UpdateMargins() {
  // Children in a layout keep to the margins; every inset is fixed, whatever the size.
  const TRect c = AdjustClientRect({0, 0, 0, 0}, header_.Visible(), showBoarder_, sizeGrip_, align_);
  // Insets from an empty rectangle leave right and bottom at or below zero, hence the sign change.
  // A Right of -1 with a border of 3 gives a right margin of 4.
  setContentsMargins(c.Left + borderWidth_, c.Top + borderWidth_, -c.Right + borderWidth_, -c.Bottom + borderWidth_);
}

void TQeltCustomGroupBoxEx::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.save();
  const QRect all = rect();
  const auto& painter = lookAndFeel_->Painter();
  if (painter.IsSkin())
    painter.DrawPanelContent(p, all, showBoarder_);
  else {
    // The standard look fills the body with the button face; Color only reaches the grip.
    p.fillRect(all, palette().color(QPalette::Button));
    if (showBoarder_) {
      p.setPen(palette().color(QPalette::Mid));
      // A one-pixel pen draws a rectangle one pixel wider and higher than its size; the reduction
      // keeps the right and bottom lines inside the widget.
      p.drawRect(all.adjusted(0, 0, -1, -1));
    }
  }
  p.restore();
  if (header_.Visible())
    TQeltCustomGroupHeader::DrawGroupHeader(*lookAndFeel_, header_, QRect(0, 0, width(), HeaderHeight), p,
                                            isEnabled());
  if (!sizeGrip_) return;
  const TRect g = GetSizeGripRect();
  if (painter.IsSkin()) {
    // The grip's colour depends on the drag, which is why starting and ending one both call
    // update().
    const TColor c = painter.SkinColor(drag_.Resizing() ? "ContainerHighlightBorderColor" : "ContainerBorderColor",
                                       color_);
    p.fillRect(ToQRect(g), ToQColor(c));
  } else {
    p.fillRect(ToQRect(g), ToQColor(color_));
    for (int x : GripDotLefts(g)) {
      p.fillRect(x, g.Top, 2, 2, palette().color(QPalette::Base));
      p.fillRect(x + 1, g.Top + 1, 2, 2, palette().color(QPalette::Dark));
    }
  }
}

void TQeltCustomGroupBoxEx::mousePressEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  if (!(sizeGrip_ && e->button() == Qt::LeftButton && ToQRect(GetSizeGripRect()).contains(at))) {
    QWidget::mousePressEvent(e);
    return;
  }
  raise();
  drag_.Begin(at.x(), at.y(), {width(), height()});
  const TGripCursor c = GripCursor(align_);
  // Override cursors stack and need one restore each, so overrideCursor_ records that EndDrag owes
  // one. An edge drag changes this widget's cursor alone.
  if (c == gcSizeNWSE) {
    QApplication::setOverrideCursor(ShapeOf(c));
    overrideCursor_ = true;
  } else {
    setCursor(ShapeOf(c));
  }
  update();
}

void TQeltCustomGroupBoxEx::mouseMoveEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  if (drag_.Resizing()) {
    // The release went elsewhere (a popup took the mouse): the drag is over.
    if (!(e->buttons() & Qt::LeftButton)) {
      EndDrag();
      return;
    }
    const TSize s = drag_.Move(at.x(), at.y(), {width(), height()}, align_);
    setGeometry(x(), y(), s.cx, s.cy);
    return;
  }
  if (sizeGrip_)
    setCursor(ToQRect(GetSizeGripRect()).contains(at) ? ShapeOf(GripCursor(align_)) : Qt::ArrowCursor);
  QWidget::mouseMoveEvent(e);
}

void TQeltCustomGroupBoxEx::mouseReleaseEvent(QMouseEvent* e) {
  if (drag_.Resizing())
    EndDrag();
  else
    QWidget::mouseReleaseEvent(e);
}

// A hidden panel may not get the mouse release, so the drag is closed here.
void TQeltCustomGroupBoxEx::hideEvent(QHideEvent* e) {
  EndDrag();
  QWidget::hideEvent(e);
}

void TQeltCustomGroupBoxEx::changeEvent(QEvent* e) {
  // The event also comes when the window becomes active, and then a drag may go on.
  if (e->type() == QEvent::ActivationChange && !isActiveWindow()) EndDrag();
  if (e->type() == QEvent::EnabledChange) update();
  QWidget::changeEvent(e);
}

void TQeltCustomGroupBoxEx::EndDrag() {
  // End() tells whether a drag was open, so a repeated call stops here. The exchange below clears
  // the flag while reading it, which keeps the cursor from being restored twice.
  if (!drag_.End()) return;
  if (std::exchange(overrideCursor_, false)) QApplication::restoreOverrideCursor();
  update();
}

// Header control

TQeltCustomGroupHeader::TQeltCustomGroupHeader(QWidget* parent)
    : QWidget(parent), settings_(this), lookAndFeel_(new TLookAndFeel(this)) {
  settings_.OnChange = [this] { HeaderChanged(); };
  connect(lookAndFeel_, &TLookAndFeel::Changed, this, qOverload<>(&QWidget::update));
  HeaderChanged();
}

TQeltCustomGroupHeader::~TQeltCustomGroupHeader() { settings_.OnChange = nullptr; }

int TQeltCustomGroupHeader::GetHeaderHeight() {
  int h = HeaderHeight;
  // Reached only without an image list. A hook assigned later takes effect at the next
  // HeaderChanged, since the constructor has already set the height.
  if (OnGetHeaderHeight) OnGetHeaderHeight(this, h);
  return h;
}

void TQeltCustomGroupHeader::HeaderChanged() {
  // The watch on the former list goes first, or repeated calls would pile up connections.
  disconnect(imagesGone_);
  if (TImageList* images = settings_.Images()) {
    // A QPointer already reads null when destroyed is emitted, so that call takes the branch
    // without images.
    imagesGone_ = connect(images, &QObject::destroyed, this, [this] { HeaderChanged(); });
    setFixedHeight(HeaderControlHeight(images->Height()));
  } else {
    setFixedHeight(GetHeaderHeight());
  }
  // These settings start invisible, unlike the group box's, so a new header stays hidden until
  // Visible is set.
  setVisible(settings_.Visible());
  update();
}

void TQeltCustomGroupHeader::paintEvent(QPaintEvent*) {
  QPainter p(this);
  DrawGroupHeader(*lookAndFeel_, settings_, rect(), p, isEnabled());
}

void TQeltCustomGroupHeader::DrawGroupHeader(const TLookAndFeel& lookAndFeel, const TQeltGroupHeaderSettings& settings,
                                             const QRect& r, QPainter& p, bool enabled) {
  p.save();
  p.setFont(settings.Font());
  const auto& painter = lookAndFeel.Painter();
  QColor text = QApplication::palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText);
  if (painter.IsSkin()) {
    p.fillRect(r, ToQColor(painter.SkinColor("HeaderBackgroundColor", FromQColor(QApplication::palette().color(QPalette::Button)))));
    // A disabled header keeps the palette's disabled text colour even under a skin.
    if (enabled) text = ToQColor(painter.SkinColor("ContentTextColor", FromQColor(text)));
  } else {
    // A column header with all borders in the normal state, its caption from 4 pixels in, on
    // one line with an ellipsis, in the header's default colours.
    QStyleOptionHeader o;
    o.rect = r;
    o.state = QStyle::State_Raised | (enabled ? QStyle::State_Enabled : QStyle::State_None);
    o.position = QStyleOptionHeader::OnlyOneSection;
    QApplication::style()->drawControl(QStyle::CE_HeaderSection, &o, &p);
    const QRect columnText = r.adjusted(4, 0, 0, 0);
    p.setPen(QApplication::palette().color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(columnText, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               p.fontMetrics().elidedText(settings.Caption(), Qt::ElideRight, columnText.width()));
  }
  // The caption once more from 5 pixels in, whole, on a clear background.
  p.setPen(text);
  p.setBrush(Qt::NoBrush);
  // Intersecting respects a clip set by the caller and cuts the unshortened caption at the strip's
  // edge.
  p.setClipRect(r, Qt::IntersectClip);
  p.drawText(r.adjusted(5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, settings.Caption());
  p.restore();
}

// Link label

TCorvaneLinkLabel::TCorvaneLinkLabel(QWidget* parent) : QLabel(parent) {
  setCursor(Qt::PointingHandCursor);
  QPalette pal = palette();
  pal.setColor(QPalette::WindowText, ToQColor(kLinkColor));
  setPalette(pal);
  QFont f = font();
  f.setUnderline(true);
  setFont(f);
  // Key presses need the focus; TabFocus gives it by keyboard but not by a mouse click.
  setFocusPolicy(Qt::TabFocus);
}

void TCorvaneLinkLabel::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) pressed_ = true;
  QLabel::mousePressEvent(e);
}

void TCorvaneLinkLabel::mouseReleaseEvent(QMouseEvent* e) {
  // Released outside the label: no click, as on a button.
  const bool click = e->button() == Qt::LeftButton && pressed_ && rect().contains(e->position().toPoint());
  // Cleared on a left release outside too, so an abandoned press cannot complete a later click.
  if (e->button() == Qt::LeftButton) pressed_ = false;
  QLabel::mouseReleaseEvent(e);
  if (click) emit OnClick();
}

void TCorvaneLinkLabel::keyPressEvent(QKeyEvent* e) {
  const int k = e->key();
  // A held key clicks once; its repeats go to the base class.
  if ((k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter) && !e->isAutoRepeat()) {
    emit OnClick();
    return;
  }
  QLabel::keyPressEvent(e);
}
