/*
 * Carries out the QeltDialogs calls with Qt widgets, through a set of functions that
 * InstallQtDialogs() fills in and hands to SetDialogBackend(). A standard message is built by
 * CreateMessageBox(), which stores on each button its modal result as a property; the box then
 * runs modally, and ModalResultOf() reads the property off the clicked button. Window handles are
 * widget addresses cast to another type, and WidgetOf() finds the widget again by search.
 */
#include "controls/QeltDialogsQt.h"

#include <QAbstractButton>
#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include "controls/QeltDialogs_InputQuery.h"
#include "controls/QeltDialogs_MessageDlg.h"

namespace QeltDialogs {
namespace {

const char* kResultProperty = "qeltModalResult";

// The handle is only compared, never followed, so a stale one cannot make this read a destroyed
// widget. A null handle matches nothing.
QWidget* WidgetOf(TWindowHandle handle) {
  // A handle is only trusted when it names a widget that still exists.
  for (QWidget* w : QApplication::allWidgets())
    if (reinterpret_cast<TWindowHandle>(w) == handle) return w;
  return nullptr;
}

QString Title(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return QMessageBox::tr("Warning");
    case mtError: return QMessageBox::tr("Error");
    case mtInformation: return QMessageBox::tr("Information");
    case mtConfirmation: return QMessageBox::tr("Confirm");
    case mtCustom: break;
  }
  return QApplication::applicationName();
}

QMessageBox::Icon IconOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    case mtCustom: break;
  }
  return QMessageBox::NoIcon;
}

struct ButtonKind {
  QMessageBox::StandardButton standard;  // NoButton: a button of our own
  const char* text;
  int result;
};
// In the order of TMsgDlgBtn.
const ButtonKind kButtons[kButtonKinds] = {
    {QMessageBox::Yes, nullptr, mrYes},           {QMessageBox::No, nullptr, mrNo},
    {QMessageBox::Ok, nullptr, mrOk},             {QMessageBox::Cancel, nullptr, mrCancel},
    {QMessageBox::Abort, nullptr, mrAbort},       {QMessageBox::Retry, nullptr, mrRetry},
    {QMessageBox::Ignore, nullptr, mrIgnore},     {QMessageBox::NoButton, "&All", mrAll},
    {QMessageBox::NoToAll, nullptr, mrNoToAll},   {QMessageBox::YesToAll, nullptr, mrYesToAll},
    {QMessageBox::Help, nullptr, mrNone},         {QMessageBox::Close, nullptr, mrClose},
};

int StandardTitledMessageDlg(const std::string& title, const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons) {
  auto box = CreateMessageBox(msg, type, buttons, QApplication::activeWindow());
  // An empty title keeps the one CreateMessageBox() chose by type.
  if (!title.empty()) box->setWindowTitle(QString::fromStdString(title));
  // exec() answers in Qt's own button numbers, not in modal results, so its return value is
  // dropped and the clicked button is asked while the box still exists.
  box->exec();
  return ModalResultOf(*box);
}

int StandardMessageDlg(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons, int) {
  return StandardTitledMessageDlg("", msg, type, buttons);
}

bool StandardInputQuery(const std::string& caption, const std::string& prompt, std::string& value, bool masked) {
  QInputDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(QString::fromStdString(caption));
  dialog.setLabelText(QString::fromStdString(prompt));
  dialog.setTextEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
  dialog.setTextValue(QString::fromStdString(value));
  // `value` is both the starting text and the answer; a cancel leaves it untouched.
  if (dialog.exec() != QDialog::Accepted) return false;
  value = dialog.textValue().toStdString();
  return true;
}

}  // namespace

std::unique_ptr<QMessageBox> CreateMessageBox(const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                                              QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setIcon(IconOf(type));
  box->setWindowTitle(Title(type));
  box->setTextFormat(Qt::PlainText);  // texts from outside (plink) must not be read as markup
  box->setText(QString::fromStdString(msg));
  for (int i = 0; i < kButtonKinds; ++i) {
    if (!buttons.Contains(static_cast<TMsgDlgBtn>(i))) continue;
    const auto& k = kButtons[i];
    QAbstractButton* b = k.standard != QMessageBox::NoButton
                             ? static_cast<QAbstractButton*>(box->addButton(k.standard))
                             : box->addButton(QMessageBox::tr(k.text), QMessageBox::AcceptRole);
    b->setProperty(kResultProperty, k.result);
  }
  return box;
}

// Besides a Cancel button, two cases give mrCancel: no button was clicked, or the clicked one has
// no result stored. The latter is the OK button that Qt itself adds to a box given no buttons.
int ModalResultOf(const QMessageBox& box) {
  QAbstractButton* clicked = box.clickedButton();
  if (!clicked) return mrCancel;
  QVariant r = clicked->property(kResultProperty);
  return r.isValid() ? r.toInt() : mrCancel;
}

void InstallQtDialogs() {
  TDialogBackend b;
  b.StandardMessageDlg = StandardMessageDlg;
  b.TitledMessageDlg = StandardTitledMessageDlg;
  b.StandardInputQuery = StandardInputQuery;
  // The own message form deletes itself once closed; the prompt lives for the one call.
  b.OwnMessageDlg = [](const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons) {
    return (new TfrmMessageDlg)->Execute(msg, type, buttons);
  };
  b.OwnInputQuery = [](const std::string& caption, const std::string& prompt, std::string& value, bool masked) {
    TfrmInputQuery form;
    return form.Execute(caption, prompt, value, masked);
  };
  b.PlaySound = [](const std::string&) { QApplication::beep(); };
  // Without an active window the handle is null, and WindowRect below answers false for it.
  b.ActiveWindow = [] { return reinterpret_cast<TWindowHandle>(QApplication::activeWindow()); };
  b.WindowRect = [](TWindowHandle handle, TRect& r) {
    QWidget* w = WidgetOf(handle);
    if (!w) return false;
    QRect g = w->frameGeometry();
    // Right and bottom lie one past the last pixel, unlike QRect::right(): a window at 100 that is
    // 200 wide gives 300, not 299.
    r = {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
    return true;
  };
  SetDialogBackend(std::move(b));
}

void CenterFormOnWindow(QWidget* form, QWidget* window) {
  TFormPlacement p;
  QRect g = form->frameGeometry();
  p.Left = g.left();
  p.Top = g.top();
  p.Width = g.width();
  p.Height = g.height();
  CenterFormOnWindow(p, reinterpret_cast<TWindowHandle>(window));
  // move() takes the position of the frame, which is also what frameGeometry() gave, so the title
  // bar needs no correction. An unchanged placement causes no move.
  if (p.Left != g.left() || p.Top != g.top()) form->move(p.Left, p.Top);
}

}  // namespace QeltDialogs
