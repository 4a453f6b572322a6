#pragma once
// The framework's own text prompt: a prompt over one edit line, OK and Cancel. Used instead of
// the toolkit's prompt when the standard dialogs are switched off.
#include <QPushButton>

#include "controls/QeltDialogs_Form.h"

class QLineEdit;

class TfrmInputQuery : public TQeltDialogForm {
  Q_OBJECT
 public:
  explicit TfrmInputQuery(QWidget* parent = nullptr);

  QPushButton* btnOk;
  QPushButton* btnCancel;
  QLabel* lblPrompt;
  QLineEdit* edtInput;
  // The text was changed during this showing.
  bool Edited = false;

  // Asks for one line prefilled with Value: true and the new Value on OK; false and Value
  // unchanged on Cancel or the close box. Masked hides what is typed.
  bool Execute(const std::string& Caption, const std::string& Prompt, std::string& Value, bool Masked = false);
  // Everything Execute does before showing.
  void Prepare(const std::string& Caption, const std::string& Prompt, const std::string& Value, bool Masked);

 private slots:
  void InputChange();

 protected:
  void LayoutForm() override;
  // Neither button is a cancel button: Esc leaves the form open.
  void keyPressEvent(QKeyEvent* e) override;
};
