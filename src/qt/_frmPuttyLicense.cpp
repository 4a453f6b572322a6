/*
 * Builds a read-only window with the licence text under a small bold label and one close button;
 * the constructor does all the work, and nothing is stored or handed back.
 */
#include "src/qt/_frmPuttyLicense.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "src/TessaroAbout.h"

TfrmPuttyLicense::TfrmPuttyLicense(TLanguageDispatcher* dispatcher, QWidget* parent)
    : TTunnelDialog(PuttyLicenseTexts(), dispatcher, parent) {
  setObjectName("frmPuttyLicense");
  lblText->hide();
  auto* body = new QVBoxLayout(Body);
  body->setContentsMargins(10, 8, 10, 8);
  auto* label = new QLabel(Body);
  label->setObjectName("Label1");
  QFont small = label->font();
  small.setBold(true);
  small.setPointSizeF(small.pointSizeF() * 0.9);
  label->setFont(small);
  Memo1 = new QPlainTextEdit(Body);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setPlainText(QString::fromStdString(PuttyLicenseText()));
  label->setBuddy(Memo1);
  body->addWidget(label);
  body->addWidget(Memo1, 1);
  btnClose = AddFooterButton("btnClose");
  connect(btnClose, &TQeltButton::OnClick, this, &QDialog::reject);
  resize(520, 420);
  // Label1 has been given no text so far, so this comes last, when the named widgets exist.
  Retranslate();
}
