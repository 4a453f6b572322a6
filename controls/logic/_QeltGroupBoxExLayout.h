#pragma once
// The geometry behind the group box with a header strip: where its children go, where the size
// grip lies, how a grip drag changes the size, where the grip dots stand. Free of Qt.
#include <vector>

#include "controls/logic/_ControlTypes.h"

namespace QeltGroupBox {

constexpr int HeaderHeight = 20;

// The children's area, from the area the panel itself leaves.
TRect AdjustClientRect(TRect r, bool headerVisible, bool showBoarder, bool sizeGrip, TAlign align);
// The grip in the window's client area: a strip along the bottom (top or bottom alignment),
// along the right edge (left or right alignment), else a 10 x 10 corner square.
TRect GetSizeGripRect(const TRect& client, TAlign align);

enum TGripCursor { gcDefault, gcSizeNS, gcSizeWE, gcSizeNWSE };
// The sizing cursor of an alignment.
TGripCursor GripCursor(TAlign align);

// One drag of the grip. A drag whose release never arrives (the window lost the mouse, was
// hidden, or a move comes without the left button) is ended by End like a release.
class TGripDrag {
 public:
  bool Resizing() const { return resizing_; }
  // Starts a drag for a press at (x, y) of a panel of the given size.
  void Begin(int x, int y, TSize size);
  // The new size for the mouse at (x, y); only meaningful while Resizing.
  TSize Move(int x, int y, TSize current, TAlign align) const;
  // True when a drag was running.
  bool End();

 private:
  bool resizing_ = false;
  int dx_ = 0, dy_ = 0;
};

// Left edges of the grip dots drawn along the top of the grip rectangle without a skin.
std::vector<int> GripDotLefts(const TRect& grip);

// The header control's height: image height + 4 with an image list, else the header height.
inline int HeaderControlHeight(int imageHeight) { return imageHeight >= 0 ? imageHeight + 4 : HeaderHeight; }

}  // namespace QeltGroupBox
