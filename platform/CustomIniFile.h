#pragma once
// The abstract settings file: the storage operations are left to the subclass (an XML settings
// file, a plain ini file); the typed reads and writes are built here on ReadString and
// WriteString, in one text form for every settings file of the system.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The platform's date and time: days since 1899-12-30, the time of day as the fraction.
using TDateTime = double;

class TCustomIniFile {
 public:
  explicit TCustomIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
  virtual ~TCustomIniFile() = default;
  TCustomIniFile(const TCustomIniFile&) = delete;
  TCustomIniFile& operator=(const TCustomIniFile&) = delete;

  const std::string& FileName() const { return fileName_; }

  virtual std::string ReadString(const std::string& section, const std::string& ident,
                                 const std::string& def) const = 0;
  virtual void WriteString(const std::string& section, const std::string& ident,
                           const std::string& value) = 0;

  // Decimal text; hexadecimal after "0x", "0X" or "$"; def when empty or malformed.
  virtual std::int32_t ReadInteger(const std::string& section, const std::string& ident,
                                   std::int32_t def) const;
  virtual void WriteInteger(const std::string& section, const std::string& ident, std::int32_t value);
  // ReadInteger with the default 1 or 0; any integer other than 0 is true.
  virtual bool ReadBool(const std::string& section, const std::string& ident, bool def) const;
  virtual void WriteBool(const std::string& section, const std::string& ident, bool value);  // "1"/"0"
  // Bytes stored as upper-case hexadecimal text; reading stops at the first pair that is no byte.
  virtual std::string ReadBinaryStream(const std::string& section, const std::string& ident) const;
  // Dates as "yyyy-mm-dd", times as "hh:nn:ss" (reading also "hh:nn" and "hh:nn:ss.zzz"),
  // date and time joined by a blank; def when empty or not convertible.
  virtual TDateTime ReadDate(const std::string& section, const std::string& ident, TDateTime def) const;
  virtual TDateTime ReadDateTime(const std::string& section, const std::string& ident,
                                 TDateTime def) const;
  virtual double ReadFloat(const std::string& section, const std::string& ident, double def) const;
  virtual TDateTime ReadTime(const std::string& section, const std::string& ident, TDateTime def) const;
  virtual void WriteBinaryStream(const std::string& section, const std::string& ident,
                                 std::string_view bytes);
  virtual void WriteDate(const std::string& section, const std::string& ident, TDateTime value);
  virtual void WriteDateTime(const std::string& section, const std::string& ident, TDateTime value);
  virtual void WriteFloat(const std::string& section, const std::string& ident, double value);
  virtual void WriteTime(const std::string& section, const std::string& ident, TDateTime value);

  virtual void ReadSection(const std::string& section, std::vector<std::string>& strings) const = 0;
  virtual void ReadSections(std::vector<std::string>& strings) const = 0;
  // The sections whose names begin with prefix.
  virtual void ReadSections(const std::string& prefix, std::vector<std::string>& strings) const;
  virtual void ReadSectionValues(const std::string& section, std::vector<std::string>& strings) const = 0;
  virtual void EraseSection(const std::string& section) = 0;
  virtual void DeleteKey(const std::string& section, const std::string& ident) = 0;
  virtual void UpdateFile() = 0;
  // ReadSection lists ident, compared without regard to case.
  virtual bool ValueExists(const std::string& section, const std::string& ident) const;
  // The section has at least one key.
  bool SectionExists(const std::string& section) const;

 private:
  std::string fileName_;
};

std::string DateToStr(TDateTime value);
std::string TimeToStr(TDateTime value);
std::string DateTimeToStr(TDateTime value);  // the time is left out at midnight
bool TryStrToDate(std::string_view text, TDateTime& value);
bool TryStrToTime(std::string_view text, TDateTime& value);
bool TryStrToDateTime(std::string_view text, TDateTime& value);

}  // namespace platform
