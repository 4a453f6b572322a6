/*
 * Presents a QObject as a TComponent by forwarding each query to the live object, so no state is
 * copied. ComponentOf creates one view per object on first request, keeps it in a map keyed by
 * address and erases it when the object emits destroyed. Owner, Components and Parent go through
 * ComponentOf as well, so walking the tree creates views as needed, and the same object gives the
 * same pointer while it lives.
 */
#include "controls/QtComponent.h"

#include <QWidget>
#include <memory>
#include <unordered_map>

#include "Tools/_Component.h"

namespace {

class TQObjectView : public TComponent {
 public:
  explicit TQObjectView(QObject* o) : o_(o) {}

  TComponent* Owner() const override { return ComponentOf(o_->parent()); }
  int ComponentCount() const override {
    auto* f = Framework();
    return int(o_->children().size()) + (f ? f->ExtraComponentCount() : 0);
  }
  TComponent* Components(int index) const override {
    const auto& children = o_->children();
    // Children come first and the framework's extras follow: with 3 children, index 4 is
    // ExtraComponent(1).
    if (index < children.size()) return ComponentOf(children[index]);
    auto* f = Framework();
    return f ? f->ExtraComponent(index - int(children.size())) : nullptr;
  }
  std::string Name() const override { return o_->objectName().toStdString(); }
  std::string ClassName() const override { return o_->metaObject()->className(); }
  bool IsForm() const override { return Widget() && Widget()->isWindow(); }
  TComponent* Parent() const override {
    QWidget* w = Widget();
    // A window has no parent control, even when Owner finds a parent object.
    return w && !w->isWindow() ? ComponentOf(w->parentWidget()) : nullptr;
  }
  HRESULT GetInterface(const TGUID& iid, void** obj) override {
    *obj = nullptr;
    auto* f = Framework();
    return f ? f->GetFrameworkInterface(iid, obj) : E_NOINTERFACE;
  }
  bool IsControl() const override { return Widget() != nullptr; }
  bool ControlVisible() const override { return !Widget() || !Widget()->isHidden(); }
  bool ControlEnabled() const override { return !Widget() || !Widget()->testAttribute(Qt::WA_Disabled); }
  // Testing the attribute avoids winId(), which would create the native window.
  bool ControlHasWindow() const override { return !Widget() || Widget()->testAttribute(Qt::WA_WState_Created); }
  bool ClientToScreen(int& x, int& y) const override {
    QWidget* w = Widget();
    if (!w) return false;
    const QPoint p = w->mapToGlobal(QPoint(x, y));
    x = p.x();
    y = p.y();
    return true;
  }
  int ControlWidth() const override { return Widget() ? Widget()->width() : 0; }
  int ControlHeight() const override { return Widget() ? Widget()->height() : 0; }

 private:
  QWidget* Widget() const { return o_->isWidgetType() ? static_cast<QWidget*>(o_) : nullptr; }
  TFrameworkObject* Framework() const { return dynamic_cast<TFrameworkObject*>(o_); }
  QObject* o_;
};

std::unordered_map<QObject*, std::unique_ptr<TQObjectView>>& Views() {
  // Never freed, so objects destroyed during program exit can still erase their entry.
  static auto* views = new std::unordered_map<QObject*, std::unique_ptr<TQObjectView>>;
  return *views;
}

}  // namespace

TComponent* ComponentOf(QObject* object) {
  if (!object) return nullptr;
  auto& views = Views();
  auto it = views.find(object);
  if (it != views.end()) return it->second.get();
  auto* view = new TQObjectView(object);
  views.emplace(object, view);
  // A pointer handed out by this function is valid only until its object is destroyed.
  QObject::connect(object, &QObject::destroyed, [object] { Views().erase(object); });
  return view;
}
