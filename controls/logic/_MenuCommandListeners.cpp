/*
 * Holds the listeners by reference in the order they were added, and swaps one ribbon view for
 * another.
 */
#include "controls/logic/_MenuCommandListeners.h"

#include <algorithm>

std::int32_t TMenuCommandListeners::Add(IInterface* listener) {
  list_.emplace_back(listener);
  return std::int32_t(list_.size()) - 1;
}

void TMenuCommandListeners::Remove(IInterface* listener) {
  // Takes out the first match only, so a listener added twice is still told once.
  auto it = std::find_if(list_.begin(), list_.end(), [listener](const auto& l) { return l.get() == listener; });
  if (it != list_.end()) list_.erase(it);
}

void TMenuCommandListeners::Notify(IMenuCommand* command, std::int32_t kind) {
  // A copy: a listener may remove itself while it is told.
  const auto list = list_;
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (auto l = it->Query<IMenuCommandListener>()) l->CommandChanged(command, kind);
}

void ReplaceView(TIntf<IRibbonItemView>& attached, IRibbonItemView* view) {
  TIntf<IRibbonItemView> keep(view);
  if (attached) {
    auto old = attached;
    // Emptied before the call, so code that the old view runs in Changed finds no view attached.
    attached.reset();
    old->Changed(0);
  }
  attached = keep;
}
