#pragma once
// A control that draws one straight line along one of its edges (separators under titles and
// beside value columns). It paints no background.
#include <QWidget>

#include "controls/_Colors.h"
#include "controls/logic/_ControlTypes.h"

class TLine : public QWidget {
  Q_OBJECT
 public:
  explicit TLine(QWidget* parent = nullptr);
  int LineWidth() const { return lineWidth_; }
  void SetLineWidth(int value);
  TColor LineColor() const { return lineColor_; }
  void SetLineColor(TColor value);
  TAlign LineAlign() const { return lineAlign_; }
  void SetLineAlign(TAlign value);
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int value);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int lineWidth_ = 1;
  TColor lineColor_ = clBlack;
  TAlign lineAlign_ = alTop;
  int borderWidth_ = 0;
};
