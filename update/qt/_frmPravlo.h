#pragma once
// The update wizard's window: five pages without tabs over the page logic of TPravloWizard,
// which it shows after every change. It knows nothing of the protocol.
#include <QDialog>
#include <functional>
#include <memory>

#include "controls/GermanQtTexts.h"
#include "update/_PravloHttp.h"
#include "update/_PravloWizard.h"

class QLabel;
class QProgressBar;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;
class QWidget;
class TQeltButton;
class TAnimatedProgressBar;
class TBorderPanel;

// What the main window's update command hands to one run of the update engine.
struct TPravloCommand {
  std::string ProgramFile;  // the running program; its folder is the program folder
  std::string UpdateServer, ClientIdentifier, AnswerKey;
  std::string SignatureKey;     // public key of the update archives, 64 hexadecimal digits
  TPravloLimits Limits;         // bounds of the downloads
  std::string ProxyPassPhrase;  // of the proxy settings file
  bool German = true;
  std::function<void()> OnCloseApplication;
};
// Creates the engine, sets it up, runs the wizard modally and frees the engine.
void RunPravlo(const TPravloCommand& command);

namespace updateclient {

class TfrmModuleChangeLog;

// The update wizard (the update helper program has a window of the same name of its own).
class TfrmPravlo : public QDialog, public TPravloWizard {
  Q_OBJECT
 public:
  explicit TfrmPravlo(QWidget* parent = nullptr);
  ~TfrmPravlo() override;

  void ShowModal() override;
  void Close() override;
  void ProcessMessages() override;
  void ShowAdminRightsRequired() override;
  void ShowError(const std::string& text) override;
  void CloseMainForm() override;

  // Widgets, named as the window's design names them (for tests and screenshots).
  QStackedWidget* PageControl;
  QLabel *lblTitle, *lblWelcome, *lblText, *lblConnectingTo, *Label3, *lblProductName, *Label5, *Label10, *Label11,
      *Label6, *Label7, *lblTotalSize, *Label8, *lblSizeDownloaded, *Label9, *lblPercent, *Label13, *lblSpeed,
      *Label14, *lblEstimatedTime, *Label4, *Label12, *lblDecompressionPercent, *lblFinished, *Image;
  QWidget *PanelDownloadInfos, *Shape;
  QProgressBar *pbStatusSearching, *pbStatus, *pbDecompressionProgress;
  TAnimatedProgressBar *AnimatedProgressBar1, *AnimatedProgressBar2;
  TBorderPanel *BorderPanelWaitingForDownload, *BorderPanelDownlaod, *BorderPanelCompression;
  QTabWidget* pcModules;
  QTreeWidget *lvUpdatedModules, *lvModules;
  TQeltButton *btnProxySettings, *btnNext, *btnClose, *btnShowDetails, *btnAbort;
  // The modules with their change lines, shown by btnShowDetails.
  std::unique_ptr<TfrmModuleChangeLog> ChangeLog;

 protected:
  bool Confirm(const std::string& text) override;
  void Refresh() override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 public:
  // Escape does what the Close button does, and nothing while the button is disabled.
  void reject() override;

 private:
  void ApplyTexts();
  void btnShowDetailsClick();
  void FillList(QTreeWidget* list, const std::vector<TPravloModuleRow>& rows);
  int shownRevision_ = -1;
  TGermanQtTexts qtTexts_;
};

}  // namespace updateclient
