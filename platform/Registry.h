#pragma once
// The per-user registry of older versions, kept as one file in the text form of a registry
// export ("Windows Registry Editor Version 5.00"): keys in brackets, then their values as
// "name"="text", "name"=dword:0000002a or "name"=hex:01,02 (hex(n): for other types). The file
// is read as UTF-16LE when it starts with that byte order mark (as exports are written), else
// as UTF-8, and written back as UTF-16LE with the mark, CRLF line ends. Every value is written
// back in a form that reads back to the same type and bytes: a text the quoted form cannot
// carry (a control character, no single closing NUL) is written as hex(1).
//
// Key paths and value names compare without regard to letter case. Key paths given to
// TRegistry are under HKEY_CURRENT_USER, parts separated by '\'.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

namespace registry_detail {
class KeyTree;
struct KeyNode;
}  // namespace registry_detail

enum TRegDataType : std::uint32_t {
  REG_NONE = 0,
  REG_SZ = 1,
  REG_EXPAND_SZ = 2,
  REG_BINARY = 3,
  REG_DWORD = 4,
};

struct TRegValue {
  std::string Name;  // "" is the key's default value ("@")
  std::uint32_t Type = REG_SZ;
  // The bytes as the registry holds them: REG_SZ and REG_EXPAND_SZ UTF-16LE with the closing
  // NUL, REG_DWORD four bytes little-endian.
  std::string Data;
};

struct TRegKey {
  std::string Path;  // from the hive, e.g. "HKEY_CURRENT_USER\SOFTWARE\Maker"
  std::vector<TRegValue> Values;
};

// The keys of an export in file order. A key that only has subkeys need not be listed.
struct TRegExport {
  std::vector<TRegKey> Keys;
};

// Reads the bytes of an export; raises platform::Exception for a file that is no export, a line
// it cannot take, or text that is not valid UTF-8 / UTF-16 (it could not be written back as it
// was).
TRegExport ParseRegExport(std::string_view bytes);
// The bytes of the export: UTF-16LE with byte order mark.
std::string FormatRegExport(const TRegExport& data);

class TRegistry {
 public:
  // Reads the store file once; a missing one is an empty store (raises for one it cannot read).
  explicit TRegistry(std::string fileName);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  const std::string& FileName() const { return fileName_; }
  bool FileExisted() const { return existed_; }
  bool Modified() const { return modified_; }

  // Makes the key current. Without canCreate a key that does not exist is not opened (false).
  bool OpenKey(const std::string& key, bool canCreate);
  void CloseKey() { current_ = nullptr; }
  bool KeyExists(const std::string& key) const;
  // Removes the key with all its subkeys; false when there was none.
  bool DeleteKey(const std::string& key);
  // Names of the current key's direct subkeys, in the registry's order (by name, case-blind).
  std::vector<std::string> GetKeyNames() const;

  // Values of the current key. A read without a current key raises.
  bool ValueExists(const std::string& name) const;
  // "" for a missing value; raises for one that holds no text.
  std::string ReadString(const std::string& name) const;
  // Raises "Invalid data type for '<name>'" for a missing value or one that is no number.
  std::int32_t ReadInteger(const std::string& name) const;
  bool ReadBool(const std::string& name) const { return ReadInteger(name) != 0; }
  void WriteString(const std::string& name, const std::string& value);
  void WriteInteger(const std::string& name, std::int32_t value);
  void WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }
  bool DeleteValue(const std::string& name);

  // Writes the store back (atomically) when something changed since it was read. Before the
  // first write-back of a file the user gave, its bytes are kept once as "<file>.orig" (0600).
  void UpdateFile();

  // The keys in file order (what UpdateFile writes).
  TRegExport Export() const;

 private:
  TRegValue* FindValue(const std::string& name) const;
  void SetValue(TRegValue value);

  std::string fileName_;
  std::unique_ptr<registry_detail::KeyTree> tree_;
  std::string original_;  // the file's bytes until the first write-back
  registry_detail::KeyNode* current_ = nullptr;  // the open key
  bool existed_ = false;
  bool modified_ = false;
};

}  // namespace platform
