#pragma once
// The skin hook: linking it is enough for every window of the program. Each time a window is
// shown while a skin or the style's themes are active, its ordinary Qt widgets get the few
// settings that make them fit (MakeControlsSkinFriendly); and the skinned-forms machinery is
// told which controller skins a tool bar, two foreign panel classes and scroll areas.
#include <QRect>

#include "controls/SkinForms.h"

class QScrollBar;

// The walk over one widget and, with `recurse`, all widgets below it:
//   a panel (a bordered panel, or a plain QFrame) stops taking its parent's background and
//   paints opaquely, with a skin or themes; a tool bar becomes transparent with a skin; check
//   boxes and radio buttons become transparent; labels become transparent with a skin when
//   the themes are off. Nothing is ever set back.
void MakeControlsSkinFriendly(QWidget* control, bool themesActive, bool skinned, bool recurse);

// Whether the application's style draws themed controls: every style but Qt's plain "Windows".
bool ThemesActive();

// Whether the walk made a widget transparent.
bool IsTransparent(const QWidget* control);

// The machinery's callback while the hook is installed: the callback it replaced is asked
// first; then the exact class names "QToolBar" (tool bar controller), "TfrxTBPanel" and
// "TfrxDockSite" (the machinery's panel controller), without regard to case; then scroll
// areas (scroll box controller).
const TSkinControllerClass* GetSkinControllerClass(QWidget* control);

// Installed when the program starts; exposed so tests can reinstall it over another callback.
void InstallSkinHook();
void RemoveSkinHook();

// A tool bar under a skin: its frame (outside its contents) shows the parent's background;
// the tool bar paints its own contents.
class TdxSkinToolBarController : public TdxSkinCustomController {
  Q_OBJECT
 public:
  static const TSkinControllerClass Class;
  using TdxSkinCustomController::TdxSkinCustomController;

 protected:
  bool HandleMessage(QEvent* event) override;
  bool EraseBackground(QPainter&) override { return false; }
  bool PaintControl(QPainter&) override { return false; }
};

// The geometry of one scroll bar of a scroll area: two arrow buttons, the thumb and the two
// page areas between them. The bar's length is the control's height (vertical) or width
// (horizontal), its range 0 to that length, its page 0.
struct TcxScrollBarViewInfo {
  // buttonSize: the system scroll bar's breadth; thumbSize: the system's thumb length.
  void Calculate(bool vertical, int controlWidth, int controlHeight, int buttonSize, int thumbSize, bool visible,
                 int position);
  QRect firstButton, secondButton, thumb, firstPage, secondPage;
};

// A scroll area under a skin: its background in the skin, and the geometry of its two bars.
class TdxSkinScrollBoxController : public TdxSkinCustomController {
  Q_OBJECT
 public:
  static const TSkinControllerClass Class;
  explicit TdxSkinScrollBoxController(QWidget* control);
  void Recalculate();
  const TcxScrollBarViewInfo& HorzScrollBarInfo() const { return horz_; }
  const TcxScrollBarViewInfo& VertScrollBarInfo() const { return vert_; }

 protected:
  bool HandleMessage(QEvent* event) override;
  bool EraseBackground(QPainter&) override { return false; }
  bool PaintControl(QPainter& p) override;

 private:
  TcxScrollBarViewInfo horz_, vert_;
};
