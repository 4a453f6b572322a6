#pragma once
// A component as the framework's identity and tour code sees it: a place in an owner tree
// (owner, owned components in order), a name and class name, for controls the parent control,
// and the framework interfaces it offers. Toolkit objects are seen through views that
// implement this (the Qt side: controls/QtComponent.h), so the code above stays free of Qt.
#include <string>

#include "Tools/_InterfaceDataDef.h"

class TComponent {
 public:
  virtual ~TComponent() = default;
  virtual TComponent* Owner() const = 0;
  virtual int ComponentCount() const = 0;
  virtual TComponent* Components(int index) const = 0;
  virtual std::string Name() const = 0;
  virtual std::string ClassName() const = 0;
  // A form: a window of its own.
  virtual bool IsForm() const { return false; }
  // The control this one sits in (none for components and windows).
  virtual TComponent* Parent() const { return nullptr; }
  // QueryInterface of the component's framework interfaces; raises the count of what it gives.
  virtual HRESULT GetInterface(const TGUID& iid, void** obj) = 0;

  // Controls only: the own visible and enabled flags, whether a windowed control has its
  // window, and the screen position of a client point (false when it cannot be told).
  virtual bool IsControl() const { return false; }
  virtual bool ControlVisible() const { return true; }
  virtual bool ControlEnabled() const { return true; }
  virtual bool ControlHasWindow() const { return true; }
  virtual bool ClientToScreen(int& x, int& y) const { return (void)x, (void)y, false; }
  virtual int ControlWidth() const { return 0; }
  virtual int ControlHeight() const { return 0; }

  template <class I>
  TIntf<I> Supports() {
    void* p = nullptr;
    if (GetInterface(I::IID, &p) != S_OK || !p) return {};
    return TIntf<I>::Adopt(static_cast<I*>(p));
  }
};

// Implemented by a toolkit object (a control, a menu, a form) that offers framework interfaces
// and owns framework components that are not toolkit objects (its tour action).
class TFrameworkObject {
 public:
  virtual HRESULT GetFrameworkInterface(const TGUID& iid, void** obj) = 0;
  virtual int ExtraComponentCount() const { return 0; }
  virtual TComponent* ExtraComponent(int) const { return nullptr; }

 protected:
  ~TFrameworkObject() = default;
};
