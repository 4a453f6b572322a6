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
  if (host && host->ClearSubNodes()) {
    while (!children_.empty()) delete children_.back();
  }
  Detach();
  while (!children_.empty()) children_.back()->SetParent(nullptr);
  if (host) host->NodeFreeing(this);
  Remove(owner_->roots_, this);
  Remove(owner_->all_, this);
  if (treeNode_) {
    // Its row forgets it at once, so no row points to it even where no rebuild can run.
    treeNode_->Object = nullptr;
    treeNode_ = nullptr;
    owner_->Rebuild();
  }
  if (host) host->NodeFreed(this);
  if (OwnsData) delete DataObject;
}

void TVTNTreeNode::Detach() {
  Remove(parent_ ? parent_->children_ : owner_->roots_, this);
  parent_ = nullptr;
}

void TVTNTreeNode::SetParent(TVTNTreeNode* NewParent) {
  Detach();
  parent_ = NewParent;
  (NewParent ? NewParent->children_ : owner_->roots_).push_back(this);
}

void TVTNTreeNode::SetCheckState(TCheckState Value) {
  checkState_ = Value;
  if (treeNode_ && owner_->updateCount_ == 0 && owner_->host_) owner_->host_->CheckStateChanged(this);
}

// ---- node list

TVTNTreeNodes::~TVTNTreeNodes() {
  while (!all_.empty()) delete all_.front();
}

TVTNTreeNode* TVTNTreeNodes::AddChild(TVTNTreeNode* Parent, const std::vector<std::string>& Texts) {
  auto* node = new TVTNTreeNode(this);
  node->Texts = Texts;
  all_.push_back(node);
  node->SetParent(Parent);
  return node;
}

TVTNTreeNode* TVTNTreeNodes::Add(TVTNTreeNode* Sibling, const std::vector<std::string>& Texts) {
  return AddChild(Sibling ? Sibling->Parent() : nullptr, Texts);
}

void TVTNTreeNodes::UnbindAll() {
  for (TVTNTreeNode* node : all_) node->treeNode_ = nullptr;
}

void TVTNTreeNodes::BeginUpdate() {
  if (host_ && host_->Dragging()) throw platform::Exception("Update not allowed while dragging!");
  ++updateCount_;
  if (host_) host_->BeginViewUpdate();
  if (updateCount_ == 1) {
    UnbindAll();
    if (host_) host_->ClearViewNodes();
  }
}

void TVTNTreeNodes::EndUpdate() {
  if (updateCount_ == 0) return;
  --updateCount_;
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
  BeginUpdate();
  UnbindAll();
  if (host_) host_->ClearViewNodes();
  while (!all_.empty()) delete all_.front();
  roots_.clear();
  EndUpdate();
}

// ---- the view's rows

void TVTNViewTree::Clear() {
  nodes_.UnbindAll();
  roots_.clear();
}

std::unique_ptr<TVTNViewNode> TVTNViewTree::Bind(TVTNViewNode* parent, int row, TVTNTreeNode* object) {
  auto node = std::make_unique<TVTNViewNode>();
  node->Parent = parent;
  node->Row = row;
  node->Object = object;
  if (object) {
    object->treeNode_ = node.get();
    if (OnInitNodeObject) OnInitNodeObject(object);
  }
  return node;
}

void TVTNViewTree::SetRootCount(int RootCount) {
  Clear();
  for (int i = 0; i < RootCount; ++i)
    roots_.push_back(Bind(nullptr, i, i < nodes_.RootCount() ? nodes_.RootItems(i) : nullptr));
}

int TVTNViewTree::ChildCount(TVTNViewNode* Parent) {
  if (!Parent) return static_cast<int>(roots_.size());
  if (!Parent->childrenCounted_) {
    Parent->childrenCounted_ = true;
    if (TVTNTreeNode* object = Parent->Object) {
      if (OnInitNodeChildren) OnInitNodeChildren(object);
      for (int i = 0; i < object->Count(); ++i) Parent->children_.push_back(Bind(Parent, i, object->Items(i)));
    }
  }
  return static_cast<int>(Parent->children_.size());
}

bool TVTNViewTree::HasChildren(const TVTNViewNode* Parent) const {
  if (!Parent) return !roots_.empty();
  if (Parent->childrenCounted_) return !Parent->children_.empty();
  return Parent->Object && Parent->Object->Count() > 0;
}

TVTNViewNode* TVTNViewTree::Child(TVTNViewNode* Parent, int Row) {
  if (Row < 0 || Row >= ChildCount(Parent)) return nullptr;
  auto& list = Parent ? Parent->children_ : roots_;
  return list[static_cast<size_t>(Row)].get();
}

// ---- cells

std::string NodeCellText(const TVTNTreeNode& Node, int Column) {
  if (Column == -1) return Node.Texts.empty() ? std::string() : Node.Texts[0];
  if (Column < 0 || static_cast<size_t>(Column) >= Node.Texts.size()) return {};
  return Node.Texts[static_cast<size_t>(Column)];
}

void StoreNodeCellText(TVTNTreeNode& Node, int Column, const std::string& Text) {
  size_t at = Column < 0 ? 0 : static_cast<size_t>(Column);
  if (Node.Texts.size() <= at) Node.Texts.resize(at + 1);
  Node.Texts[at] = Text;
}

int NodeImageIndex(const TVTNTreeNode& Node, int Column, int ColumnCount, TVTImageKind Kind, int Index) {
  if (Index != -1 || Kind == ikOverlay || (Column > 0 && ColumnCount > 0)) return Index;
  return Kind == ikSelected ? Node.SelectedIndex : Node.ImageIndex;
}
