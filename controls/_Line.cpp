/*
 * Draws a single straight line whose end points paintEvent works out anew from the widget's size,
 * alignment and border width; the setters only store a value and schedule a repaint.
 */
#include "controls/_Line.h"

#include <QPainter>

#include "controls/LookAndFeel.h"

TLine::TLine(QWidget* parent) : QWidget(parent) {}

void TLine::SetLineWidth(int value) {
  lineWidth_ = value;
  update();
}

void TLine::SetLineColor(TColor value) {
  lineColor_ = value;
  update();
}

void TLine::SetLineAlign(TAlign value) {
  lineAlign_ = value;
  update();
}

void TLine::SetBorderWidth(int value) {
  borderWidth_ = value;
  update();
}

void TLine::paintEvent(QPaintEvent*) {
  const int w = width(), h = height(), b = borderWidth_;
  QPoint from, to;
  switch (lineAlign_) {
    case alTop:
      from = {b, b}, to = {w - b, b};
      break;
    case alBottom:
      from = {b, h - b}, to = {w - b, h - b};
      break;
    case alLeft:
      from = {b, b}, to = {b, h - b};
      break;
    case alRight:
      // At width 100, line width 2 and border 5 the line stands at x = 93.
      from = {w - lineWidth_ - b, b}, to = {w - lineWidth_ - b, h - b};
      break;
    // Other alignments have no edge to follow, so nothing is drawn.
    default:
      return;
  }
  // The end point itself is not drawn.
  QPoint last = to - QPoint(from.y() == to.y() ? 1 : 0, from.x() == to.x() ? 1 : 0);
  QPainter p(this);
  p.setPen(QPen(ToQColor(lineColor_), lineWidth_, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(from, last);
}
