/*
 * Runs what the dialogs have in common: the panels, the place on the screen and the closing. A
 * form is sized by its client area or, after SetFrameSize(), by its outer frame; the latter is
 * fitted again in event() once the real margins are known. PlaceForm() and showEvent() both call
 * KeepOnScreen(), and reject() goes through done(), which stores the result before the subclass
 * hooks run.
 */
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "controls/QeltDialogsQt.h"
#include "controls/QeltDialogs_Form.h"
#include "controls/_BorderPanel.h"

using namespace QeltDialogForms;

TQeltDialogForm::TQeltDialogForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  QFont f("Tahoma");
  f.setPixelSize(11);
  setFont(f);
  PanelMain = new QWidget(this);
  PanelControls = new QWidget(this);
  BorderPanel = new TBorderPanel(PanelMain);
  BorderPanel->SetBorderWidth(1);
  BorderPanel->SetColor(0xECE0D2);
  BorderPanel->SetBorderColor(0xFF6666);
  BorderPanel->SetUseCorvaneStyle(true);
  Image = new QLabel(BorderPanel);
  Image->setAlignment(Qt::AlignCenter);
}

TQeltDialogForm::~TQeltDialogForm() = default;

void TQeltDialogForm::done(int result) {
  // A button without a result (Help) does not close; a second close while closing is ignored.
  if (result == 0 || closing_) return;
  // Never cleared, so a form object can be closed only once; set before FormClose(), so that a
  // close asked for in there does nothing.
  closing_ = true;
  modalResult_ = result;
  FormClose();
  QDialog::done(result);
  FormClosed();
}

// QDialog's own reject() would pass 0, which done() ignores, and Esc would not close the form.
void TQeltDialogForm::reject() { done(QeltDialogs::mrCancel); }

void TQeltDialogForm::SetFormSize(int width, int height) {
  setFixedSize(width, height);
  // A hidden widget gets its resize event only when it is shown, so the panels are placed here at
  // once.
  LayoutForm();
}

void TQeltDialogForm::SetFrameSize(int width, int height) {
  frameSize_ = {width, height};
  ApplyFrameSize();
}

QMargins TQeltDialogForm::FrameMargins() const {
  const QWindow* w = windowHandle();
  return w && isVisible() ? w->frameMargins() : QMargins();
}

// The client area is the frame less its margins: 400 by 200 with 8 at the left, right and bottom
// and 31 on top leaves 384 by 161. A larger minClientWidth_ wins, and the form is then wider than
// asked for.
void TQeltDialogForm::ApplyFrameSize() {
  if (frameSize_.isEmpty()) return;
  const QMargins m = FrameMargins();
  appliedMargins_ = m;
  SetFormSize(std::max(frameSize_.width() - m.left() - m.right(), minClientWidth_),
              frameSize_.height() - m.top() - m.bottom());
}

bool TQeltDialogForm::event(QEvent* e) {
  // The window manager puts its frame around the window after it is shown, which moves the
  // client area: the client size is fitted to the frame then.
  const QEvent::Type t = e->type();
  if ((t == QEvent::Show || t == QEvent::Move || t == QEvent::WindowActivate) && !frameSize_.isEmpty() &&
      FrameMargins() != appliedMargins_)
    ApplyFrameSize();
  return QDialog::event(e);
}

void TQeltDialogForm::resizeEvent(QResizeEvent* e) {
  LayoutForm();
  QDialog::resizeEvent(e);
}

void TQeltDialogForm::LayoutForm() {
  const int w = width(), h = height();
  PanelControls->setGeometry(0, h - kControlsHeight, w, kControlsHeight);
  PanelMain->setGeometry(0, 0, w, h - kControlsHeight);
  // With 100 pixels above the button strip, this panel is 90 high and the image in it 88, which
  // keeps the border's top and bottom lines uncovered.
  BorderPanel->setGeometry(5, 5, w - 10, h - kControlsHeight - 10);
  Image->setGeometry(1, 1, kImageWidth, BorderPanel->height() - 2);
}

void TQeltDialogForm::PlaceForm() {
  QWidget* active = QApplication::activeWindow();
  QScreen* screen = active && active->screen() ? active->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect avail = screen->availableGeometry();
  // This place stands when there is no active window to centre over.
  move(avail.center() - QPoint(width() / 2, height() / 2));
  QeltDialogs::CenterFormOnWindow(this, nullptr);
  KeepOnScreen();
}

void TQeltDialogForm::showEvent(QShowEvent* e) {
  KeepOnScreen();
  QDialog::showEvent(e);
}

void TQeltDialogForm::KeepOnScreen() {
  QScreen* screen = QGuiApplication::screenAt(frameGeometry().center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect avail = screen->availableGeometry();
  // The window frame counts; before the first showing it is not known yet and taken as none.
  const QRect frame = frameGeometry();
  const TRect placed = PlaceOnScreen({frame.left(), frame.top(), frame.right() + 1, frame.bottom() + 1},
                                     {avail.left(), avail.top(), avail.right() + 1, avail.bottom() + 1});
  const int shrinkW = frame.width() - RectWidth(placed), shrinkH = frame.height() - RectHeight(placed);
  if (shrinkW > 0 || shrinkH > 0) {
    // A form sized by its frame needs the stored size shrunk too, or the next change of margins
    // would bring the old size back.
    if (frameSize_.isEmpty())
      SetFormSize(width() - shrinkW, height() - shrinkH);
    else
      SetFrameSize(frame.width() - shrinkW, frame.height() - shrinkH);
  }
  move(placed.Left, placed.Top);
}

TDialogTourView TQeltDialogForm::BaseTourView() {
  TDialogTourView v;
  // Both functions hold the form's address and read it when called, so the view must not be used
  // after the form is gone.
  v.Caption = [this] { return windowTitle().toStdString(); };
  v.HasModalResult = [this] { return modalResult_ != 0; };
  return v;
}

TRect ScreenRectOf(const QWidget* w) {
  const QPoint a = w->mapToGlobal(QPoint(0, 0)), b = w->mapToGlobal(QPoint(w->width(), w->height()));
  return {a.x(), a.y(), b.x(), b.y()};
}
