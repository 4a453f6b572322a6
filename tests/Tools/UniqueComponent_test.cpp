/*
 * Tests unique identities of components and the tour actions that depend on them, using a small
 * component tree in place of real forms and controls. An identity lives in a helper attached to a
 * component; changing it walks the components below, asks the listeners and then tells those that
 * agreed. A tour action is such a listener: it registers with the host found through its control
 * and registers again when the identity changes. The tests compare recorded call logs, so the
 * order of calls matters as much as their number.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <vector>

#include "Tools/_LiveTourAction.h"
#include "Tools/_UniqueComponentHelper.h"
#include "tests/fixtures/TourHost.h"
#include "platform/UnicodeText.h"

namespace {

// A component of a test tree: owns its children, may be a form or a control with a parent,
// may keep an identity and may listen to identity changes.
class TTestComponent : public TComponent, public IUniqueIdentListener {
 public:
  // A component given an owner hands itself to the owner's list of unique_ptr. It must therefore
  // be created with new and never deleted by the test; only a component without an owner may live
  // on the stack.
  TTestComponent(TTestComponent* owner, std::string name, std::string className = "TTestComponent")
      : owner_(owner), name_(std::move(name)), className_(std::move(className)) {
    if (owner) owner->children_.emplace_back(this);
  }
  // Gives the component an identity helper (IUniqueComponent).
  TUniqueComponentHelper& Unique() {
    // The helper is made on first use. Until then GetInterface offers no IUniqueComponent, which
    // is how a test gets a component without identity, as opposed to one whose identity is empty.
    if (!helper_) helper_ = new TUniqueComponentHelper(this);
    return *helper_;
  }
  ~TTestComponent() override {
    // The children go first, while this object is still complete. The helper may live on through
    // references held elsewhere, so it must be told that its owner is gone.
    children_.clear();
    if (helper_) helper_->DetachOwner();
  }

  bool form = false;
  TTestComponent* parent = nullptr;
  bool visible = true, enabled = true, hasWindow = true;
  // Listening: answers `agree` and writes what it is told into `log`.
  std::vector<std::string>* log = nullptr;
  bool agree = false;
  TIntf<IPluginComponentOwner> pluginOwner;

  TComponent* Owner() const override { return owner_; }
  int ComponentCount() const override { return int(children_.size() + extra.size()); }
  TComponent* Components(int i) const override {
    // The borrowed components follow the owned ones: with two children, index 2 is extra[0].
    return i < int(children_.size()) ? children_[size_t(i)].get() : extra[size_t(i) - children_.size()];
  }
  std::vector<TComponent*> extra;  // owned elsewhere (a tour action)
  std::string Name() const override { return name_; }
  std::string ClassName() const override { return className_; }
  bool IsForm() const override { return form; }
  TComponent* Parent() const override { return parent; }
  bool IsControl() const override { return true; }
  bool ControlVisible() const override { return visible; }
  bool ControlEnabled() const override { return enabled; }
  bool ControlHasWindow() const override { return hasWindow; }
  bool ClientToScreen(int& x, int& y) const override {
    // The fixed offset makes screen coordinates differ from client ones, so a forgotten conversion
    // shows in the expected rectangle.
    x += 100;
    y += 200;
    return true;
  }
  int ControlWidth() const override { return 75; }
  int ControlHeight() const override { return 25; }

  HRESULT GetInterface(const TGUID& iid, void** obj) override {
    *obj = nullptr;
    // Which interfaces are found depends on what the test has set up: a helper, a log or a plug-in
    // owner. Without the matching one the result is null and E_NOINTERFACE.
    if (iid == IUniqueComponent::IID && helper_) return helper_->QueryInterface(iid, obj);
    if (iid == IUniqueIdentListener::IID && log) *obj = static_cast<IUniqueIdentListener*>(this);
    if (iid == IPluginComponentOwner::IID && pluginOwner) return pluginOwner->QueryInterface(iid, obj);
    return *obj ? S_OK : E_NOINTERFACE;
  }
  HRESULT QueryInterface(const TGUID& iid, void** obj) override { return GetInterface(iid, obj); }
  // References are not counted here: the lifetime belongs to the owner, so releasing an interface
  // pointer never deletes the component.
  std::int32_t _AddRef() override { return -1; }
  std::int32_t _Release() override { return -1; }
  bool IdentChanging(IUniqueComponent* c) override {
    // The log needs no check, as the listener interface is handed out only when one is set.
    log->push_back(name_ + " changing " + UniqueIdentOf(c));
    return agree;
  }
  void IdentChanged(IUniqueComponent* c) override { log->push_back(name_ + " changed " + UniqueIdentOf(c)); }

 private:
  TTestComponent* owner_;
  std::string name_, className_;
  std::vector<std::unique_ptr<TTestComponent>> children_;
  // A counted reference, because the helper may have to outlive this component.
  TIntf<TUniqueComponentHelper> helper_;
};

using testing_support::TRecordingTourHost;

std::string Str(const TIntf<IStringData>& s) { return platform::Utf16ToUtf8(StringDataToStr(s.get(), false)); }

}  // namespace

TEST(CreateUniqueIdent, BracedUpperCaseGuidEveryTimeNew) {
  const std::regex form(R"(\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\})");
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string id = CreateUniqueIdent();
    // 32 hexadecimal digits, 4 hyphens and 2 braces make 38.
    EXPECT_EQ(id.size(), 38u);
    EXPECT_TRUE(std::regex_match(id, form)) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 20u);
}

TEST(UniqueIdentChange, ListenersAskedDepthFirstAndToldOnlyWhenTheyAgreed) {
  std::vector<std::string> log;
  TTestComponent form(nullptr, "Form");
  auto* button = new TTestComponent(&form, "Button");
  auto* a = new TTestComponent(button, "A");
  auto* a1 = new TTestComponent(a, "A1");
  auto* b = new TTestComponent(button, "B");
  // The tree is Button over A and B, with A1 below A. Only A1 and B agree, so a refusing parent
  // with an agreeing child is covered.
  for (auto* c : {button, a, a1, b}) c->log = &log;
  a1->agree = true;
  b->agree = true;
  form.log = &log;  // outside the button's tree: never asked
  TUniqueComponentHelper& helper = button->Unique();

  helper.SetUniqueIdent("{1}");  // the first identity tells nobody
  EXPECT_TRUE(log.empty());

  helper.SetUniqueIdent("{2}");
  // The whole tree is asked before anyone is told. The identity is still {1} during the questions
  // and already {2} in the notices, and the refusal of A does not keep A1 from being asked.
  EXPECT_EQ(log, (std::vector<std::string>{"Button changing {1}", "A changing {1}", "A1 changing {1}",
                                           "B changing {1}", "A1 changed {2}", "B changed {2}"}));
  log.clear();
  helper.SetUniqueIdent("{2}");  // the same value again
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(helper.UniqueIdent(), "{2}");
}

TEST(UniqueIdent, QualifiedIdentityAlongTheOwnerChain) {
  // One component of the chain from the form down to the served control: its identity (none:
  // it keeps no identity), whether it ends the chain, and whether it is a form embedded in the
  // control above it.
  struct Link {
    const char* name;
    // No value and an empty string are different cases: the first creates no helper and the
    // component is passed over, the second adds an empty part, as in "F..B".
    std::optional<std::string> ident;
    bool root = false;
    bool embeddedForm = false;
  };
  struct Case {
    const char* what;
    std::vector<Link> chain;  // the form first, the served control last
    std::string expected;
  };
  constexpr auto none = std::nullopt;
  const Case cases[] = {
      {"empty identity: empty, whatever the owners", {{"Root", none}, {"Btn", ""}}, ""},
      {"form without identity and without parent: its name", {{"Root", none}, {"Btn", "B"}}, "Root.B"},
      {"form with identity", {{"Root", "F"}, {"Btn", "B"}}, "F.B"},
      {"form with empty identity adds nothing", {{"Root", ""}, {"Btn", "B"}}, "B"},
      {"component with empty identity between form and control: two dots",
       {{"Root", "F"}, {"Frame", ""}, {"Btn", "B"}},
       "F..B"},
      {"a root component ends the chain", {{"Root", "F"}, {"Frame", "P", true}, {"Btn", "B"}}, "P.B"},
      {"components without identity are passed over", {{"Root", none}, {"Panel", none}, {"Btn", "B"}}, "Root.B"},
      {"embedded form inside a control with identity: class name, then on up the parents",
       {{"Root", "H"}, {"Inner", none, false, true}, {"Btn", "B"}},
       "H.TInnerForm.B"},
      {"embedded form inside a root without identity: its name",
       {{"Root", "", true}, {"Inner", none, false, true}, {"Btn", "B"}},
       "Inner.B"},
  };
  for (const auto& c : cases) {
    TTestComponent root(nullptr, c.chain[0].name, "TRootForm");
    root.form = true;
    TTestComponent* served = &root;
    for (size_t i = 0; i < c.chain.size(); ++i) {
      const Link& link = c.chain[i];
      if (i > 0) {
        TTestComponent* above = served;
        served = new TTestComponent(above, link.name, link.embeddedForm ? "TInnerForm" : "TTestComponent");
        // An embedded form has a parent as well as an owner. In the "H.TInnerForm.B" row the form
        // has no identity, so its class name stands in, and the path continues to its parent's
        // "H".
        if (link.embeddedForm) {
          served->form = true;
          served->parent = above;
        }
      }
      // Unique() is called only when needed, since the call alone would already give the component
      // a helper.
      if (link.ident) served->Unique().SetUniqueIdent(*link.ident);
      if (link.root) served->Unique().SetRoot(true);
    }
    EXPECT_EQ(served->Unique().QualifiedIdent(), c.expected) << c.what;
    // The interface method must give the same text as the direct one.
    EXPECT_EQ(Str(served->Unique().GetQualifiedIdent()), c.expected) << c.what;
  }
}

TEST(UniqueIdent, AHeldReferenceOutlivesTheOwner) {
  TIntf<IUniqueComponent> held;
  {
    TTestComponent form(nullptr, "Form");
    form.form = true;
    auto* b = new TTestComponent(&form, "Btn");
    b->Unique().SetUniqueIdent("B");
    // The reference taken here is to the helper, not to the component, so it stays valid after the
    // block ends.
    held = b->Supports<IUniqueComponent>();
    EXPECT_EQ(Str(held->GetQualifiedIdent()), "Form.B");
  }
  EXPECT_EQ(UniqueIdentOf(held.get()), "B");
  // With the owner gone there is no chain left to climb, so the qualified identity shrinks from
  // "Form.B" to the component's own "B".
  EXPECT_EQ(Str(held->GetQualifiedIdent()), "B");
}

namespace {

// A control with a tour action on a form of a plug-in host.
struct TourFixture {
  // The order of the members matters: they are destroyed in reverse, so the action goes first,
  // while its control, the form and the host still exist.
  TIntf<TRecordingTourHost> host{new TRecordingTourHost};
  TTestComponent form{nullptr, "Form"};
  TTestComponent* control = new TTestComponent(&form, "Btn");
  std::unique_ptr<TCustomLiveTourAction> action;
  TourFixture() {
    form.form = true;
    control->parent = &form;
    control->pluginOwner = host.get();
    action = std::make_unique<TCustomLiveTourAction>(control);
    // Listing the action among the control's components lets the walk after an identity change
    // reach it; the unique_ptr remains its owner.
    control->extra.push_back(action.get());
  }
};

}  // namespace

TEST(LiveTourAction, RegistersOnceAndUnregistersOnce) {
  TourFixture f;
  f.action->Register();
  f.action->Register();
  EXPECT_TRUE(f.action->Registered());
  f.action->Unregister();
  f.action->Unregister();
  EXPECT_FALSE(f.action->Registered());
  EXPECT_EQ(f.host->calls, (std::vector<std::string>{"register ", "unregister"}));

  f.host->hasService = false;  // without service nothing happens
  f.action->Register();
  EXPECT_FALSE(f.action->Registered());
}

TEST(LiveTourAction, WithoutPluginOwnerNothingRegistersAndTheOwnerQueryRaises) {
  TTestComponent control(nullptr, "Btn");
  TCustomLiveTourAction action(&control);
  try {
    action.GetPluginComponentOwner();
    ADD_FAILURE() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_STREQ(e.what(), "Owner doesn't support IPluginComponentOwner!");
  }
  // Registering needs the plug-in owner and passes the exception on, while the two calls below
  // must return quietly.
  EXPECT_THROW(action.Register(), platform::Exception);
  EXPECT_NO_THROW(action.Unregister());  // not registered: the owner is not asked
  EXPECT_NO_THROW(action.ReportEvent(0, 0));
}

TEST(LiveTourAction, ReportsKindOneOnlyWhileATourRuns) {
  TourFixture f;
  f.action->ReportEvent(0, 0);  // not registered
  f.action->Register();
  f.action->ReportEvent(0, 0);
  f.action->ReportEvent(5, 1);  // no tour running
  f.action->TourRunning(0, true);
  f.action->ReportEvent(6, 1);
  f.action->TourRunning(0, false);
  f.action->ReportEvent(7, 1);
  f.host->active = false;
  f.action->ReportEvent(8, 0);
  // The second argument is the kind. Kind 0 is reported whenever the action is registered and the
  // host active, kind 1 only between the two TourRunning calls; hence 5 and 7 are dropped, and 8
  // because the host is no longer active.
  EXPECT_EQ(f.host->calls, (std::vector<std::string>{"register ", "report 0 0", "report 6 1"}));
}

TEST(LiveTourAction, AnIdentityChangeOfTheOwnerRegistersAgainAndDestructionUnregisters) {
  TourFixture f;
  // Set before registering, as a first identity notifies nobody; only the step to {B} counts as a
  // change.
  f.control->Unique().SetUniqueIdent("{A}");
  f.action->Register();
  f.control->Unique().SetUniqueIdent("{B}");
  EXPECT_TRUE(f.action->Registered());
  f.action.reset();
  // The first entry is the explicit Register, the middle two come from the change to {B}, and the
  // last from destroying the action.
  EXPECT_EQ(f.host->calls, (std::vector<std::string>{"register ", "unregister", "register ", "unregister"}));

  // An unregistered action stays so through a change.
  TourFixture g;
  g.control->Unique().SetUniqueIdent("{A}");
  g.control->Unique().SetUniqueIdent("{B}");
  EXPECT_TRUE(g.host->calls.empty());
}

TEST(LiveTourAction, TargetAnswers) {
  TourFixture f;
  f.action->TargetName = "name";
  // The handler receives the name already filled with TargetName and may alter it, so "name"
  // becomes "name+".
  f.action->OnGetTargetName = [](TCustomLiveTourAction*, std::string& n) { n += "+"; };
  f.action->OnGetElementId = [](TCustomLiveTourAction*, int index, std::string& id) { id = index < 2 ? "x" : "y"; };
  ILiveTourTarget& t = *f.action;
  EXPECT_EQ(Str(t.GetTargetName()), "name+");
  EXPECT_EQ(Str(t.GetTargetCaption()), "");
  EXPECT_EQ(t.GetElementCount(), 0);
  // Without elements no identifier is found.
  EXPECT_EQ(t.IndexOfElementId(new TStringData(u"x")), -1);
  // Filled with non-zero values so that the check below can tell a cleared rectangle from an
  // untouched one.
  QeltDialogs::TRect r{1, 2, 3, 4};
  t.GetElementRect(0, r);
  EXPECT_EQ(r.Right, 0);
  bool first = true, second = true;
  EXPECT_FALSE(t.QueryOptions(0, first, second));
  EXPECT_TRUE(first && second);  // left as they were
  EXPECT_TRUE(t.IsElementShown(0));
  EXPECT_EQ(t.GetElementNumber(0), 0);

  // A subclass with three elements, two of the same identifier: the first one answers.
  struct Three : TCustomLiveTourAction {
    using TCustomLiveTourAction::TCustomLiveTourAction;
    int DoGetElementCount() override { return 3; }
  } three(f.control);
  three.OnGetElementId = f.action->OnGetElementId;
  // The handler answers "x" for indexes 0 and 1 and "y" for 2, so "x" is found at 0, "y" at 2 and
  // "z" nowhere.
  EXPECT_EQ(three.IndexOfElementId(new TStringData(u"x")), 0);
  EXPECT_EQ(three.IndexOfElementId(new TStringData(u"y")), 2);
  EXPECT_EQ(three.IndexOfElementId(new TStringData(u"z")), -1);
}

TEST(LiveTourAction, ControlShownOnlyWhenEveryParentIsVisibleEnabledAndHasItsWindow) {
  TTestComponent form(nullptr, "Form");
  form.form = true;
  auto* panel = new TTestComponent(&form, "Panel");
  panel->parent = &form;
  auto* control = new TTestComponent(panel, "Btn");
  control->parent = panel;
  EXPECT_TRUE(TCustomLiveTourAction::IsControlShown(control));
  panel->enabled = false;  // a visible control on a disabled panel
  EXPECT_FALSE(TCustomLiveTourAction::IsControlShown(control));
  // Restored so that the next failure can come only from the form's missing window, two levels
  // above the control.
  panel->enabled = true;
  form.hasWindow = false;
  EXPECT_FALSE(TCustomLiveTourAction::IsControlShown(control));
  EXPECT_FALSE(TCustomLiveTourAction::IsControlShown(nullptr));

  QeltDialogs::TRect r;
  TCustomLiveTourAction::GetControlScreenRect(control, r);
  EXPECT_EQ(r.Left, 100);
  EXPECT_EQ(r.Top, 200);
  // The control's origin moves to 100, 200; adding its width of 75 and height of 25 gives 175 and
  // 225.
  EXPECT_EQ(r.Right, 175);
  EXPECT_EQ(r.Bottom, 225);
}
