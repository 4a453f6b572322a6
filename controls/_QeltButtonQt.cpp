/*
 * Connects the button's properties and Qt's events to its painter and to one click step. Mouse
 * release, keys, the caption's accelerator and the window's Enter or Escape all end in Click(),
 * while the handlers keep the pressed, inside and last-position state that paintEvent reads.
 * Changes to caption, image or font go through UpdateAutoSize, which fixes the widget's size to
 * its content. An event filter on the window serves the Default and Cancel roles and has to follow
 * the button when its window changes.
 */
#include "controls/_QeltButton.h"

#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>

#include "controls/ImageList.h"
#include "controls/LookAndFeel.h"
#include "controls/_QeltButtonPainter.h"
#include "controls/_QeltPopupMenu.h"

// What the button keeps for hosts: its identity, listeners and attached view.
class TQeltButtonPrivate {
 public:
  std::string uniqueIdent;
};

TQeltButton::TQeltButton(QWidget* parent)
    : QPushButton(parent), d_(std::make_unique<TQeltButtonPrivate>()),
      painter_(std::make_unique<TQeltCustomButtonPainter>()) {
  // Borrowed from the painter, which owns it; valid as long as painter_ is.
  lookAndFeel_ = &painter_->LookAndFeel();
  connect(lookAndFeel_, &TLookAndFeel::Changed, this, [this] { update(); });
  setFocusPolicy(Qt::StrongFocus);
  // Enter is handled by the button itself and, for a Default button, by its window.
  setAutoDefault(false);
  setAttribute(Qt::WA_Hover);
  // Moves are needed without a mouse button down too, to keep lastMouse_ current for MouseOver().
  setMouseTracking(true);
  UpdateAutoSize();
}

TQeltButton::~TQeltButton() {
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
}

QString TQeltButton::Caption() const { return clickPopUp_ ? clickPopUp_->Caption() : caption_; }

void TQeltButton::SetCaption(const QString& value) {
  caption_ = value;
  // Qt registers the accelerator from the text set here, and it arrives later as a Shortcut event.
  // Caption() is passed, not value, because a ClickPopUp's caption takes precedence.
  setText(Caption());
  ImageChanged();
}

void TQeltButton::SetShowCaption(bool value) {
  if (showCaption_ == value) return;
  showCaption_ = value;
  ImageChanged();
}

QString TQeltButton::GetShownCaption() const { return showCaption_ ? Caption() : QString(); }

void TQeltButton::SetDefault(bool value) {
  default_ = value;
  WatchWindow();
}

void TQeltButton::SetCancel(bool value) {
  cancel_ = value;
  WatchWindow();
}

TImageList* TQeltButton::ImageList() const { return imageList_; }

void TQeltButton::SetImageList(TImageList* value) {
  // Dropping the old connections first also means that setting the same list twice does not
  // connect it twice.
  if (imageList_) {
    disconnect(imageListChange_);
    disconnect(imageList_, &QObject::destroyed, this, nullptr);
  }
  imageList_ = value;
  if (value) {
    imageListChange_ = connect(value, &TImageList::OnChange, this, &TQeltButton::ImageChanged);
    // A list freed elsewhere: let go of it and size again.
    connect(value, &QObject::destroyed, this, [this] {
      // When destroyed is emitted the TImageList part no longer exists, so the pointer must be
      // null before the size is computed again.
      imageList_ = nullptr;
      ImageChanged();
    });
  }
  ImageChanged();
}

void TQeltButton::SetImageIndex(int value) {
  imageIndex_ = value;
  ImageChanged();
}

void TQeltButton::SetLayout(TButtonLayout value) {
  layout_ = value;
  update();
}

void TQeltButton::SetIconLeft(bool value) {
  iconLeft_ = value;
  update();
}

void TQeltButton::SetShowBoarder(bool value) {
  showBoarder_ = value;
  update();
}

void TQeltButton::SetMouseOverBoarder(bool value) {
  mouseOverBoarder_ = value;
  update();
}

void TQeltButton::SetDrawMouse(bool value) {
  drawMouse_ = value;
  update();
}

void TQeltButton::SetColor(TColor value) {
  color_ = value;
  parentColor_ = false;
  update();
}

void TQeltButton::SetParentColor(bool value) {
  parentColor_ = value;
  update();
}

void TQeltButton::SetAutoSize(bool value) {
  autoSize_ = value;
  if (value) {
    UpdateAutoSize();
  } else {
    // Lifts the fixed size that UpdateAutoSize set; otherwise layouts and callers still could not
    // resize the button.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    updateGeometry();
  }
}

void TQeltButton::UpdateAutoSize() {
  // The calculation starts from the present bounds, with right and bottom exclusive: a button of
  // 75 by 25 at (10, 20) gives {10, 20, 85, 45}.
  autoSizeRect_ = {x(), y(), x() + width(), y() + height()};
  if (!painter_->CalcAutoSize(true, autoSize_, font(), GetShownCaption(), ImageList(), anchors_, autoSizeRect_,
                              align_))
    return;
  autoSizing_ = true;
  // A fixed size: while AutoSize is on only this step changes the size, moves still apply.
  setFixedSize(RectWidth(autoSizeRect_), RectHeight(autoSizeRect_));
  // The position can change as well: a button anchored right keeps its right edge, so its left
  // edge moves when the width does.
  move(autoSizeRect_.Left, autoSizeRect_.Top);
  autoSizing_ = false;
}

// Asks for the automatic size from an empty rectangle with default anchors, so the hint depends
// neither on the current bounds nor on AutoSize being on.
QSize TQeltButton::sizeHint() const {
  TRect r;
  painter_->CalcAutoSize(true, true, font(), GetShownCaption(), ImageList(), kDefaultAnchors, r, alNone);
  return {RectWidth(r), RectHeight(r)};
}

void TQeltButton::ImageChanged() {
  // The list may have new pictures behind the same pointer, which the glyph would take for
  // unchanged. Setting null makes it drop its rendered images; the next paint hands the list back.
  painter_->Glyph().SetImageList(nullptr);
  UpdateAutoSize();
  update();
}

TQeltPopupMenu* TQeltButton::ClickPopUp() const { return clickPopUp_; }

void TQeltButton::SetClickPopUp(TQeltPopupMenu* value) {
  clickPopUp_ = value;
  setText(Caption());
  update();
}

std::string TQeltButton::UniqueIdent() const { return d_->uniqueIdent; }

void TQeltButton::SetUniqueIdent(const std::string& value) { d_->uniqueIdent = value; }

void TQeltButton::SetMenusVisible(bool value) { menusVisible_ = value; }

bool TQeltButton::CanTakeFocus() const { return isVisible() && isEnabled() && window()->isEnabled(); }

// Focus moves first, so the control that had it gets its focus-out before OnClick runs. The
// handler may delete the button, hence the guarded pointer before any member is read again.
void TQeltButton::Click() {
  QPointer<TQeltButton> self(this);
  if (CanTakeFocus() && focusPolicy() != Qt::NoFocus) setFocus(Qt::OtherFocusReason);
  emit OnClick();
  if (!self) return;  // the handler freed the button
  if (modalResult_ != 0)
    if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->done(modalResult_);
  if (clickPopUp_) {
    // The menu opens at the button's lower left corner: at screen position (200, 100) with height
    // 25, that is (200, 125).
    const QPoint at = mapToGlobal(QPoint(0, height()));
    clickPopUp_->Popup(at.x(), at.y());
  }
}

// While a mouse button is held, Qt keeps sending moves here even from outside and holds back the
// leave event, so mouseInside_ alone would stay true during a drag off the button.
bool TQeltButton::MouseOver() const { return mouseInside_ && rect().contains(lastMouse_); }

TcxButtonState TQeltButton::ButtonState() const {
  return GetButtonState(isEnabled(), pressed_ && drawMouse_, MouseOver() && drawMouse_, hasFocus());
}

void TQeltButton::WatchWindow() {
  QWidget* w = window();
  // A button that is its own window has no other window to watch.
  if (w == this) w = nullptr;
  if (watchedWindow_ == w) return;
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  watchedWindow_ = w;
  if (w) w->installEventFilter(this);
}

bool TQeltButton::eventFilter(QObject* watched, QEvent* e) {
  // Enter and Escape that no control of the window took.
  if (watched == watchedWindow_ && e->type() == QEvent::KeyPress && isVisible() && isEnabled()) {
    auto* k = static_cast<QKeyEvent*>(e);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    const bool esc = k->key() == Qt::Key_Escape;
    // Enter on the number pad carries KeypadModifier, which must not count as a modifier;
    // Ctrl+Enter still passes through.
    const auto mods = k->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier && ((enter && default_) || (esc && cancel_))) {
      if (!k->isAutoRepeat()) Click();
      // Repeats are swallowed without a click. Returning true also keeps a QDialog from handling
      // the same Enter or Escape itself.
      return true;
    }
  }
  return QPushButton::eventFilter(watched, e);
}

bool TQeltButton::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::Shortcut:
      // The accelerator of the caption.
      if (CanTakeFocus()) Click();
      return true;
    case QEvent::ParentChange:
      WatchWindow();
      break;
    default:
      break;
  }
  return QPushButton::event(e);
}

void TQeltButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  painter_->PaintButton(p, this, font(), GetShownCaption(), showBoarder_, pressed_ && drawMouse_,
                        MouseOver() && drawMouse_, mouseOverBoarder_, hasFocus(), isEnabled(), rect(), ImageList(),
                        ImageIndex(), layout_);
}

void TQeltButton::mousePressEvent(QMouseEvent* e) {
  lastMouse_ = e->position().toPoint();
  if (e->button() == Qt::LeftButton) pressed_ = true;
  update();
}

void TQeltButton::mouseDoubleClickEvent(QMouseEvent* e) {
  // Qt sends the second press of a double click as this event only. Treating it as a press lets
  // the second release click too, so a double click gives OnClick, OnDblClick, OnClick.
  mousePressEvent(e);
  if (e->button() == Qt::LeftButton) emit OnDblClick();
}

void TQeltButton::mouseReleaseEvent(QMouseEvent* e) {
  lastMouse_ = e->position().toPoint();
  const bool wasPressed = pressed_;
  // Cleared before Click(), whose handler may run a dialog while the button repaints, or delete
  // the button. Click() therefore comes last, and wasPressed keeps the earlier state for the test.
  if (e->button() == Qt::LeftButton) pressed_ = false;
  update();
  // Released outside the button: no click.
  if (e->button() == Qt::LeftButton && wasPressed && rect().contains(lastMouse_)) Click();
}

void TQeltButton::mouseMoveEvent(QMouseEvent* e) {
  lastMouse_ = e->position().toPoint();
  update();
}

void TQeltButton::keyPressEvent(QKeyEvent* e) {
  const int k = e->key();
  if (k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter) {
    // A held key clicks once, not on every repeat.
    if (!e->isAutoRepeat()) Click();
    e->accept();
    return;
  }
  // Goes past QPushButton to QWidget, which leaves the key unaccepted; so Escape travels up to the
  // window, where the Cancel filter sees it.
  QWidget::keyPressEvent(e);
}

void TQeltButton::keyReleaseEvent(QKeyEvent* e) {
  // Space has already clicked on the press; QAbstractButton, which acts on the release, must not
  // see it.
  if (e->key() == Qt::Key_Space) {
    e->accept();
    return;
  }
  QWidget::keyReleaseEvent(e);
}

void TQeltButton::enterEvent(QEnterEvent* e) {
  lastMouse_ = e->position().toPoint();
  mouseInside_ = true;
  update();
}

void TQeltButton::leaveEvent(QEvent*) {
  mouseInside_ = false;
  update();
}

// Focus changes both the painted state and the dotted rectangle, so gaining and losing it each
// need a repaint.
void TQeltButton::focusInEvent(QFocusEvent*) { update(); }

void TQeltButton::focusOutEvent(QFocusEvent*) { update(); }

void TQeltButton::changeEvent(QEvent* e) {
  switch (e->type()) {
    case QEvent::EnabledChange:
      update();
      break;
    case QEvent::FontChange:
      // The caption is measured in the button's own font.
      UpdateAutoSize();
      break;
    default:
      break;
  }
  QPushButton::changeEvent(e);
}

void TQeltButton::showEvent(QShowEvent* e) {
  // An ancestor may have moved to another window since the last call, which sends no ParentChange
  // to the button itself.
  WatchWindow();
  UpdateAutoSize();
  QPushButton::showEvent(e);
}
