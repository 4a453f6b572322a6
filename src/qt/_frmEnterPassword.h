#pragma once
// The prompt for a tunnel's password or its key's pass phrase. Made for one request, shown
// modally, read and freed by the caller.
#include <string>

#include "src/qt/TunnelDialogQt.h"

class QLineEdit;

class TfrmEnterPassword : public TTunnelDialog {
  Q_OBJECT
 public:
  explicit TfrmEnterPassword(TLanguageDispatcher* dispatcher, QWidget* parent = nullptr);

  bool OK = false;        // the user confirmed
  std::string Password;   // the text entered when confirmed, else empty
  std::string TunnelName;

  void SetTunnelName(const std::string& name);
  void Retranslate() override;

  QLineEdit* edtPassword;
  TQeltButton* btnOk;
  TQeltButton* btnCancel;

  void btnOkClick();
  void btnCancelClick();

 protected:
  void showEvent(QShowEvent* event) override;  // FormShow
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};
