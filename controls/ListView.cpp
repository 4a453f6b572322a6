/*
 * Shows one list of captioned items as icons, as a small list or as a report with columns. The
 * views share one model and one selection, so a change of style keeps the items and the selected
 * row and only swaps the images. Items are kept sorted by caption, so a row number holds only
 * until the next insertion or refill. Tooltip, menu and key events of the views pass through one
 * event filter, which turns them into this widget's signals or its popup menu.
 */
#include "controls/ListView.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QTreeView>
#include <algorithm>
#include <climits>
#include <utility>

namespace {

// In the icon view every item takes its grid cell: with one size for all, the view lays out
// a long list without measuring each caption first.
class TGridCellDelegate : public QStyledItemDelegate {
 public:
  explicit TGridCellDelegate(QListView* view) : QStyledItemDelegate(view), view_(view) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (view_->viewMode() == QListView::IconMode && view_->gridSize().isValid()) return view_->gridSize();
    return QStyledItemDelegate::sizeHint(option, index);
  }

 protected:
  // The caption under the icon, as when the item's size was its own.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    // The base class takes the alignment from the model, which says left and centred, so it has to
    // run before the override.
    QStyledItemDelegate::initStyleOption(option, index);
    if (view_->viewMode() == QListView::IconMode) option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
  }

 private:
  QListView* view_;
};

// Case-blind, in the user's locale (made anew when the default locale changed).
QCollator NewCaptionCollator() {
  QCollator collator{QLocale()};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

const QCollator& CaptionCollator() {
  static QCollator collator = NewCaptionCollator();
  // QLocale() is the default locale at this moment, while the static collator keeps the one it was
  // made with; comparing the two notices a change.
  if (collator.locale() != QLocale()) collator = NewCaptionCollator();
  return collator;
}

}  // namespace

// Captions the collator ranks equal are compared once more by their characters, so 0 is left for
// captions that differ at most in case.
int CompareCaptions(const QString& a, const QString& b) {
  int r = CaptionCollator().compare(a, b);
  return r != 0 ? r : QString::compare(a, b, Qt::CaseInsensitive);
}

// The items, their captions in the first column and their sub-items in the others; each shows
// the image of its index from the images of the view style shown.
class TListModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  std::vector<TListItem> items;
  QStringList headers;
  QList<QIcon> images;
  // Depth of nested BeginUpdate calls; above 0, image changes are collected instead of sent.
  int updating = 0;
  int firstChanged = INT_MAX, lastChanged = -1;  // the rows whose image changed while updating

  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(items.size()); }
  // Without headers there is still one column, as the captions live in column 0.
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : std::max<int>(1, int(headers.size()));
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const TListItem& item = items[size_t(index.row())];
    if (index.column() > 0) {
      // Column 1 shows sub-item 0; value() gives an empty text when an item has fewer sub-items
      // than there are columns.
      if (role == Qt::DisplayRole) return item.subItems.value(index.column() - 1);
      return {};
    }
    switch (role) {
      case Qt::DisplayRole:
        return item.caption;
      case Qt::DecorationRole:
        return item.imageIndex >= 0 && item.imageIndex < images.size() ? images[item.imageIndex] : QIcon();
      case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
      default:
        return {};
    }
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return headers.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  // columnCount follows headers, so the views have to be told before and after these change. Going
  // from 1 caption to 3 inserts columns 1 and 2, going back removes them; an empty list counts as
  // one column.
  void SetHeaders(const QStringList& captions) {
    const int before = columnCount(), after = std::max<int>(1, int(captions.size()));
    if (after > before) beginInsertColumns({}, before, after - 1);
    if (after < before) beginRemoveColumns({}, after, before - 1);
    headers = captions;
    if (after > before) endInsertColumns();
    if (after < before) endRemoveColumns();
    if (after > 0) emit headerDataChanged(Qt::Horizontal, 0, after - 1);
  }
  void SetImages(const QList<QIcon>& shown) {
    images = shown;
    if (!items.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
  }
  // Within an update the rows are merged into one range: changes to rows 7 and 3 are later sent as
  // 3 to 7, the untouched rows between them included.
  void RowChanged(int row, int role) {
    if (updating > 0) {
      firstChanged = std::min(firstChanged, row);
      lastChanged = std::max(lastChanged, row);
      return;
    }
    emit dataChanged(index(row, 0), index(row, 0), {role});
  }
  void EndUpdate() {
    // The count is lowered first, so an inner call ends here and only the outermost one sends the
    // range, if a row was collected.
    if (--updating > 0 || lastChanged < 0 || items.empty()) return;
    const int first = std::exchange(firstChanged, INT_MAX), last = std::exchange(lastChanged, -1);
    emit dataChanged(index(first, 0), index(std::min(last, rowCount() - 1), 0), {Qt::DecorationRole});
  }
  void Insert(int row, TListItem item) {
    // The begin and end calls let the views move the selection along with items that shift down.
    beginInsertRows({}, row, row);
    items.insert(items.begin() + row, std::move(item));
    endInsertRows();
  }
  // A reset also drops the selection and the current item, so a caller that wants them back has to
  // call SetSelected afterwards.
  void Replace(std::vector<TListItem> all) {
    firstChanged = INT_MAX, lastChanged = -1;  // the reset shows every row anew
    beginResetModel();
    items = std::move(all);
    endResetModel();
  }
};

TListView::TListView(QWidget* parent)
    : QStackedWidget(parent), model_(new TListModel(this)), listView_(new QListView(this)) {
  listView_->setModel(model_);
  listView_->setResizeMode(QListView::Adjust);
  listView_->setMovement(QListView::Static);
  listView_->setWordWrap(true);
  listView_->setItemDelegate(new TGridCellDelegate(listView_));
  AddView(listView_);
  SetViewStyle(vsIcon);
}

void TListView::AddView(QAbstractItemView* view) {
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setContextMenuPolicy(Qt::DefaultContextMenu);
  connect(view, &QAbstractItemView::doubleClicked, this, [this] { emit DblClick(); });
  // Mouse and tooltip events arrive at the viewport and key events at the view itself, so the
  // filter sits on both.
  view->viewport()->installEventFilter(this);
  view->installEventFilter(this);
  addWidget(view);
}

// Made when it is first shown: hidden, it would lay out the whole list and measure its header
// (in a font of its own) before the window's first paint.
QTreeView* TListView::ReportView() {
  if (reportView_) return reportView_;
  reportView_ = new QTreeView(this);
  reportView_->setModel(model_);
  // This has to follow setModel, which gives the view a selection model of its own. Sharing the
  // list view's lets Selected and SetSelected use that one in either style.
  reportView_->setSelectionModel(listView_->selectionModel());
  reportView_->setRootIsDecorated(false);
  reportView_->setItemsExpandable(false);
  reportView_->setUniformRowHeights(true);
  AddView(reportView_);
  SizeColumns();
  return reportView_;
}

void TListView::SetColumns(const QStringList& captions, const std::vector<int>& widths) {
  model_->SetHeaders(captions);
  // Kept because the report may not exist yet; ReportView applies the widths when it makes it.
  columnWidths_ = widths;
  if (reportView_) SizeColumns();
}

// Needs reportView_ to be set. The widths are lower bounds: a column given 40 whose header caption
// needs 55 gets 55.
void TListView::SizeColumns() {
  for (size_t i = 0; i < columnWidths_.size(); ++i) reportView_->setColumnWidth(int(i), columnWidths_[i]);
  QHeaderView* header = reportView_->header();
  for (int i = 0; i < header->count(); ++i)
    header->resizeSection(i, std::max(header->sectionSize(i), header->sectionSizeHint(i)));
}

void TListView::SetLargeImages(const QList<QIcon>& images) {
  largeImages_ = images;
  ShowImagesOfStyle();
}

void TListView::SetSmallImages(const QList<QIcon>& images) {
  smallImages_ = images;
  ShowImagesOfStyle();
}

void TListView::ShowImagesOfStyle() { model_->SetImages(viewStyle_ == vsIcon ? largeImages_ : smallImages_); }

void TListView::SetViewStyle(int style) {
  // Stored first, since ShowImagesOfStyle picks the images by it.
  viewStyle_ = style;
  if (style == vsReport) {
    setCurrentWidget(ReportView());
  } else {
    bool icons = style != vsList && style != vsSmallIcon;
    listView_->setViewMode(icons ? QListView::IconMode : QListView::ListMode);
    listView_->setFlow(icons ? QListView::LeftToRight : QListView::TopToBottom);
    listView_->setWrapping(true);
    listView_->setIconSize(icons ? QSize(32, 32) : QSize(16, 16));
    // The fixed cell is what TGridCellDelegate answers, and it makes the uniform item sizes below
    // true. The invalid size in the list styles switches it off, as captions there differ in
    // width.
    listView_->setGridSize(icons ? QSize(96, 64) : QSize());
    listView_->setSpacing(icons ? 4 : 1);
    listView_->setUniformItemSizes(icons);
    setCurrentWidget(listView_);
  }
  ShowImagesOfStyle();
}

void TListView::Clear() { model_->Replace({}); }

// The row is found by binary search, so the items must already be in order. An equal caption goes
// behind those present: "b" added to "A", "B", "c" gets row 2, and "c" moves to row 3.
int TListView::AddItem(const QString& caption, const QStringList& subItems, const QVariant& itemData, int imageIndex) {
  const auto& items = model_->items;
  const auto at = std::upper_bound(items.begin(), items.end(), caption, [](const QString& c, const TListItem& item) {
    return CompareCaptions(c, item.caption) < 0;
  });
  const int row = int(at - items.begin());
  // The state index starts out equal to the image index; later each is set on its own.
  model_->Insert(row, {caption, subItems, itemData, imageIndex, imageIndex});
  return row;
}

void TListView::SetItems(std::vector<TListItem> items) {
  // Each caption's sort key is made once, not once per comparison; of the case-folded caption,
  // since a key need not follow the collator's case blindness (it does not in the C locale).
  const QCollator& collator = CaptionCollator();
  std::vector<QCollatorSortKey> keys;
  keys.reserve(items.size());
  for (const TListItem& item : items) keys.push_back(collator.sortKey(item.caption.toCaseFolded()));
  // Indexes are sorted instead of items, so keys and items stay matched and each item moves only
  // once: captions c, a, b give the order 1, 2, 0. The stable sort keeps equal captions in the
  // order given, as repeated AddItem calls would.
  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const int r = keys[a].compare(keys[b]);
    return (r != 0 ? r : QString::compare(items[a].caption, items[b].caption, Qt::CaseInsensitive)) < 0;
  });
  std::vector<TListItem> sorted;
  sorted.reserve(items.size());
  // This empties the entries of items, so it may only come after the sort, whose tie-break still
  // reads their captions.
  for (size_t i : order) sorted.push_back(std::move(items[i]));
  model_->Replace(std::move(sorted));
}

int TListView::Count() const { return model_->rowCount(); }

// As in the other accessors by index, at() throws std::out_of_range for a bad index; -1 turns into
// a huge size_t and throws too, so a result of Selected or ItemAt needs a check first.
QString TListView::Caption(int index) const { return model_->items.at(size_t(index)).caption; }

QStringList TListView::SubItems(int index) const { return model_->items.at(size_t(index)).subItems; }

QVariant TListView::Data(int index) const { return model_->items.at(size_t(index)).data; }

int TListView::ImageIndex(int index) const { return model_->items.at(size_t(index)).imageIndex; }

int TListView::StateIndex(int index) const { return model_->items.at(size_t(index)).stateIndex; }

void TListView::SetImageIndex(int index, int imageIndex) {
  int& current = model_->items.at(size_t(index)).imageIndex;
  // Setting the same index again sends no change, so nothing is repainted for it.
  if (current == imageIndex) return;
  current = imageIndex;
  model_->RowChanged(index, Qt::DecorationRole);
}

// The model's data() does not use the state index, so no view needs to be told.
void TListView::SetStateIndex(int index, int stateIndex) { model_->items.at(size_t(index)).stateIndex = stateIndex; }

// Calls nest, and each needs its own EndUpdate. Only image changes wait for it; insertions and
// refills reach the views at once.
void TListView::BeginUpdate() { ++model_->updating; }

void TListView::EndUpdate() { model_->EndUpdate(); }

int TListView::Selected() const {
  const auto rows = listView_->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void TListView::SetSelected(int index) {
  auto* sel = listView_->selectionModel();
  if (index < 0 || index >= Count()) {
    sel->clearSelection();
    return;
  }
  // The row also becomes the current one, so the arrow keys go on from it.
  sel->setCurrentIndex(model_->index(index, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QWidget* TListView::CurrentView() const { return currentWidget(); }

int TListView::ItemAt(const QPoint& pos) const {
  auto* view = static_cast<QAbstractItemView*>(currentWidget());
  // pos is relative to this widget, while indexAt expects viewport coordinates, which in the
  // report begin below the header.
  QModelIndex i = view->indexAt(view->viewport()->mapFrom(this, pos));
  return i.isValid() ? i.row() : -1;
}

bool TListView::eventFilter(QObject* watched, QEvent* event) {
  auto* view = qobject_cast<QAbstractItemView*>(currentWidget());
  // AddView installs the filter before it adds the view, so an event can come while there is no
  // current widget.
  if (!view) return QStackedWidget::eventFilter(watched, event);
  if (watched == view->viewport() && event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    QModelIndex i = view->indexAt(help->pos());
    if (!i.isValid()) {
      QToolTip::hideText();
      return true;
    }
    QString tip = Caption(i.row());
    emit InfoTip(i.row(), tip);
    tip.replace("\r\n", "\n");  // tips separate their lines with CR LF
    QToolTip::showText(help->globalPos(), tip, view->viewport(), view->visualRect(i));
    return true;
  }
  if ((watched == view->viewport() || watched == view) && event->type() == QEvent::ContextMenu && popupMenu_) {
    auto* e = static_cast<QContextMenuEvent*>(event);
    QPoint at = e->globalPos();
    if (e->reason() == QContextMenuEvent::Mouse) {
      // Beside the items the index is invalid and its row is -1, which makes SetSelected clear the
      // selection; the menu then opens with no item selected.
      SetSelected(view->indexAt(view->viewport()->mapFrom(static_cast<QWidget*>(watched), e->pos())).row());
    } else if (int selected = Selected(); selected >= 0) {
      // The menu key (it reaches the view, which has the focus): the menu is for the selected
      // item and opens at it.
      QRect r = view->visualRect(model_->index(selected, 0));
      at = view->viewport()->mapToGlobal(r.center());
    }
    // Sent after the selection is settled and before the menu opens, so a slot can fit the menu to
    // the selected item.
    emit Popup();
    popupMenu_->popup(at);
    return true;
  }
  if (watched == view && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Shift+F10 opens the menu as the menu key does (the toolkit knows only that key here).
    if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier && popupMenu_) {
      // The view's top left corner serves as the position only when no item is selected; otherwise
      // the branch for the menu key moves the menu to the item.
      QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(), view->mapToGlobal(QPoint()));
      return eventFilter(view, &menuKey);
    }
    bool handled = false;
    // Unless handled becomes true, the key goes on to the view, which needs the arrow keys to move
    // the selection.
    emit KeyPress(key->key(), handled);
    return handled;
  }
  return QStackedWidget::eventFilter(watched, event);
}
