#pragma once
// A read-only list view with row selection in three view styles: large icons, a list, and a
// report with columns. Items are kept ordered by caption (case-blind, in the user's locale);
// each carries sub-items for the report's other columns, an image index into the large and the
// small image lists, a state index and a value of the owner's.
#include <QIcon>
#include <QStackedWidget>
#include <QStringList>
#include <QVariant>
#include <vector>

class QAbstractItemView;
class QListView;
class QTreeView;
class QMenu;
class TListModel;

struct TListItem {
  QString caption;
  QStringList subItems;
  QVariant data;
  int imageIndex = 0;
  int stateIndex = 0;
};

class TListView : public QStackedWidget {
  Q_OBJECT
 public:
  enum ViewStyle { vsIcon = 0, vsSmallIcon = 1, vsList = 2, vsReport = 3 };

  explicit TListView(QWidget* parent = nullptr);

  // The report's columns, each at least as wide as its caption.
  void SetColumns(const QStringList& captions, const std::vector<int>& widths);
  void SetLargeImages(const QList<QIcon>& images);
  const QList<QIcon>& LargeImages() const { return largeImages_; }
  void SetSmallImages(const QList<QIcon>& images);
  int GetViewStyle() const { return viewStyle_; }
  // 0 large icons, 2 list, 3 report; other numbers show large icons too.
  void SetViewStyle(int style);
  void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }

  void Clear();
  // Inserts the item at its place by caption (after items of an equal caption); returns it.
  int AddItem(const QString& caption, const QStringList& subItems, const QVariant& itemData, int imageIndex);
  // Replaces all items by these, ordered by caption (equal captions in the order given), in one
  // change: a long list is laid out once, not once per item.
  void SetItems(std::vector<TListItem> items);
  int Count() const;
  QString Caption(int index) const;
  QStringList SubItems(int index) const;
  QVariant Data(int index) const;
  int ImageIndex(int index) const;
  int StateIndex(int index) const;
  void SetImageIndex(int index, int imageIndex);
  void SetStateIndex(int index, int stateIndex);
  // Image changes made between these are shown as one change of the rows between the first
  // and the last changed: a thousand icons turning green cost one repaint, not a thousand.
  void BeginUpdate();
  void EndUpdate();
  struct TUpdate {
    explicit TUpdate(TListView& updated) : view(updated) { view.BeginUpdate(); }
    ~TUpdate() { view.EndUpdate(); }
    TListView& view;
  };
  // The selected item, -1 when none.
  int Selected() const;
  void SetSelected(int index);
  // The item under a point of the visible view, -1 when none.
  int ItemAt(const QPoint& pos) const;
  QWidget* CurrentView() const;

 signals:
  void DblClick();
  // A key press in the list; set `handled` to swallow it.
  void KeyPress(int key, bool& handled);
  // The tip over an item: comes in as its caption, may be replaced.
  void InfoTip(int index, QString& tip);
  // Before the popup menu opens.
  void Popup();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowImagesOfStyle();
  void AddView(QAbstractItemView* view);
  QTreeView* ReportView();
  void SizeColumns();
  TListModel* model_;
  QListView* listView_;
  QTreeView* reportView_ = nullptr;
  QMenu* popupMenu_ = nullptr;
  QList<QIcon> largeImages_, smallImages_;
  int viewStyle_ = vsIcon;
  std::vector<int> columnWidths_;
};

// Case-blind comparison of two captions in the user's locale, as the list and the tray order them.
int CompareCaptions(const QString& a, const QString& b);
