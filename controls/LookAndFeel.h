#pragma once
// The look-and-feel layer of the controls: the application's root look-and-feel, which every
// control's own look-and-feel follows unless it sets a value itself, the painters that draw the
// controls' elements (natively through QStyle, or from skin data), the user skin loaded at run
// time and the skin controller that makes a skin the active one.
#include <QColor>
#include <QObject>
#include <QPalette>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "controls/_Colors.h"
#include "controls/skins/_SkinData.h"

class QPainter;
class QRect;

QColor ToQColor(TColor c);
TColor FromQColor(const QColor& c);
// A frame `width` pixels wide along the inside of r.
void DrawInnerFrame(QPainter& p, const QRect& r, const QColor& c, int width);

class TLookAndFeelPainter {
 public:
  virtual ~TLookAndFeelPainter() = default;
  virtual bool IsSkin() const = 0;
  // The panel element, with its frame when `border` is set.
  virtual void DrawPanelContent(QPainter& p, const QRect& r, bool border) const = 0;
  // The background of a window's client area.
  virtual void DrawWindowContent(QPainter& p, const QRect& r) const = 0;
  // A base colour of the skin; the native painter answers `def`.
  virtual TColor SkinColor(std::string_view name, TColor def) const = 0;
};

// Draws through the application's QStyle and palette.
class TNativePainter : public TLookAndFeelPainter {
 public:
  bool IsSkin() const override { return false; }
  void DrawPanelContent(QPainter& p, const QRect& r, bool border) const override;
  void DrawWindowContent(QPainter& p, const QRect& r) const override;
  TColor SkinColor(std::string_view, TColor def) const override { return def; }
};

// Draws the elements of one skin.
class TSkinPainter : public TLookAndFeelPainter {
 public:
  explicit TSkinPainter(TSkinData skin) : skin_(std::move(skin)) {}
  bool IsSkin() const override { return true; }
  void DrawPanelContent(QPainter& p, const QRect& r, bool border) const override;
  void DrawWindowContent(QPainter& p, const QRect& r) const override;
  TColor SkinColor(std::string_view name, TColor def) const override { return skin_.Color(name, def); }
  const TSkinData& Skin() const { return skin_; }
  // The palette that makes Qt's own widgets follow the skin's base colours.
  QPalette Palette(const QPalette& base) const;
  // The named element's fill, and its frame when `border` is set.
  void DrawElement(QPainter& p, const QRect& r, std::string_view name, bool border) const;

 private:
  TSkinData skin_;
};

// The name under which a skin loaded from data at run time is kept.
inline constexpr std::string_view kUserSkinName = "UserSkin";

// The skins the program knows: the user skin, once skin data has been loaded.
class TSkinEngine : public QObject {
  Q_OBJECT
 public:
  static TSkinEngine& Instance();
  // Replaces the user skin by the skin named `skinName` in the data, or the first one when the
  // name is empty. Raises ESkinDataError when the data cannot be read or has no such skin; the
  // user skin then stays as it was.
  void LoadUserSkin(std::string_view data, std::string_view skinName = {});
  // The painter of a skin name, or null when no such skin is loaded.
  std::shared_ptr<const TSkinPainter> Painter(std::string_view skinName) const;

 signals:
  void SkinsChanged();

 private:
  std::shared_ptr<const TSkinPainter> userSkin_;
};

class TLookAndFeel : public QObject {
  Q_OBJECT
 public:
  // A look-and-feel that follows `master` (the root when null) in every value it does not set.
  explicit TLookAndFeel(QObject* owner = nullptr, TLookAndFeel* master = nullptr);
  // The application's root look-and-feel: follows nothing; native style off, no skin.
  static TLookAndFeel& Root();

  bool NativeStyle() const;
  void SetNativeStyle(bool value);
  std::string SkinName() const;
  void SetSkinName(std::string_view name);
  // Copies the values `source` sets itself; the others follow the master again.
  void Assign(const TLookAndFeel& source);

  // The painter that draws: the named skin's while it is loaded, else the native one.
  const TLookAndFeelPainter& Painter() const;
  bool Skinned() const { return Painter().IsSkin(); }

 signals:
  // Any value or the skin data behind it changed, here or in the master.
  void Changed();

 private:
  TLookAndFeel(bool root);
  TLookAndFeel* master_ = nullptr;
  std::optional<bool> nativeStyle_;
  std::optional<std::string> skinName_;
  mutable std::shared_ptr<const TSkinPainter> painter_;  // keeps the painter alive while used
};

// The skin controller of a program's main window: its skin name becomes the root's, and while
// the root is skinned the application palette follows the skin.
class TSkinController : public QObject {
  Q_OBJECT
 public:
  explicit TSkinController(QObject* owner = nullptr);
  void SetSkinName(std::string_view name) { TLookAndFeel::Root().SetSkinName(name); }
  std::string SkinName() const { return TLookAndFeel::Root().SkinName(); }

 private:
  void ApplyPalette();
  std::optional<QPalette> original_;
};
