#pragma once
// The skinned-forms machinery of the look-and-feel layer.
//
// A hook list lets units watch every event of the program's widgets (installed as one
// application-wide event filter while the list is not empty). The machinery itself uses it:
// when a window is shown while the root look-and-feel is skinned, it asks its controller-class
// callback for every widget of the window and attaches the controller named, once per widget,
// for the widget's lifetime. A controller paints its widget in the skin while the skin is
// active.
#include <QObject>
#include <QPointer>

class QEvent;
class QPainter;
class QWidget;

// A hook sees every event before its receiver; it cannot stop one.
using TdxHookProc = void (*)(QObject* receiver, QEvent* event);
void dxSetHook(TdxHookProc hook);
void dxReleaseHook(TdxHookProc hook);

class TdxSkinCustomController : public QObject {
  Q_OBJECT
 public:
  explicit TdxSkinCustomController(QWidget* control);
  QWidget* Control() const { return control_; }
  // The controller acts only while the root look-and-feel has a skin.
  bool SkinActive() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A message of the control while the skin is active; true when it is handled here and the
  // control must not see it. By default a paint event first gets EraseBackground and then
  // PaintControl; it is handled when PaintControl painted.
  virtual bool HandleMessage(QEvent* event);
  // Paints the control's background; false declines and leaves it to the control.
  virtual bool EraseBackground(QPainter& p);
  // Paints the whole control; false declines and leaves it to the control.
  virtual bool PaintControl(QPainter& p);
  bool busy_ = false;  // guards against re-entrant painting

 private:
  QWidget* control_;
};

// A controller class: its name and how to make one for a widget.
struct TSkinControllerClass {
  const char* name;
  TdxSkinCustomController* (*create)(QWidget* control);
};

using TGetSkinControllerClass = const TSkinControllerClass* (*)(QWidget* control);

// The callback the machinery asks; units may replace it (and put the old one back).
TGetSkinControllerClass& SkinControllerClassCallback();
// The controller attached to a widget, or null.
TdxSkinCustomController* SkinControllerOf(QWidget* control);

// The platform's controller for panels: it paints the skin's panel background under the panel.
class TdxSkinPanelController : public TdxSkinCustomController {
  Q_OBJECT
 public:
  static const TSkinControllerClass Class;
  using TdxSkinCustomController::TdxSkinCustomController;

 protected:
  bool EraseBackground(QPainter& p) override;
};
