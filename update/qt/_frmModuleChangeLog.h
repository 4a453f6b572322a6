#pragma once
// The update wizard's details window: the modules the update server reported changes for, each
// with its change lines below it.
#include <QDialog>
#include <cstdint>
#include <string>

#include "Tools/_TextTable.h"

class QLabel;
class TDialogHeaderPanel;
class TDialogFooterPanel;
class TQeltButton;
class TVTNodeTreeView;
class TVTNTreeNode;

namespace updateclient {

class TfrmModuleChangeLog : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmModuleChangeLog(QWidget* parent = nullptr);
  ~TfrmModuleChangeLog() override;

  // Filled by the wizard while it reads the module list: Clear, BeginUpdate, AddModule and
  // AddChange per module, EndUpdate.
  void Clear();
  void BeginUpdate();
  void AddModule(std::int32_t ModuleId, const std::string& Caption);
  // ModuleId is not used: the change goes below the module added last.
  void AddChange(std::int32_t ModuleId, const std::string& Description);
  // Drops the modules without changes, shows the tree and expands it.
  void EndUpdate();

  void SetProductName(const std::string& Name) { ProductName = Name; }
  void SetLanguage(const std::string& Name);

  TVTNTreeNode* LastModuleNode = nullptr;
  std::string ProductName;

  TDialogHeaderPanel* Panel1;
  QLabel* lblTitle;
  QLabel* Image;
  QLabel* Label1;
  TDialogFooterPanel* Panel2;
  TQeltButton* btnClose;
  QWidget* Panel3;
  TVTNodeTreeView* vtvDetails;
  TTextTable siLang;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void FormShow();
  void ApplyTexts();
};

}  // namespace updateclient
