#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QToolBar>
#include <QVBoxLayout>

#include "controls/LookAndFeel.h"
#include "controls/_BorderPanel.h"
#include "controls/_DXPopUpToPopUpMenu.h"
#include "controls/_SkinHook.h"
#include "controls/dxSkinCorvane.h"
#include "controls/skins/ProgramResources.h"

namespace {

class LookAndFeelTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TLookAndFeel::Root().SetSkinName("");
    TLookAndFeel::Root().SetNativeStyle(false);
  }
};

// A form with a label inside a panel inside a panel, a check box, a radio button and a tool bar.
struct Form {
  QWidget window;
  QFrame* outer = new QFrame(&window);
  TBorderPanel* inner = new TBorderPanel(outer);
  QLabel* label = new QLabel("x", inner);
  QCheckBox* check = new QCheckBox(&window);
  QRadioButton* radio = new QRadioButton(&window);
  QToolBar* bar = new QToolBar(&window);
  QLabel* plainLabel = new QLabel("y", &window);
};

}  // namespace

TEST_F(LookAndFeelTest, ControlsFollowTheRootUnlessTheySetAValue) {
  TLookAndFeel a, b;
  int changes = 0;
  QObject::connect(&a, &TLookAndFeel::Changed, [&] { ++changes; });
  EXPECT_FALSE(a.NativeStyle());
  TLookAndFeel::Root().SetNativeStyle(true);
  EXPECT_TRUE(a.NativeStyle());
  EXPECT_EQ(changes, 1);
  a.SetNativeStyle(false);
  EXPECT_FALSE(a.NativeStyle());
  TLookAndFeel::Root().SetNativeStyle(false);
  TLookAndFeel::Root().SetNativeStyle(true);
  EXPECT_FALSE(a.NativeStyle());  // its own value stays
  b.Assign(a);
  EXPECT_FALSE(b.NativeStyle());
  TLookAndFeel c;
  b.Assign(c);  // c sets nothing: b follows the root again
  EXPECT_TRUE(b.NativeStyle());

  // A skin name with no skin loaded under it paints natively.
  TLookAndFeel::Root().SetSkinName("NoSuchSkin");
  EXPECT_FALSE(a.Skinned());
}

TEST_F(LookAndFeelTest, SkinControllerMakesTheSkinActiveAndThePaletteFollow) {
  QColor before = QApplication::palette().color(QPalette::Highlight);
  {
    TSkinController controller;
    LoadBuiltInSkin(controller);
    EXPECT_EQ(controller.SkinName(), "UserSkin");
    TLookAndFeel own;
    EXPECT_TRUE(own.Skinned());
    EXPECT_EQ(own.Painter().SkinColor("SelectionColor", 0), 0xC56A31u);
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), ToQColor(0xC56A31));
    EXPECT_EQ(QApplication::palette().color(QPalette::Text), ToQColor(0x8B4215));
    TLookAndFeel::Root().SetSkinName("");
    EXPECT_FALSE(own.Skinned());
    EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), before);
  }
}

TEST_F(LookAndFeelTest, UnreadableSkinDataLeavesTheUserSkin) {
  TSkinController controller;
  LoadBuiltInSkin(controller);
  EXPECT_THROW(TSkinEngine::Instance().LoadUserSkin("not skin data"), ESkinDataError);
  EXPECT_THROW(TSkinEngine::Instance().LoadUserSkin(*FindProgramResource("DXSKINS", "Corvane"), "Green"),
               ESkinDataError);
  EXPECT_TRUE(TLookAndFeel::Root().Skinned());
  EXPECT_EQ(TLookAndFeel::Root().Painter().SkinColor("ContentColor", 0), 0xFFEFE3u);
}

TEST(SkinHook, WalkRules) {
  struct Case {
    bool themes, skinned;
    bool panels, check, radio, bar, label;
  } cases[] = {
      {true, true, true, true, true, true, false},    // themes and skin: labels stay
      {false, true, true, true, true, true, true},    // skin without themes: labels too
      {true, false, true, true, true, false, false},  // themes only: no tool bar, no labels
  };
  for (const auto& c : cases) {
    Form f;
    EXPECT_FALSE(f.outer->autoFillBackground());
    MakeControlsSkinFriendly(&f.window, c.themes, c.skinned, true);
    EXPECT_EQ(f.outer->autoFillBackground(), c.panels);
    EXPECT_EQ(f.inner->autoFillBackground(), c.panels);  // reached through the panel above it
    EXPECT_EQ(f.outer->testAttribute(Qt::WA_OpaquePaintEvent), c.panels);
    EXPECT_EQ(IsTransparent(f.check), c.check);
    EXPECT_EQ(IsTransparent(f.radio), c.radio);
    EXPECT_EQ(IsTransparent(f.bar), c.bar);
    EXPECT_EQ(IsTransparent(f.label), c.label);  // inside two panels
    EXPECT_EQ(IsTransparent(f.plainLabel), c.label);
  }
  Form f;
  MakeControlsSkinFriendly(&f.window, true, true, false);  // without recursion only the form
  EXPECT_FALSE(IsTransparent(f.check));
}

TEST_F(LookAndFeelTest, HookWalksEveryShownForm) {
  // Neither skin nor themes: nothing is touched.
  QApplication::setStyle(QStyleFactory::create("Windows"));
  {
    Form f;
    f.window.show();
    EXPECT_FALSE(IsTransparent(f.check));
    EXPECT_FALSE(f.outer->autoFillBackground());
  }
  // A skin without themes: shown again after a hide, the walk repeats without harm and reaches
  // a widget added in between.
  TSkinController controller;
  LoadBuiltInSkin(controller);
  {
    Form f;
    f.window.show();
    EXPECT_TRUE(IsTransparent(f.label));
    f.window.hide();
    auto* later = new QCheckBox(&f.window);
    EXPECT_FALSE(IsTransparent(later));
    f.window.show();
    EXPECT_TRUE(IsTransparent(later));
    EXPECT_TRUE(IsTransparent(f.label));
  }
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  {
    Form f;
    f.window.show();
    EXPECT_TRUE(IsTransparent(f.check));
    EXPECT_FALSE(IsTransparent(f.label));  // themes on: labels stay
  }
}

namespace {
class MyToolBar : public QToolBar {
  Q_OBJECT
};
const TSkinControllerClass* ForeignCallback(QWidget*) { return &TdxSkinPanelController::Class; }
}  // namespace

TEST_F(LookAndFeelTest, ControllerClasses) {
  QToolBar bar;
  MyToolBar derived;
  QScrollArea area;
  QFrame frame;
  EXPECT_EQ(SkinControllerClassCallback()(&bar), &TdxSkinToolBarController::Class);
  EXPECT_EQ(SkinControllerClassCallback()(&derived), nullptr);  // the exact class only
  EXPECT_EQ(SkinControllerClassCallback()(&area), &TdxSkinScrollBoxController::Class);
  EXPECT_EQ(SkinControllerClassCallback()(&frame), nullptr);

  // A callback that was there before the hook wins over its rules.
  RemoveSkinHook();
  auto original = SkinControllerClassCallback();
  SkinControllerClassCallback() = ForeignCallback;
  InstallSkinHook();
  EXPECT_EQ(SkinControllerClassCallback()(&bar), &TdxSkinPanelController::Class);
  RemoveSkinHook();
  EXPECT_EQ(SkinControllerClassCallback(), ForeignCallback);
  SkinControllerClassCallback() = original;
  InstallSkinHook();

  // Shown under a skin, the window's widgets get their controllers, once.
  TSkinController controller;
  LoadBuiltInSkin(controller);
  QWidget window;
  auto* b = new QToolBar(&window);
  window.show();
  ASSERT_TRUE(SkinControllerOf(b));
  EXPECT_TRUE(qobject_cast<TdxSkinToolBarController*>(SkinControllerOf(b)));
  window.hide();
  window.show();
  EXPECT_EQ(b->findChildren<TdxSkinCustomController*>().size(), 1);
}

TEST(ScrollBarViewInfo, Geometry) {
  TcxScrollBarViewInfo v;
  // Vertical bar of a 100 x 200 control, buttons 16, thumb 20, position 90 of 0..200.
  v.Calculate(true, 100, 200, 16, 20, true, 90);
  EXPECT_EQ(v.firstButton, QRect(0, 0, 100, 16));
  EXPECT_EQ(v.secondButton, QRect(0, 184, 100, 16));
  // track 168, offset MulDiv(148, 90, 200) = 66.6 -> 67
  EXPECT_EQ(v.thumb, QRect(0, 16 + 67, 100, 20));
  EXPECT_EQ(v.firstPage, QRect(0, 16, 100, 67));
  EXPECT_EQ(v.secondPage, QRect(0, 103, 100, 81));

  // Buttons at most half the length; a track shorter than the thumb has no thumb.
  v.Calculate(false, 20, 50, 16, 20, true, 0);
  EXPECT_EQ(v.firstButton, QRect(0, 0, 10, 50));
  EXPECT_EQ(v.secondButton, QRect(10, 0, 10, 50));
  EXPECT_TRUE(v.thumb.isEmpty());
  EXPECT_TRUE(v.firstPage.isEmpty());

  // Track exactly as long as the thumb: right after the first button.
  v.Calculate(false, 52, 10, 16, 20, true, 40);
  EXPECT_EQ(v.thumb, QRect(16, 0, 20, 10));
  // An invisible bar has no thumb.
  v.Calculate(true, 100, 200, 16, 20, false, 90);
  EXPECT_TRUE(v.thumb.isEmpty());
  EXPECT_TRUE(v.secondPage.isEmpty());
}

TEST(TrayBridge, PopupFiresOnPopupThenOpensTheBarMenu) {
  QWidget form;
  auto* bar = new QMenu(&form);
  auto* bridge = new TDXPopUpToPopUpMenu(&form);
  bridge->addAction("never shown");
  bridge->SetBarPopupMenu(bar);
  std::vector<std::string> order;
  QObject::connect(bridge, &TPopupMenu::OnPopup, [&] { order.push_back("popup"); });
  QObject::connect(bridge, &TPopupMenu::OnPopup, bar, [&] {
    EXPECT_FALSE(bar->isVisible());
    bar->clear();
    bar->addAction("rebuilt");  // the handler may rebuild the menu before it is shown
  });
  QObject::connect(bar, &QMenu::aboutToShow, [&] { order.push_back("bar shown"); });
  bridge->Popup(10, 10);
  EXPECT_EQ(order, (std::vector<std::string>{"popup", "bar shown"}));
  EXPECT_TRUE(bar->isVisible());
  EXPECT_FALSE(bridge->isVisible());
  ASSERT_EQ(bar->actions().size(), 1);
  EXPECT_EQ(bar->actions()[0]->text(), "rebuilt");
  bar->hide();

  delete bar;  // freeing the bar menu clears the bridge's reference
  EXPECT_EQ(bridge->BarPopupMenu(), nullptr);
  order.clear();
  bridge->Popup(10, 10);
  EXPECT_EQ(order, (std::vector<std::string>{"popup"}));
}

#include "LookAndFeel_guitest.moc"
