/*
 * Edits groups and tunnel memberships directly in the shared tunnel list; there is no working copy
 * to discard on closing. Each list item carries a pointer to its group or tunnel, and selecting a
 * group loads its two flags and refills the tunnel list, where a check mark means membership.
 * Because filling a list raises the same signals as a user's edit, the fills block or disconnect
 * them first. Group edits only set groupsChanged_, which done() turns into one write of the group
 * file, while a changed check mark is applied at once. ClientList must be set before a group is
 * selected.
 */
#include "src/qt/_frmTunnelClientGroups.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <utility>

#include "Tools/QeltDialogs.h"
#include "src/TunnelGroups.h"
#include "src/_ClientList.h"
#include "src/qt/_frmTunnelClientSettings.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
// The item data role under which both lists keep the object pointer of a row.
constexpr int kObject = Qt::UserRole;

// The cast from void* is unchecked: ask for TGroup only with items of alvGroups and for TClient
// only with items of alvTunnels. No item gives null.
template <class T>
T* ObjectOf(const QListWidgetItem* item) {
  return item ? static_cast<T*>(item->data(kObject).value<void*>()) : nullptr;
}

// Renaming in place takes a caption of any length, as a group file may hold.
class TCaptionDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* field = qobject_cast<QLineEdit*>(editor)) TTunnelDialog::Unbounded(field);
    return editor;
  }
};

// Restoring in the destructor brings the normal cursor back even when the work in its scope
// throws.
struct WaitCursor {
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};
}  // namespace

TfrmTunnelClientGroups::TfrmTunnelClientGroups(TLanguageDispatcher* dispatcher, QWidget* parent)
    : TTunnelDialog(TunnelGroupsTexts(), dispatcher, parent) {
  setObjectName("frmTunnelClientGroups");
  auto* g = new QGridLayout(Body);
  g->setContentsMargins(10, 8, 10, 8);
  auto* groupsLabel = new QLabel(Body);
  groupsLabel->setObjectName("lblGroups");
  alvGroups = new QListWidget(Body);
  alvGroups->setObjectName("alvGroups");
  // A view does not take ownership of its delegate, so the list is made its parent to free it.
  alvGroups->setItemDelegate(new TCaptionDelegate(alvGroups));
  alvGroups->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked |
                             QAbstractItemView::DoubleClicked);
  groupsLabel->setBuddy(alvGroups);
  btnAddGroup = NewButton(Body, "btnAddGroup");
  btnDeleteGroup = NewButton(Body, "btnDeleteGroup");
  cbHideClients = new QCheckBox(Body);
  cbHideClients->setObjectName("cbHideClients");
  cbAutoConnect = new QCheckBox(Body);
  cbAutoConnect->setObjectName("cbAutoConnect");
  auto* tunnelsLabel = new QLabel(Body);
  tunnelsLabel->setObjectName("lblTunnels");
  alvTunnels = new QListWidget(Body);
  alvTunnels->setObjectName("alvTunnels");
  alvTunnels->setContextMenuPolicy(Qt::CustomContextMenu);
  tunnelsLabel->setBuddy(alvTunnels);
  auto* groupButtons = new QHBoxLayout;
  groupButtons->addWidget(btnAddGroup);
  groupButtons->addWidget(btnDeleteGroup);
  groupButtons->addStretch(1);
  g->addWidget(groupsLabel, 0, 0);
  g->addWidget(alvGroups, 1, 0);
  g->addLayout(groupButtons, 2, 0);
  g->addWidget(cbHideClients, 3, 0);
  g->addWidget(cbAutoConnect, 4, 0);
  g->addWidget(tunnelsLabel, 0, 1);
  g->addWidget(alvTunnels, 1, 1, 4, 1);

  PopupMenu = new QMenu(this);
  auto item = [&](const char* name, QKeySequence key) {
    auto* a = PopupMenu->addAction(QString());
    a->setObjectName(name);
    a->setShortcut(key);
    // The keys act only while the tunnel list has the focus, which is why the actions are added to
    // that list as well as to the menu. F2 in the group list is thus left to renaming in place.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    alvTunnels->addAction(a);
    return a;
  };
  pmnuAdd = item("pmnuAdd", QKeySequence(Qt::Key_Insert));
  pmnuEdit = item("pmnuEdit", QKeySequence(Qt::Key_F2));
  pmnuDuplicate = item("pmnuDuplicate", QKeySequence());
  pmnuDelete = item("pmnuDelete", QKeySequence(Qt::Key_Delete));
  btnClose = AddFooterButton("btnClose");

  connect(btnClose, &TQeltButton::OnClick, this, &QDialog::reject);
  connect(btnAddGroup, &TQeltButton::OnClick, this, &TfrmTunnelClientGroups::btnAddGroupClick);
  connect(btnDeleteGroup, &TQeltButton::OnClick, this, &TfrmTunnelClientGroups::btnDeleteGroupClick);
  connect(alvGroups, &QListWidget::itemChanged, this, &TfrmTunnelClientGroups::alvGroupsEdited);
  connect(alvGroups, &QListWidget::itemSelectionChanged, this, &TfrmTunnelClientGroups::alvGroupsSelectItem);
  // clicked is raised by the user but not by setChecked, so showing another group's flags does not
  // look like a change of them.
  connect(cbHideClients, &QCheckBox::clicked, this, &TfrmTunnelClientGroups::cbHideClientsClick);
  connect(cbAutoConnect, &QCheckBox::clicked, this, &TfrmTunnelClientGroups::cbAutoConnectClick);
  // The position arrives in coordinates of the list's viewport, so it is the viewport that maps it
  // to the screen.
  connect(alvTunnels, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    PopupMenuPopup();
    PopupMenu->popup(alvTunnels->viewport()->mapToGlobal(at));
  });
  connect(PopupMenu, &QMenu::aboutToShow, this, &TfrmTunnelClientGroups::PopupMenuPopup);
  connect(pmnuAdd, &QAction::triggered, this, &TfrmTunnelClientGroups::pmnuAddClick);
  connect(pmnuEdit, &QAction::triggered, this, &TfrmTunnelClientGroups::pmnuEditClick);
  connect(pmnuDuplicate, &QAction::triggered, this, &TfrmTunnelClientGroups::pmnuDuplicateClick);
  connect(pmnuDelete, &QAction::triggered, this, &TfrmTunnelClientGroups::pmnuDeleteClick);
  // The connection is kept so that FillTunnels can cut exactly this one during a refill.
  itemChecked_ = connect(alvTunnels, &QListWidget::itemChanged, this, &TfrmTunnelClientGroups::DoOnItemChecked);
  resize(520, 380);
  Retranslate();
  UpdateButtons();
}

void TfrmTunnelClientGroups::Retranslate() {
  TTunnelDialog::Retranslate();
  // An action's object name is also the key of its text, so the two have to stay the same.
  for (QAction* a : PopupMenu->actions()) a->setText(Q(Text(a->objectName().toStdString())));
}

TGroup* TfrmTunnelClientGroups::SelectedGroup() const {
  auto items = alvGroups->selectedItems();
  return items.isEmpty() ? nullptr : ObjectOf<TGroup>(items.first());
}

TClient* TfrmTunnelClientGroups::SelectedTunnel() const {
  auto items = alvTunnels->selectedItems();
  return items.isEmpty() ? nullptr : ObjectOf<TClient>(items.first());
}

// Passing the list to the constructor inserts the row at once, so the flags and data set
// afterwards already raise itemChanged. Both callers block the list's signals around this.
QListWidgetItem* TfrmTunnelClientGroups::AddGroupItem(TGroup* group) {
  auto* item = new QListWidgetItem(ImageList.value(kGroupImage), Q(group->Caption), alvGroups);
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  item->setData(kObject, QVariant::fromValue<void*>(group));
  return item;
}

// With the signals blocked, clearing the groups does not reach the selection handler, so the
// tunnel list and the buttons are brought in line by hand. Without a ClientList both lists simply
// end up empty.
void TfrmTunnelClientGroups::FillGroups() {
  QSignalBlocker block(alvGroups);
  alvGroups->clear();
  for (int i = 0; ClientList && i < ClientList->GroupCount(); ++i) AddGroupItem(ClientList->GroupItems(i));
  alvTunnels->clear();
  UpdateButtons();
}

void TfrmTunnelClientGroups::EditGroup(TGroup* group) {
  FillGroups();
  for (int i = 0; i < alvGroups->count(); ++i)
    if (ObjectOf<TGroup>(alvGroups->item(i)) == group) {
      // Selecting the row runs alvGroupsSelectItem, so the flags and tunnels are loaded before the
      // dialog opens. A group that is not listed leaves no row chosen here.
      alvGroups->setCurrentRow(i);
      break;
    }
  exec();
}

void TfrmTunnelClientGroups::UpdateButtons() {
  const bool selected = SelectedGroup() != nullptr;
  btnDeleteGroup->setEnabled(selected);
  cbHideClients->setEnabled(selected);
  cbAutoConnect->setEnabled(selected);
}

void TfrmTunnelClientGroups::alvGroupsSelectItem() {
  UpdateButtons();
  TGroup* group = SelectedGroup();
  if (!group) {
    alvTunnels->clear();
    return;
  }
  // The click handlers invert the stored flag instead of reading the box, so a call during loading
  // would corrupt it; Updating makes them do nothing meanwhile.
  Updating = true;
  cbHideClients->setChecked(group->HideClients);
  cbAutoConnect->setChecked(group->AutoConnect);
  Updating = false;
  FillTunnels(group);
}

void TfrmTunnelClientGroups::FillTunnels(TGroup* group) {
  // The refill must not change memberships.
  disconnect(itemChecked_);
  alvTunnels->clear();
  for (TClient* c : GroupTunnels(*ClientList, group)) {
    auto* item = new QListWidgetItem(ImageList.value(kTunnelImage), Q(c->Name()), alvTunnels);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    // Setting the check state raises itemChanged too, and DoOnItemChecked could take it for a
    // user's click if it were still connected.
    item->setCheckState(c->Group == group ? Qt::Checked : Qt::Unchecked);
    item->setData(kObject, QVariant::fromValue<void*>(c));
  }
  // Connected again only when every row has its state and pointer; the new handle replaces the old
  // one for the next refill.
  itemChecked_ = connect(alvTunnels, &QListWidget::itemChanged, this, &TfrmTunnelClientGroups::DoOnItemChecked);
}

void TfrmTunnelClientGroups::cbHideClientsClick() {
  if (TGroup* group = SelectedGroup(); group && !Updating) {
    // Inverting works because the box was loaded from this flag: false shows an empty box, and the
    // click that ticks it makes the flag true.
    group->HideClients = !group->HideClients;
    groupsChanged_ = true;
  }
}

void TfrmTunnelClientGroups::cbAutoConnectClick() {
  if (TGroup* group = SelectedGroup(); group && !Updating) {
    group->AutoConnect = !group->AutoConnect;
    groupsChanged_ = true;
  }
}

void TfrmTunnelClientGroups::btnAddGroupClick() {
  if (!ClientList) return;
  TGroup* group = AddNewGroup(*ClientList, Text("IDS_NewGrp"));
  groupsChanged_ = true;
  QListWidgetItem* item;
  {
    // The block covers only the insertion. It must end before setCurrentItem, whose selection
    // signal loads the new group's flags and tunnels.
    QSignalBlocker block(alvGroups);
    item = AddGroupItem(group);
  }
  alvGroups->setCurrentItem(item);
}

// itemChanged also comes for changes other than the text, so an unchanged caption is ignored and
// does not cause a write of the group file.
void TfrmTunnelClientGroups::alvGroupsEdited(QListWidgetItem* item) {
  TGroup* group = ObjectOf<TGroup>(item);
  if (!group || group->Caption == item->text().toStdString()) return;
  group->Caption = item->text().toStdString();
  groupsChanged_ = true;
}

void TfrmTunnelClientGroups::btnDeleteGroupClick() {
  TGroup* group = SelectedGroup();
  if (!group) return;
  if (QeltDialogs::MessageDlg(Text("IDS_RealyDelete"), QeltDialogs::mtConfirmation,
                              {QeltDialogs::mbYes, QeltDialogs::mbNo}, 0) != QeltDialogs::mrYes)
    return;
  QListWidgetItem* item = alvGroups->selectedItems().first();
  {
    // Nothing is selected afterwards (the list would move to the next group by itself).
    QSignalBlocker block(alvGroups);
    delete item;
    alvGroups->setCurrentItem(nullptr);
    alvGroups->clearSelection();
  }
  // The blocked signals did not report the lost selection, so the handler is called directly; it
  // disables the group controls and empties the tunnel list. This comes before DeleteGroup, so
  // that no row still refers to the group by then.
  alvGroupsSelectItem();
  groupsChanged_ = true;  // gone from the list even when a member's file fails
  Guarded([&] { ClientList->DeleteGroup(group); });
}

void TfrmTunnelClientGroups::DoOnItemChecked(QListWidgetItem* item) {
  TClient* tunnel = ObjectOf<TClient>(item);
  if (!tunnel) return;
  // For group A selected, a tunnel of A that is unticked compares false with true and is taken
  // out, and a tunnel without a group that is ticked compares true with false and is put in. A
  // change of the row's text or icon leaves both sides equal and ends here.
  const bool checked = item->checkState() == Qt::Checked;
  // Only a change of the check mark moves the tunnel.
  if (checked == (tunnel->Group != nullptr && tunnel->Group == SelectedGroup())) return;
  Guarded([&] {
    WaitCursor wait;
    SetMembership(*tunnel, SelectedGroup(), checked);
  });
}

// Takes the entries' states from TunnelMenuState, the same rules the click handlers ask again
// before acting.
void TfrmTunnelClientGroups::PopupMenuPopup() {
  TTunnelMenuState s = TunnelMenuState(SelectedGroup(), SelectedTunnel());
  pmnuAdd->setEnabled(s.Add);
  pmnuEdit->setEnabled(s.Edit);
  pmnuDuplicate->setEnabled(s.Duplicate);
  pmnuDelete->setEnabled(s.Delete);
}

void TfrmTunnelClientGroups::ShowEditor() {
  if (TunnelEditor) TunnelEditor->exec();
  // The refill runs whatever the editor's result, so a new name, group or tunnel shows up; it
  // rebuilds the rows and so drops the tunnel selection.
  FillTunnels(SelectedGroup());
}

void TfrmTunnelClientGroups::pmnuEditClick() {
  // A shortcut reaches here without the menu: the rules are checked again.
  if (!TunnelMenuState(SelectedGroup(), SelectedTunnel()).Edit || !TunnelEditor) return;
  TunnelEditor->EditClient(SelectedTunnel());
  ShowEditor();
}

void TfrmTunnelClientGroups::pmnuAddClick() {
  // Null stands in for the tunnel because adding depends on the selected group, not on a selected
  // tunnel.
  if (!TunnelMenuState(SelectedGroup(), nullptr).Add || !TunnelEditor) return;
  TClient* tunnel = ClientList->NewClient();
  TunnelEditor->EditClient(tunnel);
  tunnel->ChooseGroup(SelectedGroup());
  ShowEditor();
}

void TfrmTunnelClientGroups::pmnuDeleteClick() {
  // Fetched once, so that the rule, the question and the deletion all concern the same tunnel.
  TClient* tunnel = SelectedTunnel();
  if (!TunnelMenuState(SelectedGroup(), tunnel).Delete) return;
  if (QeltDialogs::MessageDlg(Text("ReallyDelete"), QeltDialogs::mtConfirmation,
                              {QeltDialogs::mbYes, QeltDialogs::mbNo}, 0) != QeltDialogs::mrYes)
    return;
  Guarded([&] { tunnel->Delete(); });
  // Rebuilds the rows straight after the deletion, since the old row still holds the tunnel's
  // pointer.
  FillTunnels(SelectedGroup());
}

void TfrmTunnelClientGroups::pmnuDuplicateClick() {
  TClient* tunnel = SelectedTunnel();
  if (!TunnelMenuState(SelectedGroup(), tunnel).Duplicate) return;
  Guarded([&] { DuplicateTunnel(*ClientList, *tunnel); });
  FillTunnels(SelectedGroup());
}

// Accepting, rejecting and closing the window all end in done(), so group changes are saved
// whichever way the dialog is left. The flag is cleared as it is read: closing again without a
// further change writes nothing.
void TfrmTunnelClientGroups::done(int result) {
  // Memberships are in the tunnels' files already; the group file changes only with the groups.
  if (ClientList && std::exchange(groupsChanged_, false)) Guarded([&] { ClientList->SaveGroups(); });
  TTunnelDialog::done(result);
}
