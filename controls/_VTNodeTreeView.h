#pragma once
// A multi-column tree over node objects (controls/_VTNTreeNodes.h): the program builds the
// objects in Nodes(), the view shows them after each rebuild and answers every cell from them.
#include <QIcon>
#include <QTreeView>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "controls/_Colors.h"
#include "controls/logic/_VTNTreeNodes.h"

class TVirtualTreeCorvanePainter;
class TVTNodeTreeModel;

class TVTNodeTreeView : public QTreeView, private TVTNTreeHost {
  Q_OBJECT
 public:
  using TChangeNodeEvent = std::function<void(QObject* Sender, TVTNTreeNode* Node)>;
  using THeaderClickEvent = std::function<void(QObject* Sender, int Index)>;
  using TGetCellColorEvent = std::function<void(QObject* Sender, TVTNTreeNode* ANode, int Column, TColor& CellColor,
                                                TColor& TextColor, bool Selected)>;
  using TAfterEditNodeEvent = std::function<void(QObject* Sender, TVTNTreeNode* ANode, int Column, const std::string& Text)>;
  using TCanEditNodeEvent = std::function<void(QObject* Sender, TVTNTreeNode* ANode, int Column, bool& Allow)>;
  using TGetTextEvent = std::function<void(QObject* Sender, TVTNTreeNode* ANode, int Column, std::string& CellText)>;
  using TCreateEditorEvent = std::function<QWidget*(QObject* Sender, TVTNTreeNode* ANode, int Column, QWidget* Parent)>;
  using TOnFreeNodeEvent = std::function<void(QObject* Sender, TVTNTreeNode* ANode)>;
  using TCompareNodesEvent = std::function<void(QObject* Sender, TVTNTreeNode* A, TVTNTreeNode* B, int& Result)>;

  explicit TVTNodeTreeView(QWidget* parent = nullptr);
  // Frees every node object, then the painter.
  ~TVTNodeTreeView() override;

  TVTNTreeNodes& Nodes() { return *nodes_; }
  TVTNTreeNode* ChangedNode() const { return changedNode_; }
  TVTNTreeNode* GetNodeObject(const QModelIndex& index) const;
  // The row of a bound object (invalid while unbound).
  QModelIndex IndexOf(const TVTNTreeNode* node, int column = 0) const;
  TVirtualTreeCorvanePainter& Painter() const { return *painter_; }

  // Column titles and widths; no columns: one untitled column shows Texts[0].
  void SetColumns(const std::vector<std::pair<QString, int>>& columns);
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  // The images ImageIndex and SelectedIndex refer to.
  void SetImages(std::vector<QIcon> images);

  // While set, the view (and its header) shows in its parent's font; it starts in Arial and
  // takes the parent's font once placed on a window. A font of its own (SetFont) ends it.
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool value);
  void SetFont(const QFont& font);
  // A checked or unchecked tri-state box passes its state to the check boxes below it, and a
  // tri-state parent shows whether all, none or some of its check boxes are checked.
  bool AutoTriStateTracking = true;

  // Freeing a node object frees its children too (off: they become root objects).
  bool ClearSubNodes() const override { return clearSubNodes_; }
  void SetClearSubNodes(bool value) { clearSubNodes_ = value; }
  // Dragged rows carry the text of one cell of the first row (column SingleCellDDHeaderIndex)
  // instead of the rows' texts.
  bool SingelCellContentDrag = false;
  int SingleCellDDHeaderIndex = 0;

  TChangeNodeEvent OnChange;
  THeaderClickEvent OnHeaderClick;
  TGetCellColorEvent OnGetCellColor;
  TChangeNodeEvent OnCheckClick;
  TAfterEditNodeEvent OnAfterEditNode;
  TCanEditNodeEvent OnCanEditNode;
  TGetTextEvent OnGetText;
  TCreateEditorEvent OnCreateEditor;
  TAfterEditNodeEvent OnNewText;
  TOnFreeNodeEvent OnFreeNode;
  TCompareNodesEvent OnCompare;  // kept, never fired

  // The text, image and colours of a cell as the view shows them.
  std::string CellText(TVTNTreeNode* node, int column) const;
  void CellColors(TVTNTreeNode* node, int column, bool selected, TColor& cellColor, TColor& textColor) const;
  // Copies the selected rows to the clipboard (tab between cells, one line per row).
  void CopyToClipboard() const;
  // Rows as text: a tab between cells, one line per row.
  QString RowsText(const std::vector<TVTNTreeNode*>& nodes) const;

 protected:
  virtual void DoAfterEditNode(TVTNTreeNode* Node, int Column, const std::string& Text);
  virtual void DoCanEditNode(TVTNTreeNode* Node, int Column, bool& Allow);
  virtual void DoGetCellColor(TVTNTreeNode* Node, int Column, bool Selected, TColor& TextColor, TColor& CellColor) const;
  virtual void DoInitNodeChildren(TVTNTreeNode*) {}
  virtual void DoInitNodeObject(TVTNTreeNode*) {}
  virtual void DoNodePopup(TVTNTreeNode*, int /*Column*/, const QPoint& /*Position*/) {}

  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend class TVTNodeTreeModel;
  friend class TVTNodeTreeDelegate;
  // TVTNTreeHost
  bool Dragging() const override;
  bool Destroying() const override { return destroying_; }
  void BeginViewUpdate() override;
  void EndViewUpdate() override;
  void ClearViewNodes() override;
  void Rebuild(int rootCount) override;
  void RepaintNow() override;
  void NodeFreeing(TVTNTreeNode* node) override;
  void NodeFreed(TVTNTreeNode* node) override;
  void CheckStateChanged(TVTNTreeNode* node) override;

  void SelectionChanged(const QModelIndex& current);
  void NewText(TVTNTreeNode* node, int column, const std::string& text);
  void CheckClicked(TVTNTreeNode* node, TCheckState state);
  void FollowParentFont();

  std::unique_ptr<TVTNTreeNodes> nodes_;
  std::unique_ptr<TVTNodeTreeModel> model_;
  TVTNTreeNode* changedNode_ = nullptr;
  std::vector<std::pair<QString, int>> columns_;
  std::vector<QIcon> images_;
  int leftButtonDepth_ = 0;
  int viewUpdates_ = 0;
  bool painted_ = false;
  bool clearSubNodes_ = false;
  bool destroying_ = false;
  bool parentFont_ = true;
  bool trackingChecks_ = false;  // inside automatic tri-state tracking
  TVirtualTreeCorvanePainter* painter_;
};
