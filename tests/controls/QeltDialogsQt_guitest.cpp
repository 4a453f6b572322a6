/*
 * Drives message boxes, the input dialog and form centring through real widgets and simulated
 * input. One test builds and clicks a box directly. Another calls the modal wrappers, which return
 * only when their dialog closes, so each script of clicks and keys is queued with WhenShown before
 * the call it answers. InstallQtDialogs runs before those wrappers are used.
 */
#include "controls/QeltDialogsQt.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QDialog>
#include <QTest>
#include <QTimer>

#include "tests/fixtures/QtTestApp.h"
#include "tests/fixtures/gui/WhenShown.h"

using namespace QeltDialogs;

using testing_support::WhenShown;

TEST(QeltDialogsQt, BoxHasOneButtonPerKindAndReportsThePressedOne) {
  testing_support::TestApplication();
  auto box = CreateMessageBox("<b>not bold</b>", mtWarning, {mbYes, mbNo, mbAbort, mbAll});
  EXPECT_EQ(box->icon(), QMessageBox::Warning);
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  ASSERT_EQ(box->buttons().size(), 4);
  EXPECT_EQ(ModalResultOf(*box), mrCancel);  // nothing pressed
  // mbAll has no row, because QMessageBox has no standard All button; the loop further down finds
  // that button by its NoButton answer.
  struct {
    QMessageBox::StandardButton standard;
    int result;
  } table[] = {{QMessageBox::Yes, mrYes}, {QMessageBox::No, mrNo}, {QMessageBox::Abort, mrAbort}};
  // Each pressed by the mouse on the shown box.
  auto press = [&box](QAbstractButton* b) {
    // A click closes the box, so each press shows it again and waits for exposure. A failed wait
    // leaves just this lambda, and the test goes on to its next check.
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
    QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(5, 5));
  };
  for (auto& row : table) {
    press(box->button(row.standard));
    EXPECT_EQ(ModalResultOf(*box), row.result);
  }
  for (QAbstractButton* b : box->buttons())
    if (box->standardButton(b) == QMessageBox::NoButton) press(b);
  EXPECT_EQ(ModalResultOf(*box), mrAll);
}

TEST(QeltDialogsQt, InstalledDialogsAnswerTheWrappers) {
  testing_support::TestApplication();
  InstallQtDialogs();
  WhenShown([](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_TRUE(box);
    QAbstractButton* no = box->button(QMessageBox::No);
    ASSERT_TRUE(no);
    QTest::mouseClick(no, Qt::LeftButton, {}, QPoint(5, 5));
  });
  EXPECT_EQ(MessageDlg("Delete?", mtConfirmation, {mbYes, mbNo}), mrNo);

  // From the keyboard: Space and Return on the focused button.
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
    WhenShown([key](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      ASSERT_TRUE(box);
      QAbstractButton* yes = box->button(QMessageBox::Yes);
      box->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(box));
      // The starting focus is not assumed: Tab goes to the focused widget, or to the box if there
      // is none, until Yes has it. Five tries bound the loop.
      for (int i = 0; i < 5 && !yes->hasFocus(); ++i) QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Tab);
      ASSERT_TRUE(yes->hasFocus());
      QTest::keyClick(yes, key);
    });
    EXPECT_EQ(MessageDlg("Delete?", mtConfirmation, {mbYes, mbNo}), mrYes) << key;
  }

  bool wasMasked = false;
  WhenShown([&](QWidget* w) {
    auto* dialog = qobject_cast<QInputDialog*>(w);
    ASSERT_TRUE(dialog);
    wasMasked = dialog->textEchoMode() == QLineEdit::Password;
    auto* edit = dialog->findChild<QLineEdit*>();
    ASSERT_TRUE(edit);
    QTest::keyClicks(edit, "secret phrase");
    QTest::keyClick(edit, Qt::Key_Return);
  });
  std::string value;
  EXPECT_TRUE(InputQuery("Passphrase", "Passphrase for key:", value, true));
  EXPECT_EQ(value, "secret phrase");
  EXPECT_TRUE(wasMasked);

  WhenShown([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
  // A cancelled query must not write to the caller's string, so it starts with a text that would
  // show an overwrite.
  value = "kept";
  EXPECT_FALSE(InputQuery("c", "p", value));
  EXPECT_EQ(value, "kept");
}

TEST(QeltDialogsQt, CentresAWidgetOverAnother) {
  testing_support::TestApplication();
  InstallQtDialogs();
  QWidget window, form;
  // Each extent is halved on its own. Without frames, top would be 200 / 2 + 50 - 101 / 2 = 100,
  // while halving the difference, (200 - 101) / 2 + 50, gives 99.
  window.setGeometry(100, 50, 401, 200);
  form.resize(301, 101);
  window.show();
  form.show();
  QRect w = window.frameGeometry();
  QRect f = form.frameGeometry();
  CenterFormOnWindow(&form, &window);
  EXPECT_EQ(form.frameGeometry().left(), w.width() / 2 + w.left() - f.width() / 2);
  EXPECT_EQ(form.frameGeometry().top(), w.height() / 2 + w.top() - f.height() / 2);
}
