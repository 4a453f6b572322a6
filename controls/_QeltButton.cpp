/*
 * Implements a push button that draws through its own painter and presents itself to plug-in hosts
 * through a separate, reference-counted interface object. Mouse, keyboard, accelerator,
 * window-wide Enter and Escape and Qt's own click() all end in Click(), which runs the handler or
 * action, closes a dialog and opens the popup. Changes of caption, enabled state or visibility go
 * through StateChanged to an attached ribbon view and to the menu listeners. Changes of caption,
 * image or font pass through UpdateAutoSize, which fixes the size while AutoSize is on. The
 * interface object can outlive the button, so the destructor detaches it before dropping its
 * reference.
 */
#include "controls/_QeltButton.h"

#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QMetaMethod>
#include <QShortcutEvent>

#include "Tools/_UniqueComponentHelper.h"
#include "controls/ImageList.h"
#include "controls/LookAndFeel.h"
#include "controls/QtComponent.h"
#include "controls/logic/_MenuCommandListeners.h"
#include "controls/logic/_QeltUserButtonsDef.h"
#include "controls/_QeltButtonPainter.h"
#include "controls/_QeltPopupMenu.h"

namespace {
TIntf<IStringData> Text(const QString& s) { return new TStringData(s.toStdU16String()); }
QString FromText(IStringData* s) { return QString::fromStdU16String(StringDataToStr(s, true)); }
}  // namespace

// Two interfaces with an Execute (and a GetVisible) of different meaning.
struct TRibbonItemSourceBase : IRibbonItemSource {
  // Forwarding under a new name lets one class answer both: a call through IRibbonItemSource lands
  // in RibbonExecute, one through IMenuCommand in MenuExecute.
  void Execute() final { RibbonExecute(); }
  virtual void RibbonExecute() = 0;

 protected:
  // Protected and not virtual, so nobody can delete the object through this base; its life is
  // governed by the reference count.
  ~TRibbonItemSourceBase() = default;
};
struct TButtonControlBase : IButtonControl {
  bool GetVisible() final { return ControlVisible(); }
  virtual bool ControlVisible() = 0;

 protected:
  ~TButtonControlBase() = default;
};
struct TMenuCommandBase : IMenuCommand {
  void Execute() final { MenuExecute(); }
  bool GetVisible() final { return MenuVisible(); }
  virtual void MenuExecute() = 0;
  virtual bool MenuVisible() = 0;

 protected:
  ~TMenuCommandBase() = default;
};

// The interfaces a button offers to hosts. Reference counted apart from the button: a host may
// hold them past the button's end, when they answer as an empty, disabled button.
class TQeltButtonInterfaces : public TInterfacedObject,
                              public TRibbonItemSourceBase,
                              public TButtonControlBase,
                              public IPrintableControl,
                              public TMenuCommandBase {
 public:
  explicit TQeltButtonInterfaces(TQeltButton* b) : b_(b), helper_(new TUniqueComponentHelper(ComponentOf(b))) {}

  TUniqueComponentHelper& Helper() { return *helper_; }
  TMenuCommandListeners listeners;
  int listenerChangeCount = 0;  // the ClickPopUp's ChangeCount the listeners last heard of
  int viewChangeCount = -1;     // the same for the attached view

  // The button goes: view and listeners hear kind 0, then the interfaces answer for nobody.
  void Detach() {
    // The view and the listeners are told while b_ is still set, so one that asks back during the
    // notice still gets the button's real answers. Clearing b_ earlier would show them an empty
    // button.
    AttachView(nullptr);
    listeners.Notify(this, 0);
    listeners.Clear();
    b_ = nullptr;
    helper_->DetachOwner();
  }
  void PushState() {
    if (!view_ || !b_) return;
    view_->SetCaption(Text(b_->Caption()).get());
    view_->SetEnabled(b_->isEnabled());
    // isHidden() looks at the button's own flag, so a button on a page or window that is not
    // showing still counts as visible here; isVisible() would report it as gone.
    view_->SetVisible(!b_->isHidden());
    view_->SetChecked(false);
    view_->SetHelpContext(0);
    view_->SetHint(Text(b_->Hint()).get());
    view_->SetGroupIndex(0);
  }
  bool ViewRect(QeltDialogs::TRect& rect) { return view_ && view_->GetItemRect(rect); }

  // Each cast picks a different base subobject, so the pointer must match the requested interface.
  // IInterface is answered with the IRibbonItemSource pointer each time, which keeps identity
  // comparisons valid. The helper and the parent's component answer for themselves and return
  // early, past the _AddRef below.
  HRESULT QueryInterface(const TGUID& iid, void** obj) override {
    *obj = nullptr;
    if (iid == IRibbonItemSource::IID || iid == IInterface::IID) *obj = static_cast<IRibbonItemSource*>(this);
    else if (iid == IButtonControl::IID) *obj = static_cast<IButtonControl*>(this);
    else if (iid == IPrintableControl::IID) *obj = static_cast<IPrintableControl*>(this);
    else if (IMenuCommand::IsIID(iid)) *obj = static_cast<IMenuCommand*>(this);
    else if (iid == IUniqueComponent::IID) return helper_->QueryInterface(iid, obj);
    else if (iid == IPluginComponentOwner::IID && b_) {
      TComponent* owner = ComponentOf(b_->parent());
      return owner ? owner->GetInterface(iid, obj) : E_NOINTERFACE;
    } else {
      return E_NOINTERFACE;
    }
    _AddRef();
    return S_OK;
  }
  std::int32_t _AddRef() override { return AddRefImpl(); }
  // The count is tested before it drops: 2 here becomes 1, the reference the button took in its
  // constructor. deleteLater puts the deletion off to the event loop, so this call still finishes
  // on a live object. When the destructor releases its own reference, b_ is already null and no
  // second deletion is requested.
  std::int32_t _Release() override {
    // After Release the button frees itself when only its own reference is left.
    if (RefCount() == 2 && freeOnRelease_ && b_) b_->deleteLater();
    return ReleaseImpl();
  }

  // Shared by IRibbonItemSource and IMenuCommand.
  TIntf<IDropDownItems> GetDropDown() override {
    TQeltPopupMenu* menu = b_ ? b_->ClickPopUp() : nullptr;
    return menu ? menu->MenuCommand()->GetDropDown() : TIntf<IDropDownItems>();
  }
  TIntf<IStringData> GetCaption() override { return Text(b_ ? b_->Caption() : QString()); }
  // Each call allocates a new QPixmap and returns its address as the handle, so the result does
  // not depend on the image list staying alive. 0 stands for no button, no list, a negative index
  // or a null image.
  TIconHandle GetIcon() override {
    if (!b_ || !b_->ImageList() || b_->ImageIndex() < 0) return 0;
    const QPixmap p = b_->ImageList()->Image(b_->ImageIndex());
    return p.isNull() ? 0 : reinterpret_cast<TIconHandle>(new QPixmap(p));
  }
  // Index 5 is reported as 5 only while global icons are in use; otherwise the answer is -1 and
  // the picture has to come from GetIcon.
  std::int32_t GetGlobalImageIndex() override {
    return b_ && b_->UseGlobalRessourceIcons() ? b_->ImageIndex() : -1;
  }
  TQeltMenuType GetMenuType() override { return b_ ? b_->MenuType() : qeltmtNone; }
  TQeltMenuViewLevelSet GetMenuViewLevel() override { return b_ ? b_->MenuViewLevel() : 0; }
  bool GetBeginGroupRibbon() override { return b_ && b_->BeginGroupRibbon(); }

  // IRibbonItemSource
  bool HasDropDown() override { return b_ && b_->ClickPopUp(); }
  std::int32_t Reserved1() override { return 0; }
  std::int32_t Reserved2() override { return 0; }
  bool GetVisibleOnRibbon() override { return true; }
  bool GetBeginGroup() override { return b_ && b_->BeginGroup(); }
  void AttachView(IRibbonItemView* view) override {
    ReplaceView(view_, view);
    // A new view starts out with the complete current state; with a null view this does nothing.
    PushState();
  }
  // With a popup and a view: the view hears of changed menu items; otherwise a click.
  void RibbonExecute() override {
    if (!b_) return;
    TQeltPopupMenu* menu = b_->ClickPopUp();
    if (menu && view_) {
      menu->UpdateMenu();
      // The count is compared after UpdateMenu, which may have raised it. From -1, a count of 3
      // differs, is stored and sends Changed(1); running again at 3 stays silent.
      if (menu->ChangeCount() != viewChangeCount) {
        viewChangeCount = menu->ChangeCount();
        view_->Changed(1);
      }
    } else {
      b_->Click();
    }
  }

  // IButtonControl
  TQeltPopupMenu* GetClickPopUp() override { return b_ ? b_->ClickPopUp() : nullptr; }
  bool GetEnabled() override { return b_ && b_->isEnabled(); }
  bool ControlVisible() override { return b_ && !b_->isHidden(); }
  // ControlVisible() is false without a button, so b_ can be used on the right-hand side
  // unchecked.
  bool MenuVisible() override { return ControlVisible() && b_->MenusVisible(); }
  TIntf<IStringData> GetHint() override { return Text(b_ ? b_->Hint() : QString()); }
  void SetCaption(IStringData* value) override {
    // The string is converted before b_ is tested, so the conversion takes place even when the
    // button is gone.
    const QString text = FromText(value);
    if (b_) b_->SetCaption(text);
  }
  void SetClickPopUp(TQeltPopupMenu* value) override {
    if (b_) b_->SetClickPopUp(value);
  }
  void SetEnabled(bool value) override {
    if (b_) b_->setEnabled(value);
  }
  void SetVisible(bool value) override {
    if (b_) b_->setVisible(value);
  }
  void SetHint(IStringData* value) override {
    const QString text = FromText(value);
    if (b_) b_->SetHint(text);
  }
  void SetUseGlobalRessourceIcons(bool value) override {
    if (b_) b_->SetUseGlobalRessourceIcons(value);
  }
  std::int32_t GetImageIndex() override { return b_ ? b_->ImageIndex() : -1; }
  std::int32_t GetImageIndex2() override { return GetImageIndex(); }
  TImageList* GetImageList() override { return b_ ? b_->ImageList() : nullptr; }
  TImageList* GetImageList2() override { return GetImageList(); }
  void SetImageIndex(std::int32_t value) override {
    if (b_) b_->SetImageIndex(value);
  }
  void Unused1() override {}
  void SetImageList(TImageList* value) override {
    if (b_) b_->SetImageList(value);
  }
  void Unused2() override {}
  bool GetUseGlobalRessourceIcons() override { return b_ && b_->UseGlobalRessourceIcons(); }
  void SetMenuViewLevel(TQeltMenuViewLevelSet value) override {
    if (b_) b_->SetMenuViewLevel(value);
  }
  void SetBeginGroupRibbon(bool value) override {
    if (b_) b_->SetBeginGroupRibbon(value);
  }
  // Only marks the button; the deletion is requested in _Release, once the last outside reference
  // goes.
  void Release() override { freeOnRelease_ = true; }
  void Unused3() override {}

  // IPrintableControl
  bool PrintMe() override { return b_ && b_->PrintMe(); }

  // IMenuCommand
  void MenusVisibleRequest(bool visible) override {
    // A host's request counts only with AutoMenuVisible, and it changes the menu flag, not the
    // visibility of the button itself.
    if (b_ && b_->AutoMenuVisible()) b_->SetMenusVisible(visible);
  }
  std::int32_t AddListener(IInterface* l) override { return listeners.Add(l); }
  void RemoveListener(IInterface* l) override { listeners.Remove(l); }
  // Without a popup a click; with one the listeners hear of changed menu items.
  void MenuExecute() override {
    if (!b_) return;
    TQeltPopupMenu* menu = b_->ClickPopUp();
    if (!menu) {
      b_->Click();
      return;
    }
    menu->UpdateMenu();
    // Counted apart from viewChangeCount: if one number served both, whichever side ran first
    // would hide the change from the other.
    if (menu->ChangeCount() != listenerChangeCount) {
      listenerChangeCount = menu->ChangeCount();
      listeners.Notify(this, 2);
    }
  }
  std::int32_t GetHelpContext() override { return 0; }

 private:
  // Not owned; Detach sets it to null, hence the null checks in the methods above.
  TQeltButton* b_;
  TIntf<TUniqueComponentHelper> helper_;
  TIntf<IRibbonItemView> view_;
  bool freeOnRelease_ = false;
};

TQeltButtonLiveTourAction::TQeltButtonLiveTourAction(TQeltButton* button)
    : TCustomLiveTourAction(ComponentOf(button)), button_(button) {}

void TQeltButtonLiveTourAction::DoGetTargetName(std::string& name) {
  name = button_->i_->Helper().QualifiedIdent();
}

void TQeltButtonLiveTourAction::DoGetTargetCaption(std::string& caption) {
  caption = button_->Caption().toStdString();
}

void TQeltButtonLiveTourAction::DoGetElementRect(int, QeltDialogs::TRect& rect) {
  // An attached view that knows its rectangle wins, so the tour points at the ribbon item;
  // otherwise it points at the button's own place on the screen.
  if (!button_->i_->ViewRect(rect)) GetControlScreenRect(ComponentOf(button_), rect);
}

void TQeltButtonLiveTourAction::DoGetElementTexts(int, std::string& caption, std::string& hint) {
  caption = button_->Caption().toStdString();
  hint = button_->Hint().toStdString();
}

// The button is its own single element, so the index is ignored and the id is the constant text
// "0".
void TQeltButtonLiveTourAction::DoGetElementId(int, std::string& id) { id.assign(1, '0'); }

bool TQeltButtonLiveTourAction::DoIsElementShown(int) { return IsControlShown(ComponentOf(button_)); }

TQeltButton::TQeltButton(QWidget* parent)
    : QPushButton(parent), i_(new TQeltButtonInterfaces(this)),
      painter_(std::make_unique<TQeltCustomButtonPainter>()) {
  // The button's own reference, given back in the destructor. It keeps the object alive while no
  // host holds it.
  i_->_AddRef();
  lookAndFeel_ = &painter_->LookAndFeel();
  connect(lookAndFeel_, &TLookAndFeel::Changed, this, [this] { update(); });
  setFocusPolicy(Qt::StrongFocus);
  // Enter is handled by the button itself and, for a Default button, by its window.
  setAutoDefault(false);
  setAttribute(Qt::WA_Hover);
  // Without tracking, Qt sends moves only while a mouse button is held, and lastMouse_, which
  // MouseOver() relies on, would go stale.
  setMouseTracking(true);
  // A tour action only on the form of a plug-in host.
  if (TComponent* owner = ComponentOf(parent); owner && owner->Supports<IPluginComponentOwner>())
    tourAction_ = std::make_unique<TQeltButtonLiveTourAction>(this);
  UpdateAutoSize();
}

TQeltButton::~TQeltButton() {
  // The tour action reads through the button and i_, so it goes first. Detach must come before
  // _Release, since that release may free the object.
  tourAction_.reset();
  i_->Detach();
  i_->_Release();
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
}

// The popup's caption takes precedence; caption_ is kept underneath and shows again when the popup
// is removed or destroyed.
QString TQeltButton::Caption() const { return clickPopUp_ ? clickPopUp_->Caption() : caption_; }

void TQeltButton::SetCaption(const QString& value) {
  caption_ = value;
  // Qt takes the accelerator from this text. It gets the full caption even with ShowCaption off,
  // so the key still works on a button that draws only its icon.
  setText(Caption());
  ImageChanged();
  StateChanged();
}

void TQeltButton::StateChanged() {
  i_->PushState();
  // Listeners hear kind 1 for changed state, 2 for changed menu items and 0 when the button goes.
  i_->listeners.Notify(i_, 1);
}

void TQeltButton::SetShowCaption(bool value) {
  if (showCaption_ == value) return;
  showCaption_ = value;
  ImageChanged();
}

QString TQeltButton::GetShownCaption() const { return showCaption_ ? Caption() : QString(); }

void TQeltButton::SetDefault(bool value) {
  default_ = value;
  // Clearing the flag leaves the filter installed; eventFilter tests default_ and cancel_ itself.
  WatchWindow();
}

void TQeltButton::SetCancel(bool value) {
  cancel_ = value;
  WatchWindow();
}

TImageList* TQeltButton::ImageList() const { return imageList_; }

void TQeltButton::SetImageList(TImageList* value) {
  if (imageList_) {
    // Both connections to the old list must go: otherwise its later destruction would clear
    // imageList_ although that already names another list.
    disconnect(imageListChange_);
    disconnect(imageList_, &QObject::destroyed, this, nullptr);
  }
  imageList_ = value;
  if (value) {
    imageListChange_ = connect(value, &TImageList::OnChange, this, &TQeltButton::ImageChanged);
    // A list freed elsewhere: let go of it and size again.
    connect(value, &QObject::destroyed, this, [this] {
      imageList_ = nullptr;
      ImageChanged();
    });
  }
  ImageChanged();
}

void TQeltButton::SetImageIndex(int value) {
  imageIndex_ = value;
  ImageChanged();
}

void TQeltButton::SetLayout(TButtonLayout value) {
  layout_ = value;
  update();
}

void TQeltButton::SetIconLeft(bool value) {
  iconLeft_ = value;
  update();
}

void TQeltButton::SetShowBoarder(bool value) {
  showBoarder_ = value;
  update();
}

void TQeltButton::SetMouseOverBoarder(bool value) {
  mouseOverBoarder_ = value;
  update();
}

void TQeltButton::SetDrawMouse(bool value) {
  drawMouse_ = value;
  update();
}

void TQeltButton::SetColor(TColor value) {
  color_ = value;
  parentColor_ = false;
  update();
}

void TQeltButton::SetParentColor(bool value) {
  parentColor_ = value;
  update();
}

void TQeltButton::SetAutoSize(bool value) {
  autoSize_ = value;
  if (value) {
    UpdateAutoSize();
  } else {
    // Lifts the fixed size set by UpdateAutoSize; without this the button would stay locked at its
    // last measured size.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    updateGeometry();
  }
}

void TQeltButton::UpdateAutoSize() {
  // Edges in the parent's coordinates, not a width and height: a button at (10, 20) of 75 by 25
  // gives 10, 20, 85, 45.
  autoSizeRect_ = {x(), y(), x() + width(), y() + height()};
  // The caption counts once the window exists: it is measured again when the window is made
  // (the button is polished then, before the window's layout runs) and when it is shown.
  const bool windowExists = window()->testAttribute(Qt::WA_WState_Created);
  if (!painter_->CalcAutoSize(windowExists, autoSize_, font(), GetShownCaption(), ImageList(), anchors_,
                              autoSizeRect_, align_))
    return;
  // A fixed size: while AutoSize is on only this step changes the size, moves still apply.
  setFixedSize(RectWidth(autoSizeRect_), RectHeight(autoSizeRect_));
  move(autoSizeRect_.Left, autoSizeRect_.Top);
  // A new size shifts the neighbours, so a user button container is laid out again. With another
  // parent, or none, the cast yields null and nothing follows.
  if (auto* container = dynamic_cast<TUserButtonContainer*>(parentWidget())) AutoSizeUserButtons(*container);
}

// Measures as if the window existed and AutoSize were on, into a local rectangle, so layouts learn
// the natural size while the button itself stays untouched.
QSize TQeltButton::sizeHint() const {
  TRect r;
  painter_->CalcAutoSize(true, true, font(), GetShownCaption(), ImageList(), kDefaultAnchors, r, alNone);
  return {RectWidth(r), RectHeight(r)};
}

void TQeltButton::ImageChanged() {
  // The glyph lets go of its list before the new measuring; paintEvent passes the current list and
  // index with each paint.
  painter_->Glyph().SetImageList(nullptr);
  UpdateAutoSize();
  update();
}

TQeltPopupMenu* TQeltButton::ClickPopUp() const { return clickPopUp_; }

void TQeltButton::SetClickPopUp(TQeltPopupMenu* value) {
  if (clickPopUp_) disconnect(clickPopUp_, &QObject::destroyed, this, nullptr);
  clickPopUp_ = value;
  if (value)
    connect(value, &QObject::destroyed, this, [this] {
      // Cleared before Caption() is asked, so the text falls back to caption_ instead of being
      // read from the dying menu.
      clickPopUp_ = nullptr;
      setText(Caption());
      update();
    });
  // Forces the next RibbonExecute to report a change: the old and the new popup could both stand
  // at count 3, and the swap would go unnoticed.
  i_->viewChangeCount = -1;
  setText(Caption());
  update();
}

std::string TQeltButton::UniqueIdent() const { return i_->Helper().UniqueIdent(); }

void TQeltButton::SetUniqueIdent(const std::string& value) { i_->Helper().SetUniqueIdent(value); }

HRESULT TQeltButton::GetFrameworkInterface(const TGUID& iid, void** obj) { return i_->QueryInterface(iid, obj); }

int TQeltButton::ExtraComponentCount() const { return tourAction_ ? 1 : 0; }

TComponent* TQeltButton::ExtraComponent(int index) const { return index == 0 ? tourAction_.get() : nullptr; }

void TQeltButton::SetMenusVisible(bool value) {
  if (menusVisible_ == value) return;
  menusVisible_ = value;
  // The view is not updated, as PushState carries nothing about menus; only IMenuCommand's
  // visibility depends on this flag.
  i_->listeners.Notify(i_, 1);
}

QAction* TQeltButton::Action() const { return action_; }

int TQeltButton::ActionImageIndex() const {
  auto* item = qobject_cast<TQeltMenuItem*>(action_.data());
  return item ? item->ImageIndex() : -1;
}

void TQeltButton::SetAction(QAction* value, bool checkDefaults) {
  if (action_) disconnect(action_, nullptr, this, nullptr);
  action_ = value;
  // A null text and index -1 mean "not linked". The ActionChanged() call at the end therefore
  // copies no caption or index over the button's own and only records which of them already match.
  // A null action leaves caption, image and enabled state as they are.
  actionText_.clear();
  actionImageIndex_ = -1;
  if (!value) return;
  connect(value, &QAction::changed, this, &TQeltButton::ActionChanged);
  // With checkDefaults a caption someone has set survives: on an object named "Button1", "Save"
  // stays, while an empty caption or "Button1" is replaced by the action's text.
  if (!checkDefaults || caption_.isEmpty() || caption_ == objectName()) SetCaption(value->text());
  if (auto* item = qobject_cast<TQeltMenuItem*>(value); item && (!checkDefaults || imageIndex_ == -1))
    SetImageIndex(item->ImageIndex());
  ActionChanged();
}

// Compares caption_ rather than Caption(), so a popup's caption does not break the link. If the
// action goes from "Save" to "Store", a button still reading "Save" follows; one changed to "Send"
// keeps its text and is recorded as unlinked.
void TQeltButton::ActionChanged() {
  if (!action_) return;
  // Caption and image index follow the action only while linked (equal to the action's).
  if (!actionText_.isNull() && caption_ == actionText_) SetCaption(action_->text());
  actionText_ = caption_ == action_->text() ? caption_ : QString();
  const int index = ActionImageIndex();
  if (actionImageIndex_ != -1 && imageIndex_ == actionImageIndex_) SetImageIndex(index);
  // Linked at 4, the button follows the action to 7; had it been set to 2, it keeps 2 and the link
  // becomes -1. An action without an index never links.
  actionImageIndex_ = index != -1 && imageIndex_ == index ? index : -1;
  // Unlike caption and image, the enabled state follows on each change, with no test for a link.
  setEnabled(action_->isEnabled());
}

bool TQeltButton::CanTakeFocus() const { return isVisible() && isEnabled() && window()->isEnabled(); }

void TQeltButton::Click() {
  // Handlers, and closing the dialog, may destroy the button; the guarded pointer turns null then,
  // and it is tested before members are used again.
  QPointer<TQeltButton> self(this);
  // Focus moves before the handler runs, so a field that reacts to losing the focus has done so by
  // the time the handler reads it.
  if (CanTakeFocus() && focusPolicy() != Qt::NoFocus) setFocus(Qt::OtherFocusReason);
  if (tourAction_) tourAction_->ReportEvent(0, 0);
  // A connected OnClick replaces the action; the action is triggered only when nobody listens.
  if (action_ && !isSignalConnected(QMetaMethod::fromSignal(&TQeltButton::OnClick)))
    action_->trigger();
  else
    emit OnClick();
  // Generic Qt listeners hear the same click; QAbstractButton::click() emits it on its own.
  if (self && !qtClicking_) emit clicked(isChecked());
  if (!self) return;  // a handler freed the button
  if (modalResult_ != 0)
    if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->done(modalResult_);
  if (self && clickPopUp_) {
    const QPoint at = mapToGlobal(QPoint(0, height()));
    clickPopUp_->Popup(at.x(), at.y());
  }
}

// Qt's click() calls this and then emits clicked() itself. Click() is run from here so that such
// clicks do the full work, and qtClicking_ keeps it from emitting clicked() a second time.
void TQeltButton::nextCheckState() {
  QAbstractButton::nextCheckState();
  qtClicking_ = true;
  QPointer<TQeltButton> self(this);
  Click();
  if (self) qtClicking_ = false;
}

// While a mouse button is held, Qt keeps sending moves from outside the widget and holds back the
// leave event, so the position is tested too: x = 80 on a button 75 wide is not over it.
bool TQeltButton::MouseOver() const { return mouseInside_ && rect().contains(lastMouse_); }

TcxButtonState TQeltButton::ButtonState() const {
  return GetButtonState(isEnabled(), pressed_ && drawMouse_, MouseOver() && drawMouse_, hasFocus());
}

void TQeltButton::WatchWindow() {
  QWidget* w = window();
  // A button that is its own window needs no filter, as its key presses already reach
  // keyPressEvent.
  if (w == this) w = nullptr;
  if (watchedWindow_ == w) return;
  if (watchedWindow_) watchedWindow_->removeEventFilter(this);
  watchedWindow_ = w;
  if (w) w->installEventFilter(this);
}

bool TQeltButton::eventFilter(QObject* watched, QEvent* e) {
  // Enter and Escape that no control of the window took.
  if (watched == watchedWindow_ && e->type() == QEvent::KeyPress && isVisible() && isEnabled()) {
    auto* k = static_cast<QKeyEvent*>(e);
    const bool enter = k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter;
    const bool esc = k->key() == Qt::Key_Escape;
    // Enter on the numeric keypad carries the keypad modifier; without masking it that key would
    // be refused. Shift or Ctrl with Enter still passes through.
    const auto mods = k->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::NoModifier && ((enter && default_) || (esc && cancel_))) {
      Click();  // a held key clicks again with each repeat
      // Stops the key here, so that a dialog does not also apply its own handling, such as closing
      // on Escape.
      return true;
    }
  }
  return QPushButton::eventFilter(watched, e);
}

bool TQeltButton::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::Shortcut: {
      // The accelerator of the caption; a button that cannot take the focus lets it go on.
      if (!CanTakeFocus()) {
        e->ignore();
        return false;
      }
      // One that several buttons of the window bear (the tunnel editor's "&Speichern" and
      // "&Schliessen") reaches each in turn; the first of them in the tab order is clicked,
      // every time, so that the same key never saves once and discards the next time.
      TQeltButton* target = this;
      if (const auto* s = static_cast<QShortcutEvent*>(e); s->isAmbiguous()) {
        QWidget* top = window();
        // The focus chain is a ring, so the walk ends when it is back at the window. Bearers that
        // are hidden or disabled are passed over, and without a match the target stays this
        // button.
        for (QWidget* w = top->nextInFocusChain(); w && w != top; w = w->nextInFocusChain())
          if (auto* b = qobject_cast<TQeltButton*>(w); b && b->CanTakeFocus() && QKeySequence::mnemonic(b->text()) == s->key()) {
            target = b;
            break;
          }
      }
      target->Click();
      return true;
    }
    case QEvent::ParentChange:
      WatchWindow();
      break;
    case QEvent::Polish:
      UpdateAutoSize();
      break;
    // These events follow the button's own visibility flag, the same one PushState reads, and not
    // the showing of a parent.
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
      StateChanged();
      break;
    default:
      break;
  }
  return QPushButton::event(e);
}

void TQeltButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // The background first: the button's Color (the parent's with ParentColor) wherever the
  // painter does not show the parent's background.
  if (!painter_->ParentBackgroundShows(size())) {
    const QWidget* parent = parentWidget();
    p.fillRect(rect(), parentColor_ && parent ? parent->palette().color(parent->backgroundRole()) : ToQColor(color_));
  }
  painter_->PaintButton(p, this, font(), GetShownCaption(), showBoarder_, pressed_ && drawMouse_,
                        MouseOver() && drawMouse_, mouseOverBoarder_, hasFocus(), isEnabled(), rect(), ImageList(),
                        ImageIndex(), layout_);
}

// The mouse handlers do not call QPushButton's, which would start a click of its own beside the
// one made on release.
void TQeltButton::mousePressEvent(QMouseEvent* e) {
  lastMouse_ = e->position().toPoint();
  if (e->button() == Qt::LeftButton) pressed_ = true;
  update();
}

void TQeltButton::mouseDoubleClickEvent(QMouseEvent* e) {
  // Counts as a press, so the second release clicks again: a double click gives two clicks with
  // one OnDblClick between them.
  mousePressEvent(e);
  if (e->button() == Qt::LeftButton) emit OnDblClick();
}

void TQeltButton::mouseReleaseEvent(QMouseEvent* e) {
  lastMouse_ = e->position().toPoint();
  const bool wasPressed = pressed_;
  // Cleared before Click(), since a handler may open a modal dialog and the button would be drawn
  // pressed all the while.
  if (e->button() == Qt::LeftButton) pressed_ = false;
  update();
  // Released outside the button: no click.
  if (e->button() == Qt::LeftButton && wasPressed && rect().contains(lastMouse_)) Click();
}

void TQeltButton::mouseMoveEvent(QMouseEvent* e) {
  lastMouse_ = e->position().toPoint();
  update();
}

void TQeltButton::keyPressEvent(QKeyEvent* e) {
  const int k = e->key();
  if ((k == Qt::Key_Space || k == Qt::Key_Return || k == Qt::Key_Enter) && CanTakeFocus()) {
    // Every key press counts, so a held key clicks again with each repeat.
    Click();
    e->accept();
    return;
  }
  // QWidget's handler ignores the key, so it travels up to the window, where eventFilter can act
  // on Escape.
  QWidget::keyPressEvent(e);
}

void TQeltButton::keyReleaseEvent(QKeyEvent* e) {
  // The click was made on the press; the release is accepted only so that it does not travel on to
  // the parent.
  if (e->key() == Qt::Key_Space && CanTakeFocus()) {
    e->accept();
    return;
  }
  QWidget::keyReleaseEvent(e);
}

void TQeltButton::enterEvent(QEnterEvent* e) {
  lastMouse_ = e->position().toPoint();
  mouseInside_ = true;
  update();
}

void TQeltButton::leaveEvent(QEvent*) {
  mouseInside_ = false;
  update();
}

void TQeltButton::focusInEvent(QFocusEvent*) { update(); }

void TQeltButton::focusOutEvent(QFocusEvent*) { update(); }

void TQeltButton::changeEvent(QEvent* e) {
  switch (e->type()) {
    // Also arrives when a parent is enabled or disabled, so view and listeners hear of that too.
    case QEvent::EnabledChange:
      StateChanged();
      update();
      break;
    case QEvent::FontChange:
      // The caption is measured in the button's own font.
      UpdateAutoSize();
      break;
    default:
      break;
  }
  QPushButton::changeEvent(e);
}

void TQeltButton::showEvent(QShowEvent* e) {
  // Moving an ancestor to another window sends the button no ParentChange, so the window is
  // checked again here.
  WatchWindow();
  UpdateAutoSize();
  if (!shownOnce_) {
    // Set before the attempt, so a failed registration is not repeated at each later show.
    shownOnce_ = true;
    // A button moved off the host's form since finds no host to register with.
    try {
      if (tourAction_) tourAction_->Register();
    } catch (const platform::Exception&) {
    }
  }
  QPushButton::showEvent(e);
}

// A hidden button gets no leave event: shown again with the pointer elsewhere, it would still
// be drawn hot (or pressed, hidden while held).
void TQeltButton::hideEvent(QHideEvent* e) {
  mouseInside_ = false;
  pressed_ = false;
  QPushButton::hideEvent(e);
}
