#pragma once
// Types shared by the framework's button and popup menu when they offer themselves to a ribbon
// or menu builder.
#include <cstdint>
#include <initializer_list>

enum TQeltMenuViewLevel : std::uint8_t { mvlLargeIconWithText, mvlSmallIconWithText, mvlSmallIcon };
// A set of view levels, bit n for level n.
using TQeltMenuViewLevelSet = std::uint8_t;
constexpr TQeltMenuViewLevelSet MenuViewLevels(std::initializer_list<TQeltMenuViewLevel> levels) {
  TQeltMenuViewLevelSet s = 0;
  for (auto l : levels) s = TQeltMenuViewLevelSet(s | 1u << l);
  return s;
}
constexpr TQeltMenuViewLevelSet kDefaultMenuViewLevel = MenuViewLevels({mvlSmallIconWithText, mvlSmallIcon});

enum TQeltMenuType : std::uint8_t { qeltmtNone, qeltmtButton, qeltmtButtonGroup, qeltmtDropDownButton };

// The command interfaces a button or a popup menu offers to a ribbon or menu builder. Nothing
// in the system calls them; they answer with the control's own data. Texts are handed out as
// new values. An icon is handed out as a new QPixmap that the receiver deletes (0: none).
#include "Tools/QeltDialogs.h"
#include "Tools/_InterfaceDataDef.h"

using TIconHandle = std::intptr_t;

struct IMenuCommand;
struct IRibbonItemSource;

// What a builder shows for an item. Kinds of Changed: 0 the item goes away, 1 its state
// changed, 2 its drop-down items may have changed.
struct IRibbonItemView : IInterface {
  static constexpr TGUID IID = {0x2B7F0C3A, 0x9E51, 0x4D8B, {0x8A, 0x61, 0x3C, 0x0E, 0x7B, 0x52, 0x94, 0xD6}};
  virtual void Changed(std::int32_t kind) = 0;
  virtual void SetCaption(IStringData* caption) = 0;
  virtual void SetEnabled(bool value) = 0;
  virtual void SetVisible(bool value) = 0;
  virtual void SetChecked(bool value) = 0;
  virtual void SetHelpContext(std::int32_t value) = 0;
  virtual void SetHint(IStringData* hint) = 0;
  virtual void SetGroupIndex(std::int32_t value) = 0;
  virtual void SetShortCut(std::int32_t value) = 0;
  virtual void SetRadioItem(bool value) = 0;
  // Where the item is shown, in screen coordinates; false when the view cannot tell.
  virtual bool GetItemRect(QeltDialogs::TRect& rect) = 0;

 protected:
  ~IRibbonItemView() = default;
};

// Kinds: 0 going away, 1 caption, hint, enabled or visible set, 2 drop-down items may have changed.
struct IMenuCommandListener : IInterface {
  static constexpr TGUID IID = {0x60AD9CCF, 0xAADC, 0x4B6B, {0xA0, 0x25, 0xB7, 0x88, 0x99, 0x0E, 0x4C, 0xFD}};
  virtual void CommandChanged(IMenuCommand* command, std::int32_t kind) = 0;

 protected:
  ~IMenuCommandListener() = default;
};

// The entries of a drop-down.
struct IDropDownItems : IInterface {
  static constexpr TGUID IID = {0x6296266F, 0x415B, 0x4559, {0x8B, 0xDB, 0x82, 0x3A, 0x73, 0xF5, 0x7E, 0xAD}};
  virtual std::int32_t ItemCount() = 0;
  virtual TIntf<IRibbonItemSource> Item(std::int32_t index) = 0;

 protected:
  ~IDropDownItems() = default;
};

struct IRibbonItemSource : IInterface {
  static constexpr TGUID IID = {0x54EDB0F1, 0x32F0, 0x427E, {0xA2, 0x4E, 0xD1, 0x9A, 0x3A, 0xDD, 0x7E, 0xD1}};
  virtual TIntf<IDropDownItems> GetDropDown() = 0;
  virtual TIntf<IStringData> GetCaption() = 0;
  virtual bool HasDropDown() = 0;
  virtual std::int32_t Reserved1() = 0;  // 0
  virtual std::int32_t Reserved2() = 0;  // 0
  virtual TIconHandle GetIcon() = 0;
  virtual bool GetVisibleOnRibbon() = 0;
  virtual TQeltMenuViewLevelSet GetMenuViewLevel() = 0;
  virtual std::int32_t GetGlobalImageIndex() = 0;
  virtual bool GetBeginGroup() = 0;
  virtual bool GetBeginGroupRibbon() = 0;
  virtual TQeltMenuType GetMenuType() = 0;
  // The previous view is told 0 and let go of; the new one gets the state.
  virtual void AttachView(IRibbonItemView* view) = 0;
  virtual void Execute() = 0;

 protected:
  ~IRibbonItemSource() = default;
};

// Offered under three identifiers: IID, IID2 and IID3.
struct IMenuCommand : IInterface {
  static constexpr TGUID IID = {0x6EFC03F8, 0xD4AE, 0x4E2B, {0xAA, 0x04, 0x9E, 0xCF, 0xCA, 0x0C, 0x1B, 0x44}};
  static constexpr TGUID IID2 = {0x74D06500, 0x8529, 0x4027, {0xBB, 0x82, 0xA9, 0xC7, 0xA5, 0xD5, 0x52, 0xD3}};
  static constexpr TGUID IID3 = {0xA48345AA, 0xEA22, 0x42DA, {0x8E, 0xEB, 0x22, 0x51, 0x4A, 0xC0, 0xCD, 0x04}};
  static bool IsIID(const TGUID& iid) { return iid == IID || iid == IID2 || iid == IID3; }
  virtual void MenusVisibleRequest(bool visible) = 0;
  // Any interface; answers its index in the listener list.
  virtual std::int32_t AddListener(IInterface* listener) = 0;
  virtual void RemoveListener(IInterface* listener) = 0;
  virtual void Execute() = 0;
  virtual bool GetEnabled() = 0;
  virtual bool GetVisible() = 0;
  virtual TIntf<IStringData> GetCaption() = 0;
  virtual std::int32_t GetHelpContext() = 0;
  virtual TIntf<IStringData> GetHint() = 0;
  virtual TIntf<IDropDownItems> GetDropDown() = 0;
  virtual TQeltMenuType GetMenuType() = 0;
  virtual TIconHandle GetIcon() = 0;
  virtual std::int32_t GetGlobalImageIndex() = 0;

 protected:
  ~IMenuCommand() = default;
};

// A menu control of a builder; nothing in the system implements it.
struct IQeltMenuControl : IInterface {
  static constexpr TGUID IID = {0x8E98EE68, 0x25A2, 0x4D85, {0xAE, 0xD4, 0x53, 0xD1, 0x8B, 0xD5, 0xB6, 0xF8}};
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;
  virtual void Clear() = 0;
  virtual std::int32_t AddCommand(IMenuCommand* command) = 0;
  virtual void RemoveCommand(IMenuCommand* command) = 0;
  virtual std::int32_t CommandCount() = 0;
  virtual TIntf<IMenuCommand> Command(std::int32_t index) = 0;
  virtual void SetViewLevel(TQeltMenuViewLevel level) = 0;
  virtual TQeltMenuViewLevel GetViewLevel() = 0;
  virtual void SetVisible(bool value) = 0;
  virtual bool GetVisible() = 0;

 protected:
  ~IQeltMenuControl() = default;
};
