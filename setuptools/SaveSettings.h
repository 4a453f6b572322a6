#pragma once
// TSaveSettings: an ini-style settings store over one XML settings file, safe to share between
// threads (many readers or one writer at a time). Numbers are kept in one locale-independent
// text form; the store can make a storage folder named after its file.
#include <memory>
#include <shared_mutex>
#include <string>

#include "Tools/_InterfaceData.h"

class TXMLIniFile;

// Section and key names are zero-terminated wide text; string values are IStringData values,
// released after use. Without a settings file, reads give empty or default values and writes
// do nothing.
struct ISaveSettings : IInterface {
  static constexpr TGUID IID = {0x57C4FA86, 0x4B27, 0x4A48, {0xB1, 0x8F, 0xFC, 0x4F, 0x39, 0x0B, 0xF8, 0x3D}};
  virtual void WriteString(const char16_t* section, const char16_t* ident, IStringData* value) = 0;
  virtual TIntf<IStringData> ReadString(const char16_t* section, const char16_t* ident) = 0;
  virtual void UpdateFile() = 0;
  virtual void Noop(std::int32_t) = 0;
  virtual void WriteInteger(const char16_t* section, const char16_t* ident, std::int64_t value) = 0;
  // 0 when absent or not an integer.
  virtual std::int64_t ReadInteger(const char16_t* section, const char16_t* ident) = 0;
  virtual void WriteFloat(const char16_t* section, const char16_t* ident, double value) = 0;
  virtual double ReadFloat(const char16_t* section, const char16_t* ident) = 0;
  virtual void WriteBool(const char16_t* section, const char16_t* ident, bool value) = 0;
  // True only when the text reads as the integer 1.
  virtual bool ReadBool(const char16_t* section, const char16_t* ident) = 0;
  // def when absent, not an integer or the smallest 32-bit integer, else whether it is 1.
  virtual bool ReadBoolDef(const char16_t* section, const char16_t* ident, bool def) = 0;
  virtual std::int64_t ReadIntegerDef(const char16_t* section, const char16_t* ident,
                                      std::int32_t def) = 0;
  virtual void EraseSection(const char16_t* section) = 0;
  virtual void DeleteKey(const char16_t* section, const char16_t* ident) = 0;
  // The section holds at least one key.
  virtual bool SectionExists(const char16_t* section) = 0;
  // The key exists, letter case ignored.
  virtual bool ValueExists(const char16_t* section, const char16_t* ident) = 0;
  virtual TIntf<IStringData> GetStoragePath() = 0;
  virtual TIntf<IStringData> GetFileName() = 0;
  // Reads the file again from disk: unsaved changes are dropped.
  virtual void Reload() = 0;

 protected:
  ~ISaveSettings() = default;
};

// Its lifetime is its creator's: interface references do not count.
class TSaveSettings : public ISaveSettings {
 public:
  TSaveSettings();
  virtual ~TSaveSettings();

  std::string FileName() const;
  // Drops the current file unwritten and opens this one (a missing file reads as empty). With
  // UseStoragePath, the storage folder (the file's folder, its name without extension, "/") is
  // made with all missing parents. Raises EXMLParserError for a damaged file (the store then
  // has no file) and platform::Exception when the folder cannot be made.
  void SetFileName(const std::string& fileName);
  bool UseStoragePath() const { return useStoragePath_; }
  void SetUseStoragePath(bool value) { useStoragePath_ = value; }
  std::string StoragePath() const;

  HRESULT QueryInterface(const TGUID& iid, void** obj) override;
  std::int32_t _AddRef() override { return -1; }
  std::int32_t _Release() override { return -1; }

  void WriteString(const char16_t* section, const char16_t* ident, IStringData* value) override;
  TIntf<IStringData> ReadString(const char16_t* section, const char16_t* ident) override;
  void UpdateFile() override;
  void Noop(std::int32_t) override {}
  void WriteInteger(const char16_t* section, const char16_t* ident, std::int64_t value) override;
  std::int64_t ReadInteger(const char16_t* section, const char16_t* ident) override;
  void WriteFloat(const char16_t* section, const char16_t* ident, double value) override;
  double ReadFloat(const char16_t* section, const char16_t* ident) override;
  void WriteBool(const char16_t* section, const char16_t* ident, bool value) override;
  bool ReadBool(const char16_t* section, const char16_t* ident) override;
  bool ReadBoolDef(const char16_t* section, const char16_t* ident, bool def) override;
  std::int64_t ReadIntegerDef(const char16_t* section, const char16_t* ident,
                              std::int32_t def) override;
  void EraseSection(const char16_t* section) override;
  void DeleteKey(const char16_t* section, const char16_t* ident) override;
  bool SectionExists(const char16_t* section) override;
  bool ValueExists(const char16_t* section, const char16_t* ident) override;
  TIntf<IStringData> GetStoragePath() override;
  TIntf<IStringData> GetFileName() override;
  void Reload() override;

 private:
  std::string Read(const char16_t* section, const char16_t* ident);
  void Write(const char16_t* section, const char16_t* ident, const std::string& value);
  void Open(const std::string& fileName);

  mutable std::shared_mutex lock_;
  std::string fileName_;
  std::unique_ptr<TXMLIniFile> file_;
  std::string storagePath_;
  bool useStoragePath_ = true;
};
