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
