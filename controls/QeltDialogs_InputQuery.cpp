/*
 * Runs a modal prompt for one line of text. Execute fills the form through Prepare, blocks in
 * exec, and copies the edit line back to the caller only when the modal result is mrOk. Opening,
 * the first edit, the outcome and closing are also reported to the live tour, with 0 for OK, 1 for
 * Cancel and 2 for the edit line, the same indexes the constructor's callbacks resolve.
 */
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>

#include "controls/QeltDialogs_InputQuery.h"
#include "controls/_BorderPanel.h"

using namespace QeltDialogForms;
using namespace QeltDialogs;

TfrmInputQuery::TfrmInputQuery(QWidget* parent) : TQeltDialogForm(parent) {
  Image->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this).pixmap(32, 32));
  lblPrompt = new QLabel(BorderPanel);
  edtInput = new QLineEdit(BorderPanel);
  btnOk = new QPushButton("Ok", PanelControls);
  btnCancel = new QPushButton("Abbrechen", PanelControls);
  btnOk->setDefault(true);  // Enter anywhere but on Cancel presses OK
  connect(btnOk, &QPushButton::clicked, this, [this] { done(mrOk); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
  SetFormSize(kInputWidth, kInputHeight);

  TDialogTourView v = BaseTourView();
  v.ElementRect = [this](int index, TRect& r) {
    QWidget* w = index == 0 ? btnOk : index == 1 ? btnCancel : index == 2 ? static_cast<QWidget*>(edtInput) : nullptr;
    if (w) r = ScreenRectOf(w);
    return w != nullptr;
  };
  v.ElementCaption = [this](int index, std::string& caption) {
    if (index != 0 && index != 1) return false;
    caption = (index == 0 ? btnOk : btnCancel)->text().toStdString();
    return true;
  };
  tour_ = std::make_unique<TInputQueryTourAction>(std::move(v));
}

void TfrmInputQuery::LayoutForm() {
  TQeltDialogForm::LayoutForm();
  // As designed on a 365 wide form; the edit line and the buttons grow with a wider one.
  const int grow = width() - kInputWidth;
  lblPrompt->setGeometry(66, 4, BorderPanel->width() - 72, 16);
  edtInput->setGeometry(66, 20, 283 + grow, 21);
  // OK takes all the extra width and Cancel only moves: at a width of 400 grow is 35, so OK spans
  // 91 to 212 and Cancel starts at 222, the same gap of 10 as at the design width.
  btnOk->setGeometry(91, 2, 86 + grow, 25);
  btnCancel->setGeometry(187 + grow, 2, 86, 25);
}

void TfrmInputQuery::Prepare(const std::string& caption, const std::string& prompt, const std::string& value,
                             bool masked) {
  edtInput->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
  edtInput->setText(QString::fromStdString(value));
  lblPrompt->setText(QString::fromStdString(prompt));
  setWindowTitle(QString::fromStdString(caption));
  PlaceForm();
  connect(edtInput, &QLineEdit::textChanged, this, &TfrmInputQuery::InputChange, Qt::UniqueConnection);
  // Cleared last, because from the second call on the connection exists and the prefill above can
  // set it.
  Edited = false;
}

bool TfrmInputQuery::Execute(const std::string& caption, const std::string& prompt, std::string& value, bool masked) {
  Prepare(caption, prompt, value, masked);
  LiveTourBeforeShow(TourTarget());
  exec();
  const bool ok = ModalResult() == mrOk;
  if (ok) {
    value = edtInput->text().toStdString();
    LiveTourResult(TourTarget(), 0, 0);
  } else {
    LiveTourResult(TourTarget(), 1, 0);
  }
  LiveTourAfterClose(TourTarget());
  return ok;
}

void TfrmInputQuery::keyPressEvent(QKeyEvent* e) {
  // QDialog would reject the form on this key, so the event must not reach the base class.
  if (e->matches(QKeySequence::Cancel)) return;
  TQeltDialogForm::keyPressEvent(e);
}

void TfrmInputQuery::InputChange() {
  if (Edited) return;
  Edited = true;
  LiveTourResult(TourTarget(), 2, 0);
}
