/*
 * Keeps a tree of node objects and, beside it, a tree of view rows that are made only when asked
 * for. A row points to its object and the object's treeNode_ points back, so both ends must be
 * cleared before either is freed. Structural changes belong between BeginUpdate and EndUpdate: the
 * first drops the rows, and the last EndUpdate has the host build them again. Child then binds a
 * row on first use and runs the init hooks. TrackTriState carries a check state to the children
 * and parents.
 */
#include "controls/logic/_VTNTreeNodes.h"

#include <algorithm>

#include "platform/Exception.h"

namespace {
void Remove(std::vector<TVTNTreeNode*>& list, TVTNTreeNode* node) {
  auto it = std::find(list.begin(), list.end(), node);
  if (it != list.end()) list.erase(it);
}
}  // namespace

// ---- node object

TVTNTreeNode::~TVTNTreeNode() {
  TVTNTreeHost* host = owner_->host_;
  // Each deleted child takes itself out of children_, which ends the loop. Without ClearSubNodes
  // the children become roots instead, the last one first.
  if (host && host->ClearSubNodes()) {
    while (!children_.empty()) delete children_.back();
  }
  Detach();
  while (!children_.empty()) children_.back()->SetParent(nullptr);
  if (host) host->NodeFreeing(this);
  Remove(owner_->roots_, this);
  // The loops that delete all nodes end only because each node leaves all_ here.
  Remove(owner_->all_, this);
  if (treeNode_) {
    // Its row forgets it at once, so no row points to it even where no rebuild can run.
    treeNode_->Object = nullptr;
    treeNode_ = nullptr;
    owner_->Rebuild();
  }
  // Told before the data is deleted, so DataObject still exists during this call.
  if (host) host->NodeFreed(this);
  if (OwnsData) delete DataObject;
}

void TVTNTreeNode::Detach() {
  Remove(parent_ ? parent_->children_ : owner_->roots_, this);
  parent_ = nullptr;
}

// Puts the node last under its new parent, or last among the roots for null. NewParent must not be
// the node itself or lie below it. The rows are not rebuilt here.
void TVTNTreeNode::SetParent(TVTNTreeNode* NewParent) {
  Detach();
  parent_ = NewParent;
  (NewParent ? NewParent->children_ : owner_->roots_).push_back(this);
}

void TVTNTreeNode::SetCheckState(TCheckState Value) {
  checkState_ = Value;
  // The host hears of a change only when a row shows the node and no update is running.
  if (treeNode_ && owner_->updateCount_ == 0 && owner_->host_) owner_->host_->CheckStateChanged(this);
}

// ---- node list

TVTNTreeNodes::~TVTNTreeNodes() {
  while (!all_.empty()) delete all_.front();
}

// The node gets no row until the next rebuild, such as the one in EndUpdate.
TVTNTreeNode* TVTNTreeNodes::AddChild(TVTNTreeNode* Parent, const std::vector<std::string>& Texts) {
  auto* node = new TVTNTreeNode(this);
  node->Texts = Texts;
  all_.push_back(node);
  node->SetParent(Parent);
  return node;
}

// Sibling only supplies the parent: the new node goes to the end of that list, not next to
// Sibling.
TVTNTreeNode* TVTNTreeNodes::Add(TVTNTreeNode* Sibling, const std::vector<std::string>& Texts) {
  return AddChild(Sibling ? Sibling->Parent() : nullptr, Texts);
}

void TVTNTreeNodes::UnbindAll() {
  for (TVTNTreeNode* node : all_) node->treeNode_ = nullptr;
}

void TVTNTreeNodes::BeginUpdate() {
  // Thrown before the counter moves, so a failed call must not be paired with EndUpdate.
  if (host_ && host_->Dragging()) throw platform::Exception("Update not allowed while dragging!");
  ++updateCount_;
  if (host_) host_->BeginViewUpdate();
  // Nested calls hold the view again but leave the rows alone.
  if (updateCount_ == 1) {
    UnbindAll();
    if (host_) host_->ClearViewNodes();
  }
}

void TVTNTreeNodes::EndUpdate() {
  if (updateCount_ == 0) return;
  --updateCount_;
  // Does nothing until the outermost call brings the counter to 0. It runs before EndViewUpdate,
  // while the view is still held.
  Rebuild();
  if (!host_) return;
  host_->EndViewUpdate();
  if (updateCount_ == 0 && !host_->Destroying()) host_->RepaintNow();
}

void TVTNTreeNodes::Rebuild() {
  if (updateCount_ != 0 || (host_ && host_->Destroying())) return;
  UnbindAll();
  if (!host_) return;
  host_->ClearViewNodes();
  host_->Rebuild(RootCount());
}

void TVTNTreeNodes::Clear() {
  // The raised counter keeps each deletion below from starting its own rebuild; EndUpdate does one
  // for all.
  BeginUpdate();
  UnbindAll();
  if (host_) host_->ClearViewNodes();
  while (!all_.empty()) delete all_.front();
  roots_.clear();
  EndUpdate();
}

// ---- the view's rows

void TVTNViewTree::Clear() {
  // Must come before the rows are freed, since treeNode_ points into them.
  nodes_.UnbindAll();
  roots_.clear();
}

namespace {
// Both update counters raised and the view's redrawing off while a binding hook runs; lowered
// again without a rebuild.
class TBindingGuard {
 public:
  TBindingGuard(int& updateCount, TVTNTreeHost* host) : updateCount_(updateCount), host_(host) {
    // While the counter is raised Rebuild returns at once, so a hook may change nodes without
    // freeing the row that is being bound.
    ++updateCount_;
    if (host_) host_->BeginViewUpdate();
  }
  ~TBindingGuard() {
    if (host_) host_->EndViewUpdate();
    --updateCount_;
  }
  TBindingGuard(const TBindingGuard&) = delete;
  TBindingGuard& operator=(const TBindingGuard&) = delete;

 private:
  int& updateCount_;
  TVTNTreeHost* host_;
};
}  // namespace

std::unique_ptr<TVTNViewNode> TVTNViewTree::Bind(TVTNViewNode* parent, int row, TVTNTreeNode* object) {
  auto node = std::make_unique<TVTNViewNode>();
  node->Parent = parent;
  node->Row = row;
  node->Object = object;
  if (object) {
    if (OnInitNodeObject) {
      TBindingGuard guard(nodes_.updateCount_, nodes_.host_);
      OnInitNodeObject(object);
    }
    // Read after the hook, so a value that OnInitNodeObject sets still counts.
    node->Multiline = object->Multiline;
    object->treeNode_ = node.get();
  }
  return node;
}

void TVTNViewTree::SetRootCount(int RootCount) {
  Clear();
  // Makes empty slots only; Child fills each one when it is first asked for.
  roots_.resize(static_cast<size_t>(std::max(0, RootCount)));
}

int TVTNViewTree::ChildCount(TVTNViewNode* Parent) {
  if (!Parent) return static_cast<int>(roots_.size());
  if (!Parent->childrenCounted_) {
    // Set before the hook, so a nested ChildCount does not run it again. The count is taken after
    // it and includes children the hook adds.
    Parent->childrenCounted_ = true;
    if (TVTNTreeNode* object = Parent->Object) {
      if (OnInitNodeChildren) {
        TBindingGuard guard(nodes_.updateCount_, nodes_.host_);
        OnInitNodeChildren(object);
      }
      Parent->children_.resize(static_cast<size_t>(object->Count()));
    }
  }
  return static_cast<int>(Parent->children_.size());
}

bool TVTNViewTree::HasChildren(const TVTNViewNode* Parent) const {
  if (!Parent) return !roots_.empty();
  // Answers without running the hook: before the first count it goes by the children the object
  // has now.
  if (Parent->childrenCounted_) return !Parent->children_.empty();
  return Parent->Object && Parent->Object->Count() > 0;
}

// Returns null for a row out of range. A row without a matching object is still made, with a null
// Object.
TVTNViewNode* TVTNViewTree::Child(TVTNViewNode* Parent, int Row) {
  if (Row < 0 || Row >= ChildCount(Parent)) return nullptr;
  auto& slot = (Parent ? Parent->children_ : roots_)[static_cast<size_t>(Row)];
  if (!slot) {
    // The object at that position now: the parent's child, or the root.
    TVTNTreeNode* object = nullptr;
    if (!Parent)
      object = Row < nodes_.RootCount() ? nodes_.RootItems(Row) : nullptr;
    else if (Parent->Object && Row < Parent->Object->Count())
      object = Parent->Object->Items(Row);
    slot = Bind(Parent, Row, object);
  }
  return slot.get();
}

bool TVTNViewTree::IsBound(TVTNViewNode* Parent, int Row) const {
  const auto& list = Parent ? Parent->children_ : roots_;
  return Row >= 0 && static_cast<size_t>(Row) < list.size() && list[static_cast<size_t>(Row)];
}

// ---- check boxes

namespace {
bool IsCheckBox(const TVTNTreeNode& n) { return n.CheckType == ctCheckBox || n.CheckType == ctTriStateCheckBox; }
bool IsChecked(TCheckState s) { return s == csCheckedNormal || s == csCheckedPressed; }
bool IsUnchecked(TCheckState s) { return s == csUncheckedNormal || s == csUncheckedPressed; }

void PassDown(TVTNTreeNode& node, TCheckState state) {
  for (int i = 0; i < node.Count(); ++i) {
    TVTNTreeNode& child = *node.Items(i);
    // Skips the whole branch below a node without a check box. A plain check box takes the state
    // but does not pass it on.
    if (!IsCheckBox(child)) continue;
    if (child.CheckState() != state) child.SetCheckState(state);
    if (child.CheckType == ctTriStateCheckBox) PassDown(child, state);
  }
}
}  // namespace

// Goes down first, then up. A mixed node changes no children, but its parents are still worked out
// again.
void TrackTriState(TVTNTreeNode& Node) {
  const TCheckState state = Node.CheckState();
  if (Node.CheckType == ctTriStateCheckBox && (IsChecked(state) || IsUnchecked(state)))
    PassDown(Node, IsChecked(state) ? csCheckedNormal : csUncheckedNormal);
  for (TVTNTreeNode* parent = Node.Parent(); parent && parent->CheckType == ctTriStateCheckBox;
       parent = parent->Parent()) {
    bool anyChecked = false, anyUnchecked = false, anyMixed = false;
    for (int i = 0; i < parent->Count(); ++i) {
      const TVTNTreeNode& child = *parent->Items(i);
      if (!IsCheckBox(child)) continue;
      const TCheckState s = child.CheckState();
      anyChecked |= IsChecked(s);
      anyUnchecked |= IsUnchecked(s);
      anyMixed |= !IsChecked(s) && !IsUnchecked(s);
    }
    // With one child checked and one unchecked the parent becomes mixed, and so does a tri-state
    // parent above it. Without check boxes among the children there is nothing to derive, so the
    // climb stops.
    if (!anyChecked && !anyUnchecked && !anyMixed) break;
    const TCheckState next = anyMixed || (anyChecked && anyUnchecked) ? csMixedNormal
                             : anyChecked                             ? csCheckedNormal
                                                                      : csUncheckedNormal;
    // An unchanged parent cannot alter those above it.
    if (parent->CheckState() == next) break;
    parent->SetCheckState(next);
  }
}

// ---- cells

std::string NodeCellText(const TVTNTreeNode& Node, int Column) {
  if (Column == -1) return Node.Texts.empty() ? std::string() : Node.Texts[0];
  if (Column < 0 || static_cast<size_t>(Column) >= Node.Texts.size()) return {};
  return Node.Texts[static_cast<size_t>(Column)];
}

void StoreNodeCellText(TVTNTreeNode& Node, int Column, const std::string& Text) {
  // Any negative column means the first text. Storing in column 3 of a node with one text grows
  // the list to 4, with empty texts between.
  size_t at = Column < 0 ? 0 : static_cast<size_t>(Column);
  if (Node.Texts.size() <= at) Node.Texts.resize(at + 1);
  Node.Texts[at] = Text;
}

int NodeImageIndex(const TVTNTreeNode& Node, int Column, int ColumnCount, TVTImageKind Kind, int Index) {
  // The node's own image is used only when no index was given, and not for overlays or for columns
  // after the first.
  if (Index != -1 || Kind == ikOverlay || (Column > 0 && ColumnCount > 0)) return Index;
  return Kind == ikSelected ? Node.SelectedIndex : Node.ImageIndex;
}
