/*
 * Drives a button through the interfaces its component object offers, as a host would, and
 * compares the notices it sends with an expected log. Recorder objects act as listeners and as
 * view and append to a vector the test owns, so one list of strings shows both the content and the
 * order of the calls. The later tests turn to the widget itself: tour registration on a host form,
 * automatic sizing and the link to an action. Mouse clicks are sent after the window has been
 * shown and waited for.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <string>
#include <vector>

#include "controls/QtComponent.h"
#include "controls/_QeltButton.h"
#include "controls/_QeltPopupMenu.h"
#include "tests/fixtures/TourHost.h"
#include "platform/UnicodeText.h"

namespace {

std::string Str(const TIntf<IStringData>& s) { return platform::Utf16ToUtf8(StringDataToStr(s.get(), false)); }

// Asks the object's component for interface I. An empty result means that it is not offered, which
// some tests check as the expected answer.
template <class I>
TIntf<I> Offered(QObject* o) {
  return ComponentOf(o)->Supports<I>();
}

// Records change notices ("name kind") and, as a view, what it is handed.
class TRecorder : public TInterfacedObject, public IMenuCommandListener, public IRibbonItemView {
 public:
  // The log is kept by reference, so the vector must outlive the recorder. A button still notifies
  // while it is being destroyed, so the tests declare the vector before the button.
  TRecorder(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  // Clears the result first, so an unknown id leaves null along with E_NOINTERFACE. With two
  // interface bases, the answer has to be cast to the base asked for; plain IInterface goes
  // through the listener base, which gives one pointer for identity. A successful answer carries a
  // reference that the caller must release.
  HRESULT QueryInterface(const TGUID& iid, void** obj) override {
    *obj = nullptr;
    if (iid == IMenuCommandListener::IID || iid == IInterface::IID) *obj = static_cast<IMenuCommandListener*>(this);
    if (iid == IRibbonItemView::IID) *obj = static_cast<IRibbonItemView*>(this);
    if (!*obj) return E_NOINTERFACE;
    _AddRef();
    return S_OK;
  }
  std::int32_t _AddRef() override { return AddRefImpl(); }
  std::int32_t _Release() override { return ReleaseImpl(); }
  void CommandChanged(IMenuCommand*, std::int32_t kind) override { Log("listener " + std::to_string(kind)); }
  void Changed(std::int32_t kind) override { Log("view " + std::to_string(kind)); }
  void SetCaption(IStringData* c) override { Log("caption " + platform::Utf16ToUtf8(StringDataToStr(c, true))); }
  void SetEnabled(bool v) override { Log(std::string("enabled ") + (v ? "1" : "0")); }
  // The empty setters keep the expected lists down to captions, enabled states and notices.
  // SetHint still releases its string, as it does not keep it.
  void SetVisible(bool) override {}
  void SetChecked(bool) override {}
  void SetHelpContext(std::int32_t) override {}
  void SetHint(IStringData* h) override { ReleaseData(h); }
  void SetGroupIndex(std::int32_t) override {}
  void SetShortCut(std::int32_t) override {}
  void SetRadioItem(bool) override {}
  bool GetItemRect(QeltDialogs::TRect& r) override {
    r = {1, 2, 3, 4};
    return viewRect;
  }
  bool viewRect = false;

 private:
  void Log(const std::string& s) { log_.push_back(name_ + " " + s); }
  std::string name_;
  std::vector<std::string>& log_;
};

// A form of a plug-in host, with a tour service that records what it is told.
class THostForm : public QWidget, public TFrameworkObject {
 public:
  TIntf<testing_support::TRecordingTourHost> host{new testing_support::TRecordingTourHost};
  HRESULT GetFrameworkInterface(const TGUID& iid, void** obj) override { return host->QueryInterface(iid, obj); }
};

}  // namespace

TEST(QeltButtonHost, ListenersAndViewHearStateChangesAndTheEnd) {
  std::vector<std::string> log;
  auto* button = new TQeltButton;
  TIntf<IMenuCommand> cmd = Offered<IMenuCommand>(button);
  ASSERT_TRUE(cmd);
  cmd->AddListener(static_cast<IMenuCommandListener*>(new TRecorder("a", log)));
  cmd->AddListener(static_cast<IMenuCommandListener*>(new TRecorder("b", log)));
  // Attaching hands the view the present caption and enabled state at once. The caption is still
  // empty, hence the trailing blank in the expected text.
  Offered<IRibbonItemSource>(button)->AttachView(new TRecorder("v", log));
  EXPECT_EQ(log, (std::vector<std::string>{"v caption ", "v enabled 1"}));
  log.clear();

  // Order counts here: the view is served first, then the listeners from the last added to the
  // first, so b comes before a.
  button->SetCaption("&OK");
  EXPECT_EQ(log, (std::vector<std::string>{"v caption &OK", "v enabled 1", "b listener 1", "a listener 1"}));
  log.clear();
  button->setEnabled(false);
  EXPECT_EQ(log, (std::vector<std::string>{"v caption &OK", "v enabled 0", "b listener 1", "a listener 1"}));
  log.clear();
  button->SetMenusVisible(true);
  button->SetMenusVisible(true);  // only a change tells
  // Menu visibility reaches the listeners alone, with the same kind 1 as a caption change; the
  // view hears nothing.
  EXPECT_EQ(log, (std::vector<std::string>{"b listener 1", "a listener 1"}));
  log.clear();

  // The host keeps its references past the button's end: it is told, and they stay safe.
  TIntf<IButtonControl> control = Offered<IButtonControl>(button);
  // cmd and control still hold references at this point. Kind 0 announces the end, again to the
  // view first. After that the getters answer with an empty caption and false, and the last two
  // calls must return without touching the deleted widget.
  delete button;
  EXPECT_EQ(log, (std::vector<std::string>{"v view 0", "b listener 0", "a listener 0"}));
  EXPECT_EQ(Str(control->GetCaption()), "");
  EXPECT_FALSE(control->GetEnabled());
  control->SetCaption(new TStringData(u"nobody"));
  cmd->Execute();
}

TEST(QeltButtonHost, ExecuteClicksOrReportsChangedMenuItems) {
  std::vector<std::string> log;
  TQeltButton button;
  int clicks = 0;
  QObject::connect(&button, &TQeltButton::OnClick, [&] { ++clicks; });
  TIntf<IMenuCommand> cmd = Offered<IMenuCommand>(&button);
  TIntf<IRibbonItemSource> source = Offered<IRibbonItemSource>(&button);
  cmd->AddListener(static_cast<IMenuCommandListener*>(new TRecorder("l", log)));
  cmd->Execute();
  source->Execute();  // no view: a click
  EXPECT_EQ(clicks, 2);

  TQeltPopupMenu menu;
  menu.SetCaption("Menu");
  // From here the caption is the menu's; the button's own, still empty, returns when the link is
  // removed at the end. A linked menu also turns Execute from a click into a check of the item
  // count, so clicks stays at 2.
  button.SetClickPopUp(&menu);
  EXPECT_EQ(button.Caption(), "Menu");
  EXPECT_TRUE(source->HasDropDown());
  log.clear();
  cmd->Execute();  // the menu's count is still the 0 the listeners started from
  EXPECT_TRUE(log.empty());
  // One item lifts the count from 0 to 1. The first Execute finds 1 against the remembered 0 and
  // sends kind 2; the second finds no difference and is silent.
  menu.NewItem(true);
  cmd->Execute();
  cmd->Execute();
  EXPECT_EQ(log, (std::vector<std::string>{"l listener 2"}));
  EXPECT_EQ(clicks, 2);

  // The attached view starts from -1: told once, then again only after a change.
  source->AttachView(new TRecorder("v", log));
  log.clear();
  source->Execute();
  source->Execute();
  EXPECT_EQ(log, (std::vector<std::string>{"v view 1"}));
  EXPECT_EQ(Offered<IMenuCommand>(&button)->GetDropDown()->ItemCount(), 1);
  button.SetClickPopUp(nullptr);
  EXPECT_EQ(button.Caption(), "");
}

TEST(QeltButtonHost, ReleaseLetsTheLastHostReferenceFreeTheButton) {
  // QPointer turns null when the widget is destroyed, so the deletion can be seen without touching
  // freed memory.
  QPointer<TQeltButton> button = new TQeltButton;
  {
    TIntf<IButtonControl> control = Offered<IButtonControl>(button);
    // This Release belongs to the control and is not the reference count's _Release: it gives the
    // button up, and the end of the block then drops the reference that kept it.
    control->Release();
  }
  // Deferred deletion waits for an event loop, and none runs here, so the posted event is
  // delivered by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(button.isNull());

  QPointer<TQeltButton> kept = new TQeltButton;
  { TIntf<IButtonControl> control = Offered<IButtonControl>(kept); }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(kept.isNull());  // without Release its owner frees it
  delete kept;
}

TEST(QeltButtonHost, IdentityAndQualifiedIdentityOnANamedForm) {
  QWidget form;
  form.setObjectName("frmTest");
  // The panel between button and form has no name and leaves no trace in the qualified identity,
  // which is the form's name, a dot and the button's ident.
  auto* panel = new QWidget(&form);
  auto* button = new TQeltButton(panel);
  button->SetUniqueIdent("{B}");
  TIntf<IUniqueComponent> unique = Offered<IUniqueComponent>(button);
  ASSERT_TRUE(unique);
  EXPECT_EQ(UniqueIdentOf(unique.get()), "{B}");
  EXPECT_EQ(Str(unique->GetQualifiedIdent()), "frmTest.{B}");
  EXPECT_FALSE(button->LiveTourAction());  // no plug-in host: no tour action
  EXPECT_FALSE(Offered<IPluginComponentOwner>(button));
  EXPECT_TRUE(Offered<IPrintableControl>(button));
  button->SetImageIndex(3);
  EXPECT_EQ(Offered<IMenuCommand>(button)->GetGlobalImageIndex(), -1);
  button->SetUseGlobalRessourceIcons(true);
  EXPECT_EQ(Offered<IMenuCommand>(button)->GetGlobalImageIndex(), 3);
  EXPECT_EQ(Offered<IMenuCommand>(button)->GetIcon(), 0);  // no image list
}

TEST(QeltButtonHost, TourActionOnAHostForm) {
  THostForm form;
  form.setObjectName("frmHost");
  form.resize(200, 100);
  auto* button = new TQeltButton(&form);
  button->SetCaption("&Go");
  button->SetHint("Tip");
  // Registers with the host as frmHost.{1}. The later change to {2} unregisters first and then
  // registers the new name, so the log shows the click's report between the two registrations.
  button->SetUniqueIdent("{1}");
  ASSERT_TRUE(button->LiveTourAction());
  EXPECT_TRUE(Offered<IPluginComponentOwner>(button));  // what its owner answers
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(3, 3));
  button->SetUniqueIdent("{2}");
  EXPECT_EQ(form.host->calls,
            (std::vector<std::string>{"register frmHost.{1}", "report 0 0", "unregister", "register frmHost.{2}"}));

  ILiveTourTarget* t = button->LiveTourAction();
  EXPECT_EQ(Str(t->GetTargetCaption()), "&Go");
  EXPECT_EQ(t->GetElementCount(), 1);
  EXPECT_EQ(Str(t->GetElementId(0)), "0");
  TIntf<IStringData> caption, hint;
  t->GetElementTexts(0, caption, hint);
  EXPECT_EQ(Str(caption), "&Go");
  EXPECT_EQ(Str(hint), "Tip");
  QeltDialogs::TRect r;
  t->GetElementRect(0, r);
  // The rectangle is in screen coordinates and its right and bottom edges are exclusive: left plus
  // width, one more than QRect::right() would give.
  const QPoint tl = button->mapToGlobal(QPoint(0, 0));
  EXPECT_EQ(r.Left, tl.x());
  EXPECT_EQ(r.Top, tl.y());
  EXPECT_EQ(r.Right, tl.x() + button->width());
  EXPECT_EQ(r.Bottom, tl.y() + button->height());
  EXPECT_TRUE(t->IsElementShown(0));
  // Disabling the form disables its child button too, and that is enough for the element to count
  // as not shown.
  form.setEnabled(false);
  EXPECT_FALSE(t->IsElementShown(0));
}

TEST(QeltButtonAutoSizeWidget, FollowsCaptionFontImageAndAnchors) {
  QWidget form;
  auto* button = new TQeltButton(&form);
  EXPECT_EQ(button->size(), QSize(30, 25));

  button->SetCaption("&Schliessen");
  EXPECT_EQ(button->width(), 30);  // no caption width before the window exists
  form.show();
  const int plain = button->width();
  // 30 for the bare button, then the text width and 10 for the caption. The measured text includes
  // the accelerator mark.
  EXPECT_EQ(plain, 30 + QFontMetrics(button->font()).horizontalAdvance("&Schliessen") + 10);
  QFont big = button->font();
  big.setPointSize(big.pointSize() * 2);
  button->setFont(big);  // measured again in the new font: never clipped
  EXPECT_EQ(button->width(), 30 + QFontMetrics(big).horizontalAdvance("&Schliessen") + 10);
  EXPECT_GT(button->width(), plain);

  // Not shown, still stored.
  button->SetShowCaption(false);
  EXPECT_EQ(button->width(), 30);
  EXPECT_EQ(button->Caption(), "&Schliessen");

  // A size set from outside does not stick, a move does.
  button->setGeometry(40, 50, 200, 200);
  EXPECT_EQ(button->geometry(), QRect(40, 50, 30, 25));

  // The right edge stays with a right anchor.
  button->SetAnchors(akRight | akTop);
  // The caption widens the button again, and the growth must go to the left: the right edge is
  // still 40 + 30 - 1 = 69, as QRect counts its last pixel.
  button->SetShowCaption(true);
  EXPECT_EQ(button->geometry().right(), 40 + 30 - 1);

  // An image list; freeing it sizes the button again.
  auto* list = new TImageList(16, 16);
  QPixmap red(16, 16);
  red.fill(Qt::red);
  list->Add(red);
  auto* imageButton = new TQeltButton(&form);
  imageButton->SetImageList(list);
  // 16 + 6 in both directions gives 22 x 22. The list alone would not do, as the index starts at
  // -1.
  imageButton->SetImageIndex(0);
  EXPECT_EQ(imageButton->size(), QSize(22, 22));
  // The button does not own the list. When the list goes, the button's pointer becomes null
  // instead of dangling.
  delete list;
  EXPECT_EQ(imageButton->ImageList(), nullptr);
  EXPECT_EQ(imageButton->size(), QSize(30, 25));

  // Off: the size is the caller's.
  imageButton->SetAutoSize(false);
  imageButton->resize(75, 25);
  EXPECT_EQ(imageButton->size(), QSize(75, 25));
}

TEST(QeltButtonAction, CaptionFollowsTheLinkedActionAndAClickWithoutHandlerRunsIt) {
  QAction action("&Speichern");
  int triggered = 0;
  QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });
  QWidget window;
  window.resize(200, 80);
  auto* button = new TQeltButton(&window);
  button->SetAction(&action);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  EXPECT_EQ(button->Caption(), "&Speichern");
  action.setText("&Sichern");
  EXPECT_EQ(button->Caption(), "&Sichern");
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(triggered, 1);

  button->SetCaption("Eigen");  // no longer linked
  action.setText("&Neu");
  EXPECT_EQ(button->Caption(), "Eigen");
  // The caption set above cut the link for the caption alone; the enabled state still follows the
  // action.
  action.setEnabled(false);
  EXPECT_FALSE(button->isEnabled());

  int clicks = 0;
  QObject::connect(button, &TQeltButton::OnClick, [&] { ++clicks; });
  action.setEnabled(true);
  QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(3, 3));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(triggered, 1);  // a handler of its own: the action does not run
}

// Linking at run time takes the action's caption and image index over the button's own; with
// the check-defaults flag only an empty caption and an image index of -1 are replaced.
TEST(QeltButtonAction, LinkingTakesCaptionAndImageIndexUnlessCheckingDefaults) {
  TQeltMenuItem item;
  item.setText("&Aktion");
  item.SetImageIndex(2);

  TQeltButton runTime;
  runTime.SetCaption("Eigen");
  runTime.SetImageIndex(0);
  runTime.SetAction(&item);
  EXPECT_EQ(runTime.Caption(), "&Aktion");
  EXPECT_EQ(runTime.ImageIndex(), 2);
  item.SetImageIndex(3);  // linked: follows
  item.setText("&Andere");
  EXPECT_EQ(runTime.ImageIndex(), 3);
  EXPECT_EQ(runTime.Caption(), "&Andere");
  runTime.SetImageIndex(1);  // its own now: no longer follows
  item.SetImageIndex(4);
  EXPECT_EQ(runTime.ImageIndex(), 1);

  TQeltButton loaded;
  loaded.SetCaption("Eigen");
  // Index 0 names a real image, so with the flag it counts as set and stays.
  loaded.SetImageIndex(0);
  loaded.SetAction(&item, true);
  EXPECT_EQ(loaded.Caption(), "Eigen");
  EXPECT_EQ(loaded.ImageIndex(), 0);

  TQeltButton empty;
  empty.SetAction(&item, true);
  EXPECT_EQ(empty.Caption(), "&Andere");
  EXPECT_EQ(empty.ImageIndex(), 4);

  // A plain action carries no image index: the button keeps its own.
  QAction plain("Plain");
  TQeltButton withPlain;
  withPlain.SetImageIndex(5);
  withPlain.SetAction(&plain);
  EXPECT_EQ(withPlain.Caption(), "Plain");
  EXPECT_EQ(withPlain.ImageIndex(), 5);
}
