/*
 * Adds up the visible buttons, stores the resulting size in the container and moves its bounds to
 * match.
 */
#include "controls/logic/_QeltUserButtonsDef.h"

#include <algorithm>

void AutoSizeUserButtons(TUserButtonContainer& c) {
  if (!c.ContainerAutoSize()) return;
  int along = 0, across = 16;
  for (const TSize& s : c.VisibleControlSizes()) {
    along += c.Vertical() ? s.cy : s.cx;
    across = std::max(across, c.Vertical() ? s.cx : s.cy);
  }
  if (!c.ExtendAlongAxis()) along = 0;
  // Two buttons of 20 x 24 in a row with margin 3 give 40 + 3 + 2 = 45 along and 24 + 2 = 26
  // across.
  along += c.Margin() + 2;
  across += 2;
  const int width = c.Vertical() ? across : along, height = c.Vertical() ? along : across;
  c.SizeWidth = width;
  c.SizeHeight = height;
  TRect r = c.ContainerBounds();
  if (c.ContainerAnchors() & akRight) r.Left = r.Right - width;
  if (c.ContainerAnchors() & akBottom) r.Top = r.Bottom - height;
  r.Right = r.Left + width;
  r.Bottom = r.Top + height;
  c.SetContainerBounds(r);
}
