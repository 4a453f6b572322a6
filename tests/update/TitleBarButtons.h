#pragma once
// The buttons a window asks the window manager for in its title bar.
#include <QWidget>
#include <string>

inline std::string TitleBarButtons(const QWidget& window) {
  const Qt::WindowFlags flags = window.windowFlags();
  std::string buttons;
  for (auto [flag, name] : {std::pair{Qt::WindowMinimizeButtonHint, "minimise"},
                            {Qt::WindowMaximizeButtonHint, "maximise"}, {Qt::WindowCloseButtonHint, "close"}})
    if (flags & flag) buttons += buttons.empty() ? name : std::string(" ") + name;
  return buttons;
}
