/*
 * Fills the change-log window through its public calls and reads the outcome back from the tree's
 * model, its labels and its header. Fill brackets one fixed list of modules and changes with
 * BeginUpdate and EndUpdate, and the expected rows follow from that list. The last test runs the
 * window modally, so its checks and the closing click sit in a timer callback that fires inside
 * exec().
 */
#include "update/qt/_frmModuleChangeLog.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "controls/LookAndFeel.h"
#include "controls/_QeltButton.h"
#include "controls/_VTNodeTreeView.h"

using updateclient::TfrmModuleChangeLog;

namespace {

QString Cell(TVTNodeTreeView& view, const QModelIndex& index, int role = Qt::DisplayRole) {
  return view.model()->data(index, role).toString();
}

// Fills the window as the wizard does from a module list.
void Fill(TfrmModuleChangeLog& w) {
  w.Clear();
  w.BeginUpdate();
  w.AddModule(4, "Tessaro");
  w.AddChange(4, "Tunnel &#34;Mail&#34; reconnects");
  w.AddChange(4, "Two lines\r\nsecond column");
  w.AddModule(7, "Pravlo");  // no changes: dropped
  w.AddModule(8, "Ambrivo");
  w.AddChange(99, "reported for another id, shown below Ambrivo");
  w.AddModule(0, "Id zero stays");
  w.EndUpdate();
}

}  // namespace

TEST(frmModuleChangeLog, ShowsTheModulesWithTheirChanges) {
  TfrmModuleChangeLog w;
  Fill(w);
  TVTNodeTreeView& tree = *w.vtvDetails;
  QAbstractItemModel& m = *tree.model();
  // Four modules were added but three rows remain: Pravlo had no changes and is dropped, while the
  // module with id 0 stays without any.
  ASSERT_EQ(m.rowCount(), 3);
  QModelIndex tessaro = m.index(0, 0);
  EXPECT_EQ(Cell(tree, tessaro), "Tessaro");
  ASSERT_EQ(m.rowCount(tessaro), 2);
  EXPECT_EQ(Cell(tree, m.index(0, 0, tessaro)), "Tunnel \"Mail\" reconnects");
  EXPECT_EQ(Cell(tree, m.index(1, 0, tessaro)), "Two lines");
  // The CR LF in the description splits it: the part before it is column 0, the part after it
  // column 1 of the same row.
  EXPECT_EQ(Cell(tree, m.index(1, 1, tessaro)), "second column");
  QModelIndex ambrivo = m.index(1, 0);
  EXPECT_EQ(Cell(tree, ambrivo), "Ambrivo");
  // The change sent with id 99 counts here, under the module added just before it; an id that
  // matches no module does not lose the line.
  ASSERT_EQ(m.rowCount(ambrivo), 1);
  EXPECT_EQ(Cell(tree, m.index(2, 0)), "Id zero stays");
  EXPECT_EQ(m.rowCount(m.index(2, 0)), 0);
  EXPECT_TRUE(tree.isExpanded(tessaro));

  // Module rows are coloured in every column, change rows and id 0 are not.
  auto background = [&](const QModelIndex& i) { return m.data(i, Qt::BackgroundRole).value<QBrush>().color(); };
  EXPECT_EQ(background(m.index(0, 1)), ToQColor(0xECE0D2));
  EXPECT_EQ(background(m.index(0, 0, tessaro)), tree.palette().color(QPalette::Base));
  EXPECT_EQ(background(m.index(2, 0)), tree.palette().color(QPalette::Base));
  // Change lines carry image 0, modules none.
  EXPECT_FALSE(m.data(m.index(0, 0, tessaro), Qt::DecorationRole).isNull());
  EXPECT_TRUE(m.data(tessaro, Qt::DecorationRole).isNull());
}

TEST(frmModuleChangeLog, ASecondSearchStartsAfresh) {
  TfrmModuleChangeLog w;
  Fill(w);
  w.Clear();
  w.BeginUpdate();
  w.AddChange(1, "no module yet: a root line");
  w.EndUpdate();
  // The three module rows from Fill must be gone, and with no module added since, the change has
  // no parent and becomes the single root row.
  ASSERT_EQ(w.vtvDetails->model()->rowCount(), 1);
  EXPECT_EQ(Cell(*w.vtvDetails, w.vtvDetails->model()->index(0, 0)), "no module yet: a root line");
}

TEST(frmModuleChangeLog, TitleLanguageAndClose) {
  TfrmModuleChangeLog w;
  Fill(w);
  w.SetProductName("Tessaro");
  w.SetLanguage("english");
  bool closed = false;
  // A zero timer fires once exec() below runs its event loop, so these checks see the window as
  // shown and the click can end exec().
  QTimer::singleShot(0, &w, [&] {
    EXPECT_EQ(w.lblTitle->text(), "Changes of Tessaro");
    EXPECT_EQ(w.windowTitle(), "Details of changes");
    EXPECT_EQ(w.btnClose->Caption(), "Close");
    QTest::mouseClick(w.btnClose, Qt::LeftButton);
    closed = true;
  });
  QTimer::singleShot(30000, &w, [&] {  // bounded: a window the test failed to close is closed
    ADD_FAILURE() << "the window was left open";
    w.reject();
  });
  w.exec();
  EXPECT_TRUE(closed);
  EXPECT_FALSE(w.isVisible());
  // Only the language changes here; the product name set earlier has to survive in the rebuilt
  // title.
  w.SetLanguage("german");
  w.show();
  EXPECT_EQ(w.lblTitle->text(), "Änderungen in Tessaro");
  EXPECT_EQ(w.btnClose->Caption(), "Schliessen");
  EXPECT_EQ(w.vtvDetails->header()->sectionSize(0), 1000);
}
