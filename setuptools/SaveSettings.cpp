/*
 * Serves named settings from one XML file to callers on several threads. The typed readers and
 * writers turn their values into text and go through Read and Write, which hold lock_ shared or
 * exclusive around file_. While no file is open, reads give empty text or the default and writes
 * do nothing. Open switches automatic updating off, so a caller that wants its changes saved has
 * to call UpdateFile.
 */
#include "setuptools/SaveSettings.h"

#include <filesystem>
#include <limits>
#include <mutex>

#include "Tools/_XMLIniFile_openxml.h"
#include "platform/Convert.h"
#include "platform/UnicodeText.h"

namespace {

std::string Utf8(const char16_t* text) {
  return text ? platform::Utf16ToUtf8(text) : std::string();
}

TIntf<IStringData> NewString(const std::string& text) {
  return new TStringData(platform::Utf8ToUtf16(text));
}

}  // namespace

TSaveSettings::TSaveSettings() = default;
TSaveSettings::~TSaveSettings() = default;

HRESULT TSaveSettings::QueryInterface(const TGUID& iid, void** obj) {
  if (iid == IInterface::IID || iid == ISaveSettings::IID) {
    *obj = static_cast<ISaveSettings*>(this);
    return S_OK;
  }
  *obj = nullptr;
  return E_NOINTERFACE;
}

// Returns a copy made under the lock, since Open may replace the text at any time.
std::string TSaveSettings::FileName() const {
  std::shared_lock lock(lock_);
  return fileName_;
}

std::string TSaveSettings::StoragePath() const {
  std::shared_lock lock(lock_);
  return storagePath_;
}

void TSaveSettings::SetFileName(const std::string& fileName) {
  // Exclusive, so a reload never pulls the file away under a reader.
  std::unique_lock lock(lock_);
  Open(fileName);
}

// Takes no lock itself: SetFileName and Reload already hold it exclusively. The old file goes
// first, so if the new one cannot be constructed, no file is open and fileName_ still names the
// old one.
void TSaveSettings::Open(const std::string& fileName) {
  file_.reset();
  auto file = std::make_unique<TXMLIniFile>(fileName);
  file->SetAutoUpdate(false);
  file_ = std::move(file);
  fileName_ = fileName;
  if (!useStoragePath_) return;
  // The folder takes the file's path without its extension: "/data/app.xml" gives "/data/app/".
  const std::string folder = std::filesystem::path(fileName).replace_extension().string() + "/";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // By now the new file is open and fileName_ is set; only storagePath_ keeps its former value
  // when this throws.
  if (ec) throw platform::Exception("Unable to create directory \"" + folder + "\". " + ec.message());
  storagePath_ = folder;
}

void TSaveSettings::Reload() {
  std::unique_lock lock(lock_);
  Open(fileName_);
}

// A missing value, an empty one and no open file all read as empty text; ValueExists tells the
// first two apart.
std::string TSaveSettings::Read(const char16_t* section, const char16_t* ident) {
  std::shared_lock lock(lock_);
  return file_ ? file_->ReadString(Utf8(section), Utf8(ident), "") : std::string();
}

void TSaveSettings::Write(const char16_t* section, const char16_t* ident, const std::string& value) {
  std::unique_lock lock(lock_);
  if (file_) file_->WriteString(Utf8(section), Utf8(ident), value);
}

void TSaveSettings::WriteString(const char16_t* section, const char16_t* ident, IStringData* value) {
  Write(section, ident, platform::Utf16ToUtf8(StringDataToStr(value, true)));
}

TIntf<IStringData> TSaveSettings::ReadString(const char16_t* section, const char16_t* ident) {
  return NewString(Read(section, ident));
}

void TSaveSettings::UpdateFile() {
  // Exclusive: two writers of the same file would race over its replacement.
  std::unique_lock lock(lock_);
  if (file_) file_->UpdateFile();
}

void TSaveSettings::WriteInteger(const char16_t* section, const char16_t* ident, std::int64_t value) {
  Write(section, ident, std::to_string(value));
}

std::int64_t TSaveSettings::ReadInteger(const char16_t* section, const char16_t* ident) {
  // Text that is no integer reads as 0, so use ReadIntegerDef where a stored 0 must differ from a
  // missing value.
  return TryStrToInt64(Read(section, ident)).value_or(0);
}

void TSaveSettings::WriteFloat(const char16_t* section, const char16_t* ident, double value) {
  Write(section, ident, platform::FloatToStr(value));
}

double TSaveSettings::ReadFloat(const char16_t* section, const char16_t* ident) {
  const std::string text = Read(section, ident);
  if (auto v = platform::TryStrToFloat(text)) return *v;
  // Texts written by hand in the user's own number format.
  return TryStrToFloatLocale(text).value_or(0.0);
}

void TSaveSettings::WriteBool(const char16_t* section, const char16_t* ident, bool value) {
  Write(section, ident, value ? "1" : "0");
}

bool TSaveSettings::ReadBool(const char16_t* section, const char16_t* ident) {
  // Only the number 1 is true; an empty optional compares unequal to 1, so missing or unreadable
  // text is false.
  return TryStrToInt64(Read(section, ident)) == 1;
}

bool TSaveSettings::ReadBoolDef(const char16_t* section, const char16_t* ident, bool def) {
  // The smallest 32-bit integer marks "no value", so a text holding it gives the default too.
  const auto v = TryStrToInt64(Read(section, ident));
  // A number other than 1 is a stored false, not a missing value: "2" gives false even when def is
  // true.
  return v && *v != std::numeric_limits<std::int32_t>::min() ? *v == 1 : def;
}

std::int64_t TSaveSettings::ReadIntegerDef(const char16_t* section, const char16_t* ident,
                                           std::int32_t def) {
  return TryStrToInt64(Read(section, ident)).value_or(def);
}

void TSaveSettings::EraseSection(const char16_t* section) {
  std::unique_lock lock(lock_);
  if (file_) file_->EraseSection(Utf8(section));
}

void TSaveSettings::DeleteKey(const char16_t* section, const char16_t* ident) {
  std::unique_lock lock(lock_);
  if (file_) file_->DeleteKey(Utf8(section), Utf8(ident));
}

bool TSaveSettings::SectionExists(const char16_t* section) {
  std::shared_lock lock(lock_);
  return file_ && file_->SectionExists(Utf8(section));
}

bool TSaveSettings::ValueExists(const char16_t* section, const char16_t* ident) {
  std::shared_lock lock(lock_);
  return file_ && file_->ValueExists(Utf8(section), Utf8(ident));
}

TIntf<IStringData> TSaveSettings::GetStoragePath() { return NewString(StoragePath()); }
TIntf<IStringData> TSaveSettings::GetFileName() { return NewString(FileName()); }
