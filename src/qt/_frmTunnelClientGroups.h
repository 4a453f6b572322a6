#pragma once
// The modal window in which groups are made, renamed, flagged and deleted, and tunnels are put
// into a group or taken out; its tunnel menu adds, edits, copies and deletes tunnels through
// the tunnel editor. Group changes reach the group file when the window closes; a tunnel's
// membership reaches its own file at once.
#include <QMetaObject>

#include "src/qt/TunnelDialogQt.h"

class QAction;
class QCheckBox;
class QListWidget;
class QListWidgetItem;
class QMenu;
class TClient;
class TClientList;
class TGroup;
class TfrmTunnelClientSettings;

class TfrmTunnelClientGroups : public TTunnelDialog {
  Q_OBJECT
 public:
  TfrmTunnelClientGroups(TLanguageDispatcher* dispatcher, QWidget* parent = nullptr);

  TClientList* ClientList = nullptr;                  // not owned
  TfrmTunnelClientSettings* TunnelEditor = nullptr;  // not owned
  QList<QIcon> ImageList;                             // image 0 a group, image 1 a tunnel
  bool Updating = false;

  void FillGroups();
  void EditGroup(TGroup* group);  // fill, select the group, show modally
  void UpdateButtons();
  void FillTunnels(TGroup* group);
  TGroup* SelectedGroup() const;
  TClient* SelectedTunnel() const;

  QListWidget* alvGroups;
  QListWidget* alvTunnels;
  TQeltButton *btnAddGroup, *btnDeleteGroup, *btnClose;
  QCheckBox *cbHideClients, *cbAutoConnect;
  QMenu* PopupMenu;
  QAction *pmnuAdd, *pmnuEdit, *pmnuDuplicate, *pmnuDelete;

  void btnAddGroupClick();
  void btnDeleteGroupClick();
  void alvGroupsEdited(QListWidgetItem* item);
  void alvGroupsSelectItem();
  void cbHideClientsClick();
  void cbAutoConnectClick();
  void DoOnItemChecked(QListWidgetItem* item);
  void PopupMenuPopup();
  void pmnuAddClick();
  void pmnuEditClick();
  void pmnuDeleteClick();
  void pmnuDuplicateClick();
  void Retranslate() override;

 protected:
  void done(int result) override;  // FormClose: writes the group file when a group changed

 private:
  void ShowEditor();
  QListWidgetItem* AddGroupItem(TGroup* group);
  QMetaObject::Connection itemChecked_;
  bool groupsChanged_ = false;  // a group was made, renamed, flagged or deleted since the last close
};
