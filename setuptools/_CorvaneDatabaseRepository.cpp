/*
 * Reads and edits database connections kept as sections of an XML settings file, with a second
 * repository object for the user's local file filling gaps. Load comes first: without it there is
 * no file, so writes are dropped and Save does nothing. An index is a position in sections_ and
 * may mean another connection after the next Load. Connection values are read through Value, which
 * can fall back to the local file once merged, and written through Write, which touches only this
 * object's own file. Paths go through ExpandText, which resolves macros and environment
 * references.
 */
#include "setuptools/_CorvaneDatabaseRepository.h"

#include <cstdlib>
#include <filesystem>

#include "Tools/_Tools.h"
#include "Tools/_XMLIniFile_openxml.h"
#include "platform/Convert.h"
#include "platform/ProgramFile.h"
#include "platform/UnicodeText.h"
#include "setuptools/_QeltDBTools.h"

namespace {

std::string Utf8(const char16_t* text) {
  return text ? platform::Utf16ToUtf8(text) : std::string();
}

std::string Utf8(IStringData* value) { return platform::Utf16ToUtf8(StringDataToStr(value, true)); }

TIntf<IStringData> NewString(const std::string& text) {
  return new TStringData(platform::Utf8ToUtf16(text));
}

// %NAME% references replaced by the variables' values; an unknown name stays as written.
std::string ExpandEnvironment(const std::string& text) {
  std::string out;
  size_t i = 0;
  // Example with X unset and HOME set: in "a%X%b%HOME%" the pairs tried are %X%, %b% and %HOME%,
  // so only the last is replaced. A replaced value is not scanned again.
  while (i < text.size()) {
    const size_t open = text.find('%', i);
    if (open == std::string::npos) break;
    const size_t close = text.find('%', open + 1);
    if (close == std::string::npos) break;
    out.append(text, i, open - i);
    const std::string name = text.substr(open + 1, close - open - 1);
    // A variable that is set but empty still counts as known and is replaced by nothing; "%%" has
    // no name and is kept.
    const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
    if (value) {
      out += value;
      i = close + 1;
    } else {
      out += '%' + name;
      i = close;  // the closing sign may open the next reference
    }
  }
  // Copies what follows the last reference, including a lone sign as in "100%". The position may
  // equal the length, which appends nothing.
  out.append(text, i);
  return out;
}

// Cuts spaces and control characters from both ends; blank text becomes empty. The unsigned cast
// matters: with a signed char, bytes of UTF-8 letters would be negative and be cut too.
std::string TrimControl(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

}  // namespace

TCorvaneDatabaseRepository::TCorvaneDatabaseRepository(bool usePublicDocuments,
                                                       TChangeEvent onChange)
    : onChange_(std::move(onChange)), usePublicDocuments_(usePublicDocuments) {}

// Defined here because the header only forward-declares TXMLIniFile, and unique_ptr needs the
// complete type to delete it.
TCorvaneDatabaseRepository::~TCorvaneDatabaseRepository() = default;

HRESULT TCorvaneDatabaseRepository::QueryInterface(const TGUID& iid, void** obj) {
  if (iid == IInterface::IID || iid == IDatabaseRepository::IID) {
    *obj = static_cast<IDatabaseRepository*>(this);
    // The caller receives a counted reference and must release it.
    _AddRef();
    return S_OK;
  }
  *obj = nullptr;
  return E_NOINTERFACE;
}

// ---- list and lookup

std::int32_t TCorvaneDatabaseRepository::IndexOf(const std::string& name) const {
  for (size_t i = 0; i < sections_.size(); ++i)
    if (platform::SameTextIgnoreCase(sections_[i], name)) return static_cast<std::int32_t>(i);
  return -1;
}

// Range check behind the indexed access. A failed lookup's -1 raises here, so callers must test
// for it first. The reference points into sections_ and does not outlive a change to the list.
const std::string& TCorvaneDatabaseRepository::Section(std::int32_t index) const {
  if (index < 0 || index >= static_cast<std::int32_t>(sections_.size()))
    throw platform::EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  return sections_[index];
}

// Reads this object's file alone, without the local fallback that Value has.
std::string TCorvaneDatabaseRepository::OwnValue(std::int32_t index, const std::string& key) const {
  const std::string& section = Section(index);
  return file_ ? file_->ReadString(section, key, "") : std::string();
}

std::string TCorvaneDatabaseRepository::Value(std::int32_t index, const std::string& key) {
  const std::string& section = Section(index);
  // Presence ignores letter case; the value is then read with the key as given.
  if (file_ && file_->ValueExists(section, key)) return file_->ReadString(section, key, "");
  // The local file counts only when the key is absent above: a key present in this file wins
  // whatever its value.
  if (merged_ && local_ && local_->file_ && local_->file_->ValueExists(section, key))
    return local_->file_->ReadString(section, key, "");
  return {};
}

// A missing key reads as empty text, which is no integer, so it gives def just as malformed text
// does.
std::int32_t TCorvaneDatabaseRepository::IntegerValue(std::int32_t index, const std::string& key,
                                                      std::int32_t def) {
  return platform::TryStrToInt(Value(index, key)).value_or(def);
}

void TCorvaneDatabaseRepository::Write(std::int32_t index, const std::string& key,
                                       const std::string& value) {
  // The index is checked even when no file is there to write to. Writing to a connection that came
  // from the local file puts the key into this file, where it then takes precedence.
  const std::string& section = Section(index);
  if (file_) file_->WriteString(section, key, value);
}

// ---- loading and the local repository

void TCorvaneDatabaseRepository::Load(const std::string& appDir, const std::string& fileName,
                                      const std::string& title, const std::string& appId) {
  appDir_ = appDir;
  title_ = title;
  appId_ = appId;
  // Dropped before the new file is opened, so that an exception from opening leaves an empty
  // repository, not a mix of old and new.
  file_.reset();
  sections_.clear();
  auto file = std::make_unique<TXMLIniFile>(fileName);
  // Holds writes back until Save calls UpdateFile.
  file->SetAutoUpdate(false);
  file_ = std::move(file);
  file_->ReadSections(sections_);
  // Puts the main connection first: A, MAIN_DATABASE, B becomes MAIN_DATABASE, A, B. Index 0 needs
  // no move and -1 means there is none. The name is copied because erasing destroys the original.
  if (const std::int32_t main = IndexOf(kMain); main > 0) {
    const std::string name = sections_[main];
    sections_.erase(sections_.begin() + main);
    sections_.insert(sections_.begin(), name);
  }
  // Merging follows the reordering and only appends, so this file's own sections keep their
  // places. A local repository skips it, having no further one below.
  if (!isLocal_ && LocalRepositoryExists()) MergeLocalRepository();
  // The main connection is current if active, else the first active one, else -1.
  std::int32_t current = IndexOf(kMain);
  if (current != -1 && !GetActive(current)) current = -1;
  if (!sections_.empty() && current == -1) {
    for (std::int32_t i = 0; i < GetCount(); ++i)
      if (GetActive(i)) {
        current = i;
        break;
      }
  }
  SetCurrentIndex(current);
}

// Same file name as this repository's file, but in the local settings folder. Without a file the
// result is just the folder with its slash, which LocalRepositoryExists does not take for a
// regular file.
std::string TCorvaneDatabaseRepository::LocalRepositoryFileName() {
  const std::string fileName =
      file_ ? std::filesystem::path(file_->FileName()).filename().string() : std::string();
  return IncludeTrailing(LocalSettingsStoragePathValue(false), "/") + fileName;
}

bool TCorvaneDatabaseRepository::LocalRepositoryExists() {
  return std::filesystem::is_regular_file(LocalRepositoryFileName());
}

// Loads the local repository on first use and keeps it, even when its file does not exist yet.
// Gives null when this repository has no file.
TCorvaneDatabaseRepository* TCorvaneDatabaseRepository::LocalRepository() {
  if (isLocal_) return this;
  if (local_) return local_.get();
  const std::string name = LocalRepositoryFileName();
  if (!file_) return nullptr;
  TIntf<TCorvaneDatabaseRepository> local = new TCorvaneDatabaseRepository(usePublicDocuments_, {});
  // Must be set before Load, which would otherwise look for a local repository of the local
  // repository.
  local->isLocal_ = true;
  local->Load(appDir_, name, title_, appId_);
  // Kept only after Load succeeded, so a damaged local file is tried again on the next call.
  local_ = local;
  return local_.get();
}

void TCorvaneDatabaseRepository::MergeLocalRepository() {
  TCorvaneDatabaseRepository* local = LocalRepository();
  if (!local) return;
  // Only names are copied; values stay in the local repository, and merged_ lets Value look there.
  for (const std::string& name : local->sections_)
    if (IndexOf(name) == -1) sections_.push_back(name);
  merged_ = true;
}

TIntf<IDatabaseRepository> TCorvaneDatabaseRepository::GetLocalRepository() {
  return static_cast<IDatabaseRepository*>(LocalRepository());
}

// ---- storage paths

std::string TCorvaneDatabaseRepository::DataStoragePathValue(bool raw) {
  const std::int32_t main = IndexOf(kMain);
  std::string value = main >= 0 ? Value(main, "DataStoragePath") : std::string();
  if (value.empty()) value = usePublicDocuments_ ? "$PublicDocuments$" : "$UserDocuments$";
  // Its own macro is not expanded here, as the value would be inserted into itself; the other
  // path's macro is.
  return raw ? value : ExpandText(value, false, true);
}

std::string TCorvaneDatabaseRepository::LocalSettingsStoragePathValue(bool raw) {
  const std::int32_t main = IndexOf(kMain);
  std::string value = main >= 0 ? Value(main, "LocalSettingsStoragePath") : std::string();
  if (value.empty()) value = "$UserDocuments$";
  return raw ? value : ExpandText(value, true, false);
}

std::string TCorvaneDatabaseRepository::ExpandText(const std::string& text, bool dataStorage,
                                                   bool localSettings) {
  std::string result = text;
  if (dataStorage)
    result = ReplaceIgnoreCase(result, "$DataStoragePath$", DataStoragePathValue(true));
  if (localSettings)
    result = ReplaceIgnoreCase(result, "$LocalSettingsStoragePath$",
                               LocalSettingsStoragePathValue(true));
  // The stored paths are inserted raw above, so macros inside them are resolved here:
  // "$DataStoragePath$db" can become "$PublicDocuments$db" first, then a real folder. Environment
  // references come last and so are also found in inserted text.
  result = ExpandDBMacros(appDir_.empty() ? platform::ProgramFolder() : appDir_, result, appId_);
  if (!result.empty()) result = TrimControl(ExpandEnvironment(result));
  return result;
}

TIntf<IStringData> TCorvaneDatabaseRepository::ExpandPath(IStringData* text) {
  return NewString(ExpandText(Utf8(text), true, true));
}

TIntf<IStringData> TCorvaneDatabaseRepository::GetDataStoragePath() {
  return NewString(DataStoragePathValue(false));
}

TIntf<IStringData> TCorvaneDatabaseRepository::GetLocalSettingsStoragePath() {
  return NewString(LocalSettingsStoragePathValue(false));
}

TIntf<IStringData> TCorvaneDatabaseRepository::GetAppDir() { return NewString(appDir_); }

// ---- connections

std::int32_t TCorvaneDatabaseRepository::GetActiveCount() {
  std::int32_t n = 0;
  for (std::int32_t i = 0; i < GetCount(); ++i)
    if (GetActive(i)) ++n;
  return n;
}

// Finds the n-th active connection, counting from 0. n drops only at active entries: with 0, 2 and
// 3 active, n = 1 passes 0 and returns 2. Too large or negative n gives -1.
std::int32_t TCorvaneDatabaseRepository::GetActiveIndex(std::int32_t n) {
  for (std::int32_t i = 0; i < GetCount(); ++i)
    if (GetActive(i) && n-- == 0) return i;
  return -1;
}

TIntf<IStringData> TCorvaneDatabaseRepository::GetName(std::int32_t index) {
  return NewString(Section(index));
}

// Takes any index unchecked, as Load passes -1 for no connection. The callback runs even when the
// index is unchanged, and during Load as its last step.
void TCorvaneDatabaseRepository::SetCurrentIndex(std::int32_t index) {
  currentIndex_ = index;
  if (onChange_) onChange_(this);
}

TIntf<IStringData> TCorvaneDatabaseRepository::GetDBAccessDLL(std::int32_t index) {
  return NewString(Value(index, "DBAccessDLL"));
}

TIntf<IStringData> TCorvaneDatabaseRepository::GetDBHost(std::int32_t index, bool expand) {
  const std::string host = Value(index, "DBHost");
  return NewString(expand ? ExpandText(host, true, true) : host);
}

TIntf<IStringData> TCorvaneDatabaseRepository::GetDBUser(std::int32_t index) {
  return NewString(Value(index, "DBUser"));
}

TIntf<IStringData> TCorvaneDatabaseRepository::GetDBPassword(std::int32_t index) {
  return NewString(Value(index, "DBPassword"));
}

TIntf<IStringData> TCorvaneDatabaseRepository::GetDatabase(std::int32_t index) {
  return NewString(Value(index, "Database"));
}

TIntf<IStringData> TCorvaneDatabaseRepository::GetStartParam(std::int32_t index) {
  return NewString(Value(index, "StartParam"));
}

TIntf<IStringData> TCorvaneDatabaseRepository::GetCaption(std::int32_t index) {
  std::string caption = Value(index, "Caption");
  // Without a stored caption one is built from this file's own values: the expanded host for the
  // default access library, else host and database, such as "server/corvanedb".
  if (caption.empty()) {
    const std::string host = OwnValue(index, "DBHost");
    if (IsDefaultDBAccessDLL(OwnValue(index, "DBAccessDLL")))
      caption = ExpandText(host, true, true);
    else
      caption = host + "/" + OwnValue(index, "Database");
  }
  return NewString(caption);
}

std::uint8_t TCorvaneDatabaseRepository::GetKind(std::int32_t index) {
  // Called for its range check: without it, index -1 would equal the -1 of an absent main section
  // and be reported as kind 2.
  Section(index);
  if (index == GetMainIndex()) return 2;
  if (index == GetOfflineIndex()) return 1;
  // Other connections are kind 0 when Network is 1 or unreadable, else kind 1, matching what Add
  // writes.
  return IntegerValue(index, "Network", 1) == 1 ? 0 : 1;
}

TIntf<IStringData> TCorvaneDatabaseRepository::ReadValue(std::int32_t index, const char16_t* key) {
  return NewString(Value(index, Utf8(key)));
}

bool TCorvaneDatabaseRepository::GetActive(std::int32_t index) {
  return IntegerValue(index, "Active", 0) == 1;
}

TIntf<IStringListData> TCorvaneDatabaseRepository::GetConnectionParams(std::int32_t index) {
  auto* list = new platform::TStringList;
  list->Delimiter = u'|';
  // Both settings must precede the parsing. Only the bar separates then, so "a=1 b|c=2" gives two
  // entries and the space stays.
  list->StrictDelimiter = true;
  TIntf<IStringListData> result = new TStringListData(list, true);
  list->SetDelimitedText(platform::Utf8ToUtf16(Value(index, "DBConnectionParams")));
  return result;
}

std::int32_t TCorvaneDatabaseRepository::Add(std::uint8_t kind, IStringData* name) {
  const std::string given = Utf8(name);
  const std::string section = kind == 2 ? kMain : kind == 1 ? kOffline : given;
  // An existing section is returned untouched, so adding twice makes no duplicate and does not
  // reset Network. The given name matters only for kinds other than 1 and 2.
  if (const std::int32_t i = IndexOf(section); i != -1) return i;
  // New sections go last, the main one too; it moves to the front at the next Load.
  sections_.push_back(section);
  const std::int32_t index = GetCount() - 1;
  Write(index, "Network", kind != 0 ? "0" : "1");
  return index;
}

void TCorvaneDatabaseRepository::SetDBAccessDLL(std::int32_t index, IStringData* value) {
  Write(index, "DBAccessDLL", Utf8(value));
}

void TCorvaneDatabaseRepository::SetDBHost(std::int32_t index, IStringData* value) {
  Write(index, "DBHost", Utf8(value));
}

void TCorvaneDatabaseRepository::SetDBUser(std::int32_t index, IStringData* value) {
  Write(index, "DBUser", Utf8(value));
}

void TCorvaneDatabaseRepository::SetDBPassword(std::int32_t index, IStringData* value) {
  Write(index, "DBPassword", Utf8(value));
}

void TCorvaneDatabaseRepository::SetDatabase(std::int32_t index, IStringData* value) {
  Write(index, "Database", Utf8(value));
}

void TCorvaneDatabaseRepository::SetStartParam(std::int32_t index, IStringData* value) {
  Write(index, "StartParam", Utf8(value));
}

void TCorvaneDatabaseRepository::WriteValue(std::int32_t index, const char16_t* key,
                                            IStringData* value) {
  Write(index, Utf8(key), Utf8(value));
}

void TCorvaneDatabaseRepository::SetCaption(std::int32_t index, IStringData* value) {
  Write(index, "Caption", Utf8(value));
}

void TCorvaneDatabaseRepository::SetActive(std::int32_t index, bool value) {
  Write(index, "Active", value ? "1" : "0");
}

void TCorvaneDatabaseRepository::SetConnectionParams(std::int32_t index, IStringListData* params) {
  platform::TStringList lines;
  // Each line of the incoming text becomes one entry, joined by bars into the single value that
  // GetConnectionParams splits again.
  lines.SetText(VariantDataToStr(params, true));
  lines.Delimiter = u'|';
  lines.StrictDelimiter = true;
  Write(index, "DBConnectionParams", platform::Utf16ToUtf8(lines.DelimitedText()));
}

// Writes this repository's file only; changes made through GetLocalRepository need a Save on that
// object.
void TCorvaneDatabaseRepository::Save() {
  if (file_) file_->UpdateFile();
}
