/*
 * Edits the proxy settings in a small window of fixed size. The values travel in a circle:
 * SetValues stores a copy, each show writes it into the controls, and OK checks the controls and
 * builds a new copy from them, which the caller reads back. Cancel leaves the stored copy alone,
 * so the caller needs no result code. Which fields can be edited follows from the two check boxes
 * and is worked out anew after a click on either of them.
 */
#include "update/qt/_frmCorvaneProxySettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

#include <iterator>

#include "Tools/QeltDialogs.h"
#include "controls/_BorderPanel.h"
#include "controls/_QeltButton.h"
#include "platform/Convert.h"

namespace updateclient {

TfrmCorvaneProxySettings::TfrmCorvaneProxySettings(QWidget* parent)
    : QDialog(parent),
      siLang({
          {"Caption", "Proxy Einstellungen", "Proxy Settings"},
          {"chkUseProxy", "Proxy Einstellungen aktiv", ""},
          {"Label1", "Proxy Server:", ""},
          {"Label2", "Proxy Port:", ""},
          {"chkUseUserPass", "Benutzername / Passwort Authentifizierung", ""},
          {"Label3", "Benutzername:", "Username:"},
          {"Label4", "Passwort:", "Password:"},
          {"btnOk", "OK", ""},
          {"btnCancel", "Abbrechen", ""},
          {"sPortInvalid", "Proxy Port: '%s' ist keine Portnummer (1 - 65535).",
           "Proxy Port: '%s' is not a port number (1 - 65535)."},
          {"sLineBreak", "%s enthält einen Zeilenumbruch; nur eine Zeile kann gespeichert werden.",
           "%s holds a line break; only one line can be stored."},
          {"sOuterBlanks", "%s beginnt oder endet mit Leerzeichen, die nicht gespeichert werden können.",
           "%s starts or ends with blanks, which cannot be stored."},
          {"sQuoted", "%s steht in Anführungszeichen, die nicht gespeichert werden können.",
           "%s is enclosed in quotes, which cannot be stored."},
          {"sNotAnsi", "%s enthält Zeichen, die nicht gespeichert werden können (nur Zeichen aus Windows-1252).",
           "%s holds characters that cannot be stored (only characters of Windows-1252)."},
      }) {
  setObjectName("frmCorvaneProxySettings");
  QFont arial(QStringLiteral("Arial"));
  arial.setPointSize(8);
  setFont(arial);
  setFixedSize(335, 229);

  Panel1 = new TDialogHeaderPanel(this);
  Panel1->setGeometry(0, 0, 335, 41);
  lblTitle = new QLabel(Panel1);
  QFont bold = arial;
  bold.setBold(true);
  lblTitle->setFont(bold);
  lblTitle->move(12, 13);
  Image = new QLabel(Panel1);
  // 335 - 5 - 32 puts the icon at x = 298, so it ends 5 pixels before the right edge.
  Image->setGeometry(335 - 5 - 32, 4, 32, 32);

  chkUseProxy = new QCheckBox(this);
  chkUseProxy->setGeometry(12, 52, 311, 17);
  Label1 = new QLabel(this);
  Label1->move(12, 78);
  edtProxyHost = new QLineEdit(this);
  edtProxyHost->setGeometry(12, 94, 217, 21);
  Label2 = new QLabel(this);
  Label2->move(239, 78);
  edtProxyPort = new QLineEdit(this);
  edtProxyPort->setGeometry(239, 94, 84, 21);
  chkUseUserPass = new QCheckBox(this);
  chkUseUserPass->setGeometry(12, 124, 311, 17);
  Label3 = new QLabel(this);
  Label3->move(12, 148);
  edtUsername = new QLineEdit(this);
  edtUsername->setGeometry(12, 164, 150, 21);
  Label4 = new QLabel(this);
  Label4->move(173, 148);
  edtPassword = new QLineEdit(this);
  edtPassword->setGeometry(173, 164, 150, 21);
  edtPassword->setEchoMode(QLineEdit::Password);

  Panel2 = new TDialogFooterPanel(this);
  Panel2->setGeometry(0, 229 - 35, 335, 35);
  Panel2->SetColor(TCustomBorderPanel::kCorvaneColor);
  btnOk = new TQeltButton(Panel2);
  btnOk->setObjectName("btnOk");
  btnOk->setGeometry(147, 5, 85, 25);
  btnOk->SetDefault(true);
  btnCancel = new TQeltButton(Panel2);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(238, 5, 85, 25);
  btnCancel->SetCancel(true);

  // Qt sends clicked for the user's clicks but not for setChecked(), so FormShow has to call
  // ApplyEnables itself after setting the boxes.
  connect(chkUseProxy, &QCheckBox::clicked, this, [this] { ApplyEnables(); });
  connect(chkUseUserPass, &QCheckBox::clicked, this, [this] { ApplyEnables(); });
  connect(btnOk, &TQeltButton::OnClick, this, [this] { btnOkClick(); });
  connect(btnCancel, &TQeltButton::OnClick, this, &QDialog::reject);
  ApplyTexts();
}

void TfrmCorvaneProxySettings::SetLanguage(const std::string& Name) {
  siLang.SetLanguage(LanguageFromName(Name));
  ApplyTexts();
}

void TfrmCorvaneProxySettings::ApplyTexts() {
  auto text = [this](const char* key) { return QString::fromStdString(siLang.GetText(key)); };
  setWindowTitle(text("Caption"));
  lblTitle->setText(text("Caption"));
  chkUseProxy->setText(text("chkUseProxy"));
  Label1->setText(text("Label1"));
  Label2->setText(text("Label2"));
  chkUseUserPass->setText(text("chkUseUserPass"));
  Label3->setText(text("Label3"));
  Label4->setText(text("Label4"));
  btnOk->SetCaption(text("btnOk"));
  btnCancel->SetCaption(text("btnCancel"));
  // The labels were placed with move() and belong to no layout, so their size has to be fitted to
  // each new text; a longer translation would otherwise be cut off.
  for (QLabel* l : {lblTitle, Label1, Label2, Label3, Label4}) l->adjustSize();
}

// The controls are filled before the base class handles the event. Each show starts again from
// values_, so entries left over from a cancelled round are overwritten.
void TfrmCorvaneProxySettings::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void TfrmCorvaneProxySettings::FormShow() {
  Image->setPixmap(QApplication::windowIcon().pixmap(32, 32));
  chkUseProxy->setChecked(values_.UseProxy);
  chkUseUserPass->setChecked(values_.UseUserPassAuth);
  edtProxyHost->setText(QString::fromStdString(values_.ProxyHost));
  edtProxyPort->setText(QString::number(values_.ProxyPort));
  edtUsername->setText(QString::fromStdString(values_.ProxyUser));
  edtPassword->setText(QString::fromStdString(values_.ProxyPass));
  ApplyEnables();
}

void TfrmCorvaneProxySettings::ApplyEnables() {
  TProxyDialogEnables e = ProxyDialogEnables(chkUseProxy->isChecked(), chkUseUserPass->isChecked());
  // chkUseUserPass belongs to the server group: while that group is disabled the box cannot be
  // clicked, but it keeps its check mark.
  for (QWidget* w : std::initializer_list<QWidget*>{Label1, Label2, edtProxyHost, edtProxyPort, chkUseUserPass})
    w->setEnabled(e.Server);
  for (QWidget* w : std::initializer_list<QWidget*>{Label3, Label4, edtUsername, edtPassword})
    w->setEnabled(e.Credentials);
}

// Checks the three text fields, then the port, and stops at the first refusal with the dialog
// still open and values_ unchanged. values_ is replaced in one step once everything has passed.
void TfrmCorvaneProxySettings::btnOkClick() {
  const auto refuse = [](QLineEdit* edit, const std::string& text) {
    QeltDialogs::MessageDlg(text, QeltDialogs::mtError, {QeltDialogs::mbOK});
    edit->setFocus();
    edit->selectAll();
  };
  // What the file would give back changed is refused, naming the field: nothing is cut silently.
  static const char* const kProblemTexts[] = {"", "sLineBreak", "sOuterBlanks", "sQuoted", "sNotAnsi"};
  // The problem's number is the index into the table, so the texts must stand in the order of the
  // enum. This check ties the length to NotAnsi as the last value; the order has to be kept by
  // hand. The first entry belongs to None, which the loop skips.
  static_assert(std::size(kProblemTexts) == static_cast<size_t>(TProxyTextProblem::NotAnsi) + 1);
  // These fields are checked even while the proxy is off, because their texts go into the result
  // either way.
  for (auto [edit, label] : {std::pair{edtProxyHost, Label1}, {edtUsername, Label3}, {edtPassword, Label4}}) {
    const auto problem = ProxyTextProblem(edit->text().toStdString(), edit == edtPassword);
    if (problem == TProxyTextProblem::None) continue;
    refuse(edit, FormatText(siLang.GetText(kProblemTexts[static_cast<int>(problem)]), {label->text().toStdString()}));
    return;
  }
  // A port that is no port would lock every update run out; the field is only checked while
  // the proxy is on, because it cannot be edited otherwise.
  const std::string port = edtProxyPort->text().toStdString();
  // Text that is no number becomes 0 through value_or, and ValidProxyPort answers 0 for what it
  // refuses, so "abc" and a number out of range end in the same message.
  if (chkUseProxy->isChecked() && ValidProxyPort(platform::TryStrToInt(port).value_or(0)) == 0) {
    refuse(edtProxyPort, FormatText(siLang.GetText("sPortInvalid"), {port}));
    return;
  }
  values_ = ProxyDialogResult({chkUseProxy->isChecked(), chkUseUserPass->isChecked(),
                               edtProxyHost->text().toStdString(), port, edtUsername->text().toStdString(),
                               edtPassword->text().toStdString()});
  accept();
}

void ExecuteProxySettingsDialog(TProxySettingsValues& Values, const std::string& Language) {
  TfrmCorvaneProxySettings dialog;
  // Has to come before exec(), because the controls are filled from these values on show.
  dialog.SetValues(Values);
  dialog.SetLanguage(Language);
  dialog.exec();
  Values = dialog.Values();
}

}  // namespace updateclient
