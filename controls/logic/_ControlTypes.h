#pragma once
// Placement types shared by the controls, free of Qt so that the logic behind a control is
// tested without a display.
#include <cstdint>

// Where a control sits in its parent (alNone: where it was put).
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

// The edges a control keeps when its size changes.
enum TAnchorKind : std::uint8_t { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
using TAnchors = std::uint8_t;
constexpr TAnchors kDefaultAnchors = akLeft | akTop;

// Where a button's image stands against its caption.
enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };

struct TPoint {
  int X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};
struct TSize {
  int cx = 0, cy = 0;
  bool operator==(const TSize&) const = default;
};

#include "Tools/QeltDialogs.h"
// Left, Top, Right, Bottom; Right and Bottom lie just outside.
using TRect = QeltDialogs::TRect;
inline int RectWidth(const TRect& r) { return r.Right - r.Left; }
inline int RectHeight(const TRect& r) { return r.Bottom - r.Top; }
