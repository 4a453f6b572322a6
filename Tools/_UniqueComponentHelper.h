#pragma once
// The stored identity of a framework component (a GUID text kept with the component), its dotted
// qualified identity along the owner chain, and the notice to interested components before and
// after an identity changes.
#include <string>

#include "Tools/_Component.h"
#include "Tools/_InterfaceData.h"

struct IUniqueComponent : IInterface {
  static constexpr TGUID IID = {0x45ED0402, 0x2EA6, 0x4F16, {0xB2, 0x67, 0x06, 0x5C, 0x84, 0x3E, 0x9F, 0x66}};
  virtual TIntf<IStringData> GetUniqueIdent() = 0;
  virtual TIntf<IStringData> GetQualifiedIdent() = 0;
  // True ends the qualified identity at this component.
  virtual bool IsRootComponent() = 0;

 protected:
  ~IUniqueComponent() = default;
};

struct IUniqueIdentListener : IInterface {
  static constexpr TGUID IID = {0x0F639DCD, 0xDAC9, 0x4CA1, {0x95, 0x56, 0x34, 0x22, 0x57, 0x79, 0xC9, 0xC1}};
  // Before the change; true asks for IdentChanged afterwards.
  virtual bool IdentChanging(IUniqueComponent* component) = 0;
  virtual void IdentChanged(IUniqueComponent* component) = 0;

 protected:
  ~IUniqueIdentListener() = default;
};

// The text of an IUniqueComponent's identity (empty for none).
std::string UniqueIdentOf(IUniqueComponent* component);

// Keeps the identity of the component it serves (its owner). Reference counted: the owner holds
// one reference, and whoever was handed its IUniqueComponent may keep it past the owner's end;
// the owner then detaches it, and it answers its identity without walking the owner chain.
class TUniqueComponentHelper : public TInterfacedObject, public IUniqueComponent {
 public:
  explicit TUniqueComponentHelper(TComponent* owner) : owner_(owner) {}

  TComponent* Owner() const { return owner_; }
  // The owner is going away.
  void DetachOwner() { owner_ = nullptr; }

  const std::string& UniqueIdent() const { return uniqueIdent_; }
  // A change of a non-empty identity asks every listener of the owner's component tree first
  // (depth first, the owner itself first) and tells those that asked for it afterwards.
  void SetUniqueIdent(const std::string& value);
  bool Root() const { return root_; }
  void SetRoot(bool value) { root_ = value; }
  std::string QualifiedIdent() const;

  HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  std::int32_t _AddRef() override { return AddRefImpl(); }
  std::int32_t _Release() override { return ReleaseImpl(); }
  TIntf<IStringData> GetUniqueIdent() override;
  TIntf<IStringData> GetQualifiedIdent() override;
  bool IsRootComponent() override { return root_; }

 private:
  TComponent* owner_;
  std::string uniqueIdent_;
  bool root_ = false;
};
