#pragma once
// The framework's own message box: the icon of the message type beside the text, one button per
// kind of the set in a centred row. Used instead of the toolkit's box when the standard dialogs
// are switched off.
#include <QPushButton>
#include <vector>

#include "controls/QeltDialogs_Form.h"

class QListWidget;

class TfrmMessageDlg : public TQeltDialogForm {
  Q_OBJECT
 public:
  explicit TfrmMessageDlg(QWidget* parent = nullptr);

  QListWidget* lbText;
  QeltDialogs::TMsgDlgType DlgType = QeltDialogs::mtCustom;

  // Shows the message modally and returns the modal result; the form deletes itself after.
  int Execute(const std::string& Msg, QeltDialogs::TMsgDlgType DlgType, QeltDialogs::TMsgDlgButtons Buttons);
  // Everything Execute does before showing: caption, icon, text, size, buttons, place.
  void Prepare(const std::string& Msg, QeltDialogs::TMsgDlgType DlgType, QeltDialogs::TMsgDlgButtons Buttons);
  // Sizes the form to its text.
  void FitToText();
  // The shown button of a kind (by its index), null when none.
  QPushButton* Button(int kind) const;

 protected:
  void FormClose() override;
  void FormClosed() override;
  void showEvent(QShowEvent* e) override;
  void LayoutForm() override;

 private slots:
  void PlaySoundMessage();

 private:
  QeltDialogs::TMsgDlgButtons buttons_;
  std::vector<QPushButton*> shown_;
};
