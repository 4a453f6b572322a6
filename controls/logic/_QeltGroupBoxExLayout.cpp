/*
 * Computes the client area, grip, cursor and grip dots of a group box from its rectangle and
 * alignment. A resize runs through TGripDrag: Begin stores the distance from mouse to size, Move
 * applies it, End stops.
 */
#include "controls/logic/_QeltGroupBoxExLayout.h"

#include <algorithm>
#include <utility>

namespace QeltGroupBox {
namespace {
bool Vertical(TAlign a) { return a == alTop || a == alBottom; }
bool Horizontal(TAlign a) { return a == alLeft || a == alRight; }
}  // namespace

TRect AdjustClientRect(TRect r, bool headerVisible, bool showBoarder, bool sizeGrip, TAlign align) {
  if (headerVisible) r.Top += HeaderHeight;
  if (showBoarder) {
    r.Left += 1;
    r.Right -= 2;
    r.Bottom -= 1;
  }
  if (sizeGrip) {
    if (Horizontal(align))
      r.Right -= 10;
    else
      r.Bottom -= 10;
  }
  return r;
}

TRect GetSizeGripRect(const TRect& c, TAlign align) {
  if (Vertical(align)) return {c.Left + 1, c.Bottom - 11, c.Right - 1, c.Bottom - 1};
  if (Horizontal(align)) return {c.Right - 11, c.Top + 1, c.Right - 1, c.Bottom - 1};
  return {c.Right - 10, c.Bottom - 10, c.Right, c.Bottom};
}

TGripCursor GripCursor(TAlign align) {
  if (Vertical(align)) return gcSizeNS;
  if (Horizontal(align)) return gcSizeWE;
  return gcSizeNWSE;
}

void TGripDrag::Begin(int x, int y, TSize size) {
  resizing_ = true;
  // Keeps the edge from jumping to the mouse: width 200 pressed at x 195 stores 5, so a move to
  // 215 gives 220.
  dx_ = size.cx - x;
  dy_ = size.cy - y;
}

TSize TGripDrag::Move(int x, int y, TSize current, TAlign align) const {
  TSize s{Vertical(align) ? current.cx : x + dx_, Horizontal(align) ? current.cy : y + dy_};
  // The lower limits are 10 wide and 30 high, so the header and 10 pixels below it remain.
  s.cx = std::max(s.cx, 10);
  s.cy = std::max(s.cy, HeaderHeight + 10);
  return s;
}

bool TGripDrag::End() { return std::exchange(resizing_, false); }

std::vector<int> GripDotLefts(const TRect& grip) {
  std::vector<int> lefts;
  // A dot needs 4 pixels before Right: a grip from 0 to 20 gets dots at 4, 10 and 16.
  for (int x = grip.Left + 4; x + 4 <= grip.Right; x += 6) lefts.push_back(x);
  return lefts;
}

}  // namespace QeltGroupBox
