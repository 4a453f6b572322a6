#pragma once
// The modal editor of one tunnel: a settings page, or a short page for a tunnel that starts a
// saved PuTTY session; Save checks every field and then writes the tunnel and its file; the
// connection test tries the settings with a temporary tunnel; the script buttons edit the
// remote and local script pairs. One window for the program's life.
#include <string>
#include <vector>

#include "src/qt/TunnelDialogQt.h"
#include "src/TunnelSettings.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QStackedWidget;
class TClient;
class TfrmStartStopScripts;

class TfrmTunnelClientSettings : public TTunnelDialog {
  Q_OBJECT
 public:
  explicit TfrmTunnelClientSettings(TLanguageDispatcher* dispatcher, QWidget* parent = nullptr);

  TClient* Client = nullptr;  // the tunnel being edited; null after a new one was discarded
  // PuTTY's saved session names (the main window's), not owned.
  const std::vector<std::string>* PuttySessions = nullptr;

  // Loads the tunnel into both pages; the caller then shows the window modally.
  void EditClient(TClient* client);
  // Save: takes the fields over into the tunnel and writes its file; raises on bad input.
  void ApplyToClient();
  TTunnelFields ReadFields() const;
  void ShowFields(const TTunnelFields& fields);
  void Retranslate() override;

  QCheckBox* chkUsePuttySession;
  QStackedWidget* pcPages;
  QWidget* tabTunnelSettings;
  QWidget* tabUsePuttySession;
  QLineEdit *edtClientName, *edtUser, *edtPassword, *edtTunnelHost, *edtSSHPort, *edtClientKey, *edtLocalHost,
      *edtListenPort, *edtRemoteHost, *edtRemotePort, *edtClientNamePutty;
  QCheckBox *cbAskPassword, *cbAutoConnect, *cbCompression, *cbNeedPing, *cbAutoReconnect, *cbNoLoginShell,
      *cbUsePageant;
  QComboBox* drFWType;
  QComboBox* cbPuttySessions;
  QRadioButton *rbSSH1, *rbSSH2;
  TQeltButton *btnOpenClient, *btnStartStopScripts, *btnLocalScripts, *btnTestConnection, *btnSave, *btnClose;
  TfrmStartStopScripts* frmStartStopScripts;

  void btnSaveClick();
  void chkUsePuttySessionClick();
  void cbAskPasswordClick();
  void cbNoLoginShellClick();
  void edtListenPortExit();
  void edtRemotePortExit();
  void btnOpenClientClick();
  void btnStartStopScriptsClick() { EditScripts(false); }
  void btnLocalScriptsClick() { EditScripts(true); }
  void btnTestConnectionClick();

 protected:
  void showEvent(QShowEvent* event) override;  // FormShow
  void done(int result) override;              // every way of closing
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowActivePage();
  void EditScripts(bool local);
};
