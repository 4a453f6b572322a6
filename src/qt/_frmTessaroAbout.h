#pragma once
// The about box: product, version of the running program file, logo, the note that plink is
// needed, the legal notice, and the PuTTY licence window behind a button.
#include <string>

#include "src/qt/TunnelDialogQt.h"

class QLabel;
class TfrmPuttyLicense;

class TfrmTessaroAbout : public TTunnelDialog {
  Q_OBJECT
 public:
  explicit TfrmTessaroAbout(TLanguageDispatcher* dispatcher, QWidget* parent = nullptr);

  // The program file whose version is shown (the running one unless set).
  std::string ProgramFile;
  // The maker's web site the logo opens in the browser (http or https only); nothing happens
  // while it is empty.
  std::string WebSiteAddress;

  QLabel* lblVersion;
  QLabel* Image2;  // the logo
  TQeltButton *btnPuttyLicense, *btnClose;
  TfrmPuttyLicense* frmPuttyLicense;

  void btnPuttyLicenseClick();
  void Image2Click();

 protected:
  void showEvent(QShowEvent* event) override;  // FormShow
  bool eventFilter(QObject* watched, QEvent* event) override;
};
