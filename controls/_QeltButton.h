#pragma once
// The framework's push button, used on every dialog. It draws itself through the look-and-feel
// painter of the active skin (or natively), sizes itself to its caption and image, clicks on
// the mouse, Space, Enter and the accelerator of its caption ("&Schliessen": Alt+S), and can
// show a popup menu under itself after a click.
//
// One click path: a mouse release inside the button, Space, Return/Enter, the accelerator, the
// window's Enter (Default) and Escape (Cancel), Click() and Qt's own click()/animateClick() all
// run Click(), which reaches every listener: OnClick (or the Action), clicked, ModalResult and
// the drop-down. Windows listen to OnClick.
//
// For dialogs: Default clicks the button on Enter anywhere in its window (unless the focused
// control takes Enter itself), Cancel on Escape; a ModalResult other than 0 ends the button's
// QDialog with that result after OnClick. Qt's own default-button handling stays off.
#include <QPointer>
#include <QPushButton>
#include <memory>
#include <string>

#include "Tools/_Component.h"
#include "controls/_Colors.h"
#include "controls/logic/_ControlTypes.h"
#include "controls/logic/_QeltGlobalMenuDef.h"
#include "controls/logic/_QeltButtonLayout.h"

#include "controls/ImageList.h"
class QAction;
class TLookAndFeel;
class TQeltPopupMenu;
class TQeltCustomButtonPainter;
class TQeltButtonInterfaces;
class TQeltButtonLiveTourAction;

// What a host asks of a button as a control (texts as new values).
struct IButtonControl : IInterface {
  static constexpr TGUID IID = {0xF6A7FFFD, 0xC8D0, 0x4913, {0xB8, 0xE2, 0x54, 0x94, 0x22, 0xE5, 0x05, 0xA1}};
  virtual TIntf<IStringData> GetCaption() = 0;
  virtual TQeltPopupMenu* GetClickPopUp() = 0;
  virtual bool GetEnabled() = 0;
  virtual bool GetVisible() = 0;
  virtual TIntf<IStringData> GetHint() = 0;
  virtual void SetCaption(IStringData* value) = 0;
  virtual void SetClickPopUp(TQeltPopupMenu* value) = 0;
  virtual void SetEnabled(bool value) = 0;
  virtual void SetVisible(bool value) = 0;
  virtual void SetHint(IStringData* value) = 0;
  virtual void SetUseGlobalRessourceIcons(bool value) = 0;
  virtual std::int32_t GetImageIndex() = 0;
  virtual std::int32_t GetImageIndex2() = 0;
  virtual TImageList* GetImageList() = 0;
  virtual TImageList* GetImageList2() = 0;
  virtual void SetImageIndex(std::int32_t value) = 0;
  virtual void Unused1() = 0;
  virtual void SetImageList(TImageList* value) = 0;
  virtual void Unused2() = 0;
  virtual bool GetUseGlobalRessourceIcons() = 0;
  virtual TQeltMenuViewLevelSet GetMenuViewLevel() = 0;
  virtual void SetMenuViewLevel(TQeltMenuViewLevelSet value) = 0;
  virtual bool GetBeginGroupRibbon() = 0;
  virtual void SetBeginGroupRibbon(bool value) = 0;
  // The button frees itself once no host holds it any more.
  virtual void Release() = 0;
  virtual void Unused3() = 0;

 protected:
  ~IButtonControl() = default;
};

struct IPrintableControl : IInterface {
  static constexpr TGUID IID = {0x32589D24, 0x86BF, 0x4B7E, {0x8D, 0xAB, 0xCC, 0x74, 0x7F, 0xF8, 0xB6, 0x44}};
  virtual bool PrintMe() = 0;

 protected:
  ~IPrintableControl() = default;
};

// Interfaces offered (through GetFrameworkInterface or ComponentOf): IUniqueComponent,
// IRibbonItemSource, IButtonControl, IPrintableControl, IMenuCommand, and what the owner offers
// for IPluginComponentOwner. They live on while a host holds them, answering as an empty,
// disabled button once the button is gone; the host's view and listeners are told when it goes.
class TQeltButton : public QPushButton, public TFrameworkObject {
  Q_OBJECT
 public:
  static constexpr TColor kDefaultColor = 0xC8D0D5;

  explicit TQeltButton(QWidget* parent = nullptr);
  ~TQeltButton() override;

  // The caption of ClickPopUp when that is set, else the button's own caption.
  QString Caption() const;
  // Stores the button's own caption (kept also while ClickPopUp is set).
  void SetCaption(const QString& value);
  // False: the caption is neither drawn nor measured.
  bool ShowCaption() const { return showCaption_; }
  void SetShowCaption(bool value);
  // The caption as drawn: Caption() while ShowCaption, else empty.
  virtual QString GetShownCaption() const;

  QString Hint() const { return toolTip(); }
  void SetHint(const QString& value) { setToolTip(value); }
  int Tag() const { return tag_; }
  void SetTag(int value) { tag_ = value; }

  // Dialog roles (see the top of this file).
  bool Default() const { return default_; }
  void SetDefault(bool value);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool value);
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int value) { modalResult_ = value; }

  // Image: ImageIndex into ImageList (none: -1). The list is not owned; when it is destroyed
  // the button lets go of it.
  TImageList* ImageList() const;
  void SetImageList(TImageList* value);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int value);
  TButtonLayout Layout() const { return layout_; }
  void SetLayout(TButtonLayout value);
  // Stored; the layout does not read it.
  bool IconLeft() const { return iconLeft_; }
  void SetIconLeft(bool value);

  // Frame always / while the mouse is over the button; pressed and hot looks at all.
  bool ShowBoarder() const { return showBoarder_; }
  void SetShowBoarder(bool value);
  bool MouseOverBoarder() const { return mouseOverBoarder_; }
  void SetMouseOverBoarder(bool value);
  bool DrawMouse() const { return drawMouse_; }
  void SetDrawMouse(bool value);
  // Fills the background before the painter draws.
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool value);

  // Automatic size (on by default): the button takes the size of its caption and image and
  // keeps it; right and bottom anchors keep those edges where they are. The caption's width
  // counts only once the window exists.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors value) { anchors_ = value; }
  TAlign Align() const { return align_; }
  void SetAlign(TAlign value) { align_ = value; }
  // Runs the automatic size now (it runs by itself when caption, image or font change).
  void UpdateAutoSize();
  // The bounds the last automatic size computed.
  TRect AutoSizeRect() const { return autoSizeRect_; }

  // Shown under the button after a click; not owned, let go of when destroyed.
  TQeltPopupMenu* ClickPopUp() const;
  void SetClickPopUp(TQeltPopupMenu* value);

  // The stored identity of the button (a GUID text; empty unless set).
  std::string UniqueIdent() const;
  void SetUniqueIdent(const std::string& value);

  // Answered to a printing host, a ribbon or menu builder.
  bool PrintMe() const { return printMe_; }
  void SetPrintMe(bool value) { printMe_ = value; }
  bool BeginGroup() const { return beginGroup_; }
  void SetBeginGroup(bool value) { beginGroup_ = value; }
  bool BeginGroupRibbon() const { return beginGroupRibbon_; }
  void SetBeginGroupRibbon(bool value) { beginGroupRibbon_ = value; }
  TQeltMenuViewLevelSet MenuViewLevel() const { return menuViewLevel_; }
  void SetMenuViewLevel(TQeltMenuViewLevelSet value) { menuViewLevel_ = value; }
  bool MenusVisible() const { return menusVisible_; }
  void SetMenusVisible(bool value);
  bool AutoMenuVisible() const { return autoMenuVisible_; }
  void SetAutoMenuVisible(bool value) { autoMenuVisible_ = value; }
  TQeltMenuType MenuType() const { return menuType_; }
  void SetMenuType(TQeltMenuType value) { menuType_ = value; }
  bool UseGlobalRessourceIcons() const { return useGlobalRessourceIcons_; }
  void SetUseGlobalRessourceIcons(bool value) { useGlobalRessourceIcons_ = value; }

  // Linked: a click without OnClick handler runs the action; the caption (and, for a framework
  // menu item, the image index) follow the action while they equal the action's. Linking takes
  // the action's caption and image index at once unless checkDefaults is set, when only an
  // empty caption (or one equal to the object name) and an image index of -1 are replaced.
  // Not owned.
  QAction* Action() const;
  void SetAction(QAction* value, bool checkDefaults = false);

  // The click step: takes the focus when it can, reports to a tour, fires OnClick (or runs the
  // Action), emits clicked, ends a dialog with ModalResult, then shows ClickPopUp under the
  // button.
  virtual void Click();

  // Drawing state: the left mouse button went down here and has not come up; the mouse is
  // over the button; the state the painter draws now.
  bool Pressed() const { return pressed_; }
  bool MouseInside() const { return mouseInside_; }
  bool MouseOver() const;
  TcxButtonState ButtonState() const;
  TLookAndFeel& LookAndFeel() const { return *lookAndFeel_; }

  HRESULT GetFrameworkInterface(const TGUID& iid, void** obj) override;
  int ExtraComponentCount() const override;
  TComponent* ExtraComponent(int index) const override;
  // The tour action, made only when the owner offers IPluginComponentOwner.
  TQeltButtonLiveTourAction* LiveTourAction() const { return tourAction_.get(); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void OnClick();
  void OnDblClick();

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  // Reached only from QAbstractButton's own click() and animateClick() (the button handles
  // mouse and keys itself): runs the click step there.
  void nextCheckState() override;

 private:
  friend class TQeltButtonInterfaces;
  friend class TQeltButtonLiveTourAction;
  void ImageChanged();
  void StateChanged();  // tells view and listeners (kind 1)
  void ActionChanged();
  void WatchWindow();
  bool CanTakeFocus() const;
  int ActionImageIndex() const;

  TQeltButtonInterfaces* i_;  // one reference held
  std::unique_ptr<TQeltButtonLiveTourAction> tourAction_;
  QPointer<QAction> action_;
  QString actionText_;  // the action's text while the caption is linked to it, else null
  int actionImageIndex_ = -1;  // the action's image index while linked, else -1
  bool shownOnce_ = false;
  TLookAndFeel* lookAndFeel_;
  std::unique_ptr<TQeltCustomButtonPainter> painter_;
  QString caption_;
  bool showCaption_ = true;
  int tag_ = 0;
  bool default_ = false, cancel_ = false;
  int modalResult_ = 0;
  QPointer<TImageList> imageList_;
  QMetaObject::Connection imageListChange_;
  int imageIndex_ = -1;
  TButtonLayout layout_ = blGlyphLeft;
  bool iconLeft_ = false;
  bool showBoarder_ = true, mouseOverBoarder_ = true, drawMouse_ = true;
  TColor color_ = kDefaultColor;
  bool parentColor_ = false;
  bool autoSize_ = true;
  TRect autoSizeRect_;
  TAnchors anchors_ = kDefaultAnchors;
  TAlign align_ = alNone;
  QPointer<TQeltPopupMenu> clickPopUp_;
  bool printMe_ = false, beginGroup_ = false, beginGroupRibbon_ = false;
  TQeltMenuViewLevelSet menuViewLevel_ = kDefaultMenuViewLevel;
  bool menusVisible_ = false, autoMenuVisible_ = true;
  TQeltMenuType menuType_ = qeltmtButton;
  bool useGlobalRessourceIcons_ = false;
  bool pressed_ = false, mouseInside_ = false;
  bool qtClicking_ = false;  // inside QAbstractButton::click(), which emits clicked itself
  QPoint lastMouse_;  // where the mouse was last seen, in client coordinates
  QPointer<QWidget> watchedWindow_;
};

#include "Tools/_LiveTourAction.h"

// The tour target of a button: named by its qualified identity, one element (the button).
class TQeltButtonLiveTourAction : public TCustomLiveTourAction {
 public:
  explicit TQeltButtonLiveTourAction(TQeltButton* button);
  void DoGetTargetName(std::string& name) override;
  void DoGetTargetCaption(std::string& caption) override;
  int DoGetElementCount() override { return 1; }
  void DoGetElementRect(int index, QeltDialogs::TRect& rect) override;
  void DoGetElementTexts(int index, std::string& caption, std::string& hint) override;
  void DoGetElementId(int index, std::string& id) override;
  bool DoIsElementShown(int index) override;

 private:
  TQeltButton* button_;
};
