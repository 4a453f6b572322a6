#pragma once
// The framework's push button, used on every dialog. It draws itself through the look-and-feel
// painter of the active skin (or natively), sizes itself to its caption and image, clicks on
// the mouse, Space, Enter and the accelerator of its caption ("&Schliessen": Alt+S), and can
// show a popup menu under itself after a click.
//
// For dialogs: Default clicks the button on Enter anywhere in its window (unless the focused
// control takes Enter itself), Cancel on Escape; a ModalResult other than 0 ends the button's
// QDialog with that result after OnClick.
#include <QPointer>
#include <QPushButton>
#include <memory>
#include <string>

#include "controls/_Colors.h"
#include "controls/_ControlTypes.h"
#include "controls/_QeltGlobalMenuDef.h"
#include "controls/_QeltButtonLayout.h"

class TImageList;
class TLookAndFeel;
class TQeltPopupMenu;
class TQeltCustomButtonPainter;

class TQeltButton : public QPushButton {
  Q_OBJECT
 public:
  static constexpr TColor kDefaultColor = 0xC8D0D5;

  explicit TQeltButton(QWidget* parent = nullptr);
  ~TQeltButton() override;

  // The caption of ClickPopUp when that is set, else the button's own caption.
  QString Caption() const;
  // Stores the button's own caption (kept also while ClickPopUp is set).
  void SetCaption(const QString& value);
  // False: the caption is neither drawn nor measured.
  bool ShowCaption() const { return showCaption_; }
  void SetShowCaption(bool value);
  // The caption as drawn: Caption() while ShowCaption, else empty.
  virtual QString GetShownCaption() const;

  QString Hint() const { return toolTip(); }
  void SetHint(const QString& value) { setToolTip(value); }
  int Tag() const { return tag_; }
  void SetTag(int value) { tag_ = value; }

  // Dialog roles (see the top of this file).
  bool Default() const { return default_; }
  void SetDefault(bool value);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool value);
  int ModalResult() const { return modalResult_; }
  void SetModalResult(int value) { modalResult_ = value; }

  // Image: ImageIndex into ImageList (none: -1). The list is not owned; when it is destroyed
  // the button lets go of it.
  TImageList* ImageList() const;
  void SetImageList(TImageList* value);
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int value);
  TButtonLayout Layout() const { return layout_; }
  void SetLayout(TButtonLayout value);
  // Stored; the layout does not read it.
  bool IconLeft() const { return iconLeft_; }
  void SetIconLeft(bool value);

  // Frame always / while the mouse is over the button; pressed and hot looks at all.
  bool ShowBoarder() const { return showBoarder_; }
  void SetShowBoarder(bool value);
  bool MouseOverBoarder() const { return mouseOverBoarder_; }
  void SetMouseOverBoarder(bool value);
  bool DrawMouse() const { return drawMouse_; }
  void SetDrawMouse(bool value);
  // Fills the background before the painter draws.
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  bool ParentColor() const { return parentColor_; }
  void SetParentColor(bool value);

  // Automatic size (on by default): the button takes the size of its caption and image and
  // keeps it; right and bottom anchors keep those edges where they are.
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  TAnchors Anchors() const { return anchors_; }
  void SetAnchors(TAnchors value) { anchors_ = value; }
  TAlign Align() const { return align_; }
  void SetAlign(TAlign value) { align_ = value; }
  // Runs the automatic size now (it runs by itself when caption, image or font change).
  void UpdateAutoSize();
  // The bounds the last automatic size computed.
  TRect AutoSizeRect() const { return autoSizeRect_; }

  // Shown under the button after a click; not owned, let go of when destroyed.
  TQeltPopupMenu* ClickPopUp() const;
  void SetClickPopUp(TQeltPopupMenu* value);

  // The stored identity of the button (a GUID text; empty unless set).
  std::string UniqueIdent() const;
  void SetUniqueIdent(const std::string& value);

  // Answered to a printing host, a ribbon or menu builder.
  bool PrintMe() const { return printMe_; }
  void SetPrintMe(bool value) { printMe_ = value; }
  bool BeginGroup() const { return beginGroup_; }
  void SetBeginGroup(bool value) { beginGroup_ = value; }
  bool BeginGroupRibbon() const { return beginGroupRibbon_; }
  void SetBeginGroupRibbon(bool value) { beginGroupRibbon_ = value; }
  TQeltMenuViewLevelSet MenuViewLevel() const { return menuViewLevel_; }
  void SetMenuViewLevel(TQeltMenuViewLevelSet value) { menuViewLevel_ = value; }
  bool MenusVisible() const { return menusVisible_; }
  void SetMenusVisible(bool value);
  bool AutoMenuVisible() const { return autoMenuVisible_; }
  void SetAutoMenuVisible(bool value) { autoMenuVisible_ = value; }
  TQeltMenuType MenuType() const { return menuType_; }
  void SetMenuType(TQeltMenuType value) { menuType_ = value; }
  bool UseGlobalRessourceIcons() const { return useGlobalRessourceIcons_; }
  void SetUseGlobalRessourceIcons(bool value) { useGlobalRessourceIcons_ = value; }

  // The click step: takes the focus when it can, reports to a tour, fires OnClick, ends a
  // dialog with ModalResult, then shows ClickPopUp under the button.
  virtual void Click();

  // Drawing state: the left mouse button went down here and has not come up; the mouse is
  // over the button; the state the painter draws now.
  bool Pressed() const { return pressed_; }
  bool MouseInside() const { return mouseInside_; }
  bool MouseOver() const;
  TcxButtonState ButtonState() const;
  TLookAndFeel& LookAndFeel() const { return *lookAndFeel_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void OnClick();
  void OnDblClick();

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  friend class TQeltButtonPrivate;
  void ImageChanged();
  void WatchWindow();
  bool CanTakeFocus() const;
  std::u16string TextOf(const QString& s) const { return s.toStdU16String(); }

  std::unique_ptr<class TQeltButtonPrivate> d_;
  TLookAndFeel* lookAndFeel_;
  std::unique_ptr<TQeltCustomButtonPainter> painter_;
  QString caption_;
  bool showCaption_ = true;
  int tag_ = 0;
  bool default_ = false, cancel_ = false;
  int modalResult_ = 0;
  QPointer<TImageList> imageList_;
  QMetaObject::Connection imageListChange_;
  int imageIndex_ = -1;
  TButtonLayout layout_ = blGlyphLeft;
  bool iconLeft_ = false;
  bool showBoarder_ = true, mouseOverBoarder_ = true, drawMouse_ = true;
  TColor color_ = kDefaultColor;
  bool parentColor_ = false;
  bool autoSize_ = true;
  bool autoSizing_ = false;
  TRect autoSizeRect_;
  TAnchors anchors_ = kDefaultAnchors;
  TAlign align_ = alNone;
  QPointer<TQeltPopupMenu> clickPopUp_;
  bool printMe_ = false, beginGroup_ = false, beginGroupRibbon_ = false;
  TQeltMenuViewLevelSet menuViewLevel_ = kDefaultMenuViewLevel;
  bool menusVisible_ = false, autoMenuVisible_ = true;
  TQeltMenuType menuType_ = qeltmtButton;
  bool useGlobalRessourceIcons_ = false;
  bool pressed_ = false, mouseInside_ = false;
  QPoint lastMouse_;  // where the mouse was last seen, in client coordinates
  QPointer<QWidget> watchedWindow_;
};
