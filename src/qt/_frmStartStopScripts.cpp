/*
 * Lets the user edit a start and a stop script as two plain strings. StartScript and StopScript
 * must be set before the dialog is shown: showEvent copies them into the fields, and only Save
 * copies the fields back. Browsing changes a field alone, so closing without Save leaves both
 * strings as they were.
 */
#include "src/qt/_frmStartStopScripts.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "src/StartStopScripts.h"

TfrmStartStopScripts::TfrmStartStopScripts(TLanguageDispatcher* dispatcher, QWidget* parent)
    : TTunnelDialog(StartStopScriptsTexts(), dispatcher, parent) {
  setObjectName("frmStartStopScripts");
  auto* grid = new QGridLayout(Body);
  grid->setContentsMargins(12, 12, 12, 12);
  auto row = [&](int r, const char* label, QLineEdit*& edit, const char* editName, TQeltButton*& button,
                 const char* buttonName) {
    auto* l = new QLabel(Body);
    l->setObjectName(label);
    edit = NewEdit(Body, editName);
    l->setBuddy(edit);
    button = NewButton(Body, buttonName);
    button->SetCaption("...");
    button->setFixedWidth(28);
    grid->addWidget(l, r * 2, 0, 1, 2);
    grid->addWidget(edit, r * 2 + 1, 0);
    grid->addWidget(button, r * 2 + 1, 1);
  };
  row(0, "lblStartScript", edtStartScript, "edtStartScript", btnStartLookup, "btnStartLookup");
  row(1, "lblStopScript", edtStopScript, "edtStopScript", btnRemoteLookup, "btnRemoteLookup");
  grid->setRowStretch(4, 1);
  btnSave = AddFooterButton("btnSave");
  btnClose = AddFooterButton("btnClose");
  connect(btnStartLookup, &TQeltButton::OnClick, this, &TfrmStartStopScripts::btnStartLookupClick);
  connect(btnRemoteLookup, &TQeltButton::OnClick, this, &TfrmStartStopScripts::btnRemoteLookupClick);
  connect(btnSave, &TQeltButton::OnClick, this, &TfrmStartStopScripts::btnSaveClick);
  connect(btnClose, &TQeltButton::OnClick, this, &TfrmStartStopScripts::btnCloseClick);
  resize(460, 210);
  SetLocalMode(false);
}

void TfrmStartStopScripts::SetLocalMode(bool local) {
  LocalMode = local;
  // The file dialog finds programs on this machine, so it serves the local pair only.
  btnStartLookup->setEnabled(local);
  btnRemoteLookup->setEnabled(local);
  Retranslate();
}

void TfrmStartStopScripts::Retranslate() {
  // The base class goes first, so that the title chosen by the mode is the one that stays.
  TTunnelDialog::Retranslate();
  lblTitle->setText(QString::fromStdString(Text(ScriptsTitleKey(LocalMode))));
}

void TfrmStartStopScripts::showEvent(QShowEvent* event) {
  edtStartScript->setText(QString::fromStdString(StartScript));
  edtStopScript->setText(QString::fromStdString(StopScript));
  edtStartScript->setFocus();
  TTunnelDialog::showEvent(event);
}

void TfrmStartStopScripts::BrowseInto(QLineEdit* field) {
  // Any extension: a program or script is taken as named.
  QString file = RunFileDialog(false, "BrowseTitle", "BrowseFilter", QString(), "*.*");
  if (!file.isEmpty()) field->setText(file);
}

void TfrmStartStopScripts::btnSaveClick() {
  StartScript = edtStartScript->text().toStdString();
  StopScript = edtStopScript->text().toStdString();
  accept();
}

void TfrmStartStopScripts::btnCloseClick() { reject(); }
