#pragma once
// The listener list of a menu command (a button or a popup menu): any interface may be added;
// a notice goes to those that are IMenuCommandListener, the last added first.
#include <vector>

#include "controls/logic/_QeltGlobalMenuDef.h"

class TMenuCommandListeners {
 public:
  std::int32_t Add(IInterface* listener);
  void Remove(IInterface* listener);
  void Notify(IMenuCommand* command, std::int32_t kind);
  int Count() const { return int(list_.size()); }
  void Clear() { list_.clear(); }

 private:
  std::vector<TIntf<IInterface>> list_;
};

// Puts view in place of the attached one: the old view hears 0 (its item goes) and is let go of.
void ReplaceView(TIntf<IRibbonItemView>& attached, IRibbonItemView* view);
