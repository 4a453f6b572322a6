#pragma once
// A panel with a header strip drawn in the current skin, an optional thin border and an optional
// size grip with which the user resizes the panel; and the header as a control of its own.
#include <QFont>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "controls/ImageList.h"
#include "controls/_Colors.h"
#include "controls/logic/_ControlTypes.h"
#include "controls/logic/_QeltGroupBoxExLayout.h"

class QPainter;
class TLookAndFeel;

// What the header shows. Setting Caption, ImageIndex, Images or Visible fires OnChange; setting
// Font copies it without firing.
class TQeltGroupHeaderSettings {
 public:
  explicit TQeltGroupHeaderSettings(QObject* owner, bool visible = false) : owner_(owner), visible_(visible) {}
  virtual ~TQeltGroupHeaderSettings() = default;
  QObject* Owner() const { return owner_; }

  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int value);
  // Not owned; forgotten when the list is destroyed.
  TImageList* Images() const { return images_; }
  void SetImages(TImageList* value);
  QString Caption() const { return caption_; }
  void SetCaption(const QString& value);
  bool Visible() const { return visible_; }
  void SetVisible(bool value);
  const QFont& Font() const { return font_; }
  void SetFont(const QFont& value) { font_ = value; }
  // Only tells whether Font would be stored; nothing copies a parent's font.
  bool ParentFont() const { return parentFont_; }
  void SetParentFont(bool value) { parentFont_ = value; }

  std::function<void()> OnChange;

 private:
  void Changed() {
    if (OnChange) OnChange();
  }
  QObject* owner_;
  int imageIndex_ = -1;
  QPointer<TImageList> images_;
  QString caption_;
  bool visible_;
  QFont font_;
  bool parentFont_ = true;
};

// The settings of a group box's header: visible unless told otherwise.
class TQeltGroupHeaderSettingsEx : public TQeltGroupHeaderSettings {
 public:
  explicit TQeltGroupHeaderSettingsEx(QObject* owner) : TQeltGroupHeaderSettings(owner, true) {}
};

class TQeltCustomGroupBoxEx : public QWidget {
  Q_OBJECT
 public:
  explicit TQeltCustomGroupBoxEx(QWidget* parent = nullptr);
  ~TQeltCustomGroupBoxEx() override;

  TQeltGroupHeaderSettingsEx& Header() { return header_; }
  // The panel's caption and the header's caption follow each other.
  QString Caption() const { return caption_; }
  void SetCaption(const QString& value);
  bool ShowBoarder() const { return showBoarder_; }
  void SetShowBoarder(bool value);
  bool SizeGrip() const { return sizeGrip_; }
  void SetSizeGrip(bool value);
  // Decides the grip's place and which edge a drag moves; the parent places the box.
  TAlign Align() const { return align_; }
  void SetAlign(TAlign value);
  int BorderWidth() const { return borderWidth_; }
  void SetBorderWidth(int value);
  // Without a skin it fills the size grip; the body is always the button face.
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  TLookAndFeel& LookAndFeel() const { return *lookAndFeel_; }
  void SetLookAndFeel(const TLookAndFeel& value);
  bool Resizing() const { return drag_.Resizing(); }

  // The children's area and the grip, in client coordinates.
  TRect ClientRect() const;
  TRect GetSizeGripRect() const;
  // Re-lays out the children and repaints after a change of the header or a setting.
  void HeaderChanged();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void EndDrag();
  void UpdateMargins();
  TQeltGroupHeaderSettingsEx header_;
  QeltGroupBox::TGripDrag drag_;
  bool overrideCursor_ = false;  // the screen cursor was set for a corner drag
  bool sizeGrip_ = false;
  int captionSync_ = 0;
  bool showBoarder_ = true;
  TAlign align_ = alNone;
  int borderWidth_ = 0;
  TColor color_;
  QString caption_;
  TLookAndFeel* lookAndFeel_;
};

class TQeltGroupBoxEx : public TQeltCustomGroupBoxEx {
  Q_OBJECT
 public:
  using TQeltCustomGroupBoxEx::TQeltCustomGroupBoxEx;
};

// The header on its own: as high as its images + 4 (or 20 without images), shown while its
// settings say so.
class TQeltCustomGroupHeader : public QWidget {
  Q_OBJECT
 public:
  explicit TQeltCustomGroupHeader(QWidget* parent = nullptr);
  ~TQeltCustomGroupHeader() override;
  TQeltGroupHeaderSettings& Settings() { return settings_; }
  TLookAndFeel& LookAndFeel() const { return *lookAndFeel_; }
  // Asked for the height without images; may change it.
  std::function<void(TQeltCustomGroupHeader*, int& height)> OnGetHeaderHeight;
  int GetHeaderHeight();
  void HeaderChanged();

  // Draws a header strip: the skin's caption element (or a column header with the caption from
  // 4 pixels in, elided), then the whole caption once more from 5 pixels in.
  static void DrawGroupHeader(const TLookAndFeel& lookAndFeel, const TQeltGroupHeaderSettings& settings,
                              const QRect& r, QPainter& p, bool enabled);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  TQeltGroupHeaderSettings settings_;
  TLookAndFeel* lookAndFeel_;
  QMetaObject::Connection imagesGone_;
};
