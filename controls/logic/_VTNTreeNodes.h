#pragma once
// The object model behind the node tree view: the program builds a tree of node objects, each
// with one text per column, two image indexes, check settings and a data value; the view does
// not copy them but binds its own rows to them (TVTNViewTree) and answers every cell from them.
//
// The view's rows follow the objects only when it rebuilds: at the outermost EndUpdate, and at
// once when an object bound to a row is freed outside an update bracket.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

enum TCheckType : std::uint8_t { ctNone, ctTriStateCheckBox, ctCheckBox, ctRadioButton, ctButton };
enum TCheckState : std::uint8_t {
  csUncheckedNormal,
  csUncheckedPressed,
  csCheckedNormal,
  csCheckedPressed,
  csMixedNormal,
  csMixedPressed
};
enum TVTImageKind : std::uint8_t { ikNormal, ikSelected, ikState, ikOverlay };

// An object the program attaches to a node (TVTNTreeNode::DataObject).
class TVTNDataObject {
 public:
  virtual ~TVTNDataObject() = default;
};

class TVTNTreeNodes;
class TVTNViewNode;

class TVTNTreeNode {
 public:
  // Freeing a node object: with the view's ClearSubNodes its children are freed first, else
  // they become root objects; the view forgets it (and rebuilds when it was bound); then the
  // view's OnFreeNode, then the owned DataObject goes.
  ~TVTNTreeNode();
  TVTNTreeNode(const TVTNTreeNode&) = delete;
  TVTNTreeNode& operator=(const TVTNTreeNode&) = delete;

  TVTNTreeNodes* Owner() const { return owner_; }
  TVTNTreeNode* Parent() const { return parent_; }
  int Count() const { return static_cast<int>(children_.size()); }
  TVTNTreeNode* Items(int Index) const { return children_.at(static_cast<size_t>(Index)); }
  // Moves the object below NewParent (to the roots for nullptr), as its last child. The view
  // shows it after its next rebuild.
  void SetParent(TVTNTreeNode* NewParent);
  void SetImageIndex(int Value) { ImageIndex = Value; }
  TCheckState CheckState() const { return checkState_; }
  // Also the bound row's check state, unless an update bracket is open.
  void SetCheckState(TCheckState Value);
  // The view row it is bound to; nullptr while unbound.
  TVTNViewNode* TreeNode() const { return treeNode_; }

  std::intptr_t Data = 0;
  std::vector<std::string> Texts;  // column 0 first
  int ImageIndex = 0;
  int SelectedIndex = 0;
  bool Multiline = false;
  TCheckType CheckType = ctNone;
  bool OwnsData = true;
  TVTNDataObject* DataObject = nullptr;

 private:
  friend class TVTNTreeNodes;
  friend class TVTNViewTree;
  explicit TVTNTreeNode(TVTNTreeNodes* owner) : owner_(owner) {}
  void Detach();  // leaves its parent's children, or the roots

  TVTNTreeNodes* owner_;
  TVTNTreeNode* parent_ = nullptr;
  std::vector<TVTNTreeNode*> children_;
  TCheckState checkState_ = csUncheckedNormal;
  TVTNViewNode* treeNode_ = nullptr;
};

// What the node list needs of its view.
class TVTNTreeHost {
 public:
  virtual ~TVTNTreeHost() = default;
  // BeginUpdate is refused while this is true.
  virtual bool Dragging() const { return false; }
  virtual bool Destroying() const { return false; }
  virtual bool ClearSubNodes() const { return false; }
  // The view's own update bracket (it stops painting inside).
  virtual void BeginViewUpdate() {}
  virtual void EndViewUpdate() {}
  // Drops every row (unbinding the objects); Rebuild then gives the view RootCount rows.
  virtual void ClearViewNodes() {}
  virtual void Rebuild(int /*RootCount*/) {}
  // After the outermost EndUpdate.
  virtual void RepaintNow() {}
  // A node object is being freed (before it leaves the lists), and has been freed.
  virtual void NodeFreeing(TVTNTreeNode*) {}
  virtual void NodeFreed(TVTNTreeNode*) {}
  // The check state of a bound object changed.
  virtual void CheckStateChanged(TVTNTreeNode*) {}
};

class TVTNTreeNodes {
 public:
  explicit TVTNTreeNodes(TVTNTreeHost* Host = nullptr) : host_(Host) {}
  // Frees every node object exactly once.
  ~TVTNTreeNodes();
  TVTNTreeNodes(const TVTNTreeNodes&) = delete;
  TVTNTreeNodes& operator=(const TVTNTreeNodes&) = delete;

  // A new last child of Sibling's parent (a new last root for nullptr or a root Sibling).
  TVTNTreeNode* Add(TVTNTreeNode* Sibling, const std::vector<std::string>& Texts);
  // A new last child of Parent (a new last root for nullptr).
  TVTNTreeNode* AddChild(TVTNTreeNode* Parent, const std::vector<std::string>& Texts);

  // Raises platform::Exception "Update not allowed while dragging!" during a drag.
  void BeginUpdate();
  // The outermost EndUpdate rebuilds the view. One EndUpdate too many does nothing, so it
  // cannot leave the view without rebuilds.
  void EndUpdate();
  int UpdateCount() const { return updateCount_; }
  // Frees every node object.
  void Clear();
  // Rebuilds the view now unless an update bracket is open.
  void Rebuild();

  int Count() const { return static_cast<int>(all_.size()); }
  TVTNTreeNode* Items(int Index) const { return all_.at(static_cast<size_t>(Index)); }
  int RootCount() const { return static_cast<int>(roots_.size()); }
  TVTNTreeNode* RootItems(int Index) const { return roots_.at(static_cast<size_t>(Index)); }

 private:
  friend class TVTNTreeNode;
  friend class TVTNViewTree;
  void UnbindAll();

  TVTNTreeHost* host_;
  std::vector<TVTNTreeNode*> all_;    // creation order
  int updateCount_ = 0;
  std::vector<TVTNTreeNode*> roots_;  // in order
};

// The view's own rows: a root count set by each rebuild, rows bound to node objects by position
// when the view first needs them, children counted when first asked for.
class TVTNViewNode {
 public:
  TVTNTreeNode* Object = nullptr;
  TVTNViewNode* Parent = nullptr;
  int Row = 0;
  // The object's Multiline when the row was bound: only then does a line break start a new line.
  bool Multiline = false;

 private:
  friend class TVTNViewTree;
  bool childrenCounted_ = false;
  std::vector<std::unique_ptr<TVTNViewNode>> children_;  // null: not bound yet
};

class TVTNViewTree {
 public:
  explicit TVTNViewTree(TVTNTreeNodes& Nodes) : nodes_(Nodes) {}
  // Hooks of the view: an object was bound to a row, a row's children are about to be counted.
  // They run with the view's redrawing off and both update counters (the node list's and the
  // view's) raised, so objects changed there rebuild and repaint nothing.
  std::function<void(TVTNTreeNode*)> OnInitNodeObject;
  std::function<void(TVTNTreeNode*)> OnInitNodeChildren;
  ~TVTNViewTree() { Clear(); }
  // Drops every row and unbinds the objects.
  void Clear();
  // RootCount root rows; each is bound to the root object at its position when first needed.
  void SetRootCount(int RootCount);
  // Rows below Parent (the roots for nullptr); the children of a row are counted the first time
  // this is asked, and each is bound when first needed.
  int ChildCount(TVTNViewNode* Parent);
  // Whether a row has children, without counting them.
  bool HasChildren(const TVTNViewNode* Parent) const;
  TVTNViewNode* Child(TVTNViewNode* Parent, int Row);
  // Whether the row at that place has been bound yet.
  bool IsBound(TVTNViewNode* Parent, int Row) const;

 private:
  std::unique_ptr<TVTNViewNode> Bind(TVTNViewNode* parent, int row, TVTNTreeNode* object);
  TVTNTreeNodes& nodes_;
  std::vector<std::unique_ptr<TVTNViewNode>> roots_;  // null: not bound yet
};

// Automatic tri-state tracking after Node's check state changed: a tri-state box passes a
// checked or unchecked state down to every check box below it, and each tri-state parent above
// becomes checked, unchecked or mixed as its check boxes are.
void TrackTriState(TVTNTreeNode& Node);

// The text of a cell: column -1 (a view without columns) is Texts[0]; other columns are their
// text, or empty beyond the texts.
std::string NodeCellText(const TVTNTreeNode& Node, int Column);
// Stores an edited cell text; a column beyond the texts is reached by adding empty texts.
void StoreNodeCellText(TVTNTreeNode& Node, int Column, const std::string& Text);
// The image of a cell, where the view's own look-up left Index at -1: the node's images for
// column 0 (or a view without columns), the selected index for the selected kind; overlays none.
int NodeImageIndex(const TVTNTreeNode& Node, int Column, int ColumnCount, TVTImageKind Kind, int Index = -1);
