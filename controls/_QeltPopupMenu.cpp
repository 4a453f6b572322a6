/*
 * Presents a Qt popup menu and its items to a ribbon or menu builder through reference-counted
 * interfaces. The menu and each item hold a helper object that answers for them; their destructors
 * detach it, so whoever still holds it gets neutral answers. State flows outward: setters and
 * UpdateMenu notify the menu's listeners, and an item's changed signal pushes its state to the
 * attached view. Clicks flow inward through trigger() to Click, which reports to the tour and then
 * runs OnClick or the bound action.
 */
#include "controls/_QeltPopupMenu.h"

#include <QActionEvent>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "Tools/QeltDialogs.h"
#include "Tools/_LiveTourAction.h"
#include "Tools/_UniqueComponentHelper.h"
#include "controls/ImageList.h"
#include "controls/QtComponent.h"
#include "controls/logic/_MenuCommandListeners.h"
#include "platform/Convert.h"
#include "platform/UnicodeText.h"

namespace {

TIntf<IStringData> Text(const QString& s) { return new TStringData(s.toStdU16String()); }

// Returns 0 for a missing list, a negative index or a null image. Otherwise the handle is the
// address of a new heap pixmap; no pointer to it is kept here, so it belongs with whoever receives
// the handle.
TIconHandle IconOf(TImageList* list, int index) {
  if (!list || index < 0 || list->Image(index).isNull()) return 0;
  return reinterpret_cast<TIconHandle>(new QPixmap(list->Image(index)));
}

// IDropDownItems over a menu's actions: every action counts, separators too; asking for one
// that is no framework item raises.
class TDropDownItems : public TInterfacedObject, public IDropDownItems {
 public:
  explicit TDropDownItems(QWidget* menu) : menu_(menu) {}
  HRESULT QueryInterface(const TGUID& iid, void** obj) override {
    *obj = nullptr;
    if (iid != IDropDownItems::IID && iid != IInterface::IID) return E_NOINTERFACE;
    *obj = static_cast<IDropDownItems*>(this);
    _AddRef();
    return S_OK;
  }
  std::int32_t _AddRef() override { return AddRefImpl(); }
  std::int32_t _Release() override { return ReleaseImpl(); }
  std::int32_t ItemCount() override { return menu_ ? std::int32_t(menu_->actions().size()) : 0; }
  // Indexes follow actions() exactly. With an item, a plain separator and another item the count
  // is 3: Item(1) raises, Item(2) gives the last item and Item(3) comes back empty.
  TIntf<IRibbonItemSource> Item(std::int32_t index) override {
    if (!menu_) return {};
    const QList<QAction*> actions = menu_->actions();
    if (index < 0 || index >= actions.size()) return {};
    auto* item = qobject_cast<TQeltMenuItem*>(actions[index]);
    if (!item) throw EInvalidCast();
    return item->RibbonItemSource();
  }

 private:
  // Reads null once the menu is destroyed, after which the count is 0 and items come back empty.
  QPointer<QWidget> menu_;
};

// The registry of framework popup menus and its tour reports.
std::vector<const TQeltPopupMenu*>& PopupList() {
  // The list is left on the heap for good, so a menu destroyed late in program exit can still
  // remove itself from it.
  static auto* list = new std::vector<const TQeltPopupMenu*>;
  return *list;
}

}  // namespace

// Compares addresses without following the pointer.
bool TQeltPopupList::IsRegistered(const TQeltPopupMenu* menu) {
  const auto& l = PopupList();
  return std::find(l.begin(), l.end(), menu) != l.end();
}

// The interfaces of a menu. Reference counted apart from the menu: a holder may keep them past
// the menu's end, when they answer as an empty, disabled menu.
class TQeltPopupMenuInterfaces : public TInterfacedObject,
                                 public IMenuCommand,
                                 public IDropDownItems,
                                 public ILiveTourTarget {
 public:
  explicit TQeltPopupMenuInterfaces(TQeltPopupMenu* menu)
      : menu_(menu), helper_(new TUniqueComponentHelper(ComponentOf(menu))), dropDown_(new TDropDownItems(menu)) {}

  // Called from the menu's destructor. Other holders may keep this object, so the getters below
  // test menu_ before reading through it.
  void Detach() {
    menu_ = nullptr;
    listeners.Clear();
    helper_->DetachOwner();
  }
  TUniqueComponentHelper& Helper() { return *helper_; }
  TMenuCommandListeners listeners;

  HRESULT QueryInterface(const TGUID& iid, void** obj) override {
    *obj = nullptr;
    // IInterface is reached through several bases, so one of them is picked and kept: the
    // IMenuCommand side stands for the object's identity. IUniqueComponent goes to the helper,
    // whose own QueryInterface does the counting, hence the early return there.
    if (IMenuCommand::IsIID(iid) || iid == IInterface::IID) *obj = static_cast<IMenuCommand*>(this);
    else if (iid == IDropDownItems::IID) *obj = static_cast<IDropDownItems*>(this);
    else if (iid == ILiveTourTarget::IID) *obj = static_cast<ILiveTourTarget*>(this);
    else if (iid == IUniqueComponent::IID) return helper_->QueryInterface(iid, obj);
    else return E_NOINTERFACE;
    _AddRef();
    return S_OK;
  }
  std::int32_t _AddRef() override { return AddRefImpl(); }
  std::int32_t _Release() override { return ReleaseImpl(); }

  // IMenuCommand
  void MenusVisibleRequest(bool) override {}
  std::int32_t AddListener(IInterface* l) override { return listeners.Add(l); }
  void RemoveListener(IInterface* l) override { listeners.Remove(l); }
  void Execute() override {
    if (!menu_) return;
    // UpdateMenu runs foreign handlers, during which Detach may clear menu_, so it is tested
    // again. updatedOnce_ is set after the call; while it is still false, UpdateMenu notifies even
    // if no action changed.
    menu_->UpdateMenu();
    if (menu_) menu_->updatedOnce_ = true;
  }
  bool GetEnabled() override { return menu_ && menu_->enabled_; }
  bool GetVisible() override { return menu_ && menu_->visible_; }
  TIntf<IStringData> GetCaption() override { return Text(menu_ ? menu_->caption_ : QString()); }
  std::int32_t GetHelpContext() override { return menu_ ? menu_->helpContext_ : 0; }
  TIntf<IStringData> GetHint() override { return Text(menu_ ? menu_->hint_ : QString()); }
  TIntf<IDropDownItems> GetDropDown() override { return static_cast<IDropDownItems*>(this); }
  TQeltMenuType GetMenuType() override { return qeltmtButtonGroup; }
  TIconHandle GetIcon() override { return menu_ ? IconOf(menu_->images_, menu_->menuImageIndex_) : 0; }
  // -1 tells that there is no global icon, either because the menu does not use them or because it
  // is gone.
  std::int32_t GetGlobalImageIndex() override {
    return menu_ && menu_->useGlobalRessourceIcons_ ? menu_->menuImageIndex_ : -1;
  }

  // IDropDownItems
  std::int32_t ItemCount() override { return dropDown_->ItemCount(); }
  TIntf<IRibbonItemSource> Item(std::int32_t index) override { return dropDown_->Item(index); }

  // ILiveTourTarget
  TIntf<IStringData> GetTargetName() override {
    return new TStringData(platform::Utf8ToUtf16(helper_->QualifiedIdent()));
  }
  TIntf<IStringData> GetTargetCaption() override { return GetCaption(); }
  std::int32_t GetElementCount() override { return 1; }
  // The single element is a 10 by 10 square at the last popup point: after Popup(300, 200) it runs
  // from (300, 200) to (310, 210).
  void GetElementRect(std::int32_t, QeltDialogs::TRect& rect) override {
    const QPoint p = menu_ ? menu_->popupPoint_ : QPoint();
    rect = {p.x(), p.y(), p.x() + 10, p.y() + 10};
  }
  void GetElementTexts(std::int32_t, TIntf<IStringData>& caption, TIntf<IStringData>& hint) override {
    caption = Text("PopUpMenu");
    hint = Text(QString());
  }
  TIntf<IStringData> GetElementId(std::int32_t index) override { return Text(QString::number(index)); }
  // The reverse of GetElementId: index 0 becomes the text "0" and comes back as 0. A null id or
  // text that is no number gives -1.
  std::int32_t IndexOfElementId(IStringData* id) override {
    if (!id) return -1;
    const auto n = platform::TryStrToInt(platform::Utf16ToUtf8(StringDataToStr(id, true)));
    return n ? std::int32_t(*n) : -1;
  }
  std::int32_t GetElementNumber(std::int32_t) override { return 0; }
  // True for as long as the menu exists, whether or not it is open, since registration spans its
  // lifetime.
  bool IsElementShown(std::int32_t) override { return menu_ && TQeltPopupList::IsRegistered(menu_); }
  void TourRunning(std::int32_t, bool) override {}
  bool QueryOptions(std::int32_t, bool& first, bool& second) override {
    first = true;
    second = false;
    return true;
  }
  std::int32_t QueryTexts(std::int32_t, TIntf<IStringData>&, TIntf<IStringData>&) override { return 0; }

 private:
  TQeltPopupMenu* menu_;
  TIntf<TUniqueComponentHelper> helper_;
  TIntf<TDropDownItems> dropDown_;
};

TQeltPopupMenu::TQeltPopupMenu(QWidget* owner) : TPopupMenu(owner), i_(new TQeltPopupMenuInterfaces(this)) {
  // The menu's own reference, given back in the destructor; it keeps i_ usable however often
  // outside holders come and go.
  i_->_AddRef();
  PopupList().push_back(this);
  // Opening and closing of this menu (not of its sub-menus) reach the tour hooks.
  connect(this, &QMenu::aboutToShow, this, [this] {
    if (liveTourEnabled_) LiveTourBeforeShow(LiveTourTarget());
  });
  connect(this, &QMenu::aboutToHide, this, [this] {
    if (liveTourEnabled_) LiveTourAfterClose(LiveTourTarget());
  });
}

TQeltPopupMenu::~TQeltPopupMenu() {
  // Listeners hear that the menu goes away while it still answers.
  i_->listeners.Notify(MenuCommand(), 0);
  std::erase(PopupList(), this);
  // Detach must come before the release: with other holders left, the object lives on and would
  // still point to the dying menu.
  i_->Detach();
  i_->_Release();
}

ILiveTourTarget* TQeltPopupMenu::LiveTourTarget() const { return i_; }

IMenuCommand* TQeltPopupMenu::MenuCommand() const { return i_; }

HRESULT TQeltPopupMenu::GetFrameworkInterface(const TGUID& iid, void** obj) { return i_->QueryInterface(iid, obj); }

// Listeners get 1 for a changed caption, hint, enabled or visible value, 2 from UpdateMenu for
// changed contents, and 0 from the destructor. The setters notify even if the value is the same.
void TQeltPopupMenu::SetCaption(const QString& value) {
  caption_ = value;
  i_->listeners.Notify(MenuCommand(), 1);
}

void TQeltPopupMenu::SetHint(const QString& value) {
  hint_ = value;
  i_->listeners.Notify(MenuCommand(), 1);
}

// Changes the flag that GetEnabled reports; the widget's own enabled state is not touched here.
void TQeltPopupMenu::SetEnabled(bool value) {
  enabled_ = value;
  i_->listeners.Notify(MenuCommand(), 1);
}

void TQeltPopupMenu::SetVisible(bool value) {
  visible_ = value;
  i_->listeners.Notify(MenuCommand(), 1);
}

std::string TQeltPopupMenu::UniqueIdent() const { return i_->Helper().UniqueIdent(); }

void TQeltPopupMenu::SetUniqueIdent(const std::string& value) { i_->Helper().SetUniqueIdent(value); }

// The menu is the item's QObject parent either way and deletes it at its end. An item that was not
// added has no ParentMenu, because that looks at where the action is shown and not at its parent.
TQeltMenuItem* TQeltPopupMenu::NewItem(bool addToItems) {
  auto* item = new TQeltMenuItem(this);
  if (addToItems) addAction(item);
  return item;
}

void TQeltPopupMenu::Popup(int x, int y) {
  // OnInvalidate runs before the menu opens, so its handlers can still fill or change the items.
  // The point is stored ahead of the base call, ready for a tour that asks for the element's
  // place.
  DoInvalidate();
  popupPoint_ = {x, y};
  TPopupMenu::Popup(x, y);
}

void TQeltPopupMenu::DoInvalidate() {
  // Cleared before the signal, so changes made by its handlers set it again and UpdateMenu can
  // tell that they happened.
  changed_ = false;
  emit OnInvalidate(this);
}

void TQeltPopupMenu::UpdateMenu() {
  DoInvalidate();
  // An update that touched no action stays silent once updatedOnce_ is set, which spares listeners
  // a needless rebuild.
  if (changed_ || !updatedOnce_) i_->listeners.Notify(MenuCommand(), 2);
}

void TQeltPopupMenu::MenuChanged() {
  changed_ = true;
  ++changeCount_;
}

void TQeltPopupMenu::paintEvent(QPaintEvent* e) {
  // The base class paints first and must be done before the painter below opens, as a widget takes
  // one active painter at a time. Item handlers then draw over the standard look; items without
  // one keep it.
  TPopupMenu::paintEvent(e);
  QPainter p(this);
  for (QAction* a : actions())
    if (auto* item = qobject_cast<TQeltMenuItem*>(a); item && item->isVisible()) {
      const QRect r = actionGeometry(item);
      p.save();
      // Confines a handler to its own row, so it cannot paint over its neighbours.
      p.setClipRect(r);
      item->DrawItem(p, r, activeAction() == item);
      p.restore();
    }
}

void TQeltPopupMenu::actionEvent(QActionEvent* e) {
  // The base class goes first so that QMenu has taken in the change before it is counted.
  TPopupMenu::actionEvent(e);
  if (e->type() == QEvent::ActionAdded || e->type() == QEvent::ActionRemoved || e->type() == QEvent::ActionChanged)
    MenuChanged();
}

// --- menu item ---

class TQeltMenuItemInterfaces : public TInterfacedObject, public IRibbonItemSource {
 public:
  explicit TQeltMenuItemInterfaces(TQeltMenuItem* item) : item_(item) {}
  // item_ is cleared first, so the PushState inside AttachView returns at once while the view is
  // let go.
  void Detach() {
    item_ = nullptr;
    AttachView(nullptr);
  }
  // Hands the item's state to an attached view.
  void PushState() {
    if (!view_ || !item_) return;
    view_->SetCaption(Text(item_->text()).get());
    view_->SetEnabled(item_->isEnabled());
    view_->SetVisible(item_->isVisible());
    view_->SetChecked(item_->isChecked());
    view_->SetHelpContext(item_->helpContext_);
    view_->SetHint(Text(item_->statusTip()).get());
    view_->SetGroupIndex(item_->groupIndex_);
    // Only the first key combination is sent: for Ctrl+K, Ctrl+C the view gets Ctrl+K. An item
    // without a shortcut sends 0.
    view_->SetShortCut(item_->shortcut()[0].toCombined());
    view_->SetRadioItem(item_->radioItem_);
  }

  HRESULT QueryInterface(const TGUID& iid, void** obj) override {
    *obj = nullptr;
    if (iid == IRibbonItemSource::IID || iid == IInterface::IID) *obj = static_cast<IRibbonItemSource*>(this);
    else if (iid == IDropDownItems::IID) return GetDropDown()->QueryInterface(iid, obj);
    else return E_NOINTERFACE;
    _AddRef();
    return S_OK;
  }
  std::int32_t _AddRef() override { return AddRefImpl(); }
  std::int32_t _Release() override { return ReleaseImpl(); }

  TIntf<IDropDownItems> GetDropDown() override {
    // The item's sub-items are those of its sub-menu.
    return new TDropDownItems(item_ ? item_->menu<QMenu*>() : nullptr);
  }
  TIntf<IStringData> GetCaption() override { return Text(item_ ? item_->text() : QString()); }
  bool HasDropDown() override { return false; }
  std::int32_t Reserved1() override { return 0; }
  std::int32_t Reserved2() override { return 0; }
  TIconHandle GetIcon() override { return item_ ? IconOf(item_->images_, item_->imageIndex_) : 0; }
  bool GetVisibleOnRibbon() override { return item_ && item_->visibleOnRibbon_; }
  TQeltMenuViewLevelSet GetMenuViewLevel() override { return item_ ? item_->menuViewLevel_ : 0; }
  std::int32_t GetGlobalImageIndex() override {
    TQeltPopupMenu* menu = item_ ? item_->ParentMenu() : nullptr;
    return menu && menu->UseGlobalRessourceIcons() ? item_->imageIndex_ : -1;
  }
  bool GetBeginGroup() override { return false; }
  bool GetBeginGroupRibbon() override { return item_ && item_->beginGroupRibbon_; }
  TQeltMenuType GetMenuType() override { return item_ ? item_->menuType_ : qeltmtNone; }
  void AttachView(IRibbonItemView* view) override {
    ReplaceView(view_, view);
    // A new view gets the full state at once; later changes reach it through the item's changed
    // signal.
    PushState();
  }
  void Execute() override {
    if (!item_) return;
    // Tells Click that the call came through the interface, so no tour result is reported for it.
    item_->executing_ = true;
    // A click handler may delete the item, so the flag is reset through a guarded pointer.
    QPointer<TQeltMenuItem> item(item_);
    item_->trigger();
    if (item) item->executing_ = false;
  }

 private:
  TQeltMenuItem* item_;
  TIntf<IRibbonItemView> view_;
};

TQeltMenuItem::TQeltMenuItem(QObject* owner) : QAction(owner), i_(new TQeltMenuItemInterfaces(this)) {
  i_->_AddRef();
  // Connected first, so the tour hears of a click before any handler runs.
  connect(this, &QAction::triggered, this, &TQeltMenuItem::Click);
  connect(this, &QAction::changed, this, [this] { i_->PushState(); });
}

TQeltMenuItem::~TQeltMenuItem() {
  i_->Detach();
  i_->_Release();
}

IRibbonItemSource* TQeltMenuItem::RibbonItemSource() const { return i_; }

HRESULT TQeltMenuItem::GetFrameworkInterface(const TGUID& iid, void** obj) { return i_->QueryInterface(iid, obj); }

void TQeltMenuItem::SetImageIndex(int value) {
  if (imageIndex_ == value) return;
  imageIndex_ = value;
  // QAction knows nothing of this index, so the signal is sent by hand. An item bound to this one
  // through SetAction copies the index on hearing it.
  emit changed();
}

// Finds the first framework menu that shows the item; null if it was not added or sits in a plain
// QMenu.
TQeltPopupMenu* TQeltMenuItem::ParentMenu() const {
  for (QObject* o : associatedObjects())
    if (auto* menu = qobject_cast<TQeltPopupMenu*>(o)) return menu;
  return nullptr;
}

void TQeltMenuItem::Click() {
  if (!executing_ && isEnabled())
    if (TQeltPopupMenu* menu = ParentMenu(); menu && menu->LiveTourEnabled())
      LiveTourResult(menu->LiveTourTarget(), 0, 0);
  // OnClick takes precedence: when it is set, the bound action is not triggered.
  if (OnClick)
    OnClick(this);
  else if (action_)
    action_->trigger();
}

// The advanced handler wins over the plain one and also learns whether the item is enabled. The
// result tells whether a handler was called.
bool TQeltMenuItem::DrawItem(QPainter& canvas, const QRect& rect, bool selected) {
  if (OnAdvancedDrawItem)
    OnAdvancedDrawItem(this, canvas, rect, selected, isEnabled());
  else if (OnDrawItem)
    OnDrawItem(this, canvas, rect, selected);
  else
    return false;
  return true;
}

// Width and height keep the caller's values when no handler is set.
void TQeltMenuItem::MeasureItem(QPainter& canvas, int& width, int& height) {
  if (OnMeasureItem) OnMeasureItem(this, canvas, width, height);
}

void TQeltMenuItem::SetAction(QAction* value) {
  // Dropping the old connection first also keeps a repeated call with the same action from
  // connecting twice.
  if (action_) disconnect(action_, nullptr, this, nullptr);
  action_ = value;
  // With null the item stops following, but the text and state copied last stay.
  if (!value) return;
  connect(value, &QAction::changed, this, &TQeltMenuItem::ActionChanged);
  ActionChanged();
}

void TQeltMenuItem::ActionChanged() {
  if (!action_) return;
  setText(action_->text());
  setEnabled(action_->isEnabled());
  // Checkable goes before checked, which has no effect on an action that cannot be checked.
  // setChecked emits toggled and not triggered, so copying the state does not run Click.
  setCheckable(action_->isCheckable());
  setChecked(action_->isChecked());
  setVisible(action_->isVisible());
  setShortcuts(action_->shortcuts());
  if (auto* item = qobject_cast<TQeltMenuItem*>(action_.data())) SetImageIndex(item->ImageIndex());
}

void TQeltMenuItem::SetDefault(bool value) {
  default_ = value;
  QFont f = font();
  f.setBold(value);
  setFont(f);
}

void TQeltMenuItem::Assign(const QAction* source) {
  if (!source) return;
  auto* item = qobject_cast<const TQeltMenuItem*>(source);
  // Binding comes first because it copies the action's state; the source's own values below then
  // override it. A plain QAction as source leaves the present binding in place.
  if (item) SetAction(item->action_);
  setCheckable(source->isCheckable());
  setIcon(source->icon());
  setText(source->text());
  setChecked(source->isChecked());
  setEnabled(source->isEnabled());
  setStatusTip(source->statusTip());
  setToolTip(source->toolTip());
  setShortcuts(source->shortcuts());
  setVisible(source->isVisible());
  setFont(source->font());
  if (item) {
    SetBreak(item->break_);
    default_ = item->default_;  // its bold font came with the font
    helpContext_ = item->helpContext_;
    groupIndex_ = item->groupIndex_;
    tag_ = item->tag_;
    imageIndex_ = item->imageIndex_;
    radioItem_ = item->radioItem_;
    visibleOnRibbon_ = item->visibleOnRibbon_;
    menuViewLevel_ = item->menuViewLevel_;
    // Both items now run the same handlers, which can tell them apart by the item passed as first
    // argument.
    OnClick = item->OnClick;
    OnDrawItem = item->OnDrawItem;
    OnAdvancedDrawItem = item->OnAdvancedDrawItem;
    OnMeasureItem = item->OnMeasureItem;
  }
}
