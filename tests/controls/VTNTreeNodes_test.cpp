/*
 * Drives the node list, its rows and the check-box and cell rules without a real window. Objects
 * go into TVTNTreeNodes; at the end of an update bracket the list asks its host to rebuild, and
 * the host passes the number of roots to TVTNViewTree. A row is tied to its object later, when it
 * is asked for, and many tests turn on whether an object is bound yet. The recording host counts
 * these requests, so tests compare counters before and after a step.
 */
#include "controls/logic/_VTNTreeNodes.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/Exception.h"

namespace {

// A view that records what the node list asks of it and keeps rows like the real one.
class RecordingHost : public TVTNTreeHost {
 public:
  bool Dragging() const override { return dragging; }
  bool ClearSubNodes() const override { return clearSubNodes; }
  void ClearViewNodes() override {
    // Rows are optional: the pointer is null until a fixture sets it.
    if (rows) rows->Clear();
  }
  void Rebuild(int rootCount) override {
    ++rebuilds;
    if (rows) rows->SetRootCount(rootCount);
  }
  void RepaintNow() override { ++repaints; }
  // Plays the part of a view that remembers its changed node: the pointer must be dropped before
  // the object is gone, and each drop is counted.
  void NodeFreeing(TVTNTreeNode* node) override {
    if (node == changed) {
      changed = nullptr;
      ++changedToNone;
    }
  }
  // Keeps a copy of the first text, not the pointer, since tests read this list after the objects
  // are gone. An object without texts is noted as an empty string.
  void NodeFreed(TVTNTreeNode* node) override { freed.push_back(node->Texts.empty() ? "" : node->Texts[0]); }
  void CheckStateChanged(TVTNTreeNode*) override { ++checkChanges; }
  // Begin and end move the same counter, so 0 means that every begin had its end.
  void BeginViewUpdate() override { ++viewUpdates; }
  void EndViewUpdate() override { --viewUpdates; }

  bool dragging = false;
  bool clearSubNodes = false;
  int rebuilds = 0;
  int repaints = 0;
  int changedToNone = 0;
  int checkChanges = 0;
  int viewUpdates = 0;
  TVTNTreeNode* changed = nullptr;
  std::vector<std::string> freed;
  TVTNViewTree* rows = nullptr;
};

// Ties host, list and rows together: the list reports to the host, the rows read the list, and the
// host forwards rebuilds to the rows.
class NodeTree : public testing::Test {
 protected:
  NodeTree() : nodes(&host), rows(nodes) { host.rows = &rows; }
  ~NodeTree() override { rows.Clear(); }
  // The root objects' first texts, in order.
  std::vector<std::string> Roots() const {
    std::vector<std::string> out;
    // at(0) throws for an object without texts, so give every root a text in tests that call this.
    for (int i = 0; i < nodes.RootCount(); ++i) out.push_back(nodes.RootItems(i)->Texts.at(0));
    return out;
  }
  // The order of these three matters: members are built from top to bottom, and the list needs the
  // host's address, the rows the list.
  RecordingHost host;
  TVTNTreeNodes nodes;
  TVTNViewTree rows;
};

// Adds one to the caller's counter when destroyed. It holds a reference, so the counter must
// outlive the object.
struct Counted : TVTNDataObject {
  explicit Counted(int& n) : n_(n) {}
  ~Counted() override { ++n_; }
  int& n_;
};

}  // namespace

TEST_F(NodeTree, AddAndAddChildPlaceObjects) {
  TVTNTreeNode* a = nodes.Add(nullptr, {"A"});
  TVTNTreeNode* a1 = nodes.AddChild(a, {"A1"});
  TVTNTreeNode* a2 = nodes.Add(a1, {"A2"});  // sibling of A1
  TVTNTreeNode* b = nodes.Add(a, {"B"});     // sibling of a root: a root
  nodes.AddChild(nullptr, {"C"});
  EXPECT_EQ(Roots(), (std::vector<std::string>{"A", "B", "C"}));
  ASSERT_EQ(a->Count(), 2);
  EXPECT_EQ(a->Items(0), a1);
  EXPECT_EQ(a->Items(1), a2);
  EXPECT_EQ(a2->Parent(), a);
  EXPECT_EQ(b->Parent(), nullptr);
  // Count takes in all levels, RootCount just the top one: five objects here, three of them roots.
  EXPECT_EQ(nodes.Count(), 5);
  EXPECT_EQ(nodes.Items(2), a2);  // creation order
  EXPECT_EQ(a->ImageIndex, 0);    // image 0 unless the program sets -1
  EXPECT_TRUE(a->OwnsData);
}

TEST_F(NodeTree, NestedBracketsRebuildOnceAtTheOutermostEnd) {
  nodes.BeginUpdate();
  nodes.BeginUpdate();
  nodes.Add(nullptr, {"A"});
  nodes.EndUpdate();
  // The inner end lowers the counter from 2 to 1, which must not rebuild yet.
  EXPECT_EQ(host.rebuilds, 0);
  nodes.EndUpdate();
  EXPECT_EQ(host.rebuilds, 1);
  EXPECT_EQ(host.repaints, 1);
  EXPECT_EQ(rows.ChildCount(nullptr), 1);
}

TEST_F(NodeTree, AnEndUpdateTooManyDoesNotStopRebuilds) {
  // The surplus call must leave the counter at 0. At -1, the next pair would take it to 0 and back
  // to -1, and the outermost end could not be told by reaching 0.
  nodes.EndUpdate();
  EXPECT_EQ(nodes.UpdateCount(), 0);
  nodes.BeginUpdate();
  nodes.Add(nullptr, {"A"});
  nodes.EndUpdate();
  // One rebuild in all: the surplus end did not cause one of its own.
  EXPECT_EQ(host.rebuilds, 1);
  EXPECT_EQ(rows.ChildCount(nullptr), 1);
}

TEST_F(NodeTree, BeginUpdateWhileDraggingRaises) {
  host.dragging = true;
  try {
    nodes.BeginUpdate();
    FAIL();
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "Update not allowed while dragging!");
  }
  // A refused BeginUpdate must not leave the counter raised, as no EndUpdate will follow it.
  EXPECT_EQ(nodes.UpdateCount(), 0);
}

TEST_F(NodeTree, ObjectsAddedOutsideABracketShowAfterTheNextRebuild) {
  nodes.BeginUpdate();
  nodes.Add(nullptr, {"A"});
  nodes.EndUpdate();
  nodes.Add(nullptr, {"B"});
  // The row count is still that of the last rebuild, although the list already holds two roots.
  EXPECT_EQ(rows.ChildCount(nullptr), 1);
  nodes.Rebuild();
  EXPECT_EQ(rows.ChildCount(nullptr), 2);
}

TEST_F(NodeTree, RowsBindObjectsByPositionWhenFirstNeeded) {
  nodes.BeginUpdate();
  TVTNTreeNode* a = nodes.Add(nullptr, {"A"});
  TVTNTreeNode* a1 = nodes.AddChild(a, {"A1"});
  nodes.EndUpdate();
  // Asking for the row is what binds it; the link can then be followed both ways, by Object and by
  // TreeNode.
  TVTNViewNode* row = rows.Child(nullptr, 0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->Object, a);
  EXPECT_EQ(a->TreeNode(), row);
  EXPECT_TRUE(rows.HasChildren(row));
  EXPECT_EQ(a1->TreeNode(), nullptr);  // not counted yet
  // Counting a row's children makes rows for them; each child is bound when its own row is
  // fetched, as on the next line.
  EXPECT_EQ(rows.ChildCount(row), 1);
  EXPECT_EQ(rows.Child(row, 0)->Object, a1);
  EXPECT_EQ(a1->TreeNode(), rows.Child(row, 0));
  // A position past the last child gives null and not an error.
  EXPECT_EQ(rows.Child(row, 1), nullptr);
}

// A rebuild binds nothing: each row is bound to the object at its position when it is first
// asked for.
TEST_F(NodeTree, RootRowsBindOnlyWhenFirstNeeded) {
  nodes.BeginUpdate();
  TVTNTreeNode* a = nodes.Add(nullptr, {"A"});
  TVTNTreeNode* b = nodes.Add(nullptr, {"B"});
  TVTNTreeNode* c = nodes.Add(nullptr, {"C"});
  nodes.EndUpdate();
  EXPECT_EQ(rows.ChildCount(nullptr), 3);
  EXPECT_FALSE(rows.IsBound(nullptr, 0));
  EXPECT_EQ(a->TreeNode(), nullptr);
  // Fetching the middle row binds that one alone; its neighbours on both sides stay unbound.
  EXPECT_EQ(rows.Child(nullptr, 1)->Object, b);
  EXPECT_NE(b->TreeNode(), nullptr);
  EXPECT_EQ(a->TreeNode(), nullptr);
  EXPECT_EQ(c->TreeNode(), nullptr);
  EXPECT_FALSE(rows.IsBound(nullptr, 2));
}

// The binding hooks run with both update counters raised: objects added there rebuild nothing,
// and the counters are down again afterwards.
TEST_F(NodeTree, BindingHooksRunInsideTheUpdateGuard) {
  std::vector<std::string> seen;
  rows.OnInitNodeObject = [&](TVTNTreeNode* n) {
    // Each entry holds the object's text, the list's update counter and the host's, so "A 1 1"
    // means both were raised once.
    seen.push_back(n->Texts[0] + " " + std::to_string(nodes.UpdateCount()) + " " + std::to_string(host.viewUpdates));
    // The child is added while its parent is being bound, early enough to be counted when the
    // parent's children are asked for below.
    if (n->Texts[0] == "A") nodes.AddChild(n, {"added in the hook"});
  };
  rows.OnInitNodeChildren = [&](TVTNTreeNode* n) {
    seen.push_back("children of " + n->Texts[0] + " " + std::to_string(nodes.UpdateCount()) + " " +
                   std::to_string(host.viewUpdates));
  };
  nodes.BeginUpdate();
  nodes.Add(nullptr, {"A"});
  nodes.EndUpdate();
  // Taken after the bracket, whose end has already caused a rebuild.
  const int rebuilds = host.rebuilds;
  TVTNViewNode* row = rows.Child(nullptr, 0);
  EXPECT_EQ(rows.ChildCount(row), 1);
  EXPECT_EQ(host.rebuilds, rebuilds);
  EXPECT_EQ(nodes.UpdateCount(), 0);
  EXPECT_EQ(host.viewUpdates, 0);
  // The child added in the hook has no entry: its parent's children were counted, but its own row
  // was never fetched.
  EXPECT_EQ(seen, (std::vector<std::string>{"A 1 1", "children of A 1 1"}));
}

namespace {
struct CheckCase {
  const char* name;
  // Tree: P (tri-state) with children X, Y (check boxes), Z (tri-state, child Z1 check box)
  // and N (no check box). The step sets one object's state and tracks it.
  const char* set;
  TCheckState to;
  std::string expected;  // states of P X Y Z Z1 N: u(nchecked), c(hecked), m(ixed)
};
// Pressed and normal states share a letter, and whatever is neither checked nor mixed becomes 'u'.
char Letter(TCheckState s) {
  return s == csCheckedNormal || s == csCheckedPressed ? 'c' : s == csMixedNormal || s == csMixedPressed ? 'm' : 'u';
}
class TriState : public ::testing::TestWithParam<CheckCase> {};
}  // namespace

TEST_P(TriState, TrackingFollowsTheRule) {
  const CheckCase& c = GetParam();
  // No host is given here: the tracking rule works on the objects alone.
  TVTNTreeNodes nodes;
  TVTNTreeNode* p = nodes.Add(nullptr, {"P"});
  p->CheckType = ctTriStateCheckBox;
  TVTNTreeNode* x = nodes.AddChild(p, {"X"});
  TVTNTreeNode* y = nodes.AddChild(p, {"Y"});
  TVTNTreeNode* z = nodes.AddChild(p, {"Z"});
  TVTNTreeNode* z1 = nodes.AddChild(z, {"Z1"});
  TVTNTreeNode* n = nodes.AddChild(p, {"N"});
  x->CheckType = y->CheckType = z1->CheckType = ctCheckBox;
  z->CheckType = ctTriStateCheckBox;
  std::map<std::string, TVTNTreeNode*> byName{{"P", p}, {"X", x}, {"Y", y}, {"Z", z}, {"Z1", z1}, {"N", n}};
  // Start: X checked, the rest unchecked, P mixed.
  x->SetCheckState(csCheckedNormal);
  p->SetCheckState(csMixedNormal);
  TVTNTreeNode* target = byName.at(c.set);
  target->SetCheckState(c.to);
  // Tracking is a separate call after the state is set. It works from the changed object, down to
  // its children and up to its parents.
  TrackTriState(*target);
  std::string states;
  // This order must match the order of letters in the expected strings.
  for (TVTNTreeNode* node : {p, x, y, z, z1, n}) states += Letter(node->CheckState());
  EXPECT_EQ(states, c.expected);
}

// With X checked at the start, checking Y still leaves Z unchecked, so P stays mixed: "mccuuu".
// Unchecking X leaves no checked child, so P is cleared. Checking Z1 fills Z, whose only child it
// is, but P is mixed because Y is unchecked: "mcuccu". Checking P reaches Z1 through Z, while N,
// having no check box, keeps 'u' and does not stop P from being checked: "cccccu".
INSTANTIATE_TEST_SUITE_P(
    NodeTree, TriState,
    ::testing::Values(CheckCase{"child_checked_parent_stays_mixed", "Y", csCheckedNormal, "mccuuu"},
                      CheckCase{"last_checked_child_unchecked", "X", csUncheckedNormal, "uuuuuu"},
                      CheckCase{"grandchild_checked_parents_follow", "Z1", csCheckedNormal, "mcuccu"},
                      CheckCase{"parent_checked_passes_down", "P", csCheckedNormal, "cccccu"},
                      CheckCase{"parent_unchecked_passes_down", "P", csUncheckedNormal, "uuuuuu"},
                      CheckCase{"middle_tri_state_checked", "Z", csCheckedNormal, "mcuccu"}),
    [](const ::testing::TestParamInfo<CheckCase>& p) { return std::string(p.param.name); });

// Freeing a parent (ClearSubNodes off): its children become roots at the end of the root list,
// the last child first.
TEST_F(NodeTree, FreeingAParentMakesItsChildrenRoots) {
  TVTNTreeNode* a = nodes.Add(nullptr, {"A"});
  nodes.AddChild(a, {"A1"});
  nodes.AddChild(a, {"A2"});
  nodes.Add(nullptr, {"B"});
  delete a;
  EXPECT_EQ(Roots(), (std::vector<std::string>{"B", "A2", "A1"}));
  EXPECT_EQ(nodes.Count(), 3);
  // Only the parent itself was freed; both children live on as roots.
  EXPECT_EQ(host.freed, std::vector<std::string>{"A"});
}

TEST_F(NodeTree, ClearSubNodesFreesTheWholeBranch) {
  host.clearSubNodes = true;
  int dataFreed = 0;
  TVTNTreeNode* a = nodes.Add(nullptr, {"A"});
  TVTNTreeNode* a1 = nodes.AddChild(a, {"A1"});
  // OwnsData is left at its default, true, so the data goes with its object.
  nodes.AddChild(a1, {"A11"})->DataObject = new Counted(dataFreed);
  nodes.AddChild(a, {"A2"});
  nodes.Add(nullptr, {"B"});
  delete a;
  EXPECT_EQ(Roots(), std::vector<std::string>{"B"});
  EXPECT_EQ(nodes.Count(), 1);
  // Children go before their parent and the last child first: A2, then A1's child A11, then A1,
  // and A at the end.
  EXPECT_EQ(host.freed, (std::vector<std::string>{"A2", "A11", "A1", "A"}));
  EXPECT_EQ(dataFreed, 1);
}

TEST_F(NodeTree, DataObjectIsFreedOnlyWhenOwned) {
  int freed = 0;
  // Lives on the stack, so the list must not delete it; that is why OwnsData is switched off
  // below.
  Counted kept(freed);
  {
    TVTNTreeNode* a = nodes.Add(nullptr, {"A"});
    a->DataObject = &kept;
    a->OwnsData = false;
    delete a;
  }
  // Read while kept is still alive; its own destructor adds one later, at the end of the test.
  EXPECT_EQ(freed, 0);
}

TEST_F(NodeTree, FreeingABoundObjectRebuildsAtOnceAnUnboundOneDoesNot) {
  nodes.BeginUpdate();
  TVTNTreeNode* a = nodes.Add(nullptr, {"A"});
  TVTNTreeNode* a1 = nodes.AddChild(a, {"A1"});
  nodes.Add(nullptr, {"B"});
  nodes.EndUpdate();
  int before = host.rebuilds;
  delete a1;  // its parent's children were never counted: unbound
  EXPECT_EQ(host.rebuilds, before);
  // This check also does the binding, which the next deletion depends on.
  ASSERT_EQ(rows.Child(nullptr, 0)->Object, a);  // the view showed it: bound to root row 0
  delete a;
  EXPECT_EQ(host.rebuilds, before + 1);
  // A1 is already gone, so no child moves up to the roots and B is left alone.
  EXPECT_EQ(rows.ChildCount(nullptr), 1);
  EXPECT_EQ(rows.Child(nullptr, 0)->Object->Texts[0], "B");
}

TEST_F(NodeTree, FreeingTheChangedNodeTellsTheView) {
  TVTNTreeNode* a = nodes.Add(nullptr, {"A"});
  TVTNTreeNode* b = nodes.Add(nullptr, {"B"});
  host.changed = a;
  // Freeing an object that is not the changed one must leave the view's pointer as it is.
  delete b;
  EXPECT_EQ(host.changedToNone, 0);
  delete a;
  EXPECT_EQ(host.changedToNone, 1);
  EXPECT_EQ(host.changed, nullptr);
}

TEST_F(NodeTree, ClearFreesEveryObjectInsideOneBracket) {
  nodes.BeginUpdate();
  TVTNTreeNode* a = nodes.Add(nullptr, {"A"});
  nodes.AddChild(a, {"A1"});
  nodes.Add(nullptr, {"B"});
  nodes.EndUpdate();
  int before = host.rebuilds;
  nodes.Clear();
  EXPECT_EQ(nodes.Count(), 0);
  EXPECT_EQ(nodes.RootCount(), 0);
  EXPECT_EQ(host.freed.size(), 3u);
  // Three objects are freed, yet there is one rebuild, since Clear holds its own bracket around
  // them.
  EXPECT_EQ(host.rebuilds, before + 1);
  EXPECT_EQ(rows.ChildCount(nullptr), 0);
}

TEST_F(NodeTree, SetParentMovesWithoutRebuilding) {
  TVTNTreeNode* a = nodes.Add(nullptr, {"A"});
  TVTNTreeNode* b = nodes.Add(nullptr, {"B"});
  int before = host.rebuilds;
  b->SetParent(a);
  EXPECT_EQ(Roots(), std::vector<std::string>{"A"});
  EXPECT_EQ(a->Items(0), b);
  // A null parent makes the object a root again, at the end of the root list.
  b->SetParent(nullptr);
  EXPECT_EQ(Roots(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(host.rebuilds, before);
}

TEST_F(NodeTree, CheckStateReachesTheBoundRowOutsideABracketOnly) {
  nodes.BeginUpdate();
  TVTNTreeNode* a = nodes.Add(nullptr, {"A"});
  a->SetCheckState(csCheckedNormal);  // unbound
  nodes.EndUpdate();
  EXPECT_EQ(host.checkChanges, 0);
  // Called for its effect: fetching the row binds A, so that the next state change has a row to
  // report to.
  rows.Child(nullptr, 0);
  a->SetCheckState(csUncheckedNormal);
  EXPECT_EQ(host.checkChanges, 1);
  EXPECT_EQ(a->CheckState(), csUncheckedNormal);
}

TEST(NodeCells, TextAndImageRules) {
  TVTNTreeNodes nodes;
  TVTNTreeNode* n = nodes.Add(nullptr, {"A", "B"});
  struct Case {
    int column;
    const char* text;
  } texts[] = {{-1, "A"}, {0, "A"}, {1, "B"}, {2, ""}, {-2, ""}};
  // Column -1 stands for the first text, like column 0. Columns past the texts, and other negative
  // ones, give an empty text.
  for (const Case& c : texts) EXPECT_EQ(NodeCellText(*n, c.column), c.text) << c.column;
  TVTNTreeNode* empty = nodes.Add(nullptr, {});
  EXPECT_EQ(NodeCellText(*empty, -1), "");

  n->ImageIndex = 3;
  n->SelectedIndex = 4;
  // index is the image the view already has, with -1 for none; result is what the cell must show.
  // The object's image belongs to column 0, and ikSelected takes SelectedIndex instead of
  // ImageIndex. An overlay gives -1.
  struct Image {
    int column, columns;
    TVTImageKind kind;
    int index, result;
  } images[] = {
      {0, 2, ikNormal, -1, 3}, {0, 2, ikState, -1, 3}, {0, 2, ikSelected, -1, 4}, {0, 2, ikOverlay, -1, -1},
      {1, 2, ikNormal, -1, -1}, {1, 0, ikNormal, -1, 3},  // no columns: every cell is the node's
      {0, 2, ikNormal, 7, 7},                             // the view's own image wins
  };
  for (const Image& c : images) EXPECT_EQ(NodeImageIndex(*n, c.column, c.columns, c.kind, c.index), c.result);
}

TEST(NodeCells, EditingBeyondTheTextsExtendsThem) {
  TVTNTreeNodes nodes;
  TVTNTreeNode* n = nodes.Add(nullptr, {"A"});
  StoreNodeCellText(*n, 0, "A'");
  // The object has one text, so writing column 2 must also fill column 1 with an empty one.
  StoreNodeCellText(*n, 2, "C");
  EXPECT_EQ(n->Texts, (std::vector<std::string>{"A'", "", "C"}));
}
