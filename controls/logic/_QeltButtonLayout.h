#pragma once
// What the framework's push button computes without drawing: its automatic size, the state it
// is drawn in, and where its image and caption go inside the frame.
#include <functional>

#include "controls/logic/_ControlTypes.h"

// The drawing states of a button, in the numbering of the look-and-feel painters.
enum TcxButtonState { cxbsDefault = 0, cxbsNormal = 1, cxbsHot = 2, cxbsPressed = 3, cxbsDisabled = 4 };

// Disabled wins over pressed, pressed over hot, hot over focused.
TcxButtonState GetButtonState(bool enabled, bool pressed, bool hot, bool focused);

// The width of a text in the button's font, every character measured ("&" too).
using TTextWidthFunc = std::function<int(const std::u16string& text)>;

// The automatic size. Answers false and leaves rect alone when autoSize is off. Without an
// image 30 x 25, with one its size plus 6 each way; a caption adds its width plus 10 once the
// window exists. Right and bottom anchors keep those edges; a left or right alignment keeps top
// and bottom, a top or bottom alignment left and right. imageSize is null without image list.
bool CalcAutoSize(bool handleAllocated, bool autoSize, const TTextWidthFunc& textWidth,
                  const std::u16string& caption, const TSize* imageSize, TAnchors anchors, TRect& rect,
                  TAlign align);

// Where image and caption go inside the content rectangle.
struct TButtonContentLayout {
  TPoint imagePos;  // top-left corner of the image
  TRect textRect;   // the measured caption, to be drawn centred in it
};

struct TButtonContentInput {
  TRect client;            // the content rectangle
  TPoint offset;           // the pressed shift
  TButtonLayout layout = blGlyphLeft;
  bool rightToLeft = false;  // swaps the left and right layouts
  int spacing = 4;         // between image and caption
  bool showImage = false;
  TSize imageSize;         // read when showImage
  bool showText = true;
  TSize captionSize;       // the caption as the platform measures it (accelerator prefix hidden)
};

// Centres image and caption across the layout axis and the pair along it. Without an image the
// caption slot has a margin of 1 pixel on the left and 2 on the right.
TButtonContentLayout LayoutContent(const TButtonContentInput& in);
