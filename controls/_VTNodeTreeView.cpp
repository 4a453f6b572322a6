/*
 * Shows a tree of node objects in a Qt tree view, with text, icons, colours, check boxes and
 * editing supplied by the nodes or the view's handlers. The model maps Qt indexes to rows, and the
 * rows ask the view to set up node objects and their children. Edits and check clicks enter
 * through setData and go by way of the view to a handler or the node. In the other direction the
 * nodes report to the view as their host, which refreshes rows, tracks tri-state checks and raises
 * OnChange or OnFreeNode.
 */
#include "controls/_VTNodeTreeView.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QRegularExpression>
#include <QStyledItemDelegate>

#include "controls/LookAndFeel.h"
#include "controls/_VirtualTreeCorvanePainter.h"

// ---- model: the view's rows over the node objects

class TVTNodeTreeModel : public QAbstractItemModel {
 public:
  TVTNodeTreeModel(TVTNodeTreeView& view, TVTNTreeNodes& nodes) : view_(view), rows_(nodes) {
    rows_.OnInitNodeObject = [this](TVTNTreeNode* n) { view_.DoInitNodeObject(n); };
    rows_.OnInitNodeChildren = [this](TVTNTreeNode* n) { view_.DoInitNodeChildren(n); };
  }

  // Indexes carry raw row pointers, so replacing the rows needs a full model reset; Qt then drops
  // the indexes it holds.
  void ClearRows() {
    beginResetModel();
    rows_.Clear();
    endResetModel();
  }
  void SetRootCount(int count) {
    beginResetModel();
    rows_.SetRootCount(count);
    endResetModel();
  }
  void ColumnsChanged() {
    beginResetModel();
    endResetModel();
  }
  // Every cell of a row carries the same row pointer. An invalid index gives null, which the calls
  // on rows_ take as the invisible root.
  static TVTNViewNode* Row(const QModelIndex& index) {
    return index.isValid() ? static_cast<TVTNViewNode*>(index.internalPointer()) : nullptr;
  }
  QModelIndex IndexOf(TVTNViewNode* row, int column) const { return createIndex(row->Row, column, row); }
  void RowChanged(TVTNViewNode* row) {
    emit dataChanged(IndexOf(row, 0), IndexOf(row, columnCount({}) - 1));
  }

  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    if (column < 0 || column >= columnCount(parent)) return {};
    TVTNViewNode* child = rows_.Child(Row(parent), row);
    return child ? createIndex(row, column, child) : QModelIndex();
  }
  // A top-level row has no Parent and answers with an invalid index. Parents are reported in
  // column 0, matching rowCount, which gives children to that column only.
  QModelIndex parent(const QModelIndex& index) const override {
    TVTNViewNode* row = Row(index);
    return row && row->Parent ? IndexOf(row->Parent, 0) : QModelIndex();
  }
  int rowCount(const QModelIndex& parent) const override {
    if (parent.column() > 0) return 0;
    return rows_.ChildCount(Row(parent));
  }
  bool hasChildren(const QModelIndex& parent) const override {
    if (parent.column() > 0) return false;
    return rows_.HasChildren(Row(parent));
  }
  // With no columns defined there is still one for Qt to show; the text and icon code then gets -1
  // in place of column 0.
  int columnCount(const QModelIndex&) const override { return std::max(1, view_.ColumnCount()); }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    if (section < 0 || section >= view_.ColumnCount()) return {};
    return view_.columns_[static_cast<size_t>(section)].first;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    TVTNViewNode* row = Row(index);
    TVTNTreeNode* node = row ? row->Object : nullptr;
    if (!node) return {};
    const int column = view_.ColumnCount() == 0 ? -1 : index.column();
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole:
        return QString::fromStdString(view_.CellText(node, column));
      case Qt::DecorationRole:
        return Icon(*node, column);
      case Qt::BackgroundRole:
      case Qt::ForegroundRole: {
        // The delegate strips the selected state before painting, so the cell itself shows its
        // selection only through the colours chosen here.
        bool selected = view_.selectionModel() && view_.selectionModel()->isSelected(index);
        TColor cell = 0, text = 0;
        view_.CellColors(node, column, selected, cell, text);
        return QBrush(ToQColor(role == Qt::BackgroundRole ? cell : text));
      }
      case Qt::CheckStateRole:
        if (node->CheckType == ctNone || index.column() > 0) return {};
        return node->CheckState() == csCheckedNormal || node->CheckState() == csCheckedPressed ? Qt::Checked
               : node->CheckState() == csMixedNormal || node->CheckState() == csMixedPressed  ? Qt::PartiallyChecked
                                                                                               : Qt::Unchecked;
      default:
        return {};
    }
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    TVTNViewNode* row = Row(index);
    if (!row || !row->Object) return false;
    if (role == Qt::EditRole) {
      view_.NewText(row->Object, view_.ColumnCount() == 0 ? -1 : index.column(), value.toString().toStdString());
    } else if (role == Qt::CheckStateRole) {
      auto state = static_cast<Qt::CheckState>(value.toInt());
      view_.CheckClicked(row->Object, state == Qt::Checked            ? csCheckedNormal
                                      : state == Qt::PartiallyChecked ? csMixedNormal
                                                                      : csUncheckedNormal);
    } else {
      return false;
    }
    emit dataChanged(index, index);
    return true;
  }

  QStringList mimeTypes() const override { return {QStringLiteral("text/plain")}; }
  // Qt passes one index per cell, so a row of three columns arrives three times; the search keeps
  // one entry per node, in order. The result is null when no index has an object; otherwise the
  // caller owns it.
  QMimeData* mimeData(const QModelIndexList& indexes) const override {
    std::vector<TVTNTreeNode*> nodes;
    for (const QModelIndex& i : indexes)
      if (TVTNTreeNode* n = view_.GetNodeObject(i); n && std::find(nodes.begin(), nodes.end(), n) == nodes.end())
        nodes.push_back(n);
    if (nodes.empty()) return nullptr;
    auto* data = new QMimeData;
    data->setText(view_.SingelCellContentDrag ? QString::fromStdString(NodeCellText(*nodes.front(), view_.SingleCellDDHeaderIndex))
                                              : view_.RowsText(nodes));
    return data;
  }

  // A cell is editable only while OnCreateEditor is assigned, and OnCanEditNode can then refuse
  // it; without that second handler allow stays true. A row without an object can still be
  // selected.
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    TVTNViewNode* row = Row(index);
    if (!row) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    TVTNTreeNode* node = row->Object;
    if (!node) return f;
    if (node->CheckType != ctNone && index.column() == 0) f |= Qt::ItemIsUserCheckable;
    if (view_.OnCreateEditor) {
      bool allow = true;
      view_.DoCanEditNode(node, index.column(), allow);
      if (allow) f |= Qt::ItemIsEditable;
    }
    return f;
  }

 private:
  QVariant Icon(const TVTNTreeNode& node, int column) const {
    const int columns = view_.ColumnCount();
    const auto& images = view_.images_;
    auto image = [&](TVTImageKind kind) -> const QIcon* {
      int i = NodeImageIndex(node, column, columns, kind);
      return i >= 0 && static_cast<size_t>(i) < images.size() ? &images[static_cast<size_t>(i)] : nullptr;
    };
    const QIcon* normal = image(ikNormal);
    if (!normal) return {};
    const QIcon* selected = image(ikSelected);
    if (!selected || selected == normal) return *normal;
    QIcon icon;
    for (QSize size : normal->availableSizes()) icon.addPixmap(normal->pixmap(size), QIcon::Normal);
    for (QSize size : selected->availableSizes()) icon.addPixmap(selected->pixmap(size), QIcon::Selected);
    return icon;
  }

  TVTNodeTreeView& view_;
  mutable TVTNViewTree rows_;
};

// ---- delegate: editors only from OnCreateEditor; no selection or focus drawing; vertical grid
// lines between the columns, none between the rows

class TVTNodeTreeDelegate : public QStyledItemDelegate {
 public:
  explicit TVTNodeTreeDelegate(TVTNodeTreeView& view) : QStyledItemDelegate(&view), view_(view) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
    TVTNTreeNode* node = view_.GetNodeObject(index);
    if (!node || !view_.OnCreateEditor) return nullptr;
    return view_.OnCreateEditor(&view_, node, index.column(), parent);
  }

  void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(o, index);
    const TVTNViewNode* row = TVTNodeTreeModel::Row(index);
    if (!row) return;
    // A multi-line row breaks its text at line breaks and wraps it to the column, the row as
    // high as the lines; any other row shows the text on one line, line breaks as spaces.
    static const QRegularExpression lineBreak(QStringLiteral(R"(\r[\n\x{2028}]?|[\n\x{2028}])"));
    // The pattern takes a carriage return and a following line feed as one break, so "a\r\nb"
    // becomes one separator or one space, while "a\n\nb" gives two.
    if (row->Multiline) {
      o->text.replace(lineBreak, QString(QChar::LineSeparator));
      o->features |= QStyleOptionViewItem::WrapText;
    } else {
      o->text.replace(lineBreak, QStringLiteral(" "));
    }
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem o(option);
    o.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    QStyledItemDelegate::paint(painter, o, index);
    painter->save();
    painter->setPen(view_.palette().color(QPalette::Midlight));
    painter->drawLine(o.rect.topRight(), o.rect.bottomRight());
    painter->restore();
  }

 private:
  TVTNodeTreeView& view_;
};

// ---- view

TVTNodeTreeView::TVTNodeTreeView(QWidget* parent) : QTreeView(parent) {
  nodes_ = std::make_unique<TVTNTreeNodes>(static_cast<TVTNTreeHost*>(this));
  model_ = std::make_unique<TVTNodeTreeModel>(*this, *nodes_);
  setModel(model_.get());
  // The view owns the delegate as its parent; setItemDelegate takes no ownership.
  setItemDelegate(new TVTNodeTreeDelegate(*this));
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setAllColumnsShowFocus(true);
  setUniformRowHeights(false);
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  header()->setSectionsMovable(false);
  // A click on a column header reaches OnHeaderClick.
  header()->setSectionsClickable(true);
  header()->setVisible(true);
  setFont(QFont(QStringLiteral("Arial")));  // the header takes it from the view
  // With a parent and parentFont_ set this drops Arial again; a view without a parent keeps it
  // until changeEvent sees it get one.
  FollowParentFont();
  // setModel creates the selection model, so this connection has to come after it; giving the view
  // another model later would leave it behind.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { SelectionChanged(current); });
  connect(header(), &QHeaderView::sectionClicked, this, [this](int index) {
    if (OnHeaderClick) OnHeaderClick(this, index);
  });
  painter_ = new TVirtualTreeCorvanePainter(this);
  painter_->SetVirtualTree(this);
}

// destroying_ is set first, to keep OnChange quiet while everything is taken down. The painter
// goes while the tree is still whole, the view lets go of the model before it is deleted, and the
// nodes go last because the model's rows refer to them.
TVTNodeTreeView::~TVTNodeTreeView() {
  destroying_ = true;
  delete painter_;
  setModel(nullptr);
  model_.reset();  // unbinds every object
  nodes_.reset();
}

TVTNTreeNode* TVTNodeTreeView::GetNodeObject(const QModelIndex& index) const {
  TVTNViewNode* row = TVTNodeTreeModel::Row(index);
  return row ? row->Object : nullptr;
}

QModelIndex TVTNodeTreeView::IndexOf(const TVTNTreeNode* node, int column) const {
  return node && node->TreeNode() ? model_->IndexOf(node->TreeNode(), column) : QModelIndex();
}

// The model reads columns_, so the list is stored before the reset; the widths come after it,
// because only then does the header have the new sections.
void TVTNodeTreeView::SetColumns(const std::vector<std::pair<QString, int>>& columns) {
  columns_ = columns;
  model_->ColumnsChanged();
  for (size_t i = 0; i < columns_.size(); ++i) header()->resizeSection(static_cast<int>(i), columns_[i].second);
}

void TVTNodeTreeView::SetParentFont(bool value) {
  parentFont_ = value;
  FollowParentFont();
}

void TVTNodeTreeView::SetFont(const QFont& font) {
  parentFont_ = false;
  setFont(font);
}

void TVTNodeTreeView::FollowParentFont() {
  // A font that sets nothing itself inherits every value, now and when the parent's changes.
  if (parentFont_ && parentWidget()) setFont(QFont());
}

void TVTNodeTreeView::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ParentChange) FollowParentFont();
  QTreeView::changeEvent(event);
}

void TVTNodeTreeView::SetImages(std::vector<QIcon> images) {
  images_ = std::move(images);
  viewport()->update();
}

// A handler replaces the node's text completely: it starts from an empty string, so a handler that
// sets nothing leaves the cell blank.
std::string TVTNodeTreeView::CellText(TVTNTreeNode* node, int column) const {
  std::string text;
  if (OnGetText) {
    OnGetText(const_cast<TVTNodeTreeView*>(this), node, column, text);
    return text;
  }
  return NodeCellText(*node, column);
}

void TVTNodeTreeView::CellColors(TVTNTreeNode* node, int column, bool selected, TColor& cellColor,
                                 TColor& textColor) const {
  cellColor = FromQColor(palette().color(QPalette::Base));
  textColor = FromQColor(palette().color(QPalette::Text));
  DoGetCellColor(node, column, selected, textColor, cellColor);
}

void TVTNodeTreeView::DoAfterEditNode(TVTNTreeNode* Node, int Column, const std::string& Text) {
  if (OnAfterEditNode) OnAfterEditNode(this, Node, Column, Text);
}

void TVTNodeTreeView::DoCanEditNode(TVTNTreeNode* Node, int Column, bool& Allow) {
  if (OnCanEditNode) OnCanEditNode(this, Node, Column, Allow);
}

// The handler takes the cell colour before the text colour, the reverse of this method. Both are
// TColor references, so a swap would compile unnoticed.
void TVTNodeTreeView::DoGetCellColor(TVTNTreeNode* Node, int Column, bool Selected, TColor& TextColor,
                                     TColor& CellColor) const {
  if (OnGetCellColor) OnGetCellColor(const_cast<TVTNodeTreeView*>(this), Node, Column, CellColor, TextColor, Selected);
}

// An assigned OnNewText takes the place of storing, so the handler has to store the text itself if
// the node is to keep it. DoAfterEditNode follows either way and gets the text as entered.
void TVTNodeTreeView::NewText(TVTNTreeNode* node, int column, const std::string& text) {
  if (OnNewText) {
    OnNewText(this, node, column, text);
  } else {
    StoreNodeCellText(*node, column, text);
  }
  DoAfterEditNode(node, column, text);
}

void TVTNodeTreeView::CheckClicked(TVTNTreeNode* node, TCheckState state) {
  node->SetCheckState(state);
  if (OnCheckClick) OnCheckClick(this, node);
}

// Follows the current cell, not the selection, so moving to another column of the same row reports
// the same node again. changedNode_ is kept for NodeFreeing to compare.
void TVTNodeTreeView::SelectionChanged(const QModelIndex& current) {
  if (destroying_) return;
  changedNode_ = GetNodeObject(current);
  if (OnChange) OnChange(this, changedNode_);
}

QString TVTNodeTreeView::RowsText(const std::vector<TVTNTreeNode*>& nodes) const {
  QStringList lines;
  for (TVTNTreeNode* node : nodes) {
    QStringList cells;
    for (int c = 0; c < std::max(1, ColumnCount()); ++c)
      cells << QString::fromStdString(CellText(node, ColumnCount() == 0 ? -1 : c));
    lines << cells.join('\t');
  }
  return lines.join('\n');
}

void TVTNodeTreeView::CopyToClipboard() const {
  std::vector<TVTNTreeNode*> nodes;
  // selectedRows gives one index for each selected row, so no row is copied twice. With nothing
  // selected the clipboard receives an empty text.
  for (const QModelIndex& row : selectionModel()->selectedRows())
    if (TVTNTreeNode* node = GetNodeObject(row)) nodes.push_back(node);
  QGuiApplication::clipboard()->setText(RowsText(nodes));
}

bool TVTNodeTreeView::Dragging() const { return state() == QAbstractItemView::DraggingState; }

// Calls may nest, and only the outermost pair switches painting: after two Begins the first End
// leaves it off and the second turns it on. An End too many is ignored, so the count stays at
// zero.
void TVTNodeTreeView::BeginViewUpdate() {
  if (viewUpdates_++ == 0) setUpdatesEnabled(false);
}

void TVTNodeTreeView::EndViewUpdate() {
  if (viewUpdates_ > 0 && --viewUpdates_ == 0) setUpdatesEnabled(true);
}

void TVTNodeTreeView::ClearViewNodes() { model_->ClearRows(); }

void TVTNodeTreeView::Rebuild(int rootCount) { model_->SetRootCount(rootCount); }

void TVTNodeTreeView::RepaintNow() {
  viewport()->repaint();
  // The repaint sets painted_ through paintEvent; clearing it afterwards makes mouseMoveEvent drop
  // moves until the next paint.
  painted_ = false;
}

// Nodes other than the one last reported need no notice. The pointer is cleared before OnChange
// runs, so the view no longer holds a node that is about to go.
void TVTNodeTreeView::NodeFreeing(TVTNTreeNode* node) {
  if (node != changedNode_) return;
  changedNode_ = nullptr;
  if (OnChange && !destroying_) OnChange(this, nullptr);
}

void TVTNodeTreeView::NodeFreed(TVTNTreeNode* node) {
  if (OnFreeNode) OnFreeNode(this, node);
}

// TrackTriState may change other nodes, which come back here. Their rows are still refreshed, but
// trackingChecks_ keeps them from starting another round of tracking.
void TVTNodeTreeView::CheckStateChanged(TVTNTreeNode* node) {
  model_->RowChanged(node->TreeNode());
  if (!AutoTriStateTracking || trackingChecks_) return;
  trackingChecks_ = true;
  TrackTriState(*node);
  trackingChecks_ = false;
}

void TVTNodeTreeView::keyPressEvent(QKeyEvent* event) {
  // The base class answers the copy shortcut by putting only the current cell's text on the
  // clipboard; running it first lets the whole rows replace that.
  QTreeView::keyPressEvent(event);
  if (event->key() == Qt::Key_C && (event->modifiers() & Qt::ControlModifier)) CopyToClipboard();
}

// A left press that arrives while an earlier one is still being handled (a message loop inside
// an event handler) is ignored, and so is its release.
void TVTNodeTreeView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QTreeView::mousePressEvent(event);
  if (leftButtonDepth_ > 0) return;
  // The count is up only while the press is being handled, not while the button is held, so an
  // ordinary release finds 0 and passes.
  ++leftButtonDepth_;
  QTreeView::mousePressEvent(event);
  --leftButtonDepth_;
}

void TVTNodeTreeView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && leftButtonDepth_ > 0) return;
  QTreeView::mouseReleaseEvent(event);
}

void TVTNodeTreeView::mouseMoveEvent(QMouseEvent* event) {
  if (painted_) QTreeView::mouseMoveEvent(event);
}

void TVTNodeTreeView::paintEvent(QPaintEvent* event) {
  QTreeView::paintEvent(event);
  painted_ = true;
}

// Away from the rows indexAt gives an invalid index, so DoNodePopup is still called, with a null
// node and column -1.
void TVTNodeTreeView::contextMenuEvent(QContextMenuEvent* event) {
  QModelIndex index = indexAt(event->pos());
  DoNodePopup(GetNodeObject(index), index.column(), event->globalPos());
}
