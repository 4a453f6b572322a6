#pragma once
// The proxy settings dialog of the update client. ExecuteProxySettingsDialog is the store's
// dialog (TCorvaneProxySettings::Dialog).
#include <QDialog>
#include <string>

#include "Tools/_TextTable.h"
#include "update/_CorvaneProxySettings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class TDialogFooterPanel;
class TDialogHeaderPanel;
class TQeltButton;

namespace updateclient {

class TfrmCorvaneProxySettings : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmCorvaneProxySettings(QWidget* parent = nullptr);

  // The dialog's fields: shown when the dialog opens, taken from the controls by OK only.
  void SetLanguage(const std::string& Name);
  void SetValues(const TProxySettingsValues& Values) { values_ = Values; }
  const TProxySettingsValues& Values() const { return values_; }

  TDialogHeaderPanel* Panel1;
  QLabel* lblTitle;
  QLabel* Image;
  QCheckBox* chkUseProxy;
  QLabel* Label1;
  QLineEdit* edtProxyHost;
  QLabel* Label2;
  QLineEdit* edtProxyPort;
  QCheckBox* chkUseUserPass;
  QLabel* Label3;
  QLineEdit* edtUsername;
  QLabel* Label4;
  QLineEdit* edtPassword;
  TDialogFooterPanel* Panel2;
  TQeltButton* btnOk;
  TQeltButton* btnCancel;
  TTextTable siLang;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void ApplyEnables();
  void ApplyTexts();
  void btnOkClick();
  TProxySettingsValues values_;
};

// Shows the dialog modally; after OK Values holds what was entered, after Cancel it is unchanged.
void ExecuteProxySettingsDialog(TProxySettingsValues& Values, const std::string& Language);

}  // namespace updateclient
