/*
 * Shows a two-level tree of modules and their change lines in a window that can be filled and
 * shown again and again. The caller brackets the filling with BeginUpdate and EndUpdate, and
 * LastModuleNode carries the current module from AddModule to the AddChange calls after it. The
 * heading is put together on show, so the product name and the language have to be set before
 * that.
 */
#include "update/qt/_frmModuleChangeLog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include "update/_ModuleChangeLogTree.h"
#include "controls/_BorderPanel.h"
#include "controls/_QeltButton.h"
#include "controls/_VTNodeTreeView.h"

namespace {

// TColor keeps blue in the high byte and red in the low one: 0xECE0D2 is red D2, green E0, blue
// EC, a pale blue.
constexpr TColor kModuleRowColor = 0xECE0D2;

// Image 0 of the tree: the mark of a change line.
QIcon ChangeLineImage() {
  QPixmap pixmap(16, 16);
  // A new QPixmap has undefined contents, so it is cleared before the triangle is drawn.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x21, 0x62, 0xAA));
  p.drawPolygon(QPolygon({QPoint(5, 3), QPoint(12, 8), QPoint(5, 13)}));
  return QIcon(pixmap);
}

QFont Arial(int points, bool bold = false) {
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(points);
  f.setBold(bold);
  return f;
}

}  // namespace

namespace updateclient {

TfrmModuleChangeLog::TfrmModuleChangeLog(QWidget* parent)
    : QDialog(parent, Qt::Tool),
      siLang({
          {"Caption", "Details zu den Änderungen", "Details of changes"},
          {"Label1", "Details zu den Änderungen seit dem letzten Update.", "Details of changes since last update."},
          {"btnClose", "Schliessen", "Close"},
          {"IDS_Title", "Änderungen in %s", "Changes of %s"},
      }) {
  setObjectName("frmModuleChangeLog");
  setFont(Arial(8));
  resize(508, 467);

  Panel1 = new TDialogHeaderPanel(this);
  Panel1->setFixedHeight(42);
  Panel1->SetColor(clWhite);
  Panel1->SetBorderWidth(5);
  lblTitle = new QLabel(Panel1);
  lblTitle->setFont(Arial(12, true));
  lblTitle->move(12, 6);
  Label1 = new QLabel(Panel1);
  Label1->move(16, 24);
  Image = new QLabel(Panel1);
  Image->setFixedSize(32, 32);
  // The layout manages the icon alone and pushes it to the right. lblTitle and Label1 lie free on
  // the same panel, which is why they are sized with adjustSize() whenever their text changes.
  auto* headerLayout = new QHBoxLayout(Panel1);
  headerLayout->setContentsMargins(5, 5, 5, 5);
  headerLayout->addStretch();
  headerLayout->addWidget(Image);

  Panel3 = new QWidget(this);
  vtvDetails = new TVTNodeTreeView(Panel3);
  vtvDetails->setObjectName("vtvDetails");
  vtvDetails->SetColumns({{"Detail", 1000}, {"", 10}});
  vtvDetails->SetImages({ChangeLineImage()});
  vtvDetails->header()->setStretchLastSection(false);
  // The column argument is ignored, so a module row is coloured across its whole width. Other rows
  // leave cellColor as it was passed in.
  vtvDetails->OnGetCellColor = [](QObject*, TVTNTreeNode* node, int, TColor& cellColor, TColor&, bool) {
    if (IsColouredModuleRow(*node)) cellColor = kModuleRowColor;
  };
  auto* treeLayout = new QVBoxLayout(Panel3);
  treeLayout->setContentsMargins(0, 0, 0, 0);
  treeLayout->addWidget(vtvDetails);

  Panel2 = new TDialogFooterPanel(this);
  Panel2->setFixedHeight(33);
  Panel2->SetColor(TCustomBorderPanel::kCorvaneColor);
  btnClose = new TQeltButton(Panel2);
  btnClose->setObjectName("btnClose");
  btnClose->setGeometry(215, 2, 89, 25);
  btnClose->SetCancel(true);
  connect(btnClose, &TQeltButton::OnClick, this, &QDialog::close);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Panel1);
  layout->addWidget(Panel3, 1);
  layout->addWidget(Panel2);
  ApplyTexts();
}

TfrmModuleChangeLog::~TfrmModuleChangeLog() = default;

// The pointer is reset along with the nodes, as it would otherwise refer to a node that is gone.
void TfrmModuleChangeLog::Clear() {
  vtvDetails->Nodes().Clear();
  LastModuleNode = nullptr;
}

void TfrmModuleChangeLog::BeginUpdate() { vtvDetails->Nodes().BeginUpdate(); }

void TfrmModuleChangeLog::AddModule(std::int32_t ModuleId, const std::string& Caption) {
  LastModuleNode = AddModuleNode(vtvDetails->Nodes(), ModuleId, Caption);
}

// The parent is LastModuleNode, so changes must follow their own module directly. Before the first
// AddModule that pointer is null and is passed on as null.
void TfrmModuleChangeLog::AddChange(std::int32_t, const std::string& Description) {
  AddChangeNode(vtvDetails->Nodes(), LastModuleNode, Description);
}

void TfrmModuleChangeLog::EndUpdate() {
  // Has to run before the removal, which may take this very node away. With module A holding two
  // changes and module B, added last, holding none, the pointer is at B and is set to null here;
  // had B a change, it would stay.
  if (LastModuleNode && IsColouredModuleRow(*LastModuleNode) && LastModuleNode->Count() == 0) LastModuleNode = nullptr;
  RemoveEmptyModules(vtvDetails->Nodes());
  vtvDetails->Nodes().EndUpdate();
  vtvDetails->expandAll();
}

void TfrmModuleChangeLog::SetLanguage(const std::string& Name) {
  siLang.SetLanguage(LanguageFromName(Name));
  ApplyTexts();
}

// lblTitle is left out because its text also needs ProductName; FormShow sets it, so a language
// change in an open window does not reach the heading until the next show.
void TfrmModuleChangeLog::ApplyTexts() {
  setWindowTitle(QString::fromStdString(siLang.GetText("Caption")));
  Label1->setText(QString::fromStdString(siLang.GetText("Label1")));
  Label1->adjustSize();
  btnClose->SetCaption(QString::fromStdString(siLang.GetText("btnClose")));
}

void TfrmModuleChangeLog::showEvent(QShowEvent* event) {
  FormShow();
  QDialog::showEvent(event);
}

void TfrmModuleChangeLog::FormShow() {
  lblTitle->setText(QString::fromStdString(FormatText(siLang.GetText("IDS_Title"), {ProductName})));
  lblTitle->adjustSize();
  Image->setPixmap(QApplication::windowIcon().pixmap(32, 32));
}

}  // namespace updateclient
