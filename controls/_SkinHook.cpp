/*
 * Fits plain Qt widgets to the active skin or style themes and paints backgrounds for tool bars
 * and scroll areas. An event hook waits for windows being shown and walks their widgets, setting
 * background flags and marking what became transparent. Separately, a lookup callback hands out
 * controller classes, whose objects take the events and painting of their widget. The callback
 * that was there before is kept, so that it can be asked first and put back on removal.
 */
#include "controls/_SkinHook.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>

#include "controls/LookAndFeel.h"
#include "controls/_BorderPanel.h"
#include "platform/UnicodeText.h"

// Referenced by the look-and-feel root, so every program with controls links this unit.
extern const bool kSkinHookLinked;
const bool kSkinHookLinked = true;

namespace {

const char* const kTransparent = "tessaroTransparent";

TGetSkinControllerClass previousCallback = nullptr;

// Neither the palette background nor the system one is drawn any more, so what lies behind shows
// through. The property is the mark that IsTransparent reads.
void SetTransparent(QWidget* w) {
  w->setAutoFillBackground(false);
  w->setAttribute(Qt::WA_NoSystemBackground);
  w->setProperty(kTransparent, true);
}

// The meta-object must be QFrame's own: QLabel and QScrollArea also derive from QFrame, and an
// ordinary cast would turn them into opaque panels.
bool IsPanel(QWidget* w) {
  return qobject_cast<TCustomBorderPanel*>(w) || w->metaObject() == &QFrame::staticMetaObject;
}

// The hook: a window about to be shown gets the walk while a skin or the themes are active.
void SkinFormsHook(QObject* receiver, QEvent* event) {
  if (event->type() != QEvent::Show || !receiver->isWidgetType()) return;
  auto* w = static_cast<QWidget*>(receiver);
  if (!w->isWindow() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip) return;
  bool themes = ThemesActive();
  bool skinned = TLookAndFeel::Root().Skinned();
  if (themes || skinned) MakeControlsSkinFriendly(w, themes, skinned, true);
}

// Put in at start-up, taken out when the application object goes.
void StartUp() {
  InstallSkinHook();
  qAddPostRoutine(RemoveSkinHook);
}
Q_COREAPP_STARTUP_FUNCTION(StartUp)

}  // namespace

bool ThemesActive() { return QApplication::style() && QApplication::style()->name().compare("windows", Qt::CaseInsensitive) != 0; }

bool IsTransparent(const QWidget* control) { return control->property(kTransparent).toBool(); }

// Each widget gets at most one treatment, and the first match wins. A label, for example, becomes
// transparent with skinned true and themesActive false, but stays untouched when both are true.
void MakeControlsSkinFriendly(QWidget* control, bool themesActive, bool skinned, bool recurse) {
  if (IsPanel(control)) {
    control->setAutoFillBackground(true);
    control->setAttribute(Qt::WA_OpaquePaintEvent);
  } else if (skinned && qobject_cast<QToolBar*>(control)) {
    SetTransparent(control);
  } else if (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control)) {
    SetTransparent(control);
  } else if (skinned && !themesActive && qobject_cast<QLabel*>(control)) {
    SetTransparent(control);
  }
  if (!recurse) return;
  for (QObject* child : control->children())
    if (auto* w = qobject_cast<QWidget*>(child)) MakeControlsSkinFriendly(w, themesActive, skinned, true);
}

// The earlier callback is asked even for a null control. Names are compared with the widget's own
// class name, so a QToolBar subclass with its own meta-object is not matched, while the cast for
// scroll areas accepts subclasses.
const TSkinControllerClass* GetSkinControllerClass(QWidget* control) {
  if (previousCallback)
    if (const TSkinControllerClass* c = previousCallback(control)) return c;
  if (!control) return nullptr;
  const char* name = control->metaObject()->className();
  if (platform::SameTextIgnoreCase(name, "QToolBar")) return &TdxSkinToolBarController::Class;
  if (platform::SameTextIgnoreCase(name, "TfrxTBPanel") || platform::SameTextIgnoreCase(name, "TfrxDockSite")) return &TdxSkinPanelController::Class;
  if (qobject_cast<QScrollArea*>(control)) return &TdxSkinScrollBoxController::Class;
  return nullptr;
}

void InstallSkinHook() {
  if (previousCallback) return;
  dxSetHook(SkinFormsHook);
  // The old callback must be saved before the slot is overwritten, because GetSkinControllerClass
  // asks it first and RemoveSkinHook puts it back.
  previousCallback = SkinControllerClassCallback();
  SkinControllerClassCallback() = GetSkinControllerClass;
}

void RemoveSkinHook() {
  if (!previousCallback) return;
  dxReleaseHook(SkinFormsHook);
  SkinControllerClassCallback() = previousCallback;
  previousCallback = nullptr;
}

const TSkinControllerClass TdxSkinToolBarController::Class = {
    "TdxSkinToolBarController",
    [](QWidget* c) -> TdxSkinCustomController* { return new TdxSkinToolBarController(c); }};

bool TdxSkinToolBarController::HandleMessage(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) {
    Control()->update();
    return false;
  }
  if (event->type() != QEvent::Paint) return false;
  // The frame: everything outside the contents shows what lies behind the tool bar.
  QWidget* bar = Control();
  QWidget* parent = bar->parentWidget();
  QRegion frame = QRegion(bar->rect()).subtracted(QRegion(bar->contentsRect()));
  if (parent && !frame.isEmpty()) {
    QPainter p(bar);
    p.setClipRegion(frame);
    // The region is the bar's place in its parent, and render puts its top left corner at the
    // painter's origin, so the background lines up. DrawWindowBackground alone draws no children,
    // which keeps the bar itself from being rendered again.
    parent->render(&p, QPoint(), QRegion(bar->geometry()), QWidget::DrawWindowBackground);
  }
  return false;  // the tool bar paints its own contents
}

// Lays out the buttons first, then the thumb in the track between them, then the pages beside it.
// With width 200, buttonSize 17, thumbSize 20 and position 50, the track is 166 and the offset 146
// * 50 / 200 = 36.5, rounded to 37. The thumb then covers pixels 54 to 73, the pages 17 to 53 and
// 74 to 182, and the second button 183 to 199.
void TcxScrollBarViewInfo::Calculate(bool vertical, int controlWidth, int controlHeight, int buttonSize,
                                     int thumbSize, bool visible, int position) {
  const int length = vertical ? controlHeight : controlWidth;
  const int breadth = vertical ? controlWidth : controlHeight;
  const int minimum = 0, maximum = length;
  auto rect = [&](int from, int to) {  // a span along the bar, as broad as the control
    return vertical ? QRect(QPoint(0, from), QPoint(breadth - 1, to - 1)) : QRect(QPoint(from, 0), QPoint(to - 1, breadth - 1));
  };
  // A bar too short for two full buttons gives each one half: length 20 with buttonSize 17 makes
  // two of 10.
  const int button = std::min(buttonSize, length / 2);
  firstButton = rect(0, button);
  secondButton = rect(length - button, length);
  // Cleared first, so a hidden bar or a track shorter than the thumb leaves null rectangles, not
  // those of an earlier call.
  thumb = firstPage = secondPage = QRect();
  if (!visible) return;
  const int track = length - 2 * button;
  if (track < thumbSize) return;
  int offset = 0;
  if (track != thumbSize && maximum != minimum) {
    // MulDiv: rounded to the nearest whole number.
    long long num = (long long)(track - thumbSize) * (position - minimum), den = maximum - minimum;
    offset = int((2 * num + (num >= 0 ? den : -den)) / (2 * den));
  }
  const int start = button + offset;
  thumb = rect(start, start + thumbSize);
  firstPage = rect(button, start);
  secondPage = rect(start + thumbSize, length - button);
}

const TSkinControllerClass TdxSkinScrollBoxController::Class = {
    "TdxSkinScrollBoxController",
    [](QWidget* c) -> TdxSkinCustomController* { return new TdxSkinScrollBoxController(c); }};

TdxSkinScrollBoxController::TdxSkinScrollBoxController(QWidget* control) : TdxSkinCustomController(control) {
  Recalculate();
}

void TdxSkinScrollBoxController::Recalculate() {
  auto* area = qobject_cast<QAbstractScrollArea*>(Control());
  if (!area) return;
  QStyle* style = area->style();
  int extent = style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, area);
  int thumb = style->pixelMetric(QStyle::PM_ScrollBarSliderMin, nullptr, area);
  QScrollBar* h = area->horizontalScrollBar();
  QScrollBar* v = area->verticalScrollBar();
  horz_.Calculate(false, area->width(), area->height(), extent, thumb, h->isVisible(), h->value());
  vert_.Calculate(true, area->width(), area->height(), extent, thumb, v->isVisible(), v->value());
}

bool TdxSkinScrollBoxController::HandleMessage(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) {
    Control()->update();
    return false;
  }
  if (event->type() == QEvent::Resize) Recalculate();
  return TdxSkinCustomController::HandleMessage(event);
}

bool TdxSkinScrollBoxController::PaintControl(QPainter& p) {
  // Rendering the parent below could lead back here; the nested call then paints nothing.
  if (busy_) return false;
  busy_ = true;
  QWidget* c = Control();
  const auto& painter = TLookAndFeel::Root().Painter();
  // A widget that does not fill its background shows its parent's; one with the application's
  // window colour gets the skin's panel; one given a colour of its own keeps it.
  if (!c->autoFillBackground() && c->parentWidget()) {
    c->parentWidget()->render(&p, QPoint(), QRegion(c->geometry()), QWidget::DrawWindowBackground);
  } else if (c->palette().color(QPalette::Window) == QApplication::palette().color(QPalette::Window)) {
    painter.DrawPanelContent(p, c->rect(), false);
  } else {
    p.fillRect(c->rect(), c->palette().color(QPalette::Window));
  }
  busy_ = false;
  return true;
}
