/*
 * Decides whether a skin or the native style draws the controls, and tells them when that changes.
 * A look-and-feel answers a value itself or, when it is unset, asks its master, up to the root;
 * the skin name found is looked up in the engine, and a name without a loaded skin falls back to
 * native drawing. Changes travel the other way, from the engine to the root and from there through
 * Changed to the followers. The skin controller listens to the root and swaps the application
 * palette, keeping the earlier one to restore.
 */
#include "controls/LookAndFeel.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

QColor ToQColor(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }

TColor FromQColor(const QColor& c) { return RGBColor(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue())); }

// Rings are drawn inwards and stop where they meet, so too large a width fills a small rectangle
// and stays inside it: 5 by 5 with width 10 gets rings 0, 1 and 2, as 2 * 3 is no longer below 5.
void DrawInnerFrame(QPainter& p, const QRect& r, const QColor& c, int width) {
  for (int i = 0; i < width && 2 * i < std::min(r.width(), r.height()); ++i) {
    QRect f = r.adjusted(i, i, -i, -i);
    p.fillRect(QRect(f.left(), f.top(), f.width(), 1), c);
    p.fillRect(QRect(f.left(), f.bottom(), f.width(), 1), c);
    p.fillRect(QRect(f.left(), f.top(), 1, f.height()), c);
    p.fillRect(QRect(f.right(), f.top(), 1, f.height()), c);
  }
}

void TNativePainter::DrawPanelContent(QPainter& p, const QRect& r, bool border) const {
  const QPalette pal = QApplication::palette();
  p.fillRect(r, pal.color(QPalette::Window));
  if (!border) return;
  QStyleOptionFrame o;
  o.rect = r;
  o.palette = pal;
  o.lineWidth = 1;
  o.frameShape = QFrame::Box;
  o.state = QStyle::State_Sunken;
  QApplication::style()->drawPrimitive(QStyle::PE_Frame, &o, &p);
}

void TNativePainter::DrawWindowContent(QPainter& p, const QRect& r) const {
  p.fillRect(r, QApplication::palette().color(QPalette::Window));
}

void TSkinPainter::DrawElement(QPainter& p, const QRect& r, std::string_view name, bool border) const {
  // An element the skin lacks is drawn with the default values of TSkinElement, not skipped.
  TSkinElement e;
  if (const TSkinElement* found = skin_.Element(name)) e = *found;
  if (e.top == e.bottom) {
    p.fillRect(r, ToQColor(e.top));
  } else {
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, ToQColor(e.top));
    g.setColorAt(1, ToQColor(e.bottom));
    p.fillRect(r, g);
  }
  if (border) DrawInnerFrame(p, r, ToQColor(e.border), e.borderWidth);
}

void TSkinPainter::DrawPanelContent(QPainter& p, const QRect& r, bool border) const {
  DrawElement(p, r, kElementPanelContent, border);
}

void TSkinPainter::DrawWindowContent(QPainter& p, const QRect& r) const {
  DrawElement(p, r, kElementWindowContent, false);
}

// Colours the skin does not name stay those of `base`, so `base` must be an unskinned palette, or
// colours of a former skin would remain in this one.
QPalette TSkinPainter::Palette(const QPalette& base) const {
  QPalette pal = base;
  auto color = [&](std::string_view name, QColor def) {
    auto it = skin_.colors.find(name);
    return it == skin_.colors.end() ? def : ToQColor(it->second);
  };
  QColor window = base.color(QPalette::Window);
  if (const TSkinElement* e = skin_.Element(kElementWindowContent)) window = ToQColor(e->top);
  QColor text = color("ContentTextColor", base.color(QPalette::Text));
  QColor border = color("ContainerBorderColor", base.color(QPalette::Mid));
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(group, QPalette::Window, window);
    pal.setColor(group, QPalette::WindowText, text);
    pal.setColor(group, QPalette::Base, color("ContentColor", base.color(QPalette::Base)));
    pal.setColor(group, QPalette::AlternateBase, color("ContentEvenColor", base.color(QPalette::AlternateBase)));
    pal.setColor(group, QPalette::Text, text);
    pal.setColor(group, QPalette::Button, color("HeaderBackgroundColor", base.color(QPalette::Button)));
    pal.setColor(group, QPalette::ButtonText, text);
    pal.setColor(group, QPalette::Highlight, color("SelectionColor", base.color(QPalette::Highlight)));
    pal.setColor(group, QPalette::HighlightedText, color("SelectionTextColor", base.color(QPalette::HighlightedText)));
    pal.setColor(group, QPalette::Mid, border);
    pal.setColor(group, QPalette::Dark, border.darker(130));
    pal.setColor(group, QPalette::Light, window.lighter(108));
    pal.setColor(group, QPalette::Midlight, window.lighter(104));
  }
  // Disabled widgets get only these two backgrounds; their text and button colours stay those of
  // `base`.
  pal.setColor(QPalette::Disabled, QPalette::Window, window);
  pal.setColor(QPalette::Disabled, QPalette::Base, color("ContentColor", base.color(QPalette::Base)));
  return pal;
}

TSkinEngine& TSkinEngine::Instance() {
  static TSkinEngine* engine = new TSkinEngine;  // lives as long as the program
  return *engine;
}

void TSkinEngine::LoadUserSkin(std::string_view data, std::string_view skinName) {
  auto skins = ReadSkinFile(data);
  const TSkinData* chosen = &skins.front();
  if (!skinName.empty()) {
    chosen = nullptr;
    // The search runs to the end, so of several skins with the same name the last one is taken.
    for (const auto& s : skins)
      if (s.displayName == skinName) chosen = &s;
    if (!chosen) throw ESkinDataError("Invalid skin data: no skin named " + std::string(skinName));
  }
  // Reached only once a skin is chosen, so a failure above leaves the old one in place.
  // Look-and-feels that hold the old painter keep it alive until they next ask for one.
  userSkin_ = std::make_shared<const TSkinPainter>(*chosen);
  emit SkinsChanged();
}

std::shared_ptr<const TSkinPainter> TSkinEngine::Painter(std::string_view skinName) const {
  return skinName == kUserSkinName ? userSkin_ : nullptr;
}

namespace {
const TNativePainter& NativePainter() {
  static const TNativePainter painter;
  return painter;
}
}  // namespace

// Defined by the skin hook, so that every program with controls links the hook in.
extern const bool kSkinHookLinked;

// The root has no master to ask, so both values are set here: the getters stop their walk up at a
// value that is set. The root alone listens to the engine; the others hear of skin changes through
// their masters.
TLookAndFeel::TLookAndFeel(bool) : QObject(nullptr) {
  nativeStyle_ = false;
  skinName_ = "";
  connect(&TSkinEngine::Instance(), &TSkinEngine::SkinsChanged, this, &TLookAndFeel::Changed);
}

TLookAndFeel& TLookAndFeel::Root() {
  static TLookAndFeel* root = kSkinHookLinked ? new TLookAndFeel(true) : nullptr;
  return *root;
}

TLookAndFeel::TLookAndFeel(QObject* owner, TLookAndFeel* master) : QObject(owner) {
  // The master is kept as a plain pointer and asked for each unset value, so it must outlive this
  // object.
  master_ = master ? master : &Root();
  connect(master_, &TLookAndFeel::Changed, this, &TLookAndFeel::Changed);
}

bool TLookAndFeel::NativeStyle() const { return nativeStyle_ ? *nativeStyle_ : master_->NativeStyle(); }

void TLookAndFeel::SetNativeStyle(bool value) {
  // An unset value equals neither true nor false, so setting the value already inherited still
  // stores it, and this object then stops following its master in it.
  if (nativeStyle_ == value) return;
  nativeStyle_ = value;
  emit Changed();
}

std::string TLookAndFeel::SkinName() const { return skinName_ ? *skinName_ : master_->SkinName(); }

void TLookAndFeel::SetSkinName(std::string_view name) {
  if (skinName_ == name) return;
  skinName_ = std::string(name);
  emit Changed();
}

void TLookAndFeel::Assign(const TLookAndFeel& source) {
  if (&source == this) return;
  nativeStyle_ = source.nativeStyle_;
  skinName_ = source.skinName_;
  emit Changed();
}

const TLookAndFeelPainter& TLookAndFeel::Painter() const {
  // The member shares ownership, so the returned reference survives LoadUserSkin() replacing the
  // skin; it may end with the next call of Painter() on this object.
  painter_ = TSkinEngine::Instance().Painter(SkinName());
  if (painter_) return *painter_;
  return NativePainter();
}

TSkinController::TSkinController(QObject* owner) : QObject(owner) {
  connect(&TLookAndFeel::Root(), &TLookAndFeel::Changed, this, &TSkinController::ApplyPalette);
  ApplyPalette();
}

void TSkinController::ApplyPalette() {
  if (!qApp) return;
  const auto& painter = TLookAndFeel::Root().Painter();
  if (painter.IsSkin()) {
    // Saved only on the change from unskinned to skinned: a second skin builds on the same saved
    // palette, not on the first skin's colours.
    if (!original_) original_ = QApplication::palette();
    QApplication::setPalette(static_cast<const TSkinPainter&>(painter).Palette(*original_));
  } else if (original_) {
    QApplication::setPalette(*original_);
    // Forgotten after the restore, so that the next skin saves the palette in force by then.
    original_.reset();
  }
}
