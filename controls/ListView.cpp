#include "controls/ListView.h"

#include <QCollator>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QTreeView>

namespace {

constexpr int kDataRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;
constexpr int kStateRole = Qt::UserRole + 3;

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
    QStyledItemDelegate::initStyleOption(option, index);
    if (view_->viewMode() == QListView::IconMode) option->displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
  }

 private:
  QListView* view_;
};

}  // namespace

int CompareCaptions(const QString& a, const QString& b) {
  static const QCollator collator = [] {
    QCollator c;
    c.setCaseSensitivity(Qt::CaseInsensitive);
    return c;
  }();
  int r = collator.compare(a, b);
  return r != 0 ? r : QString::compare(a, b, Qt::CaseInsensitive);
}

TListView::TListView(QWidget* parent)
    : QStackedWidget(parent),
      model_(new QStandardItemModel(this)),
      listView_(new QListView(this)),
      reportView_(new QTreeView(this)) {
  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(listView_), static_cast<QAbstractItemView*>(reportView_)}) {
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setContextMenuPolicy(Qt::DefaultContextMenu);
    connect(v, &QAbstractItemView::doubleClicked, this, [this] { emit DblClick(); });
  }
  listView_->setModel(model_);
  reportView_->setModel(model_);
  reportView_->setSelectionModel(listView_->selectionModel());
  reportView_->setRootIsDecorated(false);
  reportView_->setItemsExpandable(false);
  reportView_->setUniformRowHeights(true);
  listView_->setResizeMode(QListView::Adjust);
  listView_->setMovement(QListView::Static);
  listView_->setWordWrap(true);
  listView_->setItemDelegate(new TGridCellDelegate(listView_));
  addWidget(listView_);
  addWidget(reportView_);
  SetViewStyle(vsIcon);
  for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(listView_), static_cast<QAbstractItemView*>(reportView_)}) {
    v->viewport()->installEventFilter(this);
    v->installEventFilter(this);
  }
}

void TListView::SetColumns(const QStringList& captions, const std::vector<int>& widths) {
  model_->setColumnCount(std::max<int>(1, int(captions.size())));
  model_->setHorizontalHeaderLabels(captions);
  for (size_t i = 0; i < widths.size(); ++i) reportView_->setColumnWidth(int(i), widths[i]);
}

void TListView::SetViewStyle(int style) {
  viewStyle_ = style;
  if (style == vsReport) {
    setCurrentWidget(reportView_);
  } else {
    bool icons = style != vsList && style != vsSmallIcon;
    listView_->setViewMode(icons ? QListView::IconMode : QListView::ListMode);
    listView_->setFlow(icons ? QListView::LeftToRight : QListView::TopToBottom);
    listView_->setWrapping(true);
    listView_->setIconSize(icons ? QSize(32, 32) : QSize(16, 16));
    listView_->setGridSize(icons ? QSize(96, 64) : QSize());
    listView_->setSpacing(icons ? 4 : 1);
    listView_->setUniformItemSizes(icons);
    setCurrentWidget(listView_);
  }
  for (int i = 0; i < Count(); ++i) UpdateIcon(i);
}

void TListView::BeginUpdate() {
  if (updateCount_++ == 0) setUpdatesEnabled(false);
}

void TListView::EndUpdate() {
  if (updateCount_ > 0 && --updateCount_ == 0) {
    setUpdatesEnabled(true);
    update();
  }
}

void TListView::Clear() { model_->removeRows(0, model_->rowCount()); }

int TListView::AddItem(const QString& caption, const QStringList& subItems, const QVariant& itemData, int imageIndex) {
  int lo = 0, hi = model_->rowCount();
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (CompareCaptions(Caption(mid), caption) > 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  const int row = lo;
  QList<QStandardItem*> cells;
  auto* item = new QStandardItem(caption);
  item->setData(itemData, kDataRole);
  item->setData(imageIndex, kImageRole);
  item->setData(imageIndex, kStateRole);
  item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  cells << item;
  item->setIcon(Icon(imageIndex));  // before the views see the item: one change for them, not two
  for (const QString& s : subItems) cells << new QStandardItem(s);
  model_->insertRow(row, cells);
  return row;
}

int TListView::Count() const { return model_->rowCount(); }

QString TListView::Caption(int index) const { return model_->item(index)->text(); }

QStringList TListView::SubItems(int index) const {
  QStringList out;
  for (int c = 1; c < model_->columnCount(); ++c)
    if (QStandardItem* i = model_->item(index, c)) out << i->text();
  return out;
}

QVariant TListView::Data(int index) const { return model_->item(index)->data(kDataRole); }

int TListView::ImageIndex(int index) const { return model_->item(index)->data(kImageRole).toInt(); }

int TListView::StateIndex(int index) const { return model_->item(index)->data(kStateRole).toInt(); }

void TListView::SetImageIndex(int index, int imageIndex) {
  if (ImageIndex(index) == imageIndex) return;
  model_->item(index)->setData(imageIndex, kImageRole);
  UpdateIcon(index);
}

void TListView::SetStateIndex(int index, int stateIndex) { model_->item(index)->setData(stateIndex, kStateRole); }

QIcon TListView::Icon(int imageIndex) const {
  const QList<QIcon>& images = viewStyle_ == vsIcon ? largeImages_ : smallImages_;
  return imageIndex >= 0 && imageIndex < images.size() ? images[imageIndex] : QIcon();
}

void TListView::UpdateIcon(int index) { model_->item(index)->setIcon(Icon(ImageIndex(index))); }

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
  sel->setCurrentIndex(model_->index(index, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

QWidget* TListView::CurrentView() const { return currentWidget(); }

int TListView::ItemAt(const QPoint& pos) const {
  auto* view = static_cast<QAbstractItemView*>(currentWidget());
  QModelIndex i = view->indexAt(view->viewport()->mapFrom(this, pos));
  return i.isValid() ? i.row() : -1;
}

bool TListView::eventFilter(QObject* watched, QEvent* event) {
  auto* view = qobject_cast<QAbstractItemView*>(currentWidget());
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
      SetSelected(view->indexAt(view->viewport()->mapFrom(static_cast<QWidget*>(watched), e->pos())).row());
    } else if (int selected = Selected(); selected >= 0) {
      // The menu key (it reaches the view, which has the focus): the menu is for the selected
      // item and opens at it.
      QRect r = view->visualRect(model_->index(selected, 0));
      at = view->viewport()->mapToGlobal(r.center());
    }
    emit Popup();
    popupMenu_->popup(at);
    return true;
  }
  if (watched == view && event->type() == QEvent::KeyPress) {
    bool handled = false;
    emit KeyPress(static_cast<QKeyEvent*>(event)->key(), handled);
    return handled;
  }
  return QStackedWidget::eventFilter(watched, event);
}
