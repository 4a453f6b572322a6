#pragma once
// The framework's popup menu and its items. Beyond a plain menu they keep a unique identity,
// offer themselves as commands to a ribbon or menu builder (IMenuCommand, IDropDownItems,
// IRibbonItemSource) and report to the global tour hooks when a menu opens, closes or an item
// is clicked. TQeltPopupMenu is what a TQeltButton shows under itself after a click.
#include <QAction>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "Tools/_Component.h"
#include "controls/_DXPopUpToPopUpMenu.h"
#include "controls/logic/_QeltGlobalMenuDef.h"
#include "platform/Exception.h"

#include "controls/ImageList.h"
class QPainter;
class QRect;
class TQeltMenuItem;
class TQeltPopupMenuInterfaces;
class TQeltMenuItemInterfaces;
struct ILiveTourTarget;

// Raised when a drop-down entry asked for is not a framework item (a plain action or separator).
class EInvalidCast : public platform::Exception {
 public:
  EInvalidCast() : Exception("Invalid class typecast") {}
};

class TQeltPopupMenu : public TPopupMenu, public TFrameworkObject {
  Q_OBJECT
 public:
  explicit TQeltPopupMenu(QWidget* owner = nullptr);
  ~TQeltPopupMenu() override;

  // For a builder; they do not change how the menu itself shows. Setting any of them tells the
  // listeners (kind 1), also when the value stays.
  QString Caption() const { return caption_; }
  void SetCaption(const QString& value);
  QString Hint() const { return hint_; }
  void SetHint(const QString& value);
  bool Enabled() const { return enabled_; }
  void SetEnabled(bool value);
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  int HelpContext() const { return helpContext_; }
  void SetHelpContext(int value) { helpContext_ = value; }

  // Raised by one on every change of the menu's items (added, removed, changed).
  int ChangeCount() const { return changeCount_; }
  bool Changed() const { return changed_; }
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* value) { images_ = value; }
  int MenuImageIndex() const { return menuImageIndex_; }
  void SetMenuImageIndex(int value) { menuImageIndex_ = value; }
  bool LiveTourEnabled() const { return liveTourEnabled_; }
  void SetLiveTourEnabled(bool value) { liveTourEnabled_ = value; }
  bool UseGlobalRessourceIcons() const { return useGlobalRessourceIcons_; }
  void SetUseGlobalRessourceIcons(bool value) { useGlobalRessourceIcons_ = value; }
  std::string UniqueIdent() const;
  void SetUniqueIdent(const std::string& value);

  // A new item owned by the menu, added to its items when addToItems.
  virtual TQeltMenuItem* NewItem(bool addToItems);
  // Fires OnInvalidate (whose handler may rebuild the items), then shows the menu at (x, y).
  void Popup(int x, int y) override;
  // OnInvalidate; then, when the items changed or no builder has run the menu yet, the
  // listeners hear kind 2.
  void UpdateMenu();
  virtual void DoInvalidate();
  // The point of the last Popup.
  QPoint PopupPoint() const { return popupPoint_; }

  // The menu's tour target and command (never null while the menu lives).
  ILiveTourTarget* LiveTourTarget() const;
  IMenuCommand* MenuCommand() const;

  HRESULT GetFrameworkInterface(const TGUID& iid, void** obj) override;

 signals:
  void OnInvalidate(TQeltPopupMenu* sender);

 protected:
  void actionEvent(QActionEvent* e) override;
  // The toolkit draws the items; an item with a draw handler then draws over its own place.
  void paintEvent(QPaintEvent* e) override;

 private:
  friend class TQeltPopupMenuInterfaces;
  void MenuChanged();
  TQeltPopupMenuInterfaces* i_;  // one reference held; outlives the menu while others hold it
  QString caption_, hint_;
  bool enabled_ = true, visible_ = true;
  int helpContext_ = 0;
  bool changed_ = false;
  int changeCount_ = 0;
  QPointer<TImageList> images_;
  int menuImageIndex_ = -1;
  bool updatedOnce_ = false;
  bool liveTourEnabled_ = true;
  bool useGlobalRessourceIcons_ = false;
  QPoint popupPoint_;
};

// Where an item starts a new column of its menu.
enum TMenuBreak : std::uint8_t { mbNone, mbBreak, mbBarBreak };

class TQeltMenuItem : public QAction, public TFrameworkObject {
  Q_OBJECT
 public:
  using TNotifyEvent = std::function<void(TQeltMenuItem* Sender)>;
  using TMenuDrawItemEvent = std::function<void(TQeltMenuItem* Sender, QPainter& Canvas, const QRect& Rect, bool Selected)>;
  using TAdvancedMenuDrawItemEvent =
      std::function<void(TQeltMenuItem* Sender, QPainter& Canvas, const QRect& Rect, bool Selected, bool Enabled)>;
  using TMenuMeasureItemEvent = std::function<void(TQeltMenuItem* Sender, QPainter& Canvas, int& Width, int& Height)>;

  explicit TQeltMenuItem(QObject* owner = nullptr);
  ~TQeltMenuItem() override;

  // A click on the item, Return on it, or a builder's execute: after the tour report, OnClick
  // when assigned, else the linked Action runs.
  TNotifyEvent OnClick;
  // An item with a draw handler draws itself over the place the toolkit gave it (the advanced
  // handler first); the measure handler answers MeasureItem.
  TMenuDrawItemEvent OnDrawItem;
  TAdvancedMenuDrawItemEvent OnAdvancedDrawItem;
  TMenuMeasureItemEvent OnMeasureItem;
  // True when a handler drew the item.
  bool DrawItem(QPainter& canvas, const QRect& rect, bool selected);
  void MeasureItem(QPainter& canvas, int& width, int& height);

  // Linked: the item shows the action's caption, enabled, checked, visible state and shortcut
  // (and a framework item's image index), and a click without OnClick runs it. Not owned.
  QAction* Action() const { return action_; }
  void SetAction(QAction* value);
  // The menu's default item, shown in bold.
  bool Default() const { return default_; }
  void SetDefault(bool value);
  // Kept for a builder; the toolkit's menus show one column.
  TMenuBreak Break() const { return break_; }
  void SetBreak(TMenuBreak value) { break_ = value; }

  bool VisibleOnRibbon() const { return visibleOnRibbon_; }
  void SetVisibleOnRibbon(bool value) { visibleOnRibbon_ = value; }
  TQeltMenuViewLevelSet MenuViewLevel() const { return menuViewLevel_; }
  void SetMenuViewLevel(TQeltMenuViewLevelSet value) { menuViewLevel_ = value; }
  bool BeginGroupRibbon() const { return beginGroupRibbon_; }
  void SetBeginGroupRibbon(bool value) { beginGroupRibbon_ = value; }
  TQeltMenuType MenuType() const { return menuType_; }
  void SetMenuType(TQeltMenuType value) { menuType_ = value; }
  int ImageIndex() const { return imageIndex_; }
  // A change tells the action's listeners (changed()), so a linked button follows.
  void SetImageIndex(int value);
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* value) { images_ = value; }
  int HelpContext() const { return helpContext_; }
  void SetHelpContext(int value) { helpContext_ = value; }
  int GroupIndex() const { return groupIndex_; }
  void SetGroupIndex(int value) { groupIndex_ = value; }
  bool RadioItem() const { return radioItem_; }
  void SetRadioItem(bool value) { radioItem_ = value; }
  int Tag() const { return tag_; }
  void SetTag(int value) { tag_ = value; }

  // The first framework popup menu the item is in.
  TQeltPopupMenu* ParentMenu() const;
  // Takes over another item's state, its Action and its handlers; from a framework item also
  // its ribbon visibility and view levels (not its group start or menu type).
  void Assign(const QAction* source);

  HRESULT GetFrameworkInterface(const TGUID& iid, void** obj) override;
  IRibbonItemSource* RibbonItemSource() const;

 private:
  friend class TQeltMenuItemInterfaces;
  void Click();
  void ActionChanged();
  TQeltMenuItemInterfaces* i_;
  bool visibleOnRibbon_ = true;
  TQeltMenuViewLevelSet menuViewLevel_ = kDefaultMenuViewLevel;
  bool beginGroupRibbon_ = false;
  TQeltMenuType menuType_ = qeltmtDropDownButton;
  int imageIndex_ = -1;
  QPointer<TImageList> images_;
  int helpContext_ = 0, groupIndex_ = 0, tag_ = 0;
  bool radioItem_ = false;
  bool executing_ = false;  // run by a builder: no tour report
  QPointer<QAction> action_;
  bool default_ = false;
  TMenuBreak break_ = mbNone;
};

// The framework popup menus that exist; their opening and closing reach the tour hooks.
namespace TQeltPopupList {
bool IsRegistered(const TQeltPopupMenu* menu);
}
