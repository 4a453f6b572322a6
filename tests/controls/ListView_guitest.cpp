#include "controls/ListView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QListView>
#include <QMenu>
#include <QStyle>
#include <QTest>
#include <QTreeView>

TEST(ListView, OrderViewsTipsAndKeys) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));  // the user's locale orders
  TListView lv;
  lv.resize(400, 200);
  lv.SetColumns({"Name", "Port"}, {100, 50});
  for (const char* caption : {"beta", "Alpha", "alpha", "Zeta", "ähnlich"}) lv.AddItem(caption, {"1"}, QVariant(caption), 0);
  std::vector<QString> order;
  for (int i = 0; i < lv.Count(); ++i) order.push_back(lv.Caption(i));
  // Case-blind in the user's locale (ä with the a's); equal captions keep the order they came in.
  EXPECT_EQ(order, (std::vector<QString>{"ähnlich", "Alpha", "alpha", "beta", "Zeta"}));
  EXPECT_EQ(lv.Data(3).toString(), "beta");
  EXPECT_EQ(lv.SubItems(3), QStringList{"1"});

  EXPECT_TRUE(qobject_cast<QListView*>(lv.CurrentView()));
  EXPECT_EQ(qobject_cast<QListView*>(lv.CurrentView())->viewMode(), QListView::IconMode);
  lv.SetViewStyle(TListView::vsList);
  EXPECT_EQ(qobject_cast<QListView*>(lv.CurrentView())->viewMode(), QListView::ListMode);
  // One selection for all views, also for the report made when it is first shown.
  lv.SetSelected(1);
  lv.SetViewStyle(TListView::vsReport);
  auto* report = qobject_cast<QTreeView*>(lv.CurrentView());
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->selectionModel()->isRowSelected(1, {}));
  lv.SetSelected(2);
  lv.SetViewStyle(TListView::vsIcon);
  EXPECT_EQ(lv.Selected(), 2);
  lv.SetSelected(-1);
  EXPECT_EQ(lv.Selected(), -1);

  // A tip over an item comes in as its caption and may be replaced.
  lv.show();
  QApplication::processEvents();
  auto* view = static_cast<QAbstractItemView*>(lv.CurrentView());
  QRect r = view->visualRect(view->model()->index(0, 0));
  int tipItem = -1;
  QObject::connect(&lv, &TListView::InfoTip, [&](int item, QString& tip) {
    tipItem = item;
    EXPECT_EQ(tip, "ähnlich");
    tip = "replaced";
  });
  QHelpEvent help(QEvent::ToolTip, r.center(), view->viewport()->mapToGlobal(r.center()));
  QApplication::sendEvent(view->viewport(), &help);
  EXPECT_EQ(tipItem, 0);

  // Keys reach the owner, which may swallow them.
  int seen = 0;
  QObject::connect(&lv, &TListView::KeyPress, [&](int key, bool& handled) {
    seen = key;
    handled = key == Qt::Key_Return;
  });
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(view, &enter);
  EXPECT_EQ(seen, Qt::Key_Return);
  lv.SetViewStyle(TListView::vsReport);
  QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
  QApplication::sendEvent(report, &f2);
  EXPECT_EQ(seen, Qt::Key_F2);
}

// The list filled in one go is ordered as when its items came one by one: case-blind in the
// user's locale, equal captions in the order given; in the C locale too.
class ListViewFill : public testing::TestWithParam<QLocale::Language> {};

TEST_P(ListViewFill, AllAtOnceInTheOrderOfOneByOne) {
  QLocale::setDefault(QLocale(GetParam()));
  const std::vector<const char*> captions = {"beta", "Alpha", "Zeta", "alpha", "ähnlich", "ALPHA", "gamma", "Beta"};
  TListView oneByOne, allAtOnce;
  std::vector<TListItem> items;
  for (size_t i = 0; i < captions.size(); ++i) {
    oneByOne.AddItem(captions[i], {QString::number(i)}, int(i), int(i % 4));
    items.push_back({captions[i], {QString::number(i)}, int(i), int(i % 4), int(i % 4)});
  }
  allAtOnce.AddItem("gone", {}, -1, 0);  // replaced
  allAtOnce.SetItems(items);
  ASSERT_EQ(allAtOnce.Count(), oneByOne.Count());
  for (int i = 0; i < oneByOne.Count(); ++i) {
    EXPECT_EQ(allAtOnce.Caption(i), oneByOne.Caption(i)) << i;
    EXPECT_EQ(allAtOnce.Data(i), oneByOne.Data(i)) << i;
    EXPECT_EQ(allAtOnce.SubItems(i), oneByOne.SubItems(i)) << i;
    EXPECT_EQ(allAtOnce.ImageIndex(i), oneByOne.ImageIndex(i)) << i;
  }
  EXPECT_EQ(oneByOne.Caption(0), QLocale().language() == QLocale::C ? "Alpha" : "ähnlich");
}

INSTANTIATE_TEST_SUITE_P(Locales, ListViewFill, testing::Values(QLocale::German, QLocale::C));

TEST(ListView, PopupMenuByMouseAndByMenuKey) {
  TListView lv;
  lv.resize(400, 200);
  QMenu menu;
  menu.addAction("x");
  lv.SetPopupMenu(&menu);
  for (const char* caption : {"a", "b", "c"}) lv.AddItem(caption, {}, QVariant(), 0);
  lv.SetViewStyle(TListView::vsReport);
  lv.show();
  QApplication::processEvents();
  int popups = 0;
  QObject::connect(&lv, &TListView::Popup, [&] { ++popups; });
  auto* view = static_cast<QAbstractItemView*>(lv.CurrentView());
  const QRect second = view->visualRect(view->model()->index(1, 0));

  // A right click selects the item under the mouse; on empty space, none.
  QContextMenuEvent click(QContextMenuEvent::Mouse, second.center(), view->viewport()->mapToGlobal(second.center()));
  QApplication::sendEvent(view->viewport(), &click);
  EXPECT_EQ(lv.Selected(), 1);
  EXPECT_EQ(popups, 1);
  EXPECT_TRUE(menu.isVisible());
  menu.hide();
  QContextMenuEvent empty(QContextMenuEvent::Mouse, QPoint(300, 180), view->viewport()->mapToGlobal(QPoint(300, 180)));
  QApplication::sendEvent(view->viewport(), &empty);
  EXPECT_EQ(lv.Selected(), -1);
  menu.hide();

  // The menu key goes to the view, which has the focus: the selected item keeps the selection,
  // whatever lies under the mouse.
  lv.SetSelected(2);
  QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(1, 1), view->mapToGlobal(QPoint(1, 1)));
  QApplication::sendEvent(view, &key);
  EXPECT_EQ(popups, 3);
  EXPECT_EQ(lv.Selected(), 2);
  EXPECT_TRUE(menu.isVisible());
  menu.hide();

  // Shift+F10, the keyboard's other way to the menu, too; F10 alone does not.
  lv.SetSelected(1);
  QTest::keyClick(view, Qt::Key_F10);
  EXPECT_EQ(popups, 3);
  QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_EQ(popups, 4);
  EXPECT_EQ(lv.Selected(), 1);
  EXPECT_TRUE(menu.isVisible());
  menu.hide();
}

// What the owner listens to, reached by a person's mouse and keys on the shown list: a double
// click on an item gives DblClick, Return on it a KeyPress the owner may swallow.
TEST(ListView, DoubleClickAndReturnReachTheOwner) {
  TListView lv;
  lv.resize(400, 200);
  lv.SetColumns({"Name"}, {100});
  for (const char* caption : {"a", "b"}) lv.AddItem(caption, {}, QVariant(), 0);
  lv.SetViewStyle(TListView::vsReport);
  lv.show();
  lv.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&lv));
  int doubleClicks = 0;
  std::vector<int> keys;
  QObject::connect(&lv, &TListView::DblClick, [&] { ++doubleClicks; });
  QObject::connect(&lv, &TListView::KeyPress, [&](int key, bool& handled) {
    keys.push_back(key);
    handled = key == Qt::Key_Return;
  });
  auto* view = static_cast<QAbstractItemView*>(lv.CurrentView());
  const QPoint second = view->visualRect(view->model()->index(1, 0)).center();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, second);
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, second);
  EXPECT_EQ(doubleClicks, 1);
  EXPECT_EQ(lv.Selected(), 1);
  QTest::keyClick(view, Qt::Key_Return);
  QTest::keyClick(view, Qt::Key_Up);
  EXPECT_EQ(keys, (std::vector<int>{Qt::Key_Return, Qt::Key_Up}));
  EXPECT_EQ(lv.Selected(), 0);  // Up was not swallowed
}

// A thousand icons turning green must not cost a thousand repaints: the views hear of the
// changed rows once, when the outermost update ends, and see the new images then.
TEST(ListView, ImageChangesInAnUpdateReachTheViewsOnce) {
  TListView lv;
  const QIcon closed = QApplication::style()->standardIcon(QStyle::SP_DialogNoButton);
  const QIcon open = QApplication::style()->standardIcon(QStyle::SP_DialogYesButton);
  lv.SetLargeImages({closed, open});
  for (int i = 0; i < 10; ++i) lv.AddItem(QString("t%1").arg(i), {}, {}, 0);
  QAbstractItemModel* model = qobject_cast<QAbstractItemView*>(lv.CurrentView())->model();
  std::vector<std::pair<int, int>> changes;
  QObject::connect(model, &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& first, const QModelIndex& last) { changes.emplace_back(first.row(), last.row()); });
  auto shownImage = [&](int row) {
    return model->data(model->index(row, 0), Qt::DecorationRole).value<QIcon>().cacheKey();
  };

  lv.SetImageIndex(2, 1);  // alone: at once
  EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{2, 2}}));
  changes.clear();
  {
    TListView::TUpdate outer(lv);
    {
      TListView::TUpdate inner(lv);
      lv.SetImageIndex(7, 1);
      lv.SetImageIndex(3, 1);
      lv.SetImageIndex(5, 0);  // unchanged: no row of its own
    }
    lv.SetImageIndex(4, 1);
    EXPECT_TRUE(changes.empty());
  }
  EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{3, 7}}));
  for (int row : {2, 3, 4, 7}) EXPECT_EQ(shownImage(row), open.cacheKey()) << row;
  EXPECT_EQ(shownImage(5), closed.cacheKey());

  changes.clear();
  { TListView::TUpdate nothing(lv); }
  EXPECT_TRUE(changes.empty());
}
