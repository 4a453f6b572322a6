/*
 * Asks for a password and leaves the answer in OK and Password for the caller to read after the
 * dialog closes. Showing the window resets both, and btnOkClick fills them. Enter and Esc reach
 * the two button handlers from any control through the event filter, and from the window itself
 * through keyPressEvent.
 */
#include "src/qt/_frmEnterPassword.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "src/EnterPassword.h"

TfrmEnterPassword::TfrmEnterPassword(TLanguageDispatcher* dispatcher, QWidget* parent)
    : TTunnelDialog(EnterPasswordTexts(), dispatcher, parent) {
  // A dialog border without title-bar buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setObjectName("frmEnterPassword");
  // The base class named this label "lblText"; the new name is the key under which Retranslate
  // finds its text.
  lblText->setObjectName("Label8");
  // The tunnel's name is the user's text: never taken as markup.
  lblText->setTextFormat(Qt::PlainText);
  auto* row = new QHBoxLayout(Body);
  row->setContentsMargins(12, 12, 12, 12);
  auto* label = new QLabel(Body);
  label->setObjectName("Label1");
  edtPassword = NewEdit(Body, "edtPassword");
  edtPassword->setEchoMode(QLineEdit::Password);
  label->setBuddy(edtPassword);
  row->addWidget(label);
  row->addWidget(edtPassword, 1);
  btnOk = AddFooterButton("btnOk");
  btnCancel = AddFooterButton("btnCancel");
  connect(btnOk, &TQeltButton::OnClick, this, &TfrmEnterPassword::btnOkClick);
  connect(btnCancel, &TQeltButton::OnClick, this, &TfrmEnterPassword::btnCancelClick);
  // The window handles Enter and Esc before its controls do.
  for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);
  resize(360, 150);
  Retranslate();
}

void TfrmEnterPassword::SetTunnelName(const std::string& name) {
  TunnelName = name;
  Retranslate();
}

void TfrmEnterPassword::Retranslate() {
  TTunnelDialog::Retranslate();
  // Must follow the base class, which has just set both texts from the table without the tunnel's
  // name.
  setWindowTitle(QString::fromStdString(InsertTunnelName(Text("Caption"), TunnelName)));
  lblText->setText(QString::fromStdString(InsertTunnelName(Text("Label8"), TunnelName)));
}

void TfrmEnterPassword::showEvent(QShowEvent* event) {
  // Without this reset, a cancelled second showing would still hold the first one's answer.
  OK = false;
  Password.clear();
  edtPassword->clear();
  edtPassword->setFocus();
  TTunnelDialog::showEvent(event);
}

void TfrmEnterPassword::btnOkClick() {
  // Both results are set before accept(), so they are in place when the dialog reports its end.
  OK = true;
  Password = edtPassword->text().toStdString();
  accept();
}

void TfrmEnterPassword::btnCancelClick() { reject(); }

bool TfrmEnterPassword::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      btnOkClick();
      // Returning true keeps the key from the control, so Enter confirms even with the focus on
      // btnCancel.
      return true;
    }
    if (key == Qt::Key_Escape) {
      btnCancelClick();
      return true;
    }
  }
  return TTunnelDialog::eventFilter(watched, event);
}

void TfrmEnterPassword::keyPressEvent(QKeyEvent* event) {
  // The filter is installed on the child widgets, not on the window, so the window's own key
  // presses are passed to it here.
  if (eventFilter(this, event)) return;
  TTunnelDialog::keyPressEvent(event);
}
