#pragma once
// Declarations only: the reference-counted interface base and the two value interfaces that
// hand texts and typed values across interfaces.
//
// Conventions of every framework interface:
// - it begins with QueryInterface, _AddRef and _Release and carries a GUID (IID);
// - wide text crosses it as UTF-16 (char16_t), zero-terminated unless a length is given;
// - a value argument (IStringData* and the like) may be an object nobody holds yet (count 0):
//   the receiving method takes and drops one reference (ReleaseData), so such an object dies
//   when the method is done with it, while one the caller holds lives on;
// - a value result is a TIntf holding one reference for the caller.
#include <cstdint>
#include <utility>

#include "platform/Guid.h"

using TGUID = platform::TGUID;

using HRESULT = std::int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

// Days since 30 December 1899, the fraction being the time of day.
using TDateTime = double;

struct IInterface {
  static constexpr TGUID IID = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
  virtual HRESULT QueryInterface(const TGUID& iid, void** obj) = 0;
  virtual std::int32_t _AddRef() = 0;
  virtual std::int32_t _Release() = 0;

 protected:
  ~IInterface() = default;
};

// An interface reference that holds one count, like an interface variable.
template <class T>
class TIntf {
 public:
  TIntf() = default;
  TIntf(std::nullptr_t) {}
  // Takes a reference of its own (the object may have had none).
  TIntf(T* p) : p_(p) {
    if (p_) p_->_AddRef();
  }
  TIntf(const TIntf& o) : TIntf(o.p_) {}
  TIntf(TIntf&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  TIntf(const TIntf<U>& o) : TIntf(static_cast<T*>(o.get())) {}
  ~TIntf() { reset(); }
  TIntf& operator=(TIntf o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->_Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // QueryInterface: empty when the object does not offer U.
  template <class U>
  TIntf<U> Query() const {
    void* q = nullptr;
    if (!p_ || p_->QueryInterface(U::IID, &q) != S_OK) return {};
    return TIntf<U>::Adopt(static_cast<U*>(q));
  }
  // Wraps a pointer whose count was already raised for us.
  static TIntf Adopt(T* p) {
    TIntf r;
    r.p_ = p;
    return r;
  }

 private:
  T* p_ = nullptr;
};

struct IStringData;
struct IAnsiStringData;
struct IBinaryData;

// A typed view of any value.
struct IVariantData : IInterface {
  static constexpr TGUID IID = {0x971DE96A, 0xB487, 0x4665, {0xB9, 0x87, 0x76, 0x0C, 0x23, 0x2B, 0x20, 0x4C}};
  virtual std::uint8_t DataKind() = 0;   // 1 text, 3 bytes
  virtual std::uint16_t VarType() = 0;   // 258 Unicode string, 8209 array of bytes
  virtual bool AsBoolean() = 0;
  virtual TIntf<IStringData> AsStringData() = 0;
  virtual TIntf<IAnsiStringData> AsAnsiStringData() = 0;
  virtual TIntf<IBinaryData> AsBinaryData() = 0;
  virtual double AsFloat() = 0;
  virtual std::int32_t AsInteger() = 0;
  virtual TDateTime AsDateTime() = 0;
  virtual std::int64_t AsInt64() = 0;
  virtual TIntf<IInterface> AsInterface() = 0;

 protected:
  ~IVariantData() = default;
};

// A wide text.
struct IStringData : IVariantData {
  static constexpr TGUID IID = {0x15220DCE, 0x3380, 0x429E, {0xA0, 0x7F, 0x82, 0xA9, 0xFE, 0x1F, 0xB7, 0xAD}};
  virtual std::int32_t Length() = 0;
  // The first character; an empty text gives a pointer to a zero.
  virtual const char16_t* Data() = 0;
  // The characters up to the first zero.
  virtual void SetText(const char16_t* p) = 0;
  // Exactly len characters, zeros included.
  virtual void SetData(const char16_t* p, std::int32_t len) = 0;
  // Ordinal, case-sensitive: negative, 0 or positive. Other is released afterwards.
  virtual std::int32_t Compare(IStringData* other) = 0;
  virtual std::int32_t CompareChars(const char16_t* p) = 0;

 protected:
  ~IStringData() = default;
};
