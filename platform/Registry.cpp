#include "platform/Registry.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <list>
#include <map>
#include <optional>

#include "platform/AtomicFile.h"
#include "platform/Exception.h"
#include "platform/UnicodeText.h"

namespace platform {

namespace {

const char kHeader[] = "Windows Registry Editor Version 5.00";
const char kUserHive[] = "HKEY_CURRENT_USER";

// `source` names the text: the store's file, or "Registry file" for bytes of no file.
[[noreturn]] void Fail(std::string_view source, size_t line, const std::string& what) {
  throw Exception(std::string(source) + ", line " + std::to_string(line) + ": " + what);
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

bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// UTF-8 as UTF-16LE bytes (stores run to megabytes: ASCII, the usual case, goes straight).
std::string Utf16LeOf(std::string_view utf8) {
  if (!IsAscii(utf8)) return Utf8ToUtf16LeBytes(utf8);
  std::string out(utf8.size() * 2, '\0');
  for (size_t i = 0; i < utf8.size(); ++i) out[2 * i] = utf8[i];
  return out;
}

// UTF-16LE bytes as UTF-8; nothing for an odd byte count or a lone surrogate, which UTF-8
// cannot carry.
std::optional<std::string> Utf8OfUtf16Le(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size() / 2);
  auto unit = [&](size_t i) {
    return char16_t(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  };
  for (size_t i = 0; i < bytes.size(); i += 2) {
    char32_t c = unit(i);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 2 >= bytes.size()) return std::nullopt;
      const char32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::string TextBytes(std::string_view utf8) { return Utf16LeOf(utf8) + std::string(2, '\0'); }

// Value names compare case-blind; most are ASCII.
bool SameName(std::string_view a, std::string_view b) {
  if (IsAscii(a) && IsAscii(b)) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
      if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
      if (x != y) return false;
    }
    return true;
  }
  return SameTextIgnoreCase(a, b);
}

// The text of a REG_SZ value when the quoted form carries its bytes exactly: UTF-16 with one
// closing NUL and no control character (a line feed would end the line).
std::optional<std::string> QuotableText(const TRegValue& v) {
  if (v.Type != REG_SZ || v.Data.size() < 2 || v.Data.size() % 2 != 0 || v.Data.substr(v.Data.size() - 2) != std::string(2, '\0'))
    return std::nullopt;
  std::optional<std::string> text = Utf8OfUtf16Le(std::string_view(v.Data).substr(0, v.Data.size() - 2));
  if (!text) return std::nullopt;
  for (char c : *text)
    if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
  return text;
}

// The data part of a value line (after '='); nullopt for "-" (the value is removed).
std::optional<TRegValue> ParseData(std::string_view data, std::string_view source, size_t line) {
  TRegValue v;
  if (data == "-") return std::nullopt;
  if (!data.empty() && data[0] == '"') {
    size_t i = 0;
    auto text = Unquote(data, i);
    if (!text || i != data.size()) Fail(source, line, "broken text value");
    v.Type = REG_SZ;
    v.Data = TextBytes(*text);
    return v;
  }
  if (data.substr(0, 6) == "dword:") {
    auto n = ParseHexNumber(data.substr(6), 8);
    if (!n) Fail(source, line, "broken dword value");
    v.Type = REG_DWORD;
    v.Data = DwordBytes(*n);
    return v;
  }
  if (data.substr(0, 3) == "hex") {
    size_t colon = data.find(':');
    if (colon == std::string_view::npos) Fail(source, line, "broken hex value");
    std::string_view kind = data.substr(3, colon - 3);
    v.Type = REG_BINARY;
    if (!kind.empty()) {
      if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')') Fail(source, line, "broken hex value type");
      auto type = ParseHexNumber(kind.substr(1, kind.size() - 2), 8);
      if (!type) Fail(source, line, "broken hex value type");
      v.Type = *type;
    }
    std::string_view bytes = data.substr(colon + 1);
    while (!bytes.empty()) {
      size_t comma = bytes.find(',');
      std::string_view one = bytes.substr(0, comma);
      while (!one.empty() && one.front() == ' ') one.remove_prefix(1);
      while (!one.empty() && one.back() == ' ') one.remove_suffix(1);
      auto b = ParseHexNumber(one, 2);
      if (!b) Fail(source, line, "broken hex byte");
      v.Data.push_back(char(*b));
      if (comma == std::string_view::npos) break;
      bytes.remove_prefix(comma + 1);
    }
    return v;
  }
  Fail(source, line, "unknown value form");
}

// The case-blind form of a name, for indexing: equal exactly when SameTextIgnoreCase.
std::string Folded(std::string_view name) {
  if (IsAscii(name)) return AsciiLower(name);
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const size_t at = i;
    if (auto c = NextCodePoint(name, i)) {
      AppendUtf8(out, FoldCase(*c));
    } else {
      out.push_back(name[at]);
    }
  }
  return out;
}

std::string FullPath(const std::string& key) {
  std::string path = key;
  while (!path.empty() && path.front() == '\\') path.erase(0, 1);
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return path.empty() ? kUserHive : std::string(kUserHive) + "\\" + path;
}

// The text of the file: UTF-16LE after its mark, else UTF-8 (checked line by line while
// reading). Text that would not be written back as it was is refused.
std::string DecodeText(std::string_view bytes, std::string_view source, bool& checkUtf8) {
  checkUtf8 = false;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF && static_cast<unsigned char>(bytes[1]) == 0xFE) {
    std::optional<std::string> text = Utf8OfUtf16Le(bytes.substr(2));
    if (!text) throw Exception(std::string(source) + ": the text is not valid UTF-16");
    return *text;
  }
  checkUtf8 = true;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return std::string(bytes);
}

}  // namespace

namespace registry_detail {

// One part of a key path. A node stands while its key is listed in the file or a key below it is.
struct KeyNode {
  std::string folded;  // the part, case-blind: its place in the parent's children
  KeyNode* parent = nullptr;
  std::map<std::string, std::unique_ptr<KeyNode>> children;  // by folded name: the registry's order
  std::string name;                                           // the part as first seen
  std::list<TRegKey>::iterator entry;                         // when listed
  bool listed = false;
};

// The keys in file order, indexed by path, so that every lookup, listing and removal costs
// the depth of the path (and the size of what it touches), not the number of keys.
class KeyTree {
 public:
  std::list<TRegKey> keys;

  KeyNode* Find(std::string_view path) {
    KeyNode* node = &root_;
    for (std::string_view part : Parts(path)) {
      auto it = node->children.find(Folded(part));
      if (it == node->children.end()) return nullptr;
      node = it->second.get();
    }
    return node;
  }

  // The key's node, listed in the file (appended when it was not).
  KeyNode& List(std::string_view path) {
    KeyNode* node = &root_;
    for (std::string_view part : Parts(path)) {
      std::string folded = Folded(part);
      auto& child = node->children[folded];
      if (!child) {
        child = std::make_unique<KeyNode>();
        child->folded = std::move(folded);
        child->name = part;
        child->parent = node;
      }
      node = child.get();
    }
    if (!node->listed) {
      node->entry = keys.insert(keys.end(), TRegKey{std::string(path), {}});
      node->listed = true;
    }
    return *node;
  }

  // Removes the node with everything below it, and the parents left with nothing.
  void Remove(KeyNode* node) {
    Unlist(*node);
    KeyNode* parent = node->parent;
    std::string folded = node->folded;
    while (parent) {
      parent->children.erase(folded);
      if (parent == &root_ || parent->listed || !parent->children.empty()) break;
      folded = parent->folded;
      parent = parent->parent;
    }
  }

  static bool IsWithin(const KeyNode* node, const KeyNode* top) {
    for (; node; node = node->parent)
      if (node == top) return true;
    return false;
  }

 private:
  static std::vector<std::string_view> Parts(std::string_view path) {
    std::vector<std::string_view> parts;
    for (;;) {
      size_t slash = path.find('\\');
      parts.push_back(path.substr(0, slash));
      if (slash == std::string_view::npos) return parts;
      path.remove_prefix(slash + 1);
    }
  }

  void Unlist(KeyNode& node) {
    if (node.listed) keys.erase(node.entry);
    node.listed = false;
    for (auto& [name, child] : node.children) Unlist(*child);
  }

  KeyNode root_;
};

}  // namespace registry_detail

using registry_detail::KeyNode;
using registry_detail::KeyTree;

namespace {

void ParseInto(KeyTree& tree, std::string_view bytes, std::string_view source) {
  bool checkUtf8 = false;
  const std::string text = DecodeText(bytes, source, checkUtf8);
  TRegKey* key = nullptr;
  bool headerSeen = false;
  size_t lineNo = 0;
  size_t pos = 0;
  auto nextLine = [&] {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view line = std::string_view(text).substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
  };
  while (pos < text.size()) {
    std::string line(nextLine());
    // A hex value goes on in the next line after a trailing backslash.
    while (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos && pos < text.size()) {
      std::string_view next = nextLine();
      next.remove_prefix(std::min(next.size(), next.find_first_not_of(" \t")));
      line.pop_back();
      line += next;
    }
    if (!headerSeen) {
      if (line.empty()) continue;
      if (line != kHeader) Fail(source, lineNo, "not a registry export");
      headerSeen = true;
      continue;
    }
    if (line.empty() || line[0] == ';') continue;  // a comment is not written back
    if (checkUtf8 && !IsValidUtf8(line)) Fail(source, lineNo, "the text is not UTF-8");
    if (line[0] == '[') {
      if (line.back() != ']' || line.size() < 3) Fail(source, lineNo, "broken key line");
      std::string path = line.substr(1, line.size() - 2);
      if (path[0] == '-') {  // a removed key, with its subkeys
        if (KeyNode* gone = tree.Find(std::string_view(path).substr(1))) tree.Remove(gone);
        key = nullptr;
        continue;
      }
      key = &*tree.List(path).entry;
      continue;
    }
    if (!key) Fail(source, lineNo, "value outside a key");
    std::string name;
    size_t i = 0;
    if (line[0] == '@') {
      i = 1;
    } else {
      auto quoted = Unquote(line, i);
      if (!quoted) Fail(source, lineNo, "broken value name");
      name = *quoted;
    }
    if (i >= line.size() || line[i] != '=') Fail(source, lineNo, "'=' expected");
    std::optional<TRegValue> value = ParseData(std::string_view(line).substr(i + 1), source, lineNo);
    auto same = [&](const TRegValue& v) { return SameName(v.Name, name); };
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
  if (!headerSeen) Fail(source, lineNo, "not a registry export");
}

template <class Keys>
std::string Format(const Keys& keys) {
  std::string text = std::string(kHeader) + "\r\n\r\n";
  for (const TRegKey& key : keys) {
    text += "[" + key.Path + "]\r\n";
    for (const TRegValue& v : key.Values) {
      std::string line = v.Name.empty() ? "@=" : Quote(v.Name) + "=";
      if (auto quotable = QuotableText(v)) {
        line += Quote(*quotable);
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
  return "\xFF\xFE" + Utf16LeOf(text);
}

std::string TextOf(const TRegValue& v) { return WithoutTrailingNul(Utf16LeBytesToUtf8(v.Data)); }

}  // namespace

TRegExport ParseRegExport(std::string_view bytes) {
  KeyTree tree;
  ParseInto(tree, bytes, "Registry file");
  return {std::vector<TRegKey>(tree.keys.begin(), tree.keys.end())};
}

std::string FormatRegExport(const TRegExport& data) { return Format(data.Keys); }

TRegistry::TRegistry(std::string fileName) : fileName_(std::move(fileName)), tree_(std::make_unique<KeyTree>()) {
  std::error_code ec;
  existed_ = std::filesystem::exists(fileName_, ec);
  if (existed_) {
    original_ = ReadWholeFile(fileName_);
    ParseInto(*tree_, original_, fileName_);
  }
}

TRegistry::~TRegistry() = default;

TRegExport TRegistry::Export() const { return {std::vector<TRegKey>(tree_->keys.begin(), tree_->keys.end())}; }

bool TRegistry::KeyExists(const std::string& key) const { return tree_->Find(FullPath(key)) != nullptr; }

bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  const std::string path = FullPath(key);
  KeyNode* node = tree_->Find(path);
  if (!node) {
    if (!canCreate) return false;
    modified_ = true;
  }
  // A key known only through its subkeys gets an entry of its own once opened.
  current_ = node && node->listed ? node : &tree_->List(path);
  return true;
}

bool TRegistry::DeleteKey(const std::string& key) {
  KeyNode* node = tree_->Find(FullPath(key));
  if (!node) return false;
  if (KeyTree::IsWithin(current_, node)) current_ = nullptr;
  tree_->Remove(node);
  modified_ = true;
  return true;
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  std::vector<std::string> names;
  if (!current_) return names;
  for (const auto& [folded, child] : current_->children) names.push_back(child->name);
  return names;
}

TRegValue* TRegistry::FindValue(const std::string& name) const {
  if (!current_) throw Exception("No registry key is open");
  for (TRegValue& v : current_->entry->Values)
    if (SameName(v.Name, name)) return &v;
  return nullptr;
}

bool TRegistry::ValueExists(const std::string& name) const { return current_ && FindValue(name); }

std::string TRegistry::ReadString(const std::string& name) const {
  const TRegValue* v = FindValue(name);
  if (!v) return "";
  if (v->Type == REG_SZ || v->Type == REG_EXPAND_SZ) return TextOf(*v);
  throw Exception("Invalid data type for '" + name + "'");
}

std::int32_t TRegistry::ReadInteger(const std::string& name) const {
  const TRegValue* v = FindValue(name);
  if (!v || v->Type != REG_DWORD || v->Data.size() != 4) throw Exception("Invalid data type for '" + name + "'");
  return static_cast<std::int32_t>(DwordOf(v->Data));
}

void TRegistry::SetValue(TRegValue value) {
  if (TRegValue* v = FindValue(value.Name)) {
    *v = std::move(value);
  } else {
    current_->entry->Values.push_back(std::move(value));
  }
  modified_ = true;
}

void TRegistry::WriteString(const std::string& name, const std::string& value) {
  SetValue({name, REG_SZ, TextBytes(value)});
}

void TRegistry::WriteInteger(const std::string& name, std::int32_t value) {
  SetValue({name, REG_DWORD, DwordBytes(static_cast<std::uint32_t>(value))});
}

bool TRegistry::DeleteValue(const std::string& name) {
  if (!current_) return false;
  auto& values = current_->entry->Values;
  const size_t before = values.size();
  std::erase_if(values, [&](const TRegValue& v) { return SameName(v.Name, name); });
  if (values.size() == before) return false;
  modified_ = true;
  return true;
}

void TRegistry::UpdateFile() {
  if (!modified_) return;
  // The user's own file stays as it was, once, whatever this write does to it.
  if (existed_ && !original_.empty()) {
    CreateFileAtomic(fileName_ + ".orig", original_, 0600);
    original_.clear();
    original_.shrink_to_fit();
  }
  // It holds the stored (enciphered) tunnel passwords.
  WriteFileAtomic(fileName_, Format(tree_->keys), 0600);
  modified_ = false;
  existed_ = true;
}

}  // namespace platform
