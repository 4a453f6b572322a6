/*
 * Passes application events to registered hooks and lets controllers paint widgets in the skin.
 * The module's own hook waits for a window's Show event and, while the root look-and-feel is
 * skinned, walks the window's widgets and attaches the controllers that the class callback names.
 * An attached controller filters its widget's events and steps aside while no skin is active, so
 * switching the skin off needs no detaching.
 */
#include "controls/SkinForms.h"

#include <QApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QWidget>
#include <vector>

#include "controls/LookAndFeel.h"

namespace {

// The application-wide filter of the hook list.
class HookFilter : public QObject {
 public:
  std::vector<TdxHookProc> hooks;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A hook may add or remove hooks; run the ones present now.
    const auto now = hooks;
    for (TdxHookProc h : now) h(watched, event);
    return false;
  }
};

HookFilter& Hooks() {
  static HookFilter* filter = new HookFilter;
  return *filter;
}

bool filterInstalled = false;

void UpdateFilter() {
  if (!qApp) return;
  bool want = !Hooks().hooks.empty();
  if (want && !filterInstalled) qApp->installEventFilter(&Hooks());
  if (!want && filterInstalled) qApp->removeEventFilter(&Hooks());
  filterInstalled = want;
}

// Hooks set before the application object existed take effect with it; the filter goes with
// the application object.
void InstallPendingHooks() {
  UpdateFilter();
  // Resets the flag so that a later application object gets the filter installed again.
  qAddPostRoutine([] { filterInstalled = false; });
}
Q_COREAPP_STARTUP_FUNCTION(InstallPendingHooks)

const TSkinControllerClass* NoControllerClass(QWidget*) { return nullptr; }

void AttachControllers(QWidget* widget) {
  // The controller becomes a child of this widget, so it is created before the loop walks the
  // child list; the check keeps a second Show from adding another.
  if (!SkinControllerOf(widget))
    if (const TSkinControllerClass* c = SkinControllerClassCallback()(widget)) c->create(widget);
  for (QObject* child : widget->children())
    if (auto* w = qobject_cast<QWidget*>(child)) AttachControllers(w);
}

// The machinery's own hook: a window shown under a skin gets its controllers.
void SkinnedFormsHook(QObject* receiver, QEvent* event) {
  if (event->type() != QEvent::Show || !receiver->isWidgetType()) return;
  auto* w = static_cast<QWidget*>(receiver);
  if (w->isWindow() && TLookAndFeel::Root().Skinned()) AttachControllers(w);
}

const bool kMachineryHooked = (dxSetHook(SkinnedFormsHook), true);

}  // namespace

void dxSetHook(TdxHookProc hook) {
  // A hook added twice runs twice per event, and one dxReleaseHook call removes both.
  Hooks().hooks.push_back(hook);
  UpdateFilter();
}

void dxReleaseHook(TdxHookProc hook) {
  auto& h = Hooks().hooks;
  std::erase(h, hook);
  UpdateFilter();
}

TGetSkinControllerClass& SkinControllerClassCallback() {
  // The default names no class, so nothing is attached until it is replaced. A replacement must
  // not be null, as AttachControllers calls it unchecked.
  static TGetSkinControllerClass callback = NoControllerClass;
  return callback;
}

TdxSkinCustomController* SkinControllerOf(QWidget* control) {
  // Direct children only, otherwise the controller of a nested widget would be taken for this
  // one's.
  return control->findChild<TdxSkinCustomController*>(QString(), Qt::FindDirectChildrenOnly);
}

TdxSkinCustomController::TdxSkinCustomController(QWidget* control) : QObject(control), control_(control) {
  (void)kMachineryHooked;
  control->installEventFilter(this);
}

bool TdxSkinCustomController::SkinActive() const { return TLookAndFeel::Root().Skinned(); }

bool TdxSkinCustomController::eventFilter(QObject* watched, QEvent* event) {
  if (watched != control_ || !SkinActive()) return false;
  return HandleMessage(event);
}

bool TdxSkinCustomController::HandleMessage(QEvent* event) {
  if (event->type() != QEvent::Paint) return false;
  QPainter p(control_);
  p.setClipRegion(static_cast<QPaintEvent*>(event)->region());
  EraseBackground(p);
  // False lets the control's own paint event run on top of the background just drawn; the painter
  // ends on return, so the control can open its own.
  return PaintControl(p);
}

bool TdxSkinCustomController::EraseBackground(QPainter& p) {
  TLookAndFeel::Root().Painter().DrawWindowContent(p, control_->rect());
  return true;
}

bool TdxSkinCustomController::PaintControl(QPainter&) { return false; }

const TSkinControllerClass TdxSkinPanelController::Class = {
    "TdxSkinPanelController", [](QWidget* c) -> TdxSkinCustomController* { return new TdxSkinPanelController(c); }};

bool TdxSkinPanelController::EraseBackground(QPainter& p) {
  TLookAndFeel::Root().Painter().DrawPanelContent(p, Control()->rect(), false);
  return true;
}
