/*
 * Exercises the popup menu from two sides: as a menu opened and used with mouse or keys, and as a
 * command that is read, run and listened to through reference-counted interfaces. Listeners, tour
 * hooks and click handlers write into string logs, so a test can compare both what happened and in
 * which order. The menu and its command have separate lifetimes: a held command outlives its menu
 * and then gives empty answers. The tour hooks are global, so a scoped object sets them and clears
 * them again.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QPainter>
#include <QTest>
#include <string>
#include <vector>

#include "Tools/_LiveTourAction.h"
#include "controls/_QeltButton.h"
#include "controls/_QeltPopupMenu.h"
#include "platform/UnicodeText.h"

namespace {

std::string Str(const TIntf<IStringData>& s) { return platform::Utf16ToUtf8(StringDataToStr(s.get(), false)); }

// Writes "name kind" for every change notice.
class TRecordingListener : public TInterfacedObject, public IMenuCommandListener {
 public:
  TRecordingListener(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  // The result is cleared first, so a refused request leaves null. A granted one adds a reference,
  // which the caller has to release.
  HRESULT QueryInterface(const TGUID& iid, void** obj) override {
    *obj = nullptr;
    if (iid != IMenuCommandListener::IID && iid != IInterface::IID) return E_NOINTERFACE;
    *obj = static_cast<IMenuCommandListener*>(this);
    _AddRef();
    return S_OK;
  }
  std::int32_t _AddRef() override { return AddRefImpl(); }
  std::int32_t _Release() override { return ReleaseImpl(); }
  void CommandChanged(IMenuCommand*, std::int32_t kind) override { log_.push_back(name_ + " " + std::to_string(kind)); }
  // Runs when the last reference is released. The flag lies outside the object, so a test can
  // still read it afterwards.
  ~TRecordingListener() override {
    if (gone) *gone = true;
  }
  bool* gone = nullptr;

 private:
  std::string name_;
  // A reference, so the log has to outlive the listener, whose last notice comes while the menu is
  // being destroyed.
  std::vector<std::string>& log_;
};

// An interface that is no listener: added, never told.
class TOther : public TInterfacedObject, public IInterface {
 public:
  // Answers to IInterface alone. Asked for IMenuCommandListener it refuses, which leaves the menu
  // nothing to notify.
  HRESULT QueryInterface(const TGUID& iid, void** obj) override {
    *obj = iid == IInterface::IID ? static_cast<IInterface*>(this) : nullptr;
    if (!*obj) return E_NOINTERFACE;
    _AddRef();
    return S_OK;
  }
  std::int32_t _AddRef() override { return AddRefImpl(); }
  std::int32_t _Release() override { return ReleaseImpl(); }
};

// Chooses an item of the open menu with the mouse: moves onto it, then clicks.
void ClickItem(QMenu& menu, QAction* item) {
  // The item's place is known once the menu is laid out, so the menu must be open by now.
  const QPoint at = menu.actionGeometry(item).center();
  // Two moves a pixel apart let the menu see the pointer travel over the item before the click.
  QTest::mouseMove(&menu, at + QPoint(0, 1));
  QTest::mouseMove(&menu, at);
  QTest::mouseClick(&menu, Qt::LeftButton, {}, at);
}

// Chooses the n-th item (from 1) of the open menu with Down and then Return.
void ChooseWithKeys(QMenu& menu, int n, Qt::Key confirm = Qt::Key_Return) {
  // A freshly opened menu has no current item, so the first Down lands on item 1 and n presses on
  // item n. Separators are skipped and would shift the count.
  for (int i = 0; i < n; ++i) QTest::keyClick(&menu, Qt::Key_Down);
  QTest::keyClick(&menu, confirm);
}

// The tour hooks record what they hear while a test runs.
struct TourHooks {
  // The hook lambdas capture nothing, so they reach the log through this static.
  static std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
  }
  TourHooks() {
    // The static log lasts for the whole program run, so entries of an earlier test are dropped
    // here.
    Log().clear();
    LiveTourBeforeShowHook = [](ILiveTourTarget* t) { Log().push_back("show " + Str(t->GetTargetCaption())); };
    LiveTourAfterCloseHook = [](ILiveTourTarget* t) { Log().push_back("close " + Str(t->GetTargetCaption())); };
    LiveTourResultHook = [](ILiveTourTarget* t, int index, int extra) {
      Log().push_back("result " + Str(t->GetTargetCaption()) + " " + std::to_string(index) + " " + std::to_string(extra));
    };
  }
  // Runs even when a failed ASSERT leaves the test early, so later tests do not write into this
  // log.
  ~TourHooks() {
    LiveTourBeforeShowHook = nullptr;
    LiveTourAfterCloseHook = nullptr;
    LiveTourResultHook = nullptr;
  }
};

}  // namespace

TEST(QeltPopupMenu, NewMenuDefaults) {
  TQeltPopupMenu menu;
  EXPECT_TRUE(menu.Enabled());
  EXPECT_TRUE(menu.Visible());
  EXPECT_EQ(menu.MenuImageIndex(), -1);
  EXPECT_TRUE(menu.LiveTourEnabled());
  EXPECT_FALSE(menu.UseGlobalRessourceIcons());
  // Setting the defaults must not count as a change, because the next test counts from zero.
  EXPECT_EQ(menu.ChangeCount(), 0);
  EXPECT_EQ(menu.UniqueIdent(), "");
  EXPECT_EQ(menu.MenuCommand()->GetMenuType(), qeltmtButtonGroup);
  EXPECT_EQ(menu.MenuCommand()->GetGlobalImageIndex(), -1);
  TQeltMenuItem item;
  EXPECT_TRUE(item.VisibleOnRibbon());
  EXPECT_EQ(item.MenuViewLevel(), MenuViewLevels({mvlSmallIconWithText, mvlSmallIcon}));
  EXPECT_FALSE(item.BeginGroupRibbon());
  EXPECT_EQ(item.MenuType(), qeltmtDropDownButton);
}

TEST(QeltPopupMenu, ChangeCountingAndListenerOrder) {
  // Declared before the menu and so destroyed after it: the menu's end sends a last notice to the
  // listeners still attached, and they write here.
  std::vector<std::string> log;
  TQeltPopupMenu menu;
  IMenuCommand* cmd = menu.MenuCommand();
  // No pointer to this listener is kept here, so the menu's reference is what keeps it alive. The
  // second one is held in a variable because RemoveListener needs the same pointer later.
  EXPECT_EQ(cmd->AddListener(new TRecordingListener("first", log)), 0);
  cmd->AddListener(new TOther);
  TIntf<IInterface> second(static_cast<IMenuCommandListener*>(new TRecordingListener("second", log)));
  cmd->AddListener(second.get());

  // The first execute tells kind 2 even without a change; listeners added first hear last.
  cmd->Execute();
  EXPECT_EQ(log, (std::vector<std::string>{"second 2", "first 2"}));
  log.clear();
  cmd->Execute();  // nothing changed since
  EXPECT_TRUE(log.empty());

  // Adding an item raises ChangeCount; an OnInvalidate handler that rebuilds the items makes the
  // next update tell kind 2.
  TQeltMenuItem* item = menu.NewItem(true);
  EXPECT_EQ(menu.ChangeCount(), 1);
  item->setText("Eins");  // a change of an item counts too
  EXPECT_EQ(menu.ChangeCount(), 2);
  int rebuilt = 0;
  QObject::connect(&menu, &TQeltPopupMenu::OnInvalidate, [&](TQeltPopupMenu* sender) {
    ++rebuilt;
    // clear() can delete the old items, so the item pointer from above is not used after this.
    sender->clear();
    sender->NewItem(true)->setText("Neu");
  });
  const int before = menu.ChangeCount();
  cmd->Execute();
  EXPECT_EQ(rebuilt, 1);
  // How many counts a rebuild adds is left open; it just has to rise, which is what makes this
  // execute tell kind 2.
  EXPECT_GT(menu.ChangeCount(), before);
  EXPECT_EQ(log, (std::vector<std::string>{"second 2", "first 2"}));
  log.clear();

  // Setting the caption to its current value still tells kind 1.
  menu.SetCaption(menu.Caption());
  EXPECT_EQ(log, (std::vector<std::string>{"second 1", "first 1"}));
  log.clear();
  cmd->RemoveListener(second.get());
  menu.SetHint("h");
  EXPECT_EQ(log, (std::vector<std::string>{"first 1"}));
}

TEST(QeltPopupMenu, ListenersHearTheMenuGoAndAHeldCommandOutlivesIt) {
  std::vector<std::string> log;
  auto* menu = new TQeltPopupMenu;
  menu->SetCaption("Datei");
  // This reference keeps the command alive past the delete below.
  TIntf<IMenuCommand> held(menu->MenuCommand());
  auto* listener = new TRecordingListener("l", log);
  bool listenerGone = false;
  // Deleting the menu also destroys the listener, so its end is read from this outside flag and
  // not from the listener itself.
  listener->gone = &listenerGone;
  held->AddListener(listener);
  EXPECT_EQ(Str(held->GetCaption()), "Datei");
  delete menu;
  EXPECT_EQ(log, (std::vector<std::string>{"l 0"}));
  EXPECT_TRUE(listenerGone);  // let go of with the menu, though the command is still held
  EXPECT_EQ(Str(held->GetCaption()), "");
  EXPECT_FALSE(held->GetEnabled());
  held->Execute();  // does nothing
  // Even without its menu the command returns a drop-down object with no items, not null, so the
  // count can be read directly.
  EXPECT_EQ(held->GetDropDown()->ItemCount(), 0);
}

// Every entry counts, plain ones and separators too; asking for a plain one raises.
TEST(QeltPopupMenu, DropDownCountsEveryItemAndRaisesOnAPlainOne) {
  TQeltPopupMenu menu;
  menu.NewItem(true)->setText("Eins");
  menu.addAction("plain");
  menu.addSeparator();
  auto* sub = menu.NewItem(true);
  sub->setText("Zwei");
  QMenu subMenu;
  // The parent settles ownership but does not put the item into the menu; that takes the addAction
  // below.
  auto* subItem = new TQeltMenuItem(&subMenu);
  subItem->setText("Zwei.Eins");
  subMenu.addAction(subItem);
  subMenu.addAction("plain");
  sub->setMenu(&subMenu);

  // Indices follow the order of adding: 0 is Eins, 1 the plain action, 2 the separator and 3 Zwei.
  TIntf<IDropDownItems> items = menu.MenuCommand()->GetDropDown();
  ASSERT_EQ(items->ItemCount(), 4);
  EXPECT_EQ(Str(items->Item(0)->GetCaption()), "Eins");
  EXPECT_THROW(items->Item(1), EInvalidCast);
  EXPECT_THROW(items->Item(2), EInvalidCast);
  EXPECT_EQ(Str(items->Item(3)->GetCaption()), "Zwei");
  // An index past the end gives an empty interface, unlike a plain entry within range, which
  // raises.
  EXPECT_FALSE(items->Item(4));
  TIntf<IDropDownItems> subItems = items->Item(3)->GetDropDown();
  ASSERT_EQ(subItems->ItemCount(), 2);
  EXPECT_EQ(Str(subItems->Item(0)->GetCaption()), "Zwei.Eins");
  EXPECT_THROW(subItems->Item(1), EInvalidCast);
  // subMenu is declared after menu and is destroyed first, so the item lets go of it here.
  sub->setMenu(nullptr);
}

TEST(QeltPopupMenu, AssignTakesRibbonStateOnlyFromFrameworkItems) {
  TQeltMenuItem target;
  // Both values differ from a new item's defaults, so an Assign that reset them would be noticed.
  target.SetVisibleOnRibbon(false);
  target.SetMenuViewLevel(MenuViewLevels({mvlLargeIconWithText}));
  QAction plain("Plain");
  plain.setCheckable(true);
  plain.setChecked(true);
  target.Assign(&plain);
  EXPECT_EQ(target.text(), "Plain");
  EXPECT_TRUE(target.isChecked());
  EXPECT_FALSE(target.VisibleOnRibbon());
  EXPECT_EQ(target.MenuViewLevel(), MenuViewLevels({mvlLargeIconWithText}));

  TQeltMenuItem source;
  source.setText("Qelt");
  source.SetVisibleOnRibbon(true);
  source.SetMenuViewLevel(MenuViewLevels({mvlSmallIcon}));
  source.SetBeginGroupRibbon(true);
  source.SetMenuType(qeltmtButton);
  target.Assign(&source);
  EXPECT_EQ(target.text(), "Qelt");
  EXPECT_TRUE(target.VisibleOnRibbon());
  EXPECT_EQ(target.MenuViewLevel(), MenuViewLevels({mvlSmallIcon}));
  // Not all ribbon state is taken: the source has true and qeltmtButton here, yet the target keeps
  // its own false and qeltmtDropDownButton.
  EXPECT_FALSE(target.BeginGroupRibbon());
  EXPECT_EQ(target.MenuType(), qeltmtDropDownButton);
}

TEST(QeltPopupMenu, TourHooksHearOpenCloseAndClick) {
  TourHooks hooks;
  TQeltPopupMenu menu;
  menu.SetCaption("M");
  auto* item = menu.NewItem(true);
  item->setText("Eins");
  std::vector<std::string>& log = TourHooks::Log();
  // The item's own handler and Qt's signal write into the same log as the hooks, so their relative
  // order can be checked.
  item->OnClick = [&](TQeltMenuItem*) { log.push_back("OnClick"); };
  QObject::connect(item, &QAction::triggered, [&] { log.push_back("triggered"); });

  menu.Popup(40, 50);
  EXPECT_TRUE(menu.isVisible());
  ClickItem(menu, item);
  EXPECT_FALSE(menu.isVisible());
  // The menu closes before the chosen item runs.
  EXPECT_EQ(log, (std::vector<std::string>{"show M", "close M", "result M 0 0", "OnClick", "triggered"}));

  // Run by a builder: the handlers run, the tour hears nothing.
  log.clear();
  item->RibbonItemSource()->Execute();
  EXPECT_EQ(log, (std::vector<std::string>{"OnClick", "triggered"}));

  log.clear();
  // The hooks stay installed, so the missing show, close and result entries come from this menu's
  // own switch.
  menu.SetLiveTourEnabled(false);
  menu.Popup(40, 50);
  ChooseWithKeys(menu, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"OnClick", "triggered"}));
}

TEST(QeltPopupMenu, TourTargetAnswers) {
  TQeltPopupMenu menu;
  menu.setObjectName("PopupMenu1");
  menu.SetCaption("M");
  menu.SetUniqueIdent("{M}");
  // The menu keeps its popup position after closing, and the rectangle checked below starts there.
  menu.Popup(40, 50);
  menu.close();
  ILiveTourTarget* t = menu.LiveTourTarget();
  // The unique ident takes precedence over the object name PopupMenu1.
  EXPECT_EQ(Str(t->GetTargetName()), "{M}");
  EXPECT_EQ(Str(t->GetTargetCaption()), "M");
  EXPECT_EQ(t->GetElementCount(), 1);
  QeltDialogs::TRect r;
  // The rectangle is 10 x 10 from the popup position: 40 + 10 = 50 and 50 + 10 = 60. Index 7 lies
  // beyond the element count of 1 and still gets an answer.
  t->GetElementRect(7, r);
  EXPECT_EQ(r.Left, 40);
  EXPECT_EQ(r.Top, 50);
  EXPECT_EQ(r.Right, 50);
  EXPECT_EQ(r.Bottom, 60);
  TIntf<IStringData> caption, hint;
  t->GetElementTexts(0, caption, hint);
  // This text is fixed and does not come from the caption M.
  EXPECT_EQ(Str(caption), "PopUpMenu");
  EXPECT_EQ(Str(hint), "");
  EXPECT_EQ(Str(t->GetElementId(3)), "3");
  // An element id is its index as decimal text. Text that is no number, or null, gives -1.
  EXPECT_EQ(t->IndexOfElementId(new TStringData(u"12")), 12);
  EXPECT_EQ(t->IndexOfElementId(new TStringData(u"x")), -1);
  EXPECT_EQ(t->IndexOfElementId(nullptr), -1);
  EXPECT_TRUE(t->IsElementShown(0));
  // Each flag starts as the opposite of what is expected, so a call that leaves either untouched
  // fails.
  bool first = false, second = true;
  EXPECT_TRUE(t->QueryOptions(0, first, second));
  EXPECT_TRUE(first);
  EXPECT_FALSE(second);
}

// A window's button with a drop-down menu, used as a person uses it: a mouse click or Space on
// the button opens the menu under it, and a mouse click or Return on an item reaches the
// window's handler of that item.
TEST(QeltPopupMenu, ItemsChosenByMouseAndKeysReachTheirHandlers) {
  QDialog window;
  window.resize(200, 100);
  auto* button = new TQeltButton(&window);
  button->SetCaption("Mehr");
  button->move(10, 10);
  // The menu is a child of window but lives on the stack. Declared later, it is destroyed first
  // and leaves its parent, so window does not delete it a second time.
  TQeltPopupMenu menu(&window);
  TQeltMenuItem* first = menu.NewItem(true);
  first->setText("Eins");
  TQeltMenuItem* second = menu.NewItem(true);
  second->setText("Zwei");
  button->SetClickPopUp(&menu);
  std::vector<std::string> chosen;
  first->OnClick = [&](TQeltMenuItem*) { chosen.push_back("Eins"); };
  second->OnClick = [&](TQeltMenuItem*) { chosen.push_back("Zwei"); };
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
  ASSERT_TRUE(menu.isVisible());
  ClickItem(menu, second);
  EXPECT_FALSE(menu.isVisible());

  // keyClick delivers straight to the given widget, so it would not reveal a lost focus. This
  // checks that the focus is on the button once the menu has closed.
  ASSERT_TRUE(button->hasFocus());
  QTest::keyClick(button, Qt::Key_Space);
  ASSERT_TRUE(menu.isVisible());
  ChooseWithKeys(menu, 1);
  EXPECT_FALSE(menu.isVisible());

  QTest::keyClick(button, Qt::Key_Return);
  ASSERT_TRUE(menu.isVisible());
  QTest::keyClick(&menu, Qt::Key_Escape);  // Esc closes the menu and chooses nothing
  EXPECT_FALSE(menu.isVisible());
  EXPECT_EQ(chosen, (std::vector<std::string>{"Zwei", "Eins"}));
}

// Assign takes the Action, Default, Break and every handler along: the copy, chosen by a person,
// runs the source's click handler (or, without one, its action) and draws as the source would.
TEST(QeltPopupMenu, AssignTakesActionDefaultBreakAndHandlers) {
  std::vector<std::string> log;
  QAction action("Aktion");
  QObject::connect(&action, &QAction::triggered, [&] { log.push_back("action"); });
  TQeltMenuItem withHandlers;
  withHandlers.setText("Eins");
  withHandlers.SetDefault(true);
  withHandlers.SetBreak(mbBarBreak);
  withHandlers.OnClick = [&](TQeltMenuItem* sender) { log.push_back("OnClick " + sender->text().toStdString()); };
  withHandlers.OnDrawItem = [](TQeltMenuItem*, QPainter& p, const QRect& r, bool) { p.fillRect(r, Qt::red); };
  // Sets the width alone, so the 77 read at the end can only come from this handler.
  withHandlers.OnMeasureItem = [](TQeltMenuItem*, QPainter&, int& w, int&) { w = 77; };
  TQeltMenuItem withAction;
  withAction.SetAction(&action);
  EXPECT_EQ(withAction.text(), "Aktion");

  TQeltPopupMenu menu;
  TQeltMenuItem* first = menu.NewItem(true);
  first->Assign(&withHandlers);
  TQeltMenuItem* second = menu.NewItem(true);
  second->Assign(&withAction);
  EXPECT_TRUE(first->Default());
  // Default shows in the item's font, so the copy has to be bold as well as marked.
  EXPECT_TRUE(first->font().bold());
  EXPECT_EQ(first->Break(), mbBarBreak);
  EXPECT_EQ(second->Action(), &action);
  EXPECT_EQ(second->text(), "Aktion");
  EXPECT_FALSE(second->Default());
  EXPECT_EQ(second->Break(), mbNone);

  menu.Popup(40, 50);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
  const QRect drawn = menu.actionGeometry(first);
  // The centre is red only if OnDrawItem came along with Assign.
  EXPECT_EQ(menu.grab().toImage().pixelColor(drawn.center()), QColor(Qt::red));
  ClickItem(menu, first);
  menu.Popup(40, 50);
  // The second item has no OnClick, so choosing it runs its linked action, which logs "action".
  ChooseWithKeys(menu, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"OnClick Eins", "action"}));
  // The image is declared before its painter, so the painter ends before the surface it draws on
  // is gone.
  QImage image(10, 10, QImage::Format_ARGB32);
  QPainter p(&image);
  int w = 0, h = 0;
  first->MeasureItem(p, w, h);
  EXPECT_EQ(w, 77);

  // A linked item follows its action.
  action.setText("Neu");
  EXPECT_EQ(second->text(), "Neu");
}
