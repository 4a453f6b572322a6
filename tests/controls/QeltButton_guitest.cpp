#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "controls/_QeltButton.h"
#include "controls/_QeltPopupMenu.h"

namespace {

// A shown, active window with one button at (10, 10) and a line edit beside it.
struct ButtonWindow {
  QDialog window;
  TQeltButton* button;
  QLineEdit* edit;
  int clicks = 0;
  int qtClicks = 0;  // a generic Qt listener on clicked

  explicit ButtonWindow(const QString& caption = "&Schliessen") {
    window.resize(300, 120);
    button = new TQeltButton(&window);
    button->SetCaption(caption);
    button->move(10, 10);
    edit = new QLineEdit(&window);
    edit->move(10, 60);
    QObject::connect(button, &TQeltButton::OnClick, [this] { ++clicks; });
    QObject::connect(button, &QAbstractButton::clicked, [this] { ++qtClicks; });
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  }
};

// One way a person (or, named so, the program) clicks a button.
struct ClickWay {
  const char* name;
  bool defaultButton, cancelButton;
  std::function<void(ButtonWindow&)> press;
};

void PrintTo(const ClickWay& way, std::ostream* os) { *os << way.name; }

class EveryWayToClick : public ::testing::TestWithParam<ClickWay> {};

}  // namespace

// Each way runs the one click step once: the window's OnClick handler, a generic clicked
// listener and the ModalResult all hear it exactly once.
TEST_P(EveryWayToClick, ReachesEveryListenerOnce) {
  const ClickWay& way = GetParam();
  ButtonWindow w;
  w.button->SetDefault(way.defaultButton);
  w.button->SetCancel(way.cancelButton);
  w.button->SetModalResult(11);  // mrClose
  w.edit->setFocus();
  way.press(w);
  EXPECT_EQ(w.clicks, 1);
  EXPECT_EQ(w.qtClicks, 1);
  EXPECT_EQ(w.window.result(), 11);
  EXPECT_FALSE(w.window.isVisible());
}

INSTANTIATE_TEST_SUITE_P(
    QeltButtonInput, EveryWayToClick,
    ::testing::Values(
        ClickWay{"mouse", false, false,
                 [](ButtonWindow& w) { QTest::mouseClick(w.button, Qt::LeftButton, {}, QPoint(5, 5)); }},
        ClickWay{"space", false, false,
                 [](ButtonWindow& w) {
                   QTest::keyClick(w.edit, Qt::Key_Tab, Qt::ShiftModifier);  // focus back to the button
                   ASSERT_TRUE(w.button->hasFocus());
                   QTest::keyClick(w.button, Qt::Key_Space);
                 }},
        ClickWay{"return", false, false,
                 [](ButtonWindow& w) {
                   QTest::keyClick(w.edit, Qt::Key_Tab, Qt::ShiftModifier);
                   ASSERT_TRUE(w.button->hasFocus());
                   QTest::keyClick(w.button, Qt::Key_Return);
                 }},
        ClickWay{"enter", false, false,
                 [](ButtonWindow& w) {
                   QTest::keyClick(w.edit, Qt::Key_Tab, Qt::ShiftModifier);
                   QTest::keyClick(w.button, Qt::Key_Enter, Qt::KeypadModifier);
                 }},
        ClickWay{"accelerator", false, false,
                 [](ButtonWindow& w) { QTest::keyClick(&w.window, Qt::Key_S, Qt::AltModifier); }},
        ClickWay{"default_button_enter", true, false,
                 [](ButtonWindow& w) { QTest::keyClick(w.edit, Qt::Key_Return); }},
        ClickWay{"cancel_button_escape", false, true,
                 [](ButtonWindow& w) { QTest::keyClick(w.edit, Qt::Key_Escape); }},
        ClickWay{"programmatic_Click", false, false, [](ButtonWindow& w) { w.button->Click(); }},
        // A screen reader presses through the button's accessible press action, which goes
        // through the toolkit's own click of the button.
        ClickWay{"screen_reader_press", false, false,
                 [](ButtonWindow& w) {
                   QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w.button);
                   ASSERT_TRUE(a && a->actionInterface());
                   a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
                   ASSERT_TRUE(QTest::qWaitFor([&w] { return !w.window.isVisible(); }));
                 }}),
    [](const ::testing::TestParamInfo<ClickWay>& p) { return std::string(p.param.name); });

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

// A dialog closed by its button (or hidden while the button is held) and shown again with the
// pointer elsewhere: the button got no leave while hidden, yet is drawn neither hot nor pressed;
// the pointer over it makes it hot again.
TEST(QeltButtonInput, ButtonShownAgainIsHotOnlyUnderThePointer) {
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "hidden while held" : "closed by its click");
    ButtonWindow w;
    w.button->SetModalResult(1);  // mrOk: the click closes the window
    QTest::mouseMove(w.button, QPoint(6, 6));
    ASSERT_EQ(w.button->ButtonState(), cxbsHot);
    if (held) {
      QTest::mousePress(w.button, Qt::LeftButton, {}, QPoint(6, 6));
      ASSERT_EQ(w.button->ButtonState(), cxbsPressed);
      w.window.hide();
    } else {
      QTest::mouseClick(w.button, Qt::LeftButton, {}, QPoint(6, 6));
    }
    ASSERT_FALSE(w.window.isVisible());
    w.window.move(w.window.pos() + QPoint(400, 300));  // the pointer stays where it was
    w.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.window));
    EXPECT_FALSE(w.button->MouseInside());
    EXPECT_FALSE(w.button->Pressed());
    EXPECT_NE(w.button->ButtonState(), cxbsHot);
    EXPECT_NE(w.button->ButtonState(), cxbsPressed);
    if (held) {
      QTest::mouseRelease(w.edit, Qt::LeftButton, {}, QPoint(5, 5));  // the held button let go elsewhere
      EXPECT_EQ(w.clicks, 0);
    }
    QTest::mouseMove(w.edit, QPoint(5, 5));
    QTest::mouseMove(w.button, QPoint(7, 7));
    EXPECT_EQ(w.button->ButtonState(), cxbsHot);
  }
}

// A held key clicks once when pressed and once more with each repeat, on the focused button
// and as the window's Default or Cancel key alike.
TEST(QeltButtonInput, HeldKeyClicksAgainWithEachRepeat) {
  struct {
    const char* name;
    bool onButton, defaultButton, cancelButton;
    Qt::Key key;
  } cases[] = {
      {"space", true, false, false, Qt::Key_Space},
      {"return", true, false, false, Qt::Key_Return},
      {"enter", true, false, false, Qt::Key_Enter},
      {"default_return", false, true, false, Qt::Key_Return},
      {"cancel_escape", false, false, true, Qt::Key_Escape},
  };
  for (const auto& c : cases) {
    ButtonWindow w;
    w.button->SetDefault(c.defaultButton);
    w.button->SetCancel(c.cancelButton);
    QWidget* target = c.onButton ? static_cast<QWidget*>(w.button) : w.edit;
    target->setFocus();
    QTest::keyClick(target, c.key);
    EXPECT_EQ(w.clicks, 1) << c.name;
    QTest::keyPress(target, c.key);
    QKeyEvent repeat(QEvent::KeyPress, c.key, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(target, &repeat);
    QApplication::sendEvent(target, &repeat);
    QTest::keyRelease(target, c.key);
    EXPECT_EQ(w.clicks, 4) << c.name;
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
