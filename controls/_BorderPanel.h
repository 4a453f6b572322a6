#pragma once
// Bordered panels: a panel that paints its background through its look-and-feel's painter (so
// it follows the active skin) or, with the native look, a plain frame; the content frame, the
// title strip and the button strip of the system's dialogs.
#include <QImage>
#include <QWidget>
#include <cstdint>
#include <memory>

#include "controls/LookAndFeel.h"
#include "controls/_Colors.h"

enum TBorderPanelStyle : uint8_t { bpsDefault, bpsDialogHeader, bpsDialogFooter, bpsWindowContent };

// The colour treatment of a rendered skinned background: header and default panels are made
// opaque and lightened by 30 %, footers made opaque and darkened by 10 per channel, window
// content stays as rendered.
void ApplyPanelColorTreatment(QImage& image, TBorderPanelStyle style);

class TCustomBorderPanel : public QWidget {
  Q_OBJECT
 public:
  static constexpr TColor kCorvaneColor = 0xECE0D2;
  static constexpr TColor kCorvaneBorderColor = 0xAA6212;

  explicit TCustomBorderPanel(QWidget* parent = nullptr);
  ~TCustomBorderPanel() override;

  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int value);
  TColor BorderColor() const { return borderColor_; }
  void SetBorderColor(TColor value);
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  bool UseCorvaneStyle() const { return useCorvaneStyle_; }
  void SetUseCorvaneStyle(bool value) { useCorvaneStyle_ = value; }
  TBorderPanelStyle PanelStyle() const { return panelStyle_; }
  void SetPanelStyle(TBorderPanelStyle value);
  TLookAndFeel& LookAndFeel() const { return *lookAndFeel_; }
  void SetLookAndFeel(const TLookAndFeel& value) { lookAndFeel_->Assign(value); }

  // The skinned background as last rendered (null when dropped), and how often it was rendered.
  const QImage* Cache() const { return cache_.get(); }
  int CacheRenders() const { return cacheRenders_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void DropCache() { cache_.reset(); }
  TLookAndFeel* lookAndFeel_;
  std::unique_ptr<QImage> cache_;
  int cacheRenders_ = 0;
  int borderWidth_ = 1;
  TColor borderColor_ = kCorvaneBorderColor;
  TColor color_ = kCorvaneColor;
  bool useCorvaneStyle_ = true;
  TBorderPanelStyle panelStyle_ = bpsDefault;
};

class TBorderPanel : public TCustomBorderPanel {
  Q_OBJECT
 public:
  explicit TBorderPanel(QWidget* parent = nullptr) : TCustomBorderPanel(parent) {}
};

// The title strip of a dialog: 41 pixels high, no frame.
class TDialogHeaderPanel : public TCustomBorderPanel {
  Q_OBJECT
 public:
  explicit TDialogHeaderPanel(QWidget* parent = nullptr);
  QSize sizeHint() const override { return QSize(TCustomBorderPanel::sizeHint().width(), 41); }
};

// The button strip of a dialog: 35 pixels high, no frame.
class TDialogFooterPanel : public TCustomBorderPanel {
  Q_OBJECT
 public:
  explicit TDialogFooterPanel(QWidget* parent = nullptr);
  QSize sizeHint() const override { return QSize(TCustomBorderPanel::sizeHint().width(), 35); }
};
