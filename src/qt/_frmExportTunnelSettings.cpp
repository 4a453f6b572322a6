/*
 * Lets the user tick tunnels or groups and exports them to a file. Each showing refills both lists
 * from ClientList, with the object's pointer stored in its list item. On export, the page in front
 * decides whether tunnels or groups count; the ticked pointers are read back, turned into a list
 * of clients, and handed to ExportTunnels with the options and the file name.
 */
#include "src/qt/_frmExportTunnelSettings.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include "src/_ClientList.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
constexpr int kObject = Qt::UserRole;
// The extension of exported files, which the import dialog also takes for granted.
const QString kExportSuffix = "xmlt";

// T must be the type the pointers had when they were given to AddItem, since they pass through
// void* unchecked: TClient for advlvTunnels, TGroup for alvGroups.
template <class T>
std::vector<T*> Checked(const QListWidget* list) {
  std::vector<T*> out;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == Qt::Checked)
      out.push_back(static_cast<T*>(list->item(i)->data(kObject).value<void*>()));
  return out;
}

void AddItem(QListWidget* list, const std::string& caption, void* object, const QIcon& image) {
  // Given the list as its parent, the item adds itself and is freed by the list.
  auto* item = new QListWidgetItem(image, Q(caption), list);
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Unchecked);
  // The item does not own the object, so the pointer is good only as long as the object lives.
  item->setData(kObject, QVariant::fromValue(object));
}
}  // namespace

TfrmExportTunnelSettings::TfrmExportTunnelSettings(TLanguageDispatcher* dispatcher, QWidget* parent)
    : TTunnelDialog(ExportTunnelsTexts(), dispatcher, parent) {
  setObjectName("frmExportTunnelSettings");
  auto* body = new QVBoxLayout(Body);
  body->setContentsMargins(10, 8, 10, 8);
  pcExport = new QTabWidget(Body);
  // tab and list are references to the window's members, which are set here. The label's object
  // name is its key in the text table.
  auto page = [&](QWidget*& tab, QListWidget*& list, const char* listName, const char* label) {
    tab = new QWidget;
    auto* v = new QVBoxLayout(tab);
    auto* l = new QLabel(tab);
    l->setObjectName(label);
    list = new QListWidget(tab);
    list->setObjectName(listName);
    l->setBuddy(list);
    v->addWidget(l);
    v->addWidget(list, 1);
    // The title stays empty until Retranslate sets it: a tab's title is no widget with an object
    // name that the base class could find.
    pcExport->addTab(tab, QString());
  };
  // Retranslate sets the titles by index, so the tunnel page has to be added first (0) and the
  // group page second (1).
  page(tbsTunnelExport, advlvTunnels, "advlvTunnels", "lblTunnels");
  page(tbsGroupExport, alvGroups, "alvGroups", "lblGroups");
  body->addWidget(pcExport, 1);
  cbExportIdentFile = new QCheckBox(Body);
  cbExportIdentFile->setObjectName("cbExportIdentFile");
  cbExportUserInfo = new QCheckBox(Body);
  cbExportUserInfo->setObjectName("cbExportUserInfo");
  cbNoPWDCrypt = new QCheckBox(Body);
  cbNoPWDCrypt->setObjectName("cbNoPWDCrypt");
  body->addWidget(cbExportIdentFile);
  body->addWidget(cbExportUserInfo);
  body->addWidget(cbNoPWDCrypt);
  auto* fileLabel = new QLabel(Body);
  fileLabel->setObjectName("lblFileName");
  edtFileName = NewEdit(Body, "edtFileName");
  fileLabel->setBuddy(edtFileName);
  Button1 = NewButton(Body, "Button1");
  Button1->SetCaption("...");
  Button1->setFixedWidth(28);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(edtFileName, 1);
  fileRow->addWidget(Button1);
  body->addWidget(fileLabel);
  body->addLayout(fileRow);
  btnExport = AddFooterButton("btnExport");
  btnClose = AddFooterButton("btnClose");
  connect(Button1, &TQeltButton::OnClick, this, &TfrmExportTunnelSettings::Button1Click);
  connect(btnExport, &TQeltButton::OnClick, this, &TfrmExportTunnelSettings::btnExportClick);
  connect(btnClose, &TQeltButton::OnClick, this, &QDialog::reject);
  resize(420, 460);
  Retranslate();
}

void TfrmExportTunnelSettings::Retranslate() {
  TTunnelDialog::Retranslate();
  pcExport->setTabText(0, Q(Text("tbsTunnelExport")));
  pcExport->setTabText(1, Q(Text("tbsGroupExport")));
}

void TfrmExportTunnelSettings::showEvent(QShowEvent* event) {
  // A new showing starts on the tunnel page with nothing ticked, while the options and the file
  // name stay as they were left.
  pcExport->setCurrentWidget(tbsTunnelExport);
  FillTunnels();
  FillGroups();
  // The keyboard starts in the tunnel list, where the focus shows (on the tab bar it does not).
  advlvTunnels->setFocus(Qt::OtherFocusReason);
  TTunnelDialog::showEvent(event);
}

void TfrmExportTunnelSettings::FillTunnels() {
  advlvTunnels->clear();
  // Without a ClientList the loop does not run and the list stays empty.
  for (int i = 0; ClientList && i < ClientList->Count(); ++i)
    AddItem(advlvTunnels, ClientList->Items(i)->Name(), ClientList->Items(i), ImageList.value(kTunnelImage));
}

void TfrmExportTunnelSettings::FillGroups() {
  alvGroups->clear();
  for (int i = 0; ClientList && i < ClientList->GroupCount(); ++i)
    AddItem(alvGroups, ClientList->GroupItems(i)->Caption, ClientList->GroupItems(i), ImageList.value(kGroupImage));
}

TExportOptions TfrmExportTunnelSettings::ReadOptions() const {
  // The values go in by position, so their order has to follow TExportOptions.
  return {cbExportIdentFile->isChecked(), cbExportUserInfo->isChecked(), cbNoPWDCrypt->isChecked()};
}

std::vector<TClient*> TfrmExportTunnelSettings::CollectClients() const {
  // ClientList must not be null here; btnExportClick checks that before it calls. Both lists of
  // ticks are passed, and the flag for the group page tells which one is meant.
  return ::CollectClients(*ClientList, pcExport->currentWidget() == tbsGroupExport, Checked<TClient>(advlvTunnels),
                          Checked<TGroup>(alvGroups));
}

void TfrmExportTunnelSettings::Button1Click() {
  QString file = RunFileDialog(true, "SaveTitle", "SaveFilter", QString(), kExportSuffix);
  // After a cancelled dialog the field keeps its name.
  if (!file.isEmpty()) edtFileName->setText(file);
}

void TfrmExportTunnelSettings::btnExportClick() {
  if (!ClientList) return;
  // Import looks for the default extension: a name typed without one gets it here too.
  edtFileName->setText(WithDefaultSuffix(edtFileName->text(), kExportSuffix));
  // A failure while collecting or writing ends in an error box. The dialog stays open either way,
  // so the user can correct the name or export again.
  Guarded([&] {
    ExportTunnels(*ClientList, edtFileName->text().toStdString(), CollectClients(), ReadOptions(),
                  pcExport->currentWidget() == tbsGroupExport, siLang);
  });
}
