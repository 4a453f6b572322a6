#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "controls/_QeltButton.h"
#include "controls/_QeltPopupMenu.h"

namespace {

// A shown, active window with one button at (10, 10) and a line edit beside it.
struct ButtonWindow {
  QDialog window;
  TQeltButton* button;
  QLineEdit* edit;
  int clicks = 0;

  explicit ButtonWindow(const QString& caption = "&Schliessen") {
    window.resize(300, 120);
    button = new TQeltButton(&window);
    button->SetCaption(caption);
    button->move(10, 10);
    edit = new QLineEdit(&window);
    edit->move(10, 60);
    QObject::connect(button, &TQeltButton::OnClick, [this] { ++clicks; });
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }
};

}  // namespace

TEST(QeltButtonInput, MouseClickInsideClicksOutsideDoesNot) {
  ButtonWindow w;
  QTest::mouseClick(w.button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(w.clicks, 1);
  EXPECT_FALSE(w.button->Pressed());

  // Pressed on the button, released outside: the pressed look stays until release, no click.
  QTest::mousePress(w.button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(w.button->Pressed());
  QTest::mouseMove(w.button, QPoint(w.button->width() + 20, 5));
  EXPECT_TRUE(w.button->Pressed());
  EXPECT_EQ(w.button->ButtonState(), cxbsPressed);
  QTest::mouseRelease(w.button, Qt::LeftButton, {}, QPoint(w.button->width() + 20, 5));
  EXPECT_FALSE(w.button->Pressed());
  EXPECT_EQ(w.clicks, 1);

  // Over the button: hot (before focused); DrawMouse off shows neither hot nor pressed.
  QTest::mouseMove(w.button, QPoint(6, 6));
  EXPECT_TRUE(w.button->MouseInside());
  EXPECT_EQ(w.button->ButtonState(), cxbsHot);
  w.button->SetDrawMouse(false);
  QTest::mousePress(w.button, Qt::LeftButton, {}, QPoint(6, 6));
  EXPECT_EQ(w.button->ButtonState(), cxbsDefault);  // focused
  QTest::mouseRelease(w.button, Qt::LeftButton, {}, QPoint(6, 6));
  EXPECT_EQ(w.clicks, 2);
  w.button->SetDrawMouse(true);

  // Another mouse button does not click.
  QTest::mouseClick(w.button, Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_EQ(w.clicks, 2);
}

TEST(QeltButtonInput, SpaceAndEnterClickOncePerPress) {
  ButtonWindow w;
  w.button->setFocus();
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter}) {
    const int before = w.clicks;
    QTest::keyClick(w.button, key);
    EXPECT_EQ(w.clicks, before + 1) << key;
    // Held down: the first press clicks, the repeats do not.
    QTest::keyPress(w.button, key);
    QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(w.button, &repeat);
    QApplication::sendEvent(w.button, &repeat);
    QTest::keyRelease(w.button, key);
    EXPECT_EQ(w.clicks, before + 2) << key;
  }
}

TEST(QeltButtonInput, AcceleratorClicksOnlyWhenTheButtonCanTakeTheFocus) {
  ButtonWindow w;
  w.edit->setFocus();
  QTest::keyClick(&w.window, Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(w.clicks, 1);
  EXPECT_TRUE(w.button->hasFocus());  // the click step takes the focus

  w.edit->setFocus();
  w.button->setEnabled(false);
  QTest::keyClick(&w.window, Qt::Key_S, Qt::AltModifier);
  EXPECT_EQ(w.clicks, 1);
}

TEST(QeltButtonInput, DefaultAndCancelAndModalResult) {
  ButtonWindow w;
  w.button->SetDefault(true);
  w.edit->setFocus();
  QTest::keyClick(w.edit, Qt::Key_Return);
  EXPECT_EQ(w.clicks, 1);

  auto* cancel = new TQeltButton(&w.window);
  cancel->SetCaption("Abbrechen");
  cancel->SetCancel(true);
  cancel->SetModalResult(2);  // mrCancel
  cancel->show();
  int cancelled = 0;
  QObject::connect(cancel, &TQeltButton::OnClick, [&] { ++cancelled; });
  w.edit->setFocus();
  QTest::keyClick(w.edit, Qt::Key_Escape);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(w.window.result(), 2);
  EXPECT_FALSE(w.window.isVisible());
}

TEST(QeltButtonInput, ClickShowsThePopupUnderTheButtonAfterOnClick) {
  ButtonWindow w;
  TQeltPopupMenu menu;
  menu.addAction("Eins");
  w.button->SetClickPopUp(&menu);
  bool menuShownAtClick = true;
  QObject::connect(w.button, &TQeltButton::OnClick, [&] { menuShownAtClick = menu.isVisible(); });
  QTest::mouseClick(w.button, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(menuShownAtClick);
  ASSERT_TRUE(menu.isVisible());
  EXPECT_EQ(menu.pos(), w.button->mapToGlobal(QPoint(0, w.button->height())));
  menu.close();
}
