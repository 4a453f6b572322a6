#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>

#include "controls/LookAndFeel.h"
#include "controls/_VTNodeTreeView.h"
#include "controls/_VirtualTreeCorvanePainter.h"

namespace {

QString Cell(TVTNodeTreeView& view, const QModelIndex& parent, int row, int column, int role = Qt::DisplayRole) {
  return view.model()->data(view.model()->index(row, column, parent), role).toString();
}

struct Counted : TVTNDataObject {
  explicit Counted(int& n) : n_(n) {}
  ~Counted() override { ++n_; }
  int& n_;
};

}  // namespace

TEST(VTNodeTreeView, ShowsTheObjectsAfterTheBracket) {
  TVTNodeTreeView view;
  view.SetColumns({{"Detail", 200}, {"", 10}, {"Third", 30}});
  auto& nodes = view.Nodes();
  nodes.BeginUpdate();
  TVTNTreeNode* module = nodes.Add(nullptr, {"Module"});
  nodes.AddChild(module, {"A", "B"});
  EXPECT_EQ(view.model()->rowCount(), 0);  // nothing shows inside the bracket
  nodes.EndUpdate();
  ASSERT_EQ(view.model()->rowCount(), 1);
  QModelIndex moduleRow = view.model()->index(0, 0);
  EXPECT_EQ(view.GetNodeObject(moduleRow), module);
  ASSERT_EQ(view.model()->rowCount(moduleRow), 1);
  EXPECT_EQ(Cell(view, moduleRow, 0, 0), "A");
  EXPECT_EQ(Cell(view, moduleRow, 0, 1), "B");
  EXPECT_EQ(Cell(view, moduleRow, 0, 2), "");
  EXPECT_EQ(view.model()->headerData(0, Qt::Horizontal).toString(), "Detail");
  EXPECT_EQ(view.header()->sectionSize(0), 200);
}

TEST(VTNodeTreeView, SelectionAndFreeingTheChangedNode) {
  TVTNodeTreeView view;
  std::vector<TVTNTreeNode*> changes;
  view.OnChange = [&](QObject*, TVTNTreeNode* node) { changes.push_back(node); };
  auto& nodes = view.Nodes();
  nodes.BeginUpdate();
  TVTNTreeNode* a = nodes.Add(nullptr, {"A"});
  nodes.Add(nullptr, {"B"});
  nodes.EndUpdate();
  view.selectionModel()->setCurrentIndex(view.model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
  EXPECT_EQ(view.ChangedNode(), a);
  delete a;
  EXPECT_EQ(view.ChangedNode(), nullptr);
  ASSERT_GE(changes.size(), 2u);
  EXPECT_EQ(changes[0], a);
  EXPECT_EQ(changes[1], nullptr);
  // The bound object is gone: the rows were rebuilt at once.
  ASSERT_EQ(view.model()->rowCount(), 1);
  EXPECT_EQ(Cell(view, {}, 0, 0), "B");
}

TEST(VTNodeTreeView, CellColoursComeFromTheEvent) {
  TVTNodeTreeView view;
  view.SetColumns({{"Detail", 100}, {"", 10}});
  view.OnGetCellColor = [](QObject*, TVTNTreeNode* node, int, TColor& cell, TColor&, bool) {
    if (node->Data > 0) cell = 0xECE0D2;
  };
  auto& nodes = view.Nodes();
  nodes.BeginUpdate();
  nodes.Add(nullptr, {"M"})->Data = 7;
  nodes.Add(nullptr, {"L"});
  nodes.EndUpdate();
  auto brush = [&](int row, int column) {
    return view.model()->data(view.model()->index(row, column), Qt::BackgroundRole).value<QBrush>().color();
  };
  EXPECT_EQ(brush(0, 1), ToQColor(0xECE0D2));
  EXPECT_EQ(brush(1, 0), view.palette().color(QPalette::Base));
}

TEST(VTNodeTreeView, EditingNeedsAnEditorAndMayGoBeyondTheTexts) {
  TVTNodeTreeView view;
  view.SetColumns({{"a", 50}, {"b", 50}, {"c", 50}});
  auto& nodes = view.Nodes();
  nodes.BeginUpdate();
  TVTNTreeNode* n = nodes.Add(nullptr, {"A"});
  nodes.EndUpdate();
  QModelIndex third = view.model()->index(0, 2);
  EXPECT_FALSE(view.model()->flags(third) & Qt::ItemIsEditable);  // no OnCreateEditor
  view.OnCreateEditor = [](QObject*, TVTNTreeNode*, int, QWidget* parent) { return new QLineEdit(parent); };
  view.OnCanEditNode = [](QObject*, TVTNTreeNode*, int column, bool& allow) { allow = column != 1; };
  EXPECT_TRUE(view.model()->flags(third) & Qt::ItemIsEditable);
  EXPECT_FALSE(view.model()->flags(view.model()->index(0, 1)) & Qt::ItemIsEditable);
  std::string edited;
  view.OnAfterEditNode = [&](QObject*, TVTNTreeNode*, int column, const std::string& text) {
    edited = std::to_string(column) + ":" + text;
  };
  EXPECT_TRUE(view.model()->setData(third, "C", Qt::EditRole));
  EXPECT_EQ(n->Texts, (std::vector<std::string>{"A", "", "C"}));
  EXPECT_EQ(edited, "2:C");
}

TEST(VTNodeTreeView, CheckClickReachesTheObject) {
  TVTNodeTreeView view;
  auto& nodes = view.Nodes();
  nodes.BeginUpdate();
  TVTNTreeNode* n = nodes.Add(nullptr, {"A"});
  n->CheckType = ctCheckBox;
  nodes.EndUpdate();
  TVTNTreeNode* clicked = nullptr;
  view.OnCheckClick = [&](QObject*, TVTNTreeNode* node) { clicked = node; };
  view.model()->setData(view.model()->index(0, 0), Qt::Checked, Qt::CheckStateRole);
  EXPECT_EQ(n->CheckState(), csCheckedNormal);
  EXPECT_EQ(clicked, n);
}

TEST(VTNodeTreeView, CtrlCCopiesTheSelectedRow) {
  TVTNodeTreeView view;
  view.SetColumns({{"a", 50}, {"b", 50}});
  auto& nodes = view.Nodes();
  nodes.BeginUpdate();
  nodes.Add(nullptr, {"x", "y"});
  nodes.EndUpdate();
  view.selectionModel()->setCurrentIndex(view.model()->index(0, 0),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QGuiApplication::clipboard()->clear();
  for (auto modifiers : {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
    QGuiApplication::clipboard()->setText("");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_C, modifiers);
    QCoreApplication::sendEvent(&view, &press);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "x\ty");
  }
}

TEST(VTNodeTreeView, DestroyingTheViewFreesEveryObjectOnce) {
  int freed = 0;
  {
    TVTNodeTreeView view;
    auto& nodes = view.Nodes();
    nodes.BeginUpdate();
    TVTNTreeNode* a = nodes.Add(nullptr, {"A"});
    nodes.AddChild(a, {"A1"})->DataObject = new Counted(freed);
    a->DataObject = new Counted(freed);
    nodes.EndUpdate();
    view.expandAll();  // binds the child too
    view.model()->rowCount(view.model()->index(0, 0));
  }
  EXPECT_EQ(freed, 2);
}

TEST(VirtualTreeCorvanePainter, HeaderCellSides) {
  struct Case {
    int column;
    bool rightBorder;
    THeaderCellSides sides;
  } cases[] = {
      {0, false, {0, hsTop | hsBottom | hsRight}},
      {0, true, {hsRight, hsTop | hsBottom | hsRight}},
      {1, false, {hsLeft, hsTop | hsBottom}},
      {1, true, {hsLeft | hsRight, hsTop | hsBottom | hsRight}},
  };
  for (const Case& c : cases) EXPECT_EQ(HeaderCellSides(c.column, c.rightBorder), c.sides) << c.column << c.rightBorder;
}

TEST(VirtualTreeCorvanePainter, ForgetsATreeFreedElsewhere) {
  TVirtualTreeCorvanePainter painter;
  auto* tree = new QTreeView;
  painter.SetVirtualTree(tree);
  EXPECT_EQ(painter.VirtualTree(), tree);
  EXPECT_EQ(tree->header()->height(), painter.HeaderHeight());
  delete tree;
  EXPECT_EQ(painter.VirtualTree(), nullptr);
  TLookAndFeel other;
  other.SetNativeStyle(true);
  painter.SetLookAndFeel(other);  // a change with no tree touches nothing
}

TEST(VirtualTreeCorvanePainter, PaintsTheViewWithItsHeader) {
  TVTNodeTreeView view;
  view.SetColumns({{"Detail", 120}, {"", 10}});
  view.resize(200, 100);
  QImage image = view.grab().toImage();
  EXPECT_FALSE(image.isNull());
  EXPECT_GT(view.header()->height(), 0);
}

TEST(VTNodeTreeView, DragDataIsTheRowsOrOneCell) {
  TVTNodeTreeView view;
  view.SetColumns({{"a", 50}, {"b", 50}});
  auto& nodes = view.Nodes();
  nodes.BeginUpdate();
  nodes.Add(nullptr, {"x", "y"});
  nodes.Add(nullptr, {"only one text"});
  nodes.EndUpdate();
  QModelIndexList rows = {view.model()->index(0, 0), view.model()->index(0, 1), view.model()->index(1, 0)};
  std::unique_ptr<QMimeData> all(view.model()->mimeData(rows));
  EXPECT_EQ(all->text(), "x\ty\nonly one text\t");
  view.SingelCellContentDrag = true;
  view.SingleCellDDHeaderIndex = 1;
  EXPECT_EQ(std::unique_ptr<QMimeData>(view.model()->mimeData(rows))->text(), "y");
  EXPECT_EQ(std::unique_ptr<QMimeData>(view.model()->mimeData({view.model()->index(1, 0)}))->text(), "");
}
