#include "Tools/_XMLIniFile_xmlworks.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/AnsiCodePage.h"
#include "platform/AtomicFile.h"
#include "platform/Exception.h"
#include "platform/UnicodeText.h"

namespace XMLIniFile_xmlworks {
namespace {

using std::u16string;
using std::u16string_view;

u16string U16(std::string_view ascii) { return u16string(ascii.begin(), ascii.end()); }

bool SameText(u16string_view a, u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    char16_t x = a[k], y = b[k];
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

// The file as text, the way a string list loads it: a byte order mark selects UTF-8 or UTF-16,
// else the ANSI code page; the lines joined with CR LF.
u16string LoadText(const std::string& bytes) {
  u16string text;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text = platform::Utf8ToUtf16(std::string_view(bytes).substr(3));
  } else if (bytes.compare(0, 2, "\xFF\xFE") == 0 || bytes.compare(0, 2, "\xFE\xFF") == 0) {
    bool big = bytes[0] == '\xFE';
    for (size_t k = 2; k + 1 < bytes.size(); k += 2) {
      auto a = static_cast<unsigned char>(bytes[k]), b = static_cast<unsigned char>(bytes[k + 1]);
      text += static_cast<char16_t>(big ? (a << 8 | b) : (b << 8 | a));
    }
  } else {
    text = platform::Utf8ToUtf16(platform::AnsiToUtf8(bytes));
  }
  u16string joined;
  joined.reserve(text.size() + text.size() / 16);
  size_t lineStart = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '\r' && text[k] != '\n') continue;
    joined.append(text, lineStart, k - lineStart);
    joined += u"\r\n";
    if (text[k] == '\r' && k + 1 < text.size() && text[k + 1] == '\n') ++k;
    lineStart = k + 1;
  }
  if (lineStart < text.size()) {
    joined.append(text, lineStart);
    joined += u"\r\n";
  }
  return joined;
}

int HexDigit(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The escapes, from the last character to the first, then blanks and control characters trimmed.
std::string Unescape(u16string_view content) {
  u16string s(content);
  for (size_t k = s.size(); k-- > 0;) {
    if (s[k] != '&' || k + 2 >= s.size() || s[k + 1] != '#' || s[k + 2] != 'x') continue;
    size_t j = k + 3;
    char32_t code = 0;
    while (j < s.size() && j < k + 9 && HexDigit(s[j]) >= 0) code = code * 16 + HexDigit(s[j++]);
    if (j > k + 3 && j < s.size() && s[j] == ';' && code <= 0x10FFFF) {
      // The whole code, as many digits as the writer gave it.
      u16string unit(1, static_cast<char16_t>(code));
      if (code >= 0x10000) {
        unit = {static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)),
                static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF))};
      }
      s.replace(k, j + 1 - k, unit);
    } else if (s.size() - (k + 3) >= 3 && HexDigit(s[k + 3]) >= 0 && HexDigit(s[k + 4]) >= 0) {
      // Without a closing ";": six characters stand for the code of two digits.
      s.replace(k, 6, 1, static_cast<char16_t>(HexDigit(s[k + 3]) * 16 + HexDigit(s[k + 4])));
    }
  }
  size_t first = 0, last = s.size();
  while (first < last && s[first] <= ' ') ++first;
  while (last > first && s[last - 1] <= ' ') --last;
  return platform::Utf16ToUtf8(u16string_view(s).substr(first, last - first));
}

std::string Escape(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char16_t c : platform::Utf8ToUtf16(text)) {
    if (c == ' ' || c == ',' || c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
        (c >= 'a' && c <= 'z')) {
      out += static_cast<char>(c);
      continue;
    }
    out += "&#x";
    if (c > 0xFFF) out += kHex[c >> 12];
    if (c > 0xFF) out += kHex[(c >> 8) & 15];
    out += kHex[(c >> 4) & 15];
    out += kHex[c & 15];
    out += ';';
  }
  return out;
}

// Every item of a collection in text: the chunk from the item's start tag to the first end tag,
// while the start tag comes first.
template <class OnItem>
void ForEachItem(u16string_view s, std::string_view tag, OnItem onItem) {
  u16string start = U16("<" + std::string(tag) + ">"), end = U16("</" + std::string(tag) + ">");
  for (size_t from = 0;;) {
    size_t t = s.find(start, from), e = s.find(end, from);
    if (t == u16string::npos || e == u16string::npos || t > e) return;
    onItem(s.substr(t, e + end.size() - t));
    from = e + end.size();
  }
}

// Every start tag of a chunk with its content up to the next end tag of that name; the scan goes
// on right after the start tag, so nested tags are visited too.
template <class OnProperty>
void ForEachProperty(u16string_view chunk, OnProperty onProperty) {
  for (size_t i = 0; (i = chunk.find(u'<', i)) != u16string::npos;) {
    if (i + 1 < chunk.size() && chunk[i + 1] == '/') {
      ++i;
      continue;
    }
    size_t close = chunk.find(u'>', i + 1);
    if (close == u16string::npos) return;
    u16string_view name = chunk.substr(i + 1, close - i - 1);
    u16string endTag = u"</" + u16string(name) + u">";
    size_t end = chunk.find(endTag, close + 1);
    if (end != u16string::npos) onProperty(name, chunk.substr(close + 1, end - close - 1));
    i = close + 1;
  }
}

template <class Sections>
auto FindSection(Sections& sections, const std::string& name) -> decltype(&sections.front()) {
  for (auto& s : sections) {
    if (s.SectionName == name) return &s;
  }
  return nullptr;
}

}  // namespace

std::vector<TSectionCollectionItem> LoadLegacyCollection(const u16string& text) {
  std::vector<TSectionCollectionItem> sections;
  ForEachItem(text, "Section", [&](u16string_view chunk) {
    TSectionCollectionItem& section = sections.emplace_back();
    ForEachProperty(chunk, [&](u16string_view name, u16string_view content) {
      if (SameText(name, u"SectionName")) {
        section.SectionName = Unescape(content);
      } else if (SameText(name, u"SectionData")) {
        section.SectionData.clear();
        ForEachItem(content, "Data", [&](u16string_view dataChunk) {
          TDataCollectionItem& item = section.SectionData.emplace_back();
          ForEachProperty(dataChunk, [&](u16string_view key, u16string_view value) {
            if (SameText(key, u"Ident")) item.Ident = Unescape(value);
            if (SameText(key, u"Value")) item.Value = Unescape(value);
          });
        });
      }
    });
  });
  return sections;
}

std::string SaveLegacyCollection(const std::vector<TSectionCollectionItem>& sections) {
  std::string out =
      "<?xml version = \"1.0\" ?>\r\n"
      "  <!DOCTYPE Section-list [\r\n"
      "    <!ELEMENT Section-list (Section*)>\r\n"
      "    <!ELEMENT Section (SectionData,SectionName)>\r\n";
  if (!sections.empty()) {
    out +=
        "    <!ELEMENT SectionData (Data*)>\r\n"
        "    <!ELEMENT Data (Ident,Value)>\r\n"
        "    <!ELEMENT Ident (#PCDATA)>\r\n"
        "    <!ELEMENT Value (#PCDATA)>\r\n";
  }
  out +=
      "    <!ELEMENT SectionName (#PCDATA)>\r\n"
      "  ]>\r\n"
      "<Section-list>\r\n";
  for (const auto& section : sections) {
    out += "  <Section>\r\n  <SectionData>\r\n\r\n";
    for (const auto& item : section.SectionData) {
      out += "  <Data>\r\n  <Ident>" + Escape(item.Ident) + "</Ident>\r\n  <Value>" +
             Escape(item.Value) + "</Value>\r\n  </Data>\r\n\r\n";
    }
    out += "  </SectionData>\r\n  <SectionName>" + Escape(section.SectionName) +
           "</SectionName>\r\n  </Section>\r\n\r\n";
  }
  out += "</Section-list>\r\n";
  return out;
}

TXMLIniFile::TXMLIniFile(const std::string& fileName) : TCustomIniFile(fileName) {
  struct stat st {};
  if (stat(fileName.c_str(), &st) != 0) return;
  try {
    sections_ = LoadLegacyCollection(LoadText(platform::ReadWholeFile(fileName)));
  } catch (const platform::Exception&) {
    // A file that cannot be read gives no sections.
  }
}

TXMLIniFile::~TXMLIniFile() {
  if (!writeBack_) return;
  try {
    UpdateFile();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  }
}

std::string TXMLIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& def) const {
  const auto* s = FindSection(sections_, section);
  if (!s) return "";
  for (const auto& item : s->SectionData) {
    if (item.Ident == ident) return item.Value;
  }
  return def;
}

void TXMLIniFile::WriteString(const std::string& section, const std::string& ident,
                              const std::string& value) {
  if (section.empty() || ident.empty())
    throw platform::Exception("TXMLIniFile.WriteString: try to write empty strings!");
  auto* s = FindSection(sections_, section);
  if (!s) {
    s = &sections_.emplace_back();
    s->SectionName = section;
  }
  for (auto& item : s->SectionData) {
    if (item.Ident == ident) {
      item.Value = value;
      return;
    }
  }
  s->SectionData.push_back({ident, value});
}

void TXMLIniFile::ReadSection(const std::string& section, std::vector<std::string>& strings) const {
  strings.clear();
  if (const auto* s = FindSection(sections_, section)) {
    for (const auto& item : s->SectionData) strings.push_back(item.Ident);
  }
}

void TXMLIniFile::ReadSections(std::vector<std::string>& strings) const {
  strings.clear();
  for (const auto& s : sections_) strings.push_back(s.SectionName);
}

void TXMLIniFile::ReadSectionValues(const std::string& section, std::vector<std::string>& strings) const {
  strings.clear();
  if (const auto* s = FindSection(sections_, section)) {
    for (const auto& item : s->SectionData) strings.push_back(item.Value);
  }
}

void TXMLIniFile::EraseSection(const std::string& section) {
  if (auto* s = FindSection(sections_, section)) sections_.erase(sections_.begin() + (s - sections_.data()));
}

void TXMLIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  auto* s = FindSection(sections_, section);
  if (!s) return;
  for (auto it = s->SectionData.begin(); it != s->SectionData.end(); ++it) {
    if (it->Ident == ident) {
      s->SectionData.erase(it);
      return;
    }
  }
}

void TXMLIniFile::UpdateFile() {
  platform::WriteFileAtomic(FileName(), SaveLegacyCollection(sections_));
}

}  // namespace XMLIniFile_xmlworks
