/*
 * Runs the tree view and its header painter as real Qt widgets. Tests fill the node list inside an
 * update bracket, after which the model has rows, and then check what the model returns, what is
 * painted, or what mouse and keyboard do. Input tests first show the view in an active window,
 * because clicks need laid-out rows and keys need focus. Handlers such as OnChange and
 * OnCheckClick record what they are given, so both the order and the number of calls can be
 * checked.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>

#include "controls/LookAndFeel.h"
#include "controls/_VTNodeTreeView.h"
#include "controls/_VirtualTreeCorvanePainter.h"

namespace {

QString Cell(TVTNodeTreeView& view, const QModelIndex& parent, int row, int column, int role = Qt::DisplayRole) {
  // An empty parent index means the top level.
  return view.model()->data(view.model()->index(row, column, parent), role).toString();
}

// A view that tells where a row's check box is drawn.
class CheckView : public TVTNodeTreeView {
 public:
  // Works out the box as the style would draw it, so clicks hit it whatever style is in use. A
  // subclass is needed because initViewItemOption is protected. The point is in viewport
  // coordinates, which is what the mouse tests pass on.
  QPoint CheckBoxCentre(const QModelIndex& index) {
    QStyleOptionViewItem o;
    initViewItemOption(&o);
    o.rect = visualRect(index);
    o.index = index;
    // Without this feature the style sets no room aside for a check box and there is no useful
    // rectangle.
    o.features |= QStyleOptionViewItem::HasCheckIndicator;
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &o, this).center();
  }
};

// Shows a view in its own active window.
void ShowActive(QWidget& w) {
  w.resize(300, 200);
  w.show();
  w.activateWindow();
  // A failed ASSERT returns from the function it stands in, which is why this one returns void.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

// Counts destructions in the caller's variable, which must outlive the object.
struct Counted : TVTNDataObject {
  explicit Counted(int& n) : n_(n) {}
  ~Counted() override { ++n_; }
  int& n_;
};

}  // namespace

TEST(VTNodeTreeView, ShowsTheObjectsAfterTheBracket) {
  TVTNodeTreeView view;
  // Each column is a title and a width in pixels.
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
  // The object has two texts, so the third column is empty and not an error.
  EXPECT_EQ(Cell(view, moduleRow, 0, 2), "");
  EXPECT_EQ(view.model()->headerData(0, Qt::Horizontal).toString(), "Detail");
  EXPECT_EQ(view.header()->sectionSize(0), 200);
}

TEST(VTNodeTreeView, SelectionAndFreeingTheChangedNode) {
  TVTNodeTreeView view;
  std::vector<TVTNTreeNode*> changes;
  // Records null as well: the view reports that it has no changed node by passing null.
  view.OnChange = [&](QObject*, TVTNTreeNode* node) { changes.push_back(node); };
  auto& nodes = view.Nodes();
  nodes.BeginUpdate();
  TVTNTreeNode* a = nodes.Add(nullptr, {"A"});
  nodes.Add(nullptr, {"B"});
  nodes.EndUpdate();
  ShowActive(view);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(view.model()->index(0, 0)).center());
  EXPECT_EQ(view.ChangedNode(), a);
  delete a;
  EXPECT_EQ(view.ChangedNode(), nullptr);
  // Only the first two reports are fixed; the rebuild and the new selection may add more after
  // them.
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
  // The cell colour comes in already set, so leaving it alone keeps the default: row M with Data 7
  // is recoloured, row L keeps the palette's Base colour.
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
  // Checked in the second column, where the object has no text: the colour does not depend on
  // there being one.
  EXPECT_EQ(brush(0, 1), ToQColor(0xECE0D2));
  EXPECT_EQ(brush(1, 0), view.palette().color(QPalette::Base));
}

// Grid lines run between the columns only: a cell's right edge has one, its bottom edge none.
TEST(VTNodeTreeView, GridLinesAreVerticalOnly) {
  TVTNodeTreeView view;
  QPalette palette = view.palette();
  // The grid is drawn in the Midlight colour. Magenta occurs nowhere else here, so a magenta pixel
  // must be a grid line.
  palette.setColor(QPalette::Midlight, Qt::magenta);
  view.setPalette(palette);
  view.SetColumns({{"a", 60}, {"b", 60}});
  view.OnGetCellColor = [](QObject*, TVTNTreeNode*, int, TColor& cell, TColor&, bool) { cell = clWhite; };
  auto& nodes = view.Nodes();
  nodes.BeginUpdate();
  // Empty texts keep letters away from the pixels tested below.
  nodes.Add(nullptr, {"", ""});
  nodes.Add(nullptr, {"", ""});
  nodes.EndUpdate();
  view.resize(200, 120);
  // The viewport is grabbed, not the whole view, so that visualRect's coordinates fit the image
  // without adding the header's height.
  const QImage image = view.viewport()->grab().toImage();
  const QRect cell = view.visualRect(view.model()->index(0, 0));
  ASSERT_FALSE(cell.isEmpty());
  // Probes the last pixel column at mid-height, then the last pixel row at mid-width, so that
  // neither probe falls on a corner where lines could meet.
  EXPECT_EQ(image.pixelColor(cell.right(), cell.center().y()), QColor(Qt::magenta));
  EXPECT_NE(image.pixelColor(cell.center().x(), cell.bottom()), QColor(Qt::magenta));
}

TEST(VTNodeTreeView, EditingNeedsAnEditorAndMayGoBeyondTheTexts) {
  TVTNodeTreeView view;
  view.SetColumns({{"a", 50}, {"b", 50}, {"c", 50}});
  auto& nodes = view.Nodes();
  nodes.BeginUpdate();
  TVTNTreeNode* n = nodes.Add(nullptr, {"A"});
  nodes.EndUpdate();
  QModelIndex third = view.model()->index(0, 2);
  // A cell is editable when there is an OnCreateEditor handler and OnCanEditNode, if set, does not
  // refuse the column.
  EXPECT_FALSE(view.model()->flags(third) & Qt::ItemIsEditable);  // no OnCreateEditor
  view.OnCreateEditor = [](QObject*, TVTNTreeNode*, int, QWidget* parent) { return new QLineEdit(parent); };
  view.OnCanEditNode = [](QObject*, TVTNTreeNode*, int column, bool& allow) { allow = column != 1; };
  EXPECT_TRUE(view.model()->flags(third) & Qt::ItemIsEditable);
  EXPECT_FALSE(view.model()->flags(view.model()->index(0, 1)) & Qt::ItemIsEditable);
  std::string edited;
  // Joins column and text, so one comparison checks both.
  view.OnAfterEditNode = [&](QObject*, TVTNTreeNode*, int column, const std::string& text) {
    edited = std::to_string(column) + ":" + text;
  };
  // A click on the cell, F2, the new text and Return.
  ShowActive(view);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(third).center());
  QTest::keyClick(view.viewport(), Qt::Key_F2);
  // F2 opens the editor and gives it the focus. The cast gives null if some other widget has it,
  // and the test then stops before using it.
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_TRUE(editor);
  editor->selectAll();
  QTest::keyClicks(editor, "C");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !edited.empty(); }));  // the editor commits queued
  // The object had one text; storing column 2 puts an empty text in column 1 as well.
  EXPECT_EQ(n->Texts, (std::vector<std::string>{"A", "", "C"}));
  EXPECT_EQ(edited, "2:C");
}

// A click on the check box and Space on the current row both reach the object and OnCheckClick.
TEST(VTNodeTreeView, CheckClickByMouseAndSpaceReachesTheObject) {
  CheckView view;
  auto& nodes = view.Nodes();
  nodes.BeginUpdate();
  TVTNTreeNode* n = nodes.Add(nullptr, {"A"});
  n->CheckType = ctCheckBox;
  nodes.Add(nullptr, {"B"});
  nodes.EndUpdate();
  std::vector<TVTNTreeNode*> clicked;
  // Both ways of clicking add to the same list, so a double report from either would show as an
  // extra entry.
  view.OnCheckClick = [&](QObject*, TVTNTreeNode* node) { clicked.push_back(node); };
  ShowActive(view);
  const QModelIndex row = view.model()->index(0, 0);
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.CheckBoxCentre(row));
  EXPECT_EQ(n->CheckState(), csCheckedNormal);
  EXPECT_EQ(clicked, std::vector<TVTNTreeNode*>{n});

  // Space acts on the current row, so the mouse click must have made row 0 current first.
  ASSERT_EQ(view.currentIndex().row(), 0);
  QTest::keyClick(view.viewport(), Qt::Key_Space);
  EXPECT_EQ(n->CheckState(), csUncheckedNormal);
  EXPECT_EQ(clicked, (std::vector<TVTNTreeNode*>{n, n}));
}

TEST(VTNodeTreeView, HeaderClickByMouseReachesOnHeaderClick) {
  TVTNodeTreeView view;
  view.SetColumns({{"a", 80}, {"b", 80}});
  std::vector<int> clicked;
  view.OnHeaderClick = [&](QObject*, int index) { clicked.push_back(index); };
  ShowActive(view);
  QHeaderView* h = view.header();
  // Aims ten pixels into the second section, clear of the edge where a press would start a resize.
  QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionViewportPosition(1) + 10, h->height() / 2));
  EXPECT_EQ(clicked, std::vector<int>{1});
}

TEST(VTNodeTreeView, CtrlCCopiesTheSelectedRow) {
  TVTNodeTreeView view;
  view.SetColumns({{"a", 50}, {"b", 50}});
  auto& nodes = view.Nodes();
  nodes.BeginUpdate();
  nodes.Add(nullptr, {"x", "y"});
  nodes.EndUpdate();
  ShowActive(view);
  // Clicks the second column, yet the whole row must be copied, its columns joined by a tab.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(view.model()->index(0, 1)).center());
  QGuiApplication::clipboard()->clear();
  // Ctrl+C and Ctrl+Shift+C must do the same.
  for (auto modifiers : {Qt::KeyboardModifiers(Qt::ControlModifier), Qt::ControlModifier | Qt::ShiftModifier}) {
    // Emptied in each round, so that the second shortcut cannot pass on the text left by the
    // first.
    QGuiApplication::clipboard()->setText("");
    QTest::keyClick(view.viewport(), Qt::Key_C, modifiers);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "x\ty");
  }
}

TEST(VTNodeTreeView, DestroyingTheViewFreesEveryObjectOnce) {
  int freed = 0;
  {
    // The inner scope destroys the view before the counter is read.
    TVTNodeTreeView view;
    auto& nodes = view.Nodes();
    nodes.BeginUpdate();
    TVTNTreeNode* a = nodes.Add(nullptr, {"A"});
    nodes.AddChild(a, {"A1"})->DataObject = new Counted(freed);
    a->DataObject = new Counted(freed);
    nodes.EndUpdate();
    // Bound and unbound objects are freed by different steps, so the child is bound as well, to
    // test the harder case.
    view.expandAll();  // binds the child too
    view.model()->rowCount(view.model()->index(0, 0));
  }
  // One for the parent's data and one for the child's; freeing either twice would show here.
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
  // The flag puts hsRight into the first set for both columns. The second set has hsRight for
  // column 0 either way, but for column 1 only with the flag. Column 1 has hsLeft in its first
  // set, column 0 does not.
  for (const Case& c : cases) EXPECT_EQ(HeaderCellSides(c.column, c.rightBorder), c.sides) << c.column << c.rightBorder;
}

TEST(VirtualTreeCorvanePainter, ForgetsATreeFreedElsewhere) {
  TVirtualTreeCorvanePainter painter;
  // Created without a parent, so the test may delete it while the painter still points to it.
  auto* tree = new QTreeView;
  painter.SetVirtualTree(tree);
  EXPECT_EQ(painter.VirtualTree(), tree);
  // Attaching the tree also gives its header the painter's height.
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
  // Grabs the whole view, header included, so the painter's code runs. No pixel is compared: the
  // test shows that painting gets through and that the header has a height.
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
  // Row 0 is in the list twice, once for each cell, as in a real selection, but must come out
  // once.
  QModelIndexList rows = {view.model()->index(0, 0), view.model()->index(0, 1), view.model()->index(1, 0)};
  // mimeData hands over a new object that the caller has to delete.
  std::unique_ptr<QMimeData> all(view.model()->mimeData(rows));
  // Columns are joined by tabs and rows by line breaks. The second object has one text, so its
  // line ends in a tab with an empty field after it.
  EXPECT_EQ(all->text(), "x\ty\nonly one text\t");
  view.SingelCellContentDrag = true;
  view.SingleCellDDHeaderIndex = 1;
  // With one-cell dragging on, the column comes from SingleCellDDHeaderIndex and the row from the
  // first index: "y", although two rows are passed.
  EXPECT_EQ(std::unique_ptr<QMimeData>(view.model()->mimeData(rows))->text(), "y");
  EXPECT_EQ(std::unique_ptr<QMimeData>(view.model()->mimeData({view.model()->index(1, 0)}))->text(), "");
}

// While ParentFont is set the view and its header show in the parent's font, also when that
// changes; a font of the view's own ends it.
TEST(VTNodeTreeView, FollowsTheParentsFontWhileParentFont) {
  TVTNodeTreeView alone;
  // Without a parent there is no font to follow, so the view falls back to Arial while ParentFont
  // stays true.
  EXPECT_EQ(alone.font().family(), "Arial");
  EXPECT_EQ(alone.header()->font().family(), "Arial");
  EXPECT_TRUE(alone.ParentFont());
  QWidget window;
  QFont serif("DejaVu Serif");
  serif.setPixelSize(13);
  window.setFont(serif);
  // Belongs to the window, which deletes it.
  auto* view = new TVTNodeTreeView(&window);
  EXPECT_EQ(view->font().family(), "DejaVu Serif");
  EXPECT_EQ(view->header()->font().family(), "DejaVu Serif");
  EXPECT_EQ(view->font().pixelSize(), 13);
  // Taking on a parent later must bring its font too, without any font change in the parent.
  alone.setParent(&window);
  EXPECT_EQ(alone.font().family(), "DejaVu Serif");
  // alone is a local object declared before the window, so the window is destroyed first and would
  // delete it as a child. It has to be detached before that.
  alone.setParent(nullptr);
  QFont mono("DejaVu Sans Mono");
  window.setFont(mono);
  EXPECT_EQ(view->font().family(), "DejaVu Sans Mono");
  EXPECT_TRUE(view->ParentFont());
  view->SetFont(serif);
  EXPECT_FALSE(view->ParentFont());
  // A later change in the parent must no longer reach the view, nor its header.
  window.setFont(QFont("Arial"));
  EXPECT_EQ(view->font().family(), "DejaVu Serif");
  EXPECT_EQ(view->header()->font().family(), "DejaVu Serif");
}

// Tri-state tracking as a person sees it: ticking one child by mouse makes its tri-state parent
// mixed, Space on the parent checks every child.
TEST(VTNodeTreeView, TriStateTrackingFollowsMouseAndSpace) {
  CheckView view;
  auto& nodes = view.Nodes();
  nodes.BeginUpdate();
  TVTNTreeNode* parent = nodes.Add(nullptr, {"Alle"});
  parent->CheckType = ctTriStateCheckBox;
  TVTNTreeNode* a = nodes.AddChild(parent, {"A"});
  TVTNTreeNode* b = nodes.AddChild(parent, {"B"});
  a->CheckType = b->CheckType = ctCheckBox;
  nodes.EndUpdate();
  std::vector<TVTNTreeNode*> clicked;
  view.OnCheckClick = [&](QObject*, TVTNTreeNode* node) { clicked.push_back(node); };
  ShowActive(view);
  // Child rows have no rectangle to click until the parent is expanded.
  view.expandAll();
  const QModelIndex parentRow = view.IndexOf(parent);
  // Reads the state the model gives the view to draw, as opposed to the one stored in the object.
  auto shown = [&](TVTNTreeNode* n) { return view.model()->data(view.IndexOf(n), Qt::CheckStateRole).toInt(); };

  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.CheckBoxCentre(view.IndexOf(a)));
  EXPECT_EQ(a->CheckState(), csCheckedNormal);
  // A is checked and B is not, hence mixed.
  EXPECT_EQ(parent->CheckState(), csMixedNormal);
  EXPECT_EQ(shown(parent), Qt::PartiallyChecked);

  // Clicks the middle of the row, away from its check box, to make the parent current without
  // changing its state.
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.visualRect(parentRow).center());
  QTest::keyClick(view.viewport(), Qt::Key_Space);  // a mixed box becomes checked
  EXPECT_EQ(parent->CheckState(), csCheckedNormal);
  EXPECT_EQ(b->CheckState(), csCheckedNormal);
  EXPECT_EQ(shown(b), Qt::Checked);
  // B changed too, but through tracking: OnCheckClick reports the boxes that were clicked, not
  // those that followed.
  EXPECT_EQ(clicked, (std::vector<TVTNTreeNode*>{a, parent}));

  // With tracking off, unchecking B must leave the parent checked, though its children now differ.
  view.AutoTriStateTracking = false;
  QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.CheckBoxCentre(view.IndexOf(b)));
  EXPECT_EQ(b->CheckState(), csUncheckedNormal);
  EXPECT_EQ(parent->CheckState(), csCheckedNormal);
}

namespace {
// Records, for every object the view binds, whether redrawing was off and the node list's
// update counter raised.
class BindingView : public TVTNodeTreeView {
 public:
  std::vector<std::string> bound;

 protected:
  // Adds " redrawing" if the view could still repaint at this moment, so an entry such as "A 1"
  // shows that redrawing was off and the counter stood at 1.
  void DoInitNodeObject(TVTNTreeNode* node) override {
    bound.push_back(node->Texts[0] + (updatesEnabled() ? " redrawing" : "") + " " +
                    std::to_string(Nodes().UpdateCount()));
  }
};
}  // namespace

// A rebuild binds no row; showing the view binds the rows it needs, each inside the guard.
TEST(VTNodeTreeView, RowsAreBoundWhenFirstNeededInsideTheRedrawGuard) {
  BindingView view;
  auto& nodes = view.Nodes();
  nodes.BeginUpdate();
  TVTNTreeNode* first = nodes.Add(nullptr, {"A"});
  nodes.Add(nullptr, {"B"});
  nodes.EndUpdate();
  EXPECT_TRUE(view.bound.empty());
  EXPECT_EQ(first->TreeNode(), nullptr);
  ShowActive(view);
  // Lets pending paint events run, since drawing is what asks for the rows.
  QApplication::processEvents();
  EXPECT_EQ(view.bound, (std::vector<std::string>{"A 1", "B 1"}));
  // The guard must undo itself, or the view would stay frozen and later brackets would never reach
  // their outermost end.
  EXPECT_TRUE(view.updatesEnabled());
  EXPECT_EQ(nodes.UpdateCount(), 0);
}

// A line break starts a new line only in a row whose object is Multiline, which is as high as
// its lines; any other row shows the whole text on one line, each line break as a space.
TEST(VTNodeTreeView, LineBreaksBreakOnlyMultilineRows) {
  TVTNodeTreeView view;
  auto& nodes = view.Nodes();
  nodes.BeginUpdate();
  nodes.Add(nullptr, {"current row"});  // drawn apart from the others
  nodes.Add(nullptr, {"eins zwei"});
  nodes.Add(nullptr, {"eins\nzwei"});
  nodes.Add(nullptr, {"eins\r\nzwei"});
  nodes.Add(nullptr, {"eins\nzwei"})->Multiline = true;
  nodes.Add(nullptr, {"eins\r\nzwei"})->Multiline = true;
  nodes.EndUpdate();
  ShowActive(view);
  const QImage shown = view.viewport()->grab().toImage();
  // Cuts one row out of the picture, so rows can be compared pixel by pixel.
  auto row = [&](int r) { return shown.copy(view.visualRect(view.model()->index(r, 0))); };
  // The same words with a plain space serve as the model for both texts with line breaks.
  const QImage oneLine = row(1);
  EXPECT_EQ(row(2), oneLine);
  // "\r\n" counts as one break and gives one space; two would shift the second word and change the
  // picture.
  EXPECT_EQ(row(3), oneLine);
  const int lineSpacing = QFontMetrics(view.font()).lineSpacing();
  // Makes sure that the model row is itself one line high, or the comparisons would prove little.
  EXPECT_LT(oneLine.height(), 2 * lineSpacing);
  for (int r : {4, 5}) {
    // Two lines need at least twice the line spacing; any margin the style adds makes the row
    // higher still.
    EXPECT_GE(row(r).height(), 2 * lineSpacing) << r;
    EXPECT_NE(row(r), oneLine) << r;
  }
}
