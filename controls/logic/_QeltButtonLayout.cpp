/*
 * Works out a push button's drawing state, its automatic size and the places of its image and
 * caption, from the arguments alone. CalcAutoSize changes the outer rectangle in place.
 * LayoutContent works from a content rectangle at 0, 0 and adds the real origin and the pressed
 * shift last.
 */
#include "controls/logic/_QeltButtonLayout.h"

#include <utility>

TcxButtonState GetButtonState(bool enabled, bool pressed, bool hot, bool focused) {
  if (!enabled) return cxbsDisabled;
  if (pressed) return cxbsPressed;
  if (hot) return cxbsHot;
  if (focused) return cxbsDefault;
  return cxbsNormal;
}

bool CalcAutoSize(bool handleAllocated, bool autoSize, const TTextWidthFunc& textWidth,
                  const std::u16string& caption, const TSize* imageSize, TAnchors anchors, TRect& rect,
                  TAlign align) {
  if (!autoSize) return false;
  const TRect old = rect;
  int width = 30, height = 25;
  if (imageSize) {
    width = imageSize->cx + 6;
    height = imageSize->cy + 6;
  }
  // With a 16 x 16 image and a caption 40 wide the size is 16 + 6 + 40 + 10 = 72 by 22. Before the
  // window exists the caption is left out, so the size must be computed again later.
  if (!caption.empty() && handleAllocated) width += textWidth(caption) + 10;
  // The near edge moves first, so that the two sums below give the anchored far edge its old
  // value: Right 100 and width 72 make Left 28, then Right 100 again.
  if (anchors & akRight) rect.Left = rect.Right - width;
  if (anchors & akBottom) rect.Top = rect.Bottom - height;
  rect.Right = rect.Left + width;
  rect.Bottom = rect.Top + height;
  if (align == alLeft || align == alRight) {
    rect.Top = old.Top;
    rect.Bottom = old.Bottom;
  } else if (align == alTop || align == alBottom) {
    rect.Left = old.Left;
    rect.Right = old.Right;
  }
  return true;
}

TButtonContentLayout LayoutContent(const TButtonContentInput& in) {
  TButtonLayout layout = in.layout;
  if (in.rightToLeft) {
    if (layout == blGlyphLeft) layout = blGlyphRight;
    else if (layout == blGlyphRight) layout = blGlyphLeft;
  }
  const bool horizontal = layout == blGlyphLeft || layout == blGlyphRight;
  const int cw = RectWidth(in.client), ch = RectHeight(in.client);

  TRect text;
  TSize caption;
  if (in.showText) {
    const int ml = in.showImage ? 0 : 1, mr = in.showImage ? 0 : 2;
    text = {ml, 0, ml + in.captionSize.cx, in.captionSize.cy};
    caption = {in.captionSize.cx + ml + mr, in.captionSize.cy};
  }
  const TSize image = in.showImage ? in.imageSize : TSize{};

  TPoint imagePos, captionPos;
  if (horizontal) {
    imagePos.Y = (ch - image.cy) / 2;
    // The extra 1 moves the caption up when the spare height is even: height 25 and caption 13
    // give 5, not 6.
    captionPos.Y = (ch - caption.cy - 1) / 2;
  } else {
    imagePos.X = (cw - image.cx) / 2;
    captionPos.X = (cw - caption.cx) / 2;
  }
  // A lone image or caption gets no spacing, which would push it off centre.
  const int spacing = caption.cx == 0 || image.cx == 0 ? 0 : in.spacing;
  // Along the layout's axis the image comes first (left, top) or last (right, bottom).
  auto along = [horizontal](TPoint& p) -> int& { return horizontal ? p.X : p.Y; };
  auto extent = [horizontal](const TSize& s) { return horizontal ? s.cx : s.cy; };
  const int length = horizontal ? cw : ch;
  // In a width of 100, image 16, spacing 4 and caption 40 leave a margin of 20. Image left: image
  // at 20, caption at 40. Image right: image at 64, caption at 20. Content that is too long makes
  // the margin negative and sticks out on both sides.
  const int margin = (length - (extent(image) + spacing + extent(caption))) / 2;
  if (layout == blGlyphLeft || layout == blGlyphTop) {
    along(imagePos) = margin;
    along(captionPos) = margin + extent(image) + spacing;
  } else {
    along(imagePos) = length - margin - extent(image);
    along(captionPos) = along(imagePos) - spacing - extent(caption);
  }
  const int dx = in.client.Left + in.offset.X, dy = in.client.Top + in.offset.Y;
  TButtonContentLayout out;
  out.imagePos = {imagePos.X + dx, imagePos.Y + dy};
  out.textRect = {text.Left + captionPos.X + dx, text.Top + captionPos.Y + dy, text.Right + captionPos.X + dx,
                  text.Bottom + captionPos.Y + dy};
  return out;
}
