#pragma once
// Writes chosen tunnels, or the tunnels of chosen groups, into one file another installation
// can import. One window for the program's life.
#include "src/ExportTunnels.h"
#include "src/qt/TunnelDialogQt.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QTabWidget;
class TClientList;

class TfrmExportTunnelSettings : public TTunnelDialog {
  Q_OBJECT
 public:
  explicit TfrmExportTunnelSettings(TLanguageDispatcher* dispatcher, QWidget* parent = nullptr);

  TClientList* ClientList = nullptr;  // not owned
  QList<QIcon> ImageList;             // image 0 a group, image 1 a tunnel

  void FillTunnels();
  void FillGroups();
  std::vector<TClient*> CollectClients() const;
  TExportOptions ReadOptions() const;
  void Retranslate() override;

  QTabWidget* pcExport;
  QWidget *tbsTunnelExport, *tbsGroupExport;
  QListWidget *advlvTunnels, *alvGroups;
  QCheckBox *cbExportIdentFile, *cbExportUserInfo, *cbNoPWDCrypt;
  QLineEdit* edtFileName;
  TQeltButton *Button1, *btnExport, *btnClose;

  void Button1Click();
  void btnExportClick();

 protected:
  void showEvent(QShowEvent* event) override;  // FormShow
};
