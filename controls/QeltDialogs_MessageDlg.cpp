/*
 * Builds and runs a modal message box whose size and buttons depend on its arguments. Prepare
 * stores the type and button set, fills the list with one item per text line, has FitToText size
 * the form, then recreates the buttons and lays them out. Each button closes the form with the
 * modal result of its kind, and Execute picks that value up from the finished signal. Showing the
 * form queues the sound, and closing it reports the result to the live tour.
 */
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyledItemDelegate>

#include "controls/LookAndFeel.h"
#include "controls/QeltDialogs_MessageDlg.h"
#include "controls/_BorderPanel.h"

using namespace QeltDialogForms;
using namespace QeltDialogs;

namespace {
// Used by both the delegate and the list's palette, so painted lines and the empty area below them
// match.
constexpr TColor kTextBackground = 0xECE0D2;

// Each line on the panel's colour, in black, from its top-left corner.
class TLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& index) const override {
    p->fillRect(o.rect, ToQColor(kTextBackground));
    p->setPen(Qt::black);
    p->setFont(o.font);
    p->drawText(o.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, index.data().toString());
  }
  QSize sizeHint(const QStyleOptionViewItem& o, const QModelIndex& index) const override {
    return {o.fontMetrics.horizontalAdvance(index.data().toString()), kItemHeight};
  }
};

QStyle::StandardPixmap IconOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return QStyle::SP_MessageBoxWarning;
    case mtError: return QStyle::SP_MessageBoxCritical;
    case mtInformation: return QStyle::SP_MessageBoxInformation;
    case mtConfirmation: return QStyle::SP_MessageBoxQuestion;
    case mtCustom: break;
  }
  // Prepare clears the image for mtCustom without calling this function, so this value is only a
  // fallback.
  return QStyle::SP_CustomBase;
}
}  // namespace

TfrmMessageDlg::TfrmMessageDlg(QWidget* parent) : TQeltDialogForm(parent) {
  lbText = new QListWidget(BorderPanel);
  lbText->setItemDelegate(new TLineDelegate(lbText));
  lbText->setUniformItemSizes(true);
  lbText->setFrameShape(QFrame::NoFrame);
  // No selection and no focus; it stays enabled so that a text larger than the screen scrolls.
  lbText->setSelectionMode(QAbstractItemView::NoSelection);
  lbText->setFocusPolicy(Qt::NoFocus);
  QPalette pal = lbText->palette();
  pal.setColor(QPalette::Base, ToQColor(kTextBackground));
  lbText->setPalette(pal);
  SetFormSize(kDesignWidth, kDesignHeight);
  minClientWidth_ = kDesignWidth;

  TDialogTourView v = BaseTourView();
  v.ElementRect = [this](int index, TRect& r) {
    // A null Button, for a kind the box does not show, makes both callbacks answer false and leave
    // their output untouched.
    QPushButton* b = Button(index);
    if (b) r = ScreenRectOf(b);
    return b != nullptr;
  };
  v.ElementCaption = [this](int index, std::string& caption) {
    QPushButton* b = Button(index);
    if (b) caption = b->text().toStdString();
    return b != nullptr;
  };
  tour_ = std::make_unique<TMessageDlgTourAction>(std::move(v));
}

void TfrmMessageDlg::LayoutForm() {
  TQeltDialogForm::LayoutForm();
  // Anchored to all four sides of the bordered panel as designed (56, 8, 225 x 39 in 288 x 55).
  lbText->setGeometry(56, 8, BorderPanel->width() - 63, BorderPanel->height() - 16);
  // The row is centred on the outer width, frame included.
  const QMargins m = FrameMargins();
  const std::vector<int> lefts = ButtonLefts(int(shown_.size()), width() + m.left() + m.right());
  for (std::size_t i = 0; i < shown_.size(); ++i) shown_[i]->setGeometry(lefts[i], 2, kButtonWidth, 25);
}

QPushButton* TfrmMessageDlg::Button(int kind) const {
  for (QPushButton* b : shown_)
    if (b->property("Tag").toInt() == kind) return b;
  return nullptr;
}

void TfrmMessageDlg::Prepare(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons) {
  DlgType = type;
  // Stored before FitToText runs, which reads it to count the buttons.
  buttons_ = buttons;
  setWindowTitle(QString::fromStdString(TypeCaption(type)));
  if (type == mtCustom)
    Image->clear();
  else
    Image->setPixmap(style()->standardIcon(IconOf(type), nullptr, this).pixmap(32, 32));

  lbText->clear();
  for (const auto& line : SplitLines(msg)) lbText->addItem(QString::fromStdString(line));
  FitToText();

  // Prepare may run again on the same form; the old buttons go first, so a pointer obtained from
  // Button is invalid after this.
  qDeleteAll(shown_);
  shown_.clear();
  for (const int kind : ButtonKinds(buttons)) {
    auto* b = new QPushButton(QString::fromUtf8(ButtonKind(kind).Caption), PanelControls);
    b->setProperty("Tag", kind);
    connect(b, &QPushButton::clicked, this, [this, kind] { done(ButtonKind(kind).ModalResult); });
    shown_.push_back(b);
  }
  // The buttons were created after the form got its size, so they need this pass to be placed.
  LayoutForm();
}

void TfrmMessageDlg::FitToText() {
  const QFontMetrics fm(lbText->font());
  std::vector<std::string> lines;
  for (int i = 0; i < lbText->count(); ++i) lines.push_back(lbText->item(i)->text().toStdString());
  // The fitted size is the outer one; the design width is a client width.
  const QMargins m = FrameMargins();
  const TSize s = QeltDialogForms::FitToText(
      lines, [&fm](const std::string& l) { return fm.horizontalAdvance(QString::fromStdString(l)); },
      kDesignWidth + m.left() + m.right(), int(ButtonKinds(buttons_).size()));
  SetFrameSize(s.cx, s.cy);
}

int TfrmMessageDlg::Execute(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons) {
  Prepare(msg, type, buttons);
  // With this attribute exec deletes the form before it returns, so the form must be created with
  // new and no member may be touched afterwards.
  setAttribute(Qt::WA_DeleteOnClose);
  LiveTourBeforeShow(TourTarget());
  PlaceForm();
  // The form may be gone once the modal loop returns.
  int result = 0;
  // The signal comes while the form still exists and writes to a local, which outlives the form.
  connect(this, &QDialog::finished, this, [&result](int r) { result = r; });
  exec();
  // A result of 0 counts as cancel.
  return result ? result : mrCancel;
}

void TfrmMessageDlg::FormClose() { LiveTourResult(TourTarget(), IndexOfModalResult(ModalResult()), 0); }

void TfrmMessageDlg::FormClosed() { LiveTourAfterClose(TourTarget()); }

void TfrmMessageDlg::showEvent(QShowEvent* e) {
  TQeltDialogForm::showEvent(e);
  // Queued, so the show event is finished before the sound code starts to pump events.
  QMetaObject::invokeMethod(this, &TfrmMessageDlg::PlaySoundMessage, Qt::QueuedConnection);
}

void TfrmMessageDlg::PlaySoundMessage() {
  // Painted first, then heard.
  QPointer<TfrmMessageDlg> self(this);
  // Handling events here can close and delete the form, hence the guard pointer tested below.
  QCoreApplication::processEvents();
  if (self) PlayDialogSound(DlgType);
}
