#pragma once
// The control side of a guided tour run by a plug-in host: a control's tour action registers
// the control as a target with the host's tour service, answers the service's questions about
// it and reports what the user does. Without a host (no owner offers IPluginComponentOwner)
// nothing is registered and nothing reported.
#include <cstdint>
#include <functional>
#include <string>

#include "Tools/QeltDialogs.h"
#include "Tools/_Component.h"
#include "Tools/_UniqueComponentHelper.h"
#include "platform/Exception.h"

// What a tour service asks a target. Texts are handed out as new values; an identifier handed
// in is released by the target.
struct ILiveTourTarget : IInterface {
  static constexpr TGUID IID = {0x5EE5451C, 0x2960, 0x476B, {0xB9, 0x24, 0x5A, 0x7E, 0xE0, 0x0D, 0x7A, 0x79}};
  virtual TIntf<IStringData> GetTargetName() = 0;
  virtual TIntf<IStringData> GetTargetCaption() = 0;
  virtual std::int32_t GetElementCount() = 0;
  // In screen coordinates.
  virtual void GetElementRect(std::int32_t index, QeltDialogs::TRect& rect) = 0;
  virtual void GetElementTexts(std::int32_t index, TIntf<IStringData>& caption, TIntf<IStringData>& hint) = 0;
  virtual TIntf<IStringData> GetElementId(std::int32_t index) = 0;
  // -1 when no element has that identifier.
  virtual std::int32_t IndexOfElementId(IStringData* id) = 0;
  virtual std::int32_t GetElementNumber(std::int32_t index) = 0;
  virtual bool IsElementShown(std::int32_t index) = 0;
  virtual void TourRunning(std::int32_t value, bool running) = 0;
  virtual bool QueryOptions(std::int32_t value, bool& first, bool& second) = 0;
  virtual std::int32_t QueryTexts(std::int32_t value, TIntf<IStringData>& first, TIntf<IStringData>& second) = 0;

 protected:
  ~ILiveTourTarget() = default;
};

// The tour service of a plug-in host.
struct ILiveTourService : IInterface {
  static constexpr TGUID IID = {0x52555259, 0xFD49, 0x4A32, {0xA8, 0x0D, 0xEA, 0x6E, 0x00, 0xC0, 0xA4, 0x1E}};
  virtual void RegisterTarget(ILiveTourTarget* target) = 0;
  virtual void UnregisterTarget(ILiveTourTarget* target) = 0;
  virtual void ReportEvent(ILiveTourTarget* target, std::int32_t value, std::uint8_t kind) = 0;
  virtual bool IsActive() = 0;

 protected:
  ~ILiveTourService() = default;
};

// A plug-in host; hands out its tour service (none when it has none).
struct IPluginHost : IInterface {
  static constexpr TGUID IID = {0x6A44554B, 0xFA44, 0x4909, {0x95, 0x4F, 0xD8, 0x2A, 0x93, 0x19, 0x97, 0x81}};
  virtual TIntf<ILiveTourService> GetLiveTourService() = 0;

 protected:
  ~IPluginHost() = default;
};

// Offered by the form of a plug-in host; hands out the host.
struct IPluginComponentOwner : IInterface {
  static constexpr TGUID IID = {0xE36481CB, 0xEBEC, 0x4867, {0xB8, 0x34, 0x77, 0x38, 0x8D, 0xED, 0x2D, 0xA1}};
  virtual TIntf<IPluginHost> GetPluginHost() = 0;

 protected:
  ~IPluginComponentOwner() = default;
};

// A new identity: a GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case.
std::string CreateUniqueIdent();

// The tour action of a control; the control (its owner) keeps it and frees it. Its reference
// count does nothing: a service holding its target is told by Unregister before it goes.
class TCustomLiveTourAction : public TComponent, public IUniqueIdentListener, public ILiveTourTarget {
 public:
  explicit TCustomLiveTourAction(TComponent* owner) : owner_(owner) {}
  ~TCustomLiveTourAction() override;

  std::string TargetName;
  std::function<void(TCustomLiveTourAction* sender, std::string& name)> OnGetTargetName;
  std::string TargetCaption;
  std::function<void(TCustomLiveTourAction* sender, std::string& caption)> OnGetTargetCaption;
  std::function<void(TCustomLiveTourAction* sender, int index, std::string& id)> OnGetElementId;

  // The owner's IPluginComponentOwner; raises when the owner has none.
  TIntf<IPluginComponentOwner> GetPluginComponentOwner() const;
  void Register();
  void Unregister();
  bool Registered() const { return registered_; }
  bool IsServiceActive() const;
  bool IsTourRunning() const { return tourRunning_ != 0; }
  // Kind 1 is reported only while a tour runs. A click is reported as value 0, kind 0.
  void ReportEvent(std::int32_t value, std::uint8_t kind);

  // The control and each parent up to the top are visible and enabled, and every windowed one
  // has its window.
  static bool IsControlShown(const TComponent* control);
  // The screen positions of the control's client points (0, 0) and (width, height).
  static void GetControlScreenRect(const TComponent* control, QeltDialogs::TRect& rect);
  static std::string GetComponentQualifiedIdent(TComponent* component);

  // The answers to the tour service, for subclasses to change.
  virtual void DoGetTargetName(std::string& name);
  virtual void DoGetTargetCaption(std::string& caption);
  virtual int DoGetElementCount() { return 0; }
  virtual void DoGetElementRect(int index, QeltDialogs::TRect& rect);
  virtual void DoGetElementTexts(int index, std::string& caption, std::string& hint);
  virtual void DoGetElementId(int index, std::string& id);
  virtual int DoGetElementNumber(int) { return 0; }
  virtual bool DoIsElementShown(int) { return true; }
  virtual int DoQueryTexts(std::string&, std::string&) { return 0; }

  // TComponent
  TComponent* Owner() const override { return owner_; }
  int ComponentCount() const override { return 0; }
  TComponent* Components(int) const override { return nullptr; }
  std::string Name() const override { return {}; }
  std::string ClassName() const override { return "TCustomLiveTourAction"; }
  HRESULT GetInterface(const TGUID& iid, void** obj) override { return QueryInterface(iid, obj); }

  // IInterface
  HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  std::int32_t _AddRef() override { return -1; }
  std::int32_t _Release() override { return -1; }
  // IUniqueIdentListener: unregistered while the owner's identity changes.
  bool IdentChanging(IUniqueComponent* component) override;
  void IdentChanged(IUniqueComponent* component) override;
  // ILiveTourTarget
  TIntf<IStringData> GetTargetName() override;
  TIntf<IStringData> GetTargetCaption() override;
  std::int32_t GetElementCount() override { return DoGetElementCount(); }
  void GetElementRect(std::int32_t index, QeltDialogs::TRect& rect) override { DoGetElementRect(index, rect); }
  void GetElementTexts(std::int32_t index, TIntf<IStringData>& caption, TIntf<IStringData>& hint) override;
  TIntf<IStringData> GetElementId(std::int32_t index) override;
  std::int32_t IndexOfElementId(IStringData* id) override;
  std::int32_t GetElementNumber(std::int32_t index) override { return DoGetElementNumber(index); }
  bool IsElementShown(std::int32_t index) override { return DoIsElementShown(index); }
  void TourRunning(std::int32_t value, bool running) override;
  bool QueryOptions(std::int32_t value, bool& first, bool& second) override;
  std::int32_t QueryTexts(std::int32_t value, TIntf<IStringData>& first, TIntf<IStringData>& second) override;

 private:
  TIntf<ILiveTourService> Service() const;
  TComponent* owner_;
  int tourRunning_ = 0;
  bool registered_ = false;
};
