#include "platform/Registry.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/AtomicFile.h"
#include "platform/Exception.h"
#include "platform/UnicodeText.h"

namespace platform {

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";
const char kUserHive[] = "HKEY_CURRENT_USER";

[[noreturn]] void Fail(size_t line, const std::string& what) {
  throw Exception("Registry file, line " + std::to_string(line) + ": " + what);
}

// A quoted text at s[i] ('"' expected there): \\ and \" stand for themselves, any other
// backslash is kept as it is. Moves i past the closing quote.
std::optional<std::string> Unquote(std::string_view s, size_t& i) {
  if (i >= s.size() || s[i] != '"') return std::nullopt;
  std::string out;
  for (++i; i < s.size(); ++i) {
    if (s[i] == '"') {
      ++i;
      return out;
    }
    if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) ++i;
    out.push_back(s[i]);
  }
  return std::nullopt;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::uint32_t> ParseHexNumber(std::string_view s, size_t maxDigits) {
  if (s.empty() || s.size() > maxDigits) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    v = v * 16 + std::uint32_t(d);
  }
  return v;
}

std::string DwordBytes(std::uint32_t v) {
  return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
}

std::uint32_t DwordOf(std::string_view b) {
  std::uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v |= std::uint32_t(static_cast<unsigned char>(b[i])) << (8 * i);
  return v;
}

std::string WithoutTrailingNul(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// The data part of a value line (after '='); nullopt for "-" (the value is removed).
std::optional<TRegValue> ParseData(std::string_view data, size_t line) {
  TRegValue v;
  if (data == "-") return std::nullopt;
  if (!data.empty() && data[0] == '"') {
    size_t i = 0;
    auto text = Unquote(data, i);
    if (!text || i != data.size()) Fail(line, "broken text value");
    v.Type = REG_SZ;
    v.Data = *text;
    return v;
  }
  if (data.substr(0, 6) == "dword:") {
    auto n = ParseHexNumber(data.substr(6), 8);
    if (!n) Fail(line, "broken dword value");
    v.Type = REG_DWORD;
    v.Data = DwordBytes(*n);
    return v;
  }
  if (data.substr(0, 3) == "hex") {
    size_t colon = data.find(':');
    if (colon == std::string_view::npos) Fail(line, "broken hex value");
    std::string_view kind = data.substr(3, colon - 3);
    v.Type = REG_BINARY;
    if (!kind.empty()) {
      if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')') Fail(line, "broken hex value type");
      auto type = ParseHexNumber(kind.substr(1, kind.size() - 2), 8);
      if (!type) Fail(line, "broken hex value type");
      v.Type = *type;
    }
    std::string_view bytes = data.substr(colon + 1);
    while (!bytes.empty()) {
      size_t comma = bytes.find(',');
      std::string_view one = bytes.substr(0, comma);
      while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
      while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
      auto b = ParseHexNumber(one, 2);
      if (!b) Fail(line, "broken hex byte");
      v.Data.push_back(char(*b));
      if (comma == std::string_view::npos) break;
      bytes.remove_prefix(comma + 1);
    }
    // Texts and numbers written in hex form are kept in their usual form.
    if (v.Type == REG_SZ) v.Data = WithoutTrailingNul(Utf16LeBytesToUtf8(v.Data));
    if (v.Type == REG_DWORD && v.Data.size() != 4) v.Type = REG_BINARY;
    return v;
  }
  Fail(line, "unknown value form");
}

bool SamePath(std::string_view a, std::string_view b) { return SameTextIgnoreCase(a, b); }

// Whether `path` lies below `parent`.
bool IsBelow(std::string_view path, std::string_view parent) {
  return path.size() > parent.size() + 1 && path[parent.size()] == '\\' &&
         SamePath(path.substr(0, parent.size()), parent);
}

std::string FullPath(const std::string& key) {
  std::string path = key;
  while (!path.empty() && path.front() == '\\') path.erase(0, 1);
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path.empty() ? kUserHive : std::string(kUserHive) + "\\" + path;
}

}  // namespace

TRegExport ParseRegExport(std::string_view bytes) {
  std::string text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    text = Utf16LeBytesToUtf8(bytes.substr(2));
  } else if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    text = bytes.substr(3);
  } else {
    text = bytes;
  }
  TRegExport out;
  TRegKey* key = nullptr;
  bool headerSeen = false;
  size_t lineNo = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A hex value goes on in the next line after a trailing backslash.
    while (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos && pos < text.size()) {
      end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string next = text.substr(pos, end - pos);
      pos = end + 1;
      ++lineNo;
      if (!next.empty() && next.back() == '\r') next.pop_back();
      next.erase(0, next.find_first_not_of(" \t"));
      line.pop_back();
      line += next;
    }
    if (!headerSeen) {
      if (line.empty()) continue;
      if (line != kHeader) Fail(lineNo, "not a registry export");
      headerSeen = true;
      continue;
    }
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.back() != ']' || line.size() < 3) Fail(lineNo, "broken key line");
      std::string path = line.substr(1, line.size() - 2);
      if (path[0] == '-') {  // a removed key, with its subkeys
        path.erase(0, 1);
        std::erase_if(out.Keys, [&](const TRegKey& k) { return SamePath(k.Path, path) || IsBelow(k.Path, path); });
        key = nullptr;
        continue;
      }
      auto it = std::find_if(out.Keys.begin(), out.Keys.end(), [&](const TRegKey& k) { return SamePath(k.Path, path); });
      if (it == out.Keys.end()) {
        out.Keys.push_back({path, {}});
        key = &out.Keys.back();
      } else {
        key = &*it;
      }
      continue;
    }
    if (!key) Fail(lineNo, "value outside a key");
    std::string name;
    size_t i = 0;
    if (line[0] == '@') {
      i = 1;
    } else {
      auto quoted = Unquote(line, i);
      if (!quoted) Fail(lineNo, "broken value name");
      name = *quoted;
    }
    if (i >= line.size() || line[i] != '=') Fail(lineNo, "'=' expected");
    std::optional<TRegValue> value = ParseData(std::string_view(line).substr(i + 1), lineNo);
    auto same = [&](const TRegValue& v) { return SameTextIgnoreCase(v.Name, name); };
    auto it = std::find_if(key->Values.begin(), key->Values.end(), same);
    if (!value) {
      if (it != key->Values.end()) key->Values.erase(it);
      continue;
    }
    value->Name = name;
    if (it != key->Values.end()) {
      *it = *value;
    } else {
      key->Values.push_back(*value);
    }
  }
  if (!headerSeen) Fail(lineNo, "not a registry export");
  return out;
}

std::string FormatRegExport(const TRegExport& data) {
  std::string text = std::string(kHeader) + "\r\n\r\n";
  for (const TRegKey& key : data.Keys) {
    text += "[" + key.Path + "]\r\n";
    for (const TRegValue& v : key.Values) {
      std::string line = v.Name.empty() ? "@=" : Quote(v.Name) + "=";
      if (v.Type == REG_SZ) {
        line += Quote(v.Data);
      } else if (v.Type == REG_DWORD && v.Data.size() == 4) {
        char digits[9];
        std::snprintf(digits, sizeof digits, "%08x", DwordOf(v.Data));
        line += std::string("dword:") + digits;
      } else {
        if (v.Type == REG_BINARY) {
          line += "hex:";
        } else {
          char type[16];
          std::snprintf(type, sizeof type, "hex(%x):", v.Type);
          line += type;
        }
        for (size_t i = 0; i < v.Data.size(); ++i) {
          char b[4];
          std::snprintf(b, sizeof b, "%02x", static_cast<unsigned char>(v.Data[i]));
          line += b;
          if (i + 1 < v.Data.size()) {
            line += ",";
            // Long values wrap as exports do.
            if (line.size() - line.rfind('\n') > 76) line += "\\\r\n  ";
          }
        }
      }
      text += line + "\r\n";
    }
    text += "\r\n";
  }
  return "\xFF\xFE" + Utf8ToUtf16LeBytes(text);
}

TRegistry::TRegistry(std::string fileName) : fileName_(std::move(fileName)) {
  std::error_code ec;
  existed_ = std::filesystem::exists(fileName_, ec);
  if (existed_) data_ = ParseRegExport(ReadWholeFile(fileName_));
}

TRegKey* TRegistry::Find(const std::string& fullPath) {
  auto it = std::find_if(data_.Keys.begin(), data_.Keys.end(), [&](const TRegKey& k) { return SamePath(k.Path, fullPath); });
  return it == data_.Keys.end() ? nullptr : &*it;
}

const TRegKey* TRegistry::Find(const std::string& fullPath) const {
  return const_cast<TRegistry*>(this)->Find(fullPath);
}

bool TRegistry::KeyExists(const std::string& key) const {
  const std::string path = FullPath(key);
  return Find(path) || std::any_of(data_.Keys.begin(), data_.Keys.end(),
                                   [&](const TRegKey& k) { return IsBelow(k.Path, path); });
}

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  const std::string path = FullPath(key);
  if (!KeyExists(key)) {
    if (!canCreate) return false;
    modified_ = true;
  }
  // A key known only through its subkeys gets an entry of its own once opened.
  if (!Find(path)) data_.Keys.push_back({path, {}});
  current_ = path;
  return true;
}

bool TRegistry::DeleteKey(const std::string& key) {
  const std::string path = FullPath(key);
  const size_t before = data_.Keys.size();
  std::erase_if(data_.Keys, [&](const TRegKey& k) { return SamePath(k.Path, path) || IsBelow(k.Path, path); });
  if (data_.Keys.size() == before) return false;
  modified_ = true;
  if (current_ && (SamePath(*current_, path) || IsBelow(*current_, path))) current_.reset();
  return true;
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  std::vector<std::string> names;
  if (!current_) return names;
  for (const TRegKey& k : data_.Keys) {
    if (!IsBelow(k.Path, *current_)) continue;
    std::string rest = k.Path.substr(current_->size() + 1);
    std::string name = rest.substr(0, rest.find('\\'));
    if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return SameTextIgnoreCase(n, name); }))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return CompareTextIgnoreCase(a, b) < 0; });
  return names;
}

TRegKey& TRegistry::Current() const {
  const TRegKey* key = current_ ? Find(*current_) : nullptr;
  if (!key) throw Exception("No registry key is open");
  return const_cast<TRegKey&>(*key);
}

const TRegValue* TRegistry::FindValue(const std::string& name) const {
  const TRegKey& key = Current();
  for (const TRegValue& v : key.Values)
    if (SameTextIgnoreCase(v.Name, name)) return &v;
  return nullptr;
}

bool TRegistry::ValueExists(const std::string& name) const { return current_ && Find(*current_) && FindValue(name); }

std::string TRegistry::ReadString(const std::string& name) const {
  const TRegValue* v = FindValue(name);
  if (!v) return "";
  if (v->Type == REG_SZ) return v->Data;
  if (v->Type == REG_EXPAND_SZ) return WithoutTrailingNul(Utf16LeBytesToUtf8(v->Data));
  throw Exception("Invalid data type for '" + name + "'");
}

std::int32_t TRegistry::ReadInteger(const std::string& name) const {
  const TRegValue* v = FindValue(name);
  if (!v || v->Type != REG_DWORD || v->Data.size() != 4) throw Exception("Invalid data type for '" + name + "'");
  return static_cast<std::int32_t>(DwordOf(v->Data));
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  TRegKey& key = Current();
  auto it = std::find_if(key.Values.begin(), key.Values.end(),
                         [&](const TRegValue& v) { return SameTextIgnoreCase(v.Name, name); });
  TRegValue v{name, REG_SZ, value};
  if (it != key.Values.end()) {
    *it = v;
  } else {
    key.Values.push_back(v);
  }
  modified_ = true;
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
  WriteString(name, "");
  TRegValue& v = *std::find_if(Current().Values.begin(), Current().Values.end(),
                               [&](const TRegValue& x) { return SameTextIgnoreCase(x.Name, name); });
  v.Type = REG_DWORD;
  v.Data = DwordBytes(static_cast<std::uint32_t>(value));
}

bool TRegistry::DeleteValue(const std::string& name) {
  if (!current_ || !Find(*current_)) return false;
  TRegKey& key = Current();
  const size_t before = key.Values.size();
  std::erase_if(key.Values, [&](const TRegValue& v) { return SameTextIgnoreCase(v.Name, name); });
  if (key.Values.size() == before) return false;
  modified_ = true;
  return true;
}

void TRegistry::UpdateFile() {
  if (!modified_) return;
  // It holds the stored (enciphered) tunnel passwords.
  WriteFileAtomic(fileName_, FormatRegExport(data_), 0600);
  modified_ = false;
  existed_ = true;
}

}  // namespace platform
