#pragma once
// Reference-counted value objects that carry a text, an 8-bit text, a byte array or a string
// list across interfaces (declarations of IVariantData and IStringData: _InterfaceDataDef.h).
// 8-bit texts are in the system ANSI code page (Windows-1252).
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Tools/_InterfaceDataDef.h"
#include "platform/Exception.h"
#include "platform/StringList.h"

// A text that does not convert to the asked type.
class EConvertError : public platform::Exception {
 public:
  using Exception::Exception;
};

// A conversion the value does not support.
class EAssertionFailed : public platform::Exception {
 public:
  using Exception::Exception;
};

// An 8-bit text.
struct IAnsiStringData : IInterface {
  static constexpr TGUID IID = {0xAD4F8381, 0xCCF1, 0x4D11, {0x92, 0xF0, 0x84, 0xB3, 0x2D, 0x96, 0x9E, 0x6A}};
  virtual std::int32_t Length() = 0;
  virtual const char* Data() = 0;
  virtual void SetText(const char* p) = 0;
  virtual void SetData(const char* p, std::int32_t len) = 0;

 protected:
  ~IAnsiStringData() = default;
};

// The byte array of a TBinaryData, shared between holders like a dynamic array.
using TBytes = std::shared_ptr<std::vector<std::uint8_t>>;

// A byte array.
struct IBinaryData : IVariantData {
  static constexpr TGUID IID = {0x4C3A9B1E, 0x6D2F, 0x4E85, {0x9A, 0x17, 0x2B, 0x5E, 0xC0, 0x8D, 0x41, 0x73}};
  virtual std::int64_t Size() = 0;
  // The object's array reference (never null), through which the caller reaches the bytes.
  virtual TBytes* Data() = 0;
  // The object's array becomes that array: shared, not copied.
  virtual void SetBytes(const TBytes& bytes) = 0;
  // The array becomes a copy of size bytes at buffer; a negative size raises.
  virtual void SetBuffer(const void* buffer, std::int64_t size) = 0;

 protected:
  ~IBinaryData() = default;
};

// A list of texts. Text arguments are zero-terminated wide text; value arguments are
// released after use; an index outside the list raises platform::EStringListError.
struct IStringListData : IInterface {
  static constexpr TGUID IID = {0xFE676408, 0xBCEC, 0x48BD, {0x85, 0x97, 0x48, 0x06, 0x01, 0xFC, 0x4F, 0xF9}};
  virtual std::int32_t TextLength() = 0;
  virtual void SetText(IStringData* value) = 0;
  virtual TIntf<IStringData> Text() = 0;
  virtual std::int32_t Compare(IStringData* value) = 0;
  virtual std::int32_t CompareChars(const char16_t* p) = 0;
  virtual std::int32_t Count() = 0;
  virtual TIntf<IStringData> Get(std::int32_t index) = 0;
  virtual void Put(std::int32_t index, IStringData* value) = 0;
  virtual std::int32_t AddObject(const char16_t* p, void* obj) = 0;
  virtual std::int32_t IndexOf(const char16_t* p) = 0;
  virtual void Delete(std::int32_t index) = 0;
  virtual TIntf<IStringData> CommaText() = 0;
  virtual void SetCommaText(IStringData* value) = 0;
  virtual void Sort() = 0;
  virtual TIntf<IStringData> Values(const char16_t* name) = 0;
  virtual TIntf<IStringData> ValueFromIndex(std::int32_t index) = 0;
  virtual TIntf<IStringData> Names(std::int32_t index) = 0;
  virtual void* Objects(std::int32_t index) = 0;
  virtual void PutObject(std::int32_t index, void* obj) = 0;
  virtual std::int32_t IndexOfName(const char16_t* name) = 0;
  virtual std::int32_t IndexOfObject(void* obj) = 0;
  virtual TIntf<IStringData> Last() = 0;
  virtual TIntf<IStringData> First() = 0;
  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;

 protected:
  ~IStringListData() = default;
};

// Base of the value classes: lives while references exist and destroys itself at the last
// _Release. An object nobody has referenced yet has the count 0.
class TInterfacedObject {
 public:
  TInterfacedObject() = default;
  TInterfacedObject(const TInterfacedObject&) = delete;
  TInterfacedObject& operator=(const TInterfacedObject&) = delete;
  virtual ~TInterfacedObject() = default;
  std::int32_t RefCount() const { return refCount_.load(); }

 protected:
  std::int32_t AddRefImpl() { return ++refCount_; }
  std::int32_t ReleaseImpl() {
    const std::int32_t n = --refCount_;
    if (n == 0) delete this;
    return n;
  }

 private:
  std::atomic<std::int32_t> refCount_{0};
};

// The conversions of a value that is a text (kind 1, a Unicode string): as 8-bit text and bytes
// in the ANSI code page, and read as a Boolean, a number or a date, where a text that does not
// convert raises EConvertError. Base is the interface that carries them (IStringData, or
// IVariantData beside another).
template <class Base>
class TTextVariant : public Base {
 public:
  std::uint8_t DataKind() override { return 1; }
  std::uint16_t VarType() override { return 258; }
  bool AsBoolean() override;
  TIntf<IAnsiStringData> AsAnsiStringData() override;
  TIntf<IBinaryData> AsBinaryData() override;
  double AsFloat() override;
  std::int32_t AsInteger() override;
  TDateTime AsDateTime() override;
  std::int64_t AsInt64() override;

 protected:
  ~TTextVariant() = default;
  // The text the conversions read.
  virtual std::u16string VariantText() = 0;
};
extern template class TTextVariant<IStringData>;
extern template class TTextVariant<IVariantData>;

class TStringData : public TInterfacedObject, public TTextVariant<IStringData> {
 public:
  explicit TStringData(std::u16string text = {}) : text_(std::move(text)) {}

  HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  std::int32_t _AddRef() override { return AddRefImpl(); }
  std::int32_t _Release() override { return ReleaseImpl(); }

  TIntf<IStringData> AsStringData() override { return this; }
  TIntf<IInterface> AsInterface() override { return static_cast<IStringData*>(this); }

  std::int32_t Length() override { return static_cast<std::int32_t>(text_.size()); }
  const char16_t* Data() override { return text_.c_str(); }
  void SetText(const char16_t* p) override;
  void SetData(const char16_t* p, std::int32_t len) override;
  std::int32_t Compare(IStringData* other) override;
  std::int32_t CompareChars(const char16_t* p) override;

 private:
  std::u16string VariantText() override { return text_; }
  std::u16string text_;
};

class TAnsiStringData : public TInterfacedObject, public IAnsiStringData {
 public:
  explicit TAnsiStringData(std::string text = {}) : text_(std::move(text)) {}

  HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  std::int32_t _AddRef() override { return AddRefImpl(); }
  std::int32_t _Release() override { return ReleaseImpl(); }

  std::int32_t Length() override { return static_cast<std::int32_t>(text_.size()); }
  const char* Data() override { return text_.c_str(); }
  void SetText(const char* p) override { text_ = p ? p : ""; }
  void SetData(const char* p, std::int32_t len) override;

 private:
  std::string text_;
};

class TBinaryData : public TInterfacedObject, public IBinaryData {
 public:
  // The bytes of an 8-bit text, unconverted.
  explicit TBinaryData(const std::string& bytes = {});

  HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  std::int32_t _AddRef() override { return AddRefImpl(); }
  std::int32_t _Release() override { return ReleaseImpl(); }

  std::uint8_t DataKind() override { return 3; }
  std::uint16_t VarType() override { return 8209; }
  bool AsBoolean() override;
  TIntf<IStringData> AsStringData() override;
  TIntf<IAnsiStringData> AsAnsiStringData() override;
  TIntf<IBinaryData> AsBinaryData() override { return this; }
  double AsFloat() override;
  std::int32_t AsInteger() override;
  TDateTime AsDateTime() override;
  std::int64_t AsInt64() override;
  TIntf<IInterface> AsInterface() override { return static_cast<IBinaryData*>(this); }

  std::int64_t Size() override { return static_cast<std::int64_t>(bytes_->size()); }
  TBytes* Data() override { return &bytes_; }
  void SetBytes(const TBytes& bytes) override;
  void SetBuffer(const void* buffer, std::int64_t size) override;

 private:
  TBytes bytes_;
};

// Wraps a string list; with ownsStrings the list is deleted with the value object.
class TStringListData : public TInterfacedObject, public IStringListData, public TTextVariant<IVariantData> {
 public:
  TStringListData(platform::TStrings* strings, bool ownsStrings);
  ~TStringListData() override;

  HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  std::int32_t _AddRef() override { return AddRefImpl(); }
  std::int32_t _Release() override { return ReleaseImpl(); }

  std::int32_t TextLength() override;
  void SetText(IStringData* value) override;
  TIntf<IStringData> Text() override;
  std::int32_t Compare(IStringData* value) override;
  std::int32_t CompareChars(const char16_t* p) override;
  std::int32_t Count() override { return strings_->Count(); }
  TIntf<IStringData> Get(std::int32_t index) override;
  void Put(std::int32_t index, IStringData* value) override;
  std::int32_t AddObject(const char16_t* p, void* obj) override;
  std::int32_t IndexOf(const char16_t* p) override;
  void Delete(std::int32_t index) override { strings_->Delete(index); }
  TIntf<IStringData> CommaText() override;
  void SetCommaText(IStringData* value) override;
  void Sort() override;
  TIntf<IStringData> Values(const char16_t* name) override;
  TIntf<IStringData> ValueFromIndex(std::int32_t index) override;
  TIntf<IStringData> Names(std::int32_t index) override;
  void* Objects(std::int32_t index) override { return strings_->Objects(index); }
  void PutObject(std::int32_t index, void* obj) override { strings_->PutObject(index, obj); }
  std::int32_t IndexOfName(const char16_t* name) override;
  std::int32_t IndexOfObject(void* obj) override { return strings_->IndexOfObject(obj); }
  TIntf<IStringData> Last() override;
  TIntf<IStringData> First() override;
  void BeginUpdate() override { strings_->BeginUpdate(); }
  void EndUpdate() override { strings_->EndUpdate(); }

  TIntf<IStringData> AsStringData() override { return Text(); }
  TIntf<IInterface> AsInterface() override { return static_cast<IStringListData*>(this); }

 private:
  std::u16string VariantText() override { return strings_->Text(); }
  platform::TStrings* strings_;
  bool ownsStrings_;
};

// Takes one reference and drops it again, so a value object nobody holds is destroyed.
void ReleaseData(IInterface* value);
// The text of value (empty for null), zeros included; with release, ReleaseData follows.
std::u16string StringDataToStr(IStringData* value, bool release);
// StringDataToStr converted as a 32-bit integer, the low 32 bits of def when it does not.
std::int64_t StringDataToInt(IStringData* value, bool release, std::int64_t def);
// The list's text (empty for null); with release, ReleaseData follows.
std::u16string VariantDataToStr(IStringListData* value, bool release);

// Conversions the value objects use beside the platform's (platform/Convert.h).
// A 64-bit integer in the form of platform::TryStrToInt (hexadecimal up to 16 digits).
std::optional<std::int64_t> TryStrToInt64(std::string_view text);
// Floating point in the process locale's format (its decimal separator); no "inf" or "nan".
std::optional<double> TryStrToFloatLocale(std::string_view text);
