#include "Tools/_XMLIniFile_xmlworks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <unordered_map>

#include "platform/AnsiCodePage.h"
#include "platform/AtomicFile.h"
#include "platform/Exception.h"
#include "platform/UnicodeText.h"

namespace XMLIniFile_xmlworks {
namespace {

using std::u16string;
using std::u16string_view;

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
// What lies right of the current character is kept reversed on a stack, so a replacement costs
// only the characters it takes away, and a code that an escape yields can still be the "#" of an
// escape starting further left, as when the text was rewritten in place.
std::string Unescape(u16string_view s) {
  u16string rest;  // reversed: rest.back() is the character right after the current one
  rest.reserve(s.size());
  auto at = [&](size_t m) { return rest[rest.size() - 1 - m]; };  // the character m+1 to the right
  for (size_t k = s.size(); k-- > 0;) {
    if (s[k] != '&' || rest.size() < 2 || at(0) != '#' || at(1) != 'x') {
      rest += s[k];
      continue;
    }
    size_t m = 2;  // at(m) is the character k + m + 1
    char32_t code = 0;
    while (m < rest.size() && m < 8 && HexDigit(at(m)) >= 0) code = code * 16 + HexDigit(at(m++));
    if (m > 2 && m < rest.size() && at(m) == ';' && code <= 0x10FFFF) {
      // The whole code, as many digits as the writer gave it.
      rest.resize(rest.size() - (m + 1));
      if (code >= 0x10000) {
        rest += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        rest += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      } else {
        rest += static_cast<char16_t>(code);
      }
    } else if (rest.size() >= 5 && HexDigit(at(2)) >= 0 && HexDigit(at(3)) >= 0) {
      // Without a closing ";": six characters stand for the code of two digits.
      auto unit = static_cast<char16_t>(HexDigit(at(2)) * 16 + HexDigit(at(3)));
      rest.resize(rest.size() - 5);
      rest += unit;
    } else {
      rest += s[k];
    }
  }
  size_t first = 0, last = rest.size();  // reversed: trailing blanks lie at the front
  while (first < last && rest[first] <= ' ') ++first;
  while (last > first && rest[last - 1] <= ' ') --last;
  u16string text(rest.rbegin() + static_cast<std::ptrdiff_t>(rest.size() - last),
                 rest.rend() - static_cast<std::ptrdiff_t>(first));
  return platform::Utf16ToUtf8(text);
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

template <class Sections>
auto FindSection(Sections& sections, const std::string& name) -> decltype(&sections.front()) {
  for (auto& s : sections) {
    if (s.SectionName == name) return &s;
  }
  return nullptr;
}

// What the reader cannot take in completely: the file must then stay as it is and be reported,
// never be read as holding less than it does.
struct Unreadable {
  size_t offset;  // in the text
  std::string what;
};

// The tags of one item, in order, each start tag with the index of its end tag. Only plain tags
// ("<Name>", "</Name>") properly nested are taken: a blank or attribute in a tag, an empty-element
// tag, a comment or a tag nested in one of its own name would make the reading lose or misplace
// what it holds.
struct Tag {
  size_t begin;     // of "<"
  size_t end;       // after ">"
  u16string_view name;
  size_t match = 0; // for a start tag: index of its end tag
  bool closing;
};

bool PlainName(u16string_view name) {
  if (name.empty()) return false;
  for (char16_t c : name) {
    if (c <= ' ' || c == '/' || c == '<' || c == '>' || c == '=' || c == '"' || c == '\'' || c == '!' ||
        c == '?')
      return false;
  }
  return true;
}

std::vector<Tag> TagsOf(u16string_view s, size_t base) {
  std::vector<Tag> tags;
  std::vector<size_t> open;
  std::unordered_map<u16string_view, int> openNames;
  for (size_t i = 0; (i = s.find(u'<', i)) != u16string::npos;) {
    size_t close = s.find_first_of(u"<>", i + 1);
    if (close == u16string::npos || s[close] != '>') throw Unreadable{base + i, "a \"<\" that opens no tag"};
    bool closing = s[i + 1] == '/';
    u16string_view name = s.substr(i + 1 + closing, close - i - 1 - closing);
    if (!PlainName(name)) throw Unreadable{base + i, "the tag <" + platform::Utf16ToUtf8(s.substr(i + 1, close - i - 1)) + ">"};
    tags.push_back({i, close + 1, name, 0, closing});
    if (!closing) {
      if (openNames[name]++ > 0) throw Unreadable{base + i, "<" + platform::Utf16ToUtf8(name) + "> inside itself"};
      open.push_back(tags.size() - 1);
    } else {
      if (open.empty() || tags[open.back()].name != name)
        throw Unreadable{base + i, "</" + platform::Utf16ToUtf8(name) + "> closes no open tag"};
      tags[open.back()].match = tags.size() - 1;
      --openNames[name];
      open.pop_back();
    }
    i = close + 1;
  }
  if (!open.empty()) throw Unreadable{base + tags[open.back()].begin, "<" + platform::Utf16ToUtf8(tags[open.back()].name) + "> is not closed"};
  return tags;
}

u16string_view ContentOf(u16string_view s, const std::vector<Tag>& tags, size_t start) {
  return s.substr(tags[start].end, tags[tags[start].match].begin - tags[start].end);
}

// The keys of a section: every "Data" element among tags [from, to), and in each its "Ident" and
// "Value".
std::vector<TDataCollectionItem> ReadKeys(u16string_view s, const std::vector<Tag>& tags, size_t from, size_t to) {
  std::vector<TDataCollectionItem> keys;
  for (size_t d = from; d < to; ++d) {
    if (tags[d].closing || tags[d].name != u"Data") continue;
    TDataCollectionItem& item = keys.emplace_back();
    for (size_t p = d + 1; p < tags[d].match; ++p) {
      if (tags[p].closing) continue;
      if (platform::SameTextIgnoreCase(tags[p].name, u"Ident")) item.Ident = Unescape(ContentOf(s, tags, p));
      if (platform::SameTextIgnoreCase(tags[p].name, u"Value")) item.Value = Unescape(ContentOf(s, tags, p));
    }
    d = tags[d].match;
  }
  return keys;
}

// Line of an offset in the text, for the report.
size_t LineAt(u16string_view s, size_t offset) {
  size_t line = 1;
  for (size_t k = 0; k < offset && k < s.size(); ++k) line += s[k] == '\n';
  return line;
}

}  // namespace

std::vector<TSectionCollectionItem> LoadLegacyCollection(const u16string& text) {
  std::vector<TSectionCollectionItem> sections;
  const u16string_view s(text);
  const u16string_view start = u"<Section>", end = u"</Section>";
  try {
    size_t from = 0;
    for (;;) {
      size_t t = s.find(start, from), e = s.find(end, from);
      if (t == u16string::npos || e == u16string::npos || t > e) break;
      u16string_view chunk = s.substr(t, e + end.size() - t);
      std::vector<Tag> tags = TagsOf(chunk, t);
      TSectionCollectionItem& section = sections.emplace_back();
      for (size_t p = 1; p < tags.size(); ++p) {
        if (tags[p].closing) continue;
        if (platform::SameTextIgnoreCase(tags[p].name, u"SectionName")) {
          section.SectionName = Unescape(ContentOf(chunk, tags, p));
        } else if (platform::SameTextIgnoreCase(tags[p].name, u"SectionData")) {
          section.SectionData = ReadKeys(chunk, tags, p + 1, tags[p].match);
        }
      }
      from = e + end.size();
    }
    // An item the loop above stopped at, or one it never saw (its tag not plain).
    for (size_t i = from; (i = s.find(u"Section", i)) != u16string::npos; i += 7) {
      size_t lt = i >= 1 && s[i - 1] == '<' ? i - 1 : i >= 2 && s[i - 2] == '<' && s[i - 1] == '/' ? i - 2 : i;
      char16_t after = i + 7 < s.size() ? s[i + 7] : u'>';
      if (lt != i && (after == '>' || after == '/' || after <= ' ')) throw Unreadable{lt, "a section that is not complete"};
    }
  } catch (const Unreadable& u) {
    throw platform::Exception(u.what + " at line " + std::to_string(LineAt(s, u.offset)));
  }
  return sections;
}

std::string LegacyUnreadableText(const std::string& fileName) {
  return "The settings file \"" + fileName + "\" in the older layout cannot be read completely.";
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
  u16string text = LoadText(platform::ReadWholeFile(fileName));
  try {
    sections_ = LoadLegacyCollection(text);
  } catch (const platform::Exception& e) {
    // Read as less than it holds, the file would be converted into less: it is reported
    // instead, and stays as it is.
    throw platform::Exception(LegacyUnreadableText(fileName) + "\r\n" + e.what());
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
