#include "Tools/_XMLIniFile_openxml.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <pugixml.hpp>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "Tools/_XMLIniFile_xmlworks.h"
#include "platform/AnsiCodePage.h"
#include "platform/AtomicFile.h"
#include "platform/UnicodeText.h"

namespace {

using pugi::xml_attribute;
using pugi::xml_node;

constexpr unsigned kParseOptions = pugi::parse_declaration | pugi::parse_doctype |
                                   pugi::parse_comments | pugi::parse_pi | pugi::parse_cdata |
                                   pugi::parse_ws_pcdata | pugi::parse_wconv_attribute |
                                   pugi::parse_fragment;

bool IsXmlChar(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Text XML 1.0 can hold: UTF-8 of characters that are XML characters.
bool IsXmlText(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b < 0x80) {
      ++i;
      continue;
    }
    auto c = platform::NextCodePoint(s, i);
    if (!c || !IsXmlChar(*c)) return false;
  }
  return true;
}

// The value of the encoding pseudo-attribute of a declaration at the start of 8-bit text.
std::string DeclaredEncoding(std::string_view bytes) {
  if (bytes.substr(0, 5) != "<?xml") return "";
  std::string_view decl = bytes.substr(0, bytes.find("?>"));
  size_t at = decl.find("encoding");
  if (at == std::string_view::npos) return "";
  size_t i = at + 8;
  auto skipBlanks = [&] {
    while (i < decl.size() && (decl[i] == ' ' || decl[i] == '\t' || decl[i] == '\r' || decl[i] == '\n')) ++i;
  };
  skipBlanks();
  if (i >= decl.size() || decl[i] != '=') return "";
  ++i;
  skipBlanks();
  if (i >= decl.size() || (decl[i] != '"' && decl[i] != '\'')) return "";
  size_t end = decl.find(decl[i], i + 1);
  if (end == std::string_view::npos) return "";
  return platform::AsciiUpper(decl.substr(i + 1, end - i - 1));
}

std::string Utf16ToUtf8Strict(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2) throw EXMLParserError("odd number of bytes in UTF-16 text");
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t k = 0; k < units.size(); ++k) {
    auto hi = static_cast<unsigned char>(bytes[2 * k + (bigEndian ? 0 : 1)]);
    auto lo = static_cast<unsigned char>(bytes[2 * k + (bigEndian ? 1 : 0)]);
    units[k] = static_cast<char16_t>(hi << 8 | lo);
  }
  for (size_t k = 0; k < units.size(); ++k) {
    if (units[k] >= 0xD800 && units[k] <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 &&
        units[k + 1] <= 0xDFFF) {
      ++k;
    } else if (units[k] >= 0xD800 && units[k] <= 0xDFFF) {
      throw EXMLParserError("unpaired surrogate in UTF-16 text");
    }
  }
  return platform::Utf16ToUtf8(units);
}

// The file's text as UTF-8, in place: the encoding comes from the byte order mark, else from
// the declaration, else UTF-8.
void DecodeFile(std::string& bytes) {
  auto starts = [&](std::string_view prefix) { return std::string_view(bytes).substr(0, prefix.size()) == prefix; };
  using namespace std::string_view_literals;
  if (starts("\xEF\xBB\xBF")) {
    bytes.erase(0, 3);
  } else if (starts("\xFF\xFE") || starts("\xFE\xFF")) {
    bytes = Utf16ToUtf8Strict(std::string_view(bytes).substr(2), bytes[0] == '\xFE');
  } else if (starts("<\0?\0"sv) || starts("\0<\0?"sv)) {
    bytes = Utf16ToUtf8Strict(bytes, bytes[0] == '\0');
  } else {
    std::string encoding = DeclaredEncoding(bytes);
    if (encoding.empty() || encoding == "UTF-8" || encoding == "UTF8" || encoding == "US-ASCII" ||
        encoding == "ASCII") {
      return;
    } else if (encoding == "WINDOWS-1252" || encoding == "CP1252") {
      bytes = platform::AnsiToUtf8(bytes);
    } else if (encoding == "ISO-8859-1" || encoding == "LATIN1" || encoding == "ISO_8859-1") {
      std::string out;
      for (char c : bytes) platform::AppendUtf8(out, static_cast<unsigned char>(c));
      bytes = std::move(out);
    } else {
      throw EXMLParserError("unsupported encoding " + encoding);
    }
  }
}

// Checks that the text holds only XML characters and turns every CR LF and lone CR into LF (the
// standard line-end handling), in place: the text only ever gets shorter.
// Bytes that need no look: printable ASCII, tab and LF.
constexpr auto kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x80; ++b) plain[b] = true;
  plain['\t'] = plain['\n'] = true;
  return plain;
}();

// Whether all eight bytes at p are printable ASCII (0x20 to 0x7F), in one look: a byte below
// 0x20 borrows into its top bit when 0x20 is taken from each.
bool EightPrintable(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  constexpr std::uint64_t kOnes = 0x0101010101010101, kTopBits = 0x8080808080808080;
  return ((x | (x - 0x20 * kOnes)) & kTopBits) == 0;
}

void PrepareText(std::string& text) {
  char* out = text.data();
  const size_t size = text.size();
  size_t n = 0;
  for (size_t i = 0; i < size;) {
    size_t run = i;
    for (;;) {
      while (run + 8 <= size && EightPrintable(text.data() + run)) run += 8;
      if (run == size || !kPlainBytes[static_cast<unsigned char>(text[run])]) break;
      ++run;
    }
    if (n != i) std::memmove(out + n, text.data() + i, run - i);
    n += run - i;
    if ((i = run) == size) break;
    if (text[i] == '\r') {
      out[n++] = '\n';
      i += (i + 1 < size && text[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    size_t start = i;
    auto c = platform::NextCodePoint(text, i);
    if (!c || !IsXmlChar(*c)) throw EXMLParserError("no text character at byte " + std::to_string(start));
    if (n != start) std::memmove(out + n, text.data() + start, i - start);
    n += i - start;
  }
  text.resize(n);
}

// The code of a character reference "#65" or "#x41" (the text between "&" and ";").
std::optional<char32_t> CharacterCode(std::string_view ref) {
  if (ref.size() < 2 || ref[0] != '#') return std::nullopt;
  bool hex = ref[1] == 'x';
  std::string_view digits = ref.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 8) return std::nullopt;
  char32_t code = 0;
  for (char d : digits) {
    int v;
    if (d >= '0' && d <= '9') {
      v = d - '0';
    } else if (hex && d >= 'a' && d <= 'f') {
      v = d - 'a' + 10;
    } else if (hex && d >= 'A' && d <= 'F') {
      v = d - 'A' + 10;
    } else {
      return std::nullopt;
    }
    code = code * (hex ? 16 : 10) + v;
  }
  return code;
}

// Resolves the character references and the five predefined entities of raw text; false for
// any other reference (undeclared entity, character that XML cannot hold, malformed). The
// older settings writer wrote a character beyond U+FFFF as two references to its UTF-16
// surrogates; such a pair is read as the one character.
bool ResolveReferences(std::string_view raw, std::string& out) {
  out.clear();
  out.reserve(raw.size());
  auto nextRef = [&](size_t& i) -> std::optional<std::string_view> {
    if (i >= raw.size() || raw[i] != '&') return std::nullopt;
    size_t semi = raw.find(';', i);
    if (semi == std::string_view::npos) return std::nullopt;
    std::string_view ref = raw.substr(i + 1, semi - i - 1);
    i = semi + 1;
    return ref;
  };
  for (size_t i = 0; i < raw.size();) {
    if (raw[i] != '&') {
      out += raw[i++];
      continue;
    }
    auto ref = nextRef(i);
    if (!ref) return false;
    if (*ref == "lt") {
      out += '<';
    } else if (*ref == "gt") {
      out += '>';
    } else if (*ref == "amp") {
      out += '&';
    } else if (*ref == "apos") {
      out += '\'';
    } else if (*ref == "quot") {
      out += '"';
    } else {
      auto code = CharacterCode(*ref);
      if (code && *code >= 0xD800 && *code <= 0xDBFF) {
        auto low = nextRef(i);
        auto lowCode = low ? CharacterCode(*low) : std::nullopt;
        if (!lowCode || *lowCode < 0xDC00 || *lowCode > 0xDFFF) return false;
        code = 0x10000 + ((*code - 0xD800) << 10) + (*lowCode - 0xDC00);
      }
      if (!code || !IsXmlChar(*code)) return false;
      platform::AppendUtf8(out, *code);
    }
  }
  return true;
}

void Fail(const std::string& what) { throw EXMLParserError(what); }

// "line L, column C" of a byte offset in text whose line ends are single LFs.
std::string Where(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  size_t line = 1, lineStart = 0;
  for (size_t k = text.find('\n'); k < offset; k = text.find('\n', k + 1)) {
    ++line;
    lineStart = k + 1;
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - lineStart + 1);
}

// Moves to the node after `node` in document order without entering its children; climbs out of
// finished elements. Null once `top` is left.
xml_node NextSkippingChildren(xml_node node, xml_node top) {
  while (node && node != top) {
    if (xml_node next = node.next_sibling()) return next;
    node = node.parent();
  }
  return {};
}

xml_node NextInOrder(xml_node node, xml_node top) {
  if (xml_node child = node.first_child()) return child;
  return NextSkippingChildren(node, top);
}

// Where a node starts in the text the document was parsed from in place (as pugixml's own
// offset_debug, which knows no buffer it does not own); -1 when not known.
std::ptrdiff_t OffsetOf(xml_node node, std::string_view source) {
  const char* p = nullptr;
  switch (node.type()) {
    case pugi::node_element:
    case pugi::node_declaration:
    case pugi::node_pi:
      p = node.name();
      break;
    default:
      p = node.value();
      break;
  }
  if (!p || p < source.data() || p >= source.data() + source.size()) return -1;
  return p - source.data();
}

// What the parser lets pass but XML does not: checked on the whole tree in one walk, and every
// reference in text and attribute values resolved. The parse changed the source in place, so a
// message's line and column are counted in the prepared text, which `lines` makes again.
// Returns how deeply elements nest.
int CheckAndResolve(pugi::xml_document& doc, bool startsWithDeclaration, std::string_view source,
                    const std::function<std::string()>& lines) {
  std::string resolved;
  int elements = 0;
  bool doctypeSeen = false;
  xml_node node;
  auto fail = [&](const std::string& what) {
    std::ptrdiff_t at = node ? OffsetOf(node, source) : -1;
    throw EXMLParserError(at < 0 ? what : what + " at " + Where(lines(), static_cast<size_t>(at)));
  };
  int depth = 1;  // of node; counted on the way, as a deep tree makes asking its parents slow
  int deepest = 0;
  for (node = doc.first_child(); node;) {
    // Taken before white space is removed.
    xml_node next = node.first_child();
    int nextDepth = depth + 1;
    if (!next) {
      nextDepth = depth;
      for (xml_node up = node; up && !next; up = up.parent(), --nextDepth) next = up.next_sibling();
      ++nextDepth;
    }
    bool topLevel = depth == 1;
    switch (node.type()) {
      case pugi::node_declaration: {
        if (node != doc.first_child() || !startsWithDeclaration) fail("declaration not at the start");
        auto version = node.first_attribute();
        std::string_view v = version.value();
        if (std::strcmp(version.name(), "version") != 0 || v.size() < 3 || v.substr(0, 2) != "1." ||
            v.find_first_not_of("0123456789", 2) != std::string_view::npos)
          fail("bad version in the declaration");
        for (auto a = version.next_attribute(); a; a = a.next_attribute()) {
          std::string_view name = a.name(), value = a.value();
          if (name == "encoding" && a.previous_attribute() == version) continue;
          if (name == "standalone" && (value == "yes" || value == "no") && !a.next_attribute()) continue;
          fail("bad declaration");
        }
        break;
      }
      case pugi::node_doctype:
        if (!topLevel || doctypeSeen || elements) fail("misplaced document type declaration");
        doctypeSeen = true;
        break;
      case pugi::node_pcdata: {
        std::string_view text = node.value();
        if (topLevel) {
          if (text.find_first_not_of(" \t\n") != std::string_view::npos) fail("text outside the root element");
          doc.remove_child(node);  // white space outside the root element is not kept
          break;
        }
        // One look at the text for both: "]]>" cannot hide before the first '&' or '>'. A plain
        // loop: find_first_of asks memchr once per byte.
        size_t special = 0;
        while (special < text.size() && text[special] != '&' && text[special] != '>') ++special;
        if (special == text.size()) break;
        if (text.find("]]>", special >= 2 ? special - 2 : 0) != std::string_view::npos) fail("\"]]>\" in text");
        if (text.find('&', special) != std::string_view::npos) {
          if (!ResolveReferences(text, resolved)) fail("bad reference in text");
          node.set_value(resolved.c_str(), resolved.size());
        }
        break;
      }
      case pugi::node_cdata:
        if (topLevel) fail("CDATA outside the root element");
        break;
      case pugi::node_comment: {
        std::string_view text = node.value();
        if (text.find("--") != std::string_view::npos || (!text.empty() && text.back() == '-'))
          fail("\"--\" in a comment");
        break;
      }
      case pugi::node_pi: {
        std::string_view target = node.name();
        if (target.size() == 3 && platform::AsciiUpper(target) == "XML") fail("reserved processing instruction");
        break;
      }
      case pugi::node_element: {
        if (topLevel && ++elements > 1) fail("more than one root element");
        deepest = std::max(deepest, depth);
        for (auto a = node.first_attribute(); a; a = a.next_attribute()) {
          for (auto b = node.first_attribute(); b != a; b = b.next_attribute()) {
            if (std::strcmp(a.name(), b.name()) == 0) fail("attribute given twice");
          }
          std::string_view value = a.value();
          if (value.find('<') != std::string_view::npos) fail("\"<\" in an attribute value");
          if (value.find('&') != std::string_view::npos) {
            if (!ResolveReferences(value, resolved)) fail("bad reference in an attribute value");
            a.set_value(resolved.c_str(), resolved.size());
          }
        }
        break;
      }
      default:
        break;
    }
    node = next;
    depth = nextDepth;
  }
  node = xml_node();
  if (elements == 0) fail("no root element");
  return deepest;
}

std::string_view NameOf(xml_node element) { return element.attribute("name").value(); }

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// All text inside an element: text and CDATA, also in nested elements.
std::string ValueOf(xml_node element) {
  xml_node first = element.first_child();
  if (first && !first.next_sibling() && first.type() == pugi::node_pcdata) return first.value();
  std::string value;
  for (xml_node node = first; node; node = NextInOrder(node, element)) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) value += node.value();
  }
  return value;
}

// Appends the text s with every byte that has an entry in `escapes` replaced by it. Every table
// has an entry for the terminating NUL, so one scan finds both the end and what to escape.
void AppendEscaped(std::string& out, const char* s, const std::array<const char*, 256>& escapes) {
  for (;;) {
    const char* run = s;
    while (!escapes[static_cast<unsigned char>(*run)]) ++run;
    out.append(s, static_cast<size_t>(run - s));
    if (!*run) return;
    out += escapes[static_cast<unsigned char>(*run)];
    s = run + 1;
  }
}

constexpr auto kTextEscapes = [] {
  std::array<const char*, 256> e{};
  e[0] = "";
  e['&'] = "&amp;", e['<'] = "&lt;", e['>'] = "&gt;", e['\r'] = "&#xD;", e['\n'] = "\r\n";
  return e;
}();

// Comments, processing instructions, CDATA and the document type keep their text; only their
// line ends become CR LF.
constexpr auto kLineEscapes = [] {
  std::array<const char*, 256> e{};
  e[0] = "";
  e['\n'] = "\r\n";
  return e;
}();

constexpr auto kAttributeEscapes = [] {
  std::array<const char*, 256> e{};
  e[0] = "";
  e['&'] = "&amp;", e['<'] = "&lt;", e['>'] = "&gt;", e['"'] = "&quot;";
  e['\t'] = "&#x9;", e['\n'] = "&#xA;", e['\r'] = "&#xD;";
  return e;
}();

// One node without its children; for an element its start tag.
void AppendNode(std::string& out, xml_node node) {
  switch (node.type()) {
    case pugi::node_element:
      out += '<';
      out += node.name();
      for (auto a = node.first_attribute(); a; a = a.next_attribute()) {
        out += ' ';
        out += a.name();
        out += "=\"";
        AppendEscaped(out, a.value(), kAttributeEscapes);
        out += '"';
      }
      out += '>';
      break;
    case pugi::node_pcdata:
      AppendEscaped(out, node.value(), kTextEscapes);
      break;
    case pugi::node_cdata:
      out += "<![CDATA[";
      AppendEscaped(out, node.value(), kLineEscapes);
      out += "]]>";
      break;
    case pugi::node_comment:
      out += "<!--";
      AppendEscaped(out, node.value(), kLineEscapes);
      out += "-->";
      break;
    case pugi::node_pi:
      out += "<?";
      out += node.name();
      if (*node.value()) {
        out += ' ';
        AppendEscaped(out, node.value(), kLineEscapes);
      }
      out += "?>";
      break;
    case pugi::node_doctype:
      out += "<!DOCTYPE ";
      AppendEscaped(out, node.value(), kLineEscapes);
      out += '>';
      break;
    default:
      break;
  }
}

void AppendEndTag(std::string& out, xml_node element) {
  out += "</";
  out += element.name();
  out += '>';
}

// A node with everything inside it; an element always with start and end tag.
void AppendTree(std::string& out, xml_node top) {
  xml_node node = top;
  for (;;) {
    AppendNode(out, node);
    if (node.type() == pugi::node_element && node.first_child()) {
      node = node.first_child();
      continue;
    }
    if (node.type() == pugi::node_element) AppendEndTag(out, node);
    while (node != top && !node.next_sibling()) {
      node = node.parent();
      AppendEndTag(out, node);
    }
    if (node == top) return;
    node = node.next_sibling();
  }
}

void RequireXmlText(const std::string& text) {
  if (!IsXmlText(text))
    throw platform::Exception("TXMLIniFile.WriteString: Attempt to write characters XML cannot hold!");
}

void RequireNames(const std::string& section, const std::string& ident) {
  if (section.empty() || ident.empty())
    throw platform::Exception("TXMLIniFile.WriteString: Attempt to write empty strings!");
}

// The element children of a node by their "name" attribute, so that the first element of a
// name is found without a walk. A few (a tunnel section's keys) stay in document order and are
// compared one by one, which costs less than sorting them; from kSortedFrom on they are sorted,
// equal names in document order, and found by a binary search. The names are views of the
// attribute values in the document.
class NameIndex {
 public:
  NameIndex() = default;
  explicit NameIndex(xml_node parent) {
    entries_.reserve(32);  // a tunnel section has about 30 keys
    size_t position = 0;
    for (xml_node child = parent.first_child(); child; child = child.next_sibling())
      if (child.type() == pugi::node_element) entries_.push_back({NameOf(child), position++, child});
    SortWhenLarge();
  }

  xml_node Find(std::string_view name) const {
    if (!sorted_) {
      for (const Entry& e : entries_)
        if (e.name == name) return e.element;
      return {};
    }
    auto it = First(name);
    return it != entries_.end() && it->name == name ? it->element : xml_node();
  }

  // Whether the name of any element satisfies `matches`.
  template <class Predicate>
  bool AnyName(Predicate matches) const {
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return matches(e.name); });
  }

  // A new last element of that name.
  void Add(xml_node element) {
    Entry entry{NameOf(element), next_++, element};
    if (!sorted_) {
      entries_.push_back(entry);  // the new last child: document order is kept
      SortWhenLarge();
      return;
    }
    entries_.insert(std::upper_bound(entries_.begin(), entries_.end(), entry, Before), entry);
  }

  // The element's "name" attribute was made anew with the same text: the view follows it.
  void Renamed(xml_node element) {
    const std::string_view name = NameOf(element);
    size_t i = sorted_ ? First(name) - entries_.cbegin() : 0;
    for (; i < entries_.size() && (!sorted_ || entries_[i].name == name); ++i)
      if (entries_[i].element == element) entries_[i].name = name;
  }

 private:
  static constexpr size_t kSortedFrom = 64;
  struct Entry {
    std::string_view name;
    size_t position;  // in the document, among equal names
    xml_node element;
  };
  static bool Before(const Entry& a, const Entry& b) {
    return a.name != b.name ? a.name < b.name : a.position < b.position;
  }
  void SortWhenLarge() {
    if (sorted_ || entries_.size() < kSortedFrom) return;
    std::sort(entries_.begin(), entries_.end(), Before);
    sorted_ = true;
  }
  std::vector<Entry>::const_iterator First(std::string_view name) const {
    return std::lower_bound(entries_.begin(), entries_.end(), name,
                            [](const Entry& e, std::string_view n) { return e.name < n; });
  }
  std::vector<Entry> entries_;
  bool sorted_ = false;
  size_t next_ = static_cast<size_t>(-1) / 2;  // added elements come after those found
};

}  // namespace

struct TXMLIniFile::Impl {
  std::string source;  // the file's prepared text: the parsed document points into it
  pugi::xml_document doc;
  std::string version = "1.0";  // of the file's declaration
  std::string standalone;       // "yes", "no" or not declared
  int depth = 0;                // of the file read
  bool autoUpdate = false;
  bool modified = false;
  TWriteBack writeBack;
  std::optional<mode_t> fileMode;
  std::optional<std::uint64_t> writeLimit;

  // The first element of each name, so that a lookup walks nothing: the sections indexed at the
  // first lookup, a section's keys at the first lookup in it. Writes keep it up to date; a
  // removal drops it (a later element of the same name may then be the first).
  NameIndex sectionIndex;
  bool sectionsIndexed = false;
  std::unordered_map<const void*, NameIndex> keyIndexes;  // by section element
  // The last section asked: a reader asks one section's keys in a row.
  const void* lastSection = nullptr;
  NameIndex* lastKeys = nullptr;

  xml_node Root() const { return doc.document_element(); }

  void DropIndex() {
    sectionIndex = NameIndex();
    sectionsIndexed = false;
    keyIndexes.clear();
    lastSection = nullptr;
    lastKeys = nullptr;
  }

  xml_node FindSection(std::string_view name) {
    if (!sectionsIndexed) {
      sectionIndex = NameIndex(Root());
      sectionsIndexed = true;
    }
    return sectionIndex.Find(name);
  }

  // The index of a section's keys (none for no section).
  NameIndex* KeysOf(xml_node section) {
    if (!section) return nullptr;
    if (section.internal_object() == lastSection) return lastKeys;
    auto [it, added] = keyIndexes.try_emplace(section.internal_object());
    if (added) it->second = NameIndex(section);
    lastSection = section.internal_object();
    lastKeys = &it->second;
    return lastKeys;
  }

  xml_node FindKey(std::string_view section, std::string_view name) {
    NameIndex* keys = KeysOf(FindSection(section));
    return keys ? keys->Find(name) : xml_node();
  }

  void NewDocument() {
    DropIndex();
    doc.reset();
    source = std::string();
    version = "1.0";
    standalone.clear();
    doc.append_child("inifile");
  }

  // Read, decoded, checked and parsed in place: the text is not copied on its way into the tree.
  void Parse(const std::string& fileName, std::string bytes, std::optional<std::uint64_t> sizeLimit) {
    DropIndex();
    source = std::move(bytes);
    try {
      DecodeFile(source);
      const bool startsWithDeclaration = source.compare(0, 5, "<?xml") == 0;
      PrepareText(source);
      // Only a message needs the text as it was before the parse.
      auto lines = [&fileName, sizeLimit] {
        std::string text = platform::ReadWholeFileIfExists(fileName, sizeLimit).value_or(std::string());
        DecodeFile(text);
        PrepareText(text);
        return text;
      };
      pugi::xml_parse_result result =
          doc.load_buffer_inplace(source.data(), source.size(), kParseOptions, pugi::encoding_utf8);
      if (!result) Fail(std::string(result.description()) + " at " + Where(lines(), static_cast<size_t>(result.offset)));
      depth = CheckAndResolve(doc, startsWithDeclaration, source, lines);
    } catch (const EXMLParserError& e) {
      throw EXMLParserError(fileName, e.Detail());
    }
    if (xml_node decl = doc.first_child(); decl.type() == pugi::node_declaration) {
      version = decl.attribute("version").value();
      standalone = decl.attribute("standalone").value();
      doc.remove_child(decl);
    }
  }

  // The content of a file in the older layout, into the new empty document: what writing every
  // key of every section name in order gives (for a name or key given twice, the first one's
  // values, in its place), in one pass instead of a search for every key.
  void CopyLegacy(const std::vector<XMLIniFile_xmlworks::TSectionCollectionItem>& legacy) {
    DropIndex();
    std::unordered_set<std::string_view> copied;
    for (const auto& section : legacy) {
      if (!copied.insert(section.SectionName).second) continue;  // its keys are there already
      xml_node s;
      std::unordered_set<std::string_view> keys;
      for (const auto& item : section.SectionData) {
        RequireNames(section.SectionName, item.Ident);
        if (!keys.insert(item.Ident).second) continue;
        RequireXmlText(section.SectionName);
        RequireXmlText(item.Ident);
        RequireXmlText(item.Value);
        if (!s) {
          s = Root().append_child("section");
          s.append_attribute("name").set_value(section.SectionName.c_str(), section.SectionName.size());
        }
        xml_node key = s.append_child("data");
        key.append_attribute("name").set_value(item.Ident.c_str(), item.Ident.size());
        key.append_child(pugi::node_pcdata).set_value(item.Value.c_str(), item.Value.size());
      }
    }
    modified = true;
  }

  std::string Serialize() const {
    std::string out;
    out.reserve(source.size() + 4096);  // about the size of the file read; no copies while growing
    out += "<?xml version=\"" + version + "\" encoding=\"UTF-8\"";
    if (!standalone.empty()) out += " standalone=\"" + standalone + "\"";
    out += "?>\r\n";
    for (xml_node node = doc.first_child(); node; node = node.next_sibling()) {
      AppendTree(out, node);
      if (node.type() == pugi::node_element) out += "\r\n";
    }
    return out;
  }
};

TXMLIniFile::TXMLIniFile(const std::string& fileName, TWriteBack writeBack, std::optional<std::uint64_t> sizeLimit)
    : TCustomIniFile(fileName), impl_(std::make_unique<Impl>()) {
  impl_->writeBack = writeBack;
  // A missing file is the open's ENOENT: no look at the file before.
  std::optional<std::string> bytes = platform::ReadWholeFileIfExists(fileName, sizeLimit);
  if (!bytes) {
    impl_->NewDocument();
  } else {
    impl_->Parse(fileName, std::move(*bytes), sizeLimit);
    xml_node root = impl_->Root();
    if (std::strcmp(root.name(), "Section-list") == 0) {
      XMLIniFile_xmlworks::TXMLIniFile legacy(fileName);
      legacy.SetWriteBack(false);  // the file is replaced in the current format, not rewritten
      size_t sectionsInFile = 0;
      for (xml_node s = root.first_child(); s; s = s.next_sibling()) sectionsInFile += s.type() == pugi::node_element;
      std::vector<std::string> read;
      legacy.ReadSections(read);
      // A section the legacy reader could not take in would be lost by the conversion.
      if (read.size() < sectionsInFile)
        throw platform::Exception(XMLIniFile_xmlworks::LegacyUnreadableText(fileName));
      impl_->NewDocument();
      impl_->CopyLegacy(legacy.Sections());
    }
  }
  impl_->autoUpdate = true;
}

TXMLIniFile::TXMLIniFile(const std::string& fileName, TFresh)
    : TCustomIniFile(fileName), impl_(std::make_unique<Impl>()) {
  impl_->writeBack = TWriteBack::WhenModified;
  impl_->NewDocument();
  impl_->autoUpdate = true;
}

int TXMLIniFile::Depth() const { return impl_->depth; }

TXMLIniFile::~TXMLIniFile() {
  if (!impl_->autoUpdate || !(impl_->modified || impl_->writeBack == TWriteBack::Always)) return;
  try {
    UpdateFile();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
  }
}

std::string TXMLIniFile::ReadString(const std::string& section, const std::string& ident,
                                    const std::string& def) const {
  xml_node s = impl_->FindSection(section);
  if (!s) return "";
  xml_node key = impl_->KeysOf(s)->Find(ident);
  return key ? ValueOf(key) : def;
}

void TXMLIniFile::WriteString(const std::string& section, const std::string& ident,
                              const std::string& value) {
  RequireNames(section, ident);
  RequireXmlText(section);
  RequireXmlText(ident);
  RequireXmlText(value);
  xml_node s = impl_->FindSection(section);
  if (!s) {
    s = impl_->Root().append_child("section");
    s.append_attribute("name").set_value(section.c_str(), section.size());
    impl_->sectionIndex.Add(s);
  }
  NameIndex& keys = *impl_->KeysOf(s);
  xml_node key = keys.Find(ident);
  if (key) {
    // Cleared down to a name attribute made anew; the index follows it before the old attribute,
    // which it points into, goes.
    key.prepend_attribute("name").set_value(ident.c_str(), ident.size());
    keys.Renamed(key);
    while (xml_attribute next = key.first_attribute().next_attribute()) key.remove_attribute(next);
    key.remove_children();
  } else {
    key = s.append_child("data");
    key.append_attribute("name").set_value(ident.c_str(), ident.size());
    keys.Add(key);
  }
  key.append_child(pugi::node_pcdata).set_value(value.c_str(), value.size());
  impl_->modified = true;
}

void TXMLIniFile::ReadSection(const std::string& section, std::vector<std::string>& strings) const {
  strings.clear();
  for (xml_node key = impl_->FindSection(section).first_child(); key; key = key.next_sibling()) {
    if (key.type() == pugi::node_element) strings.emplace_back(NameOf(key));
  }
}

void TXMLIniFile::ReadSections(std::vector<std::string>& strings) const {
  strings.clear();
  for (xml_node s = impl_->Root().first_child(); s; s = s.next_sibling()) {
    if (s.type() == pugi::node_element) strings.emplace_back(NameOf(s));
  }
}

void TXMLIniFile::ReadSectionValues(const std::string& section, std::vector<std::string>& strings) const {
  strings.clear();
  for (xml_node key = impl_->FindSection(section).first_child(); key; key = key.next_sibling()) {
    if (key.type() == pugi::node_element) strings.push_back(ValueOf(key));
  }
}

void TXMLIniFile::EraseSection(const std::string& section) {
  if (xml_node s = impl_->FindSection(section)) {
    impl_->Root().remove_child(s);
    impl_->DropIndex();
    impl_->modified = true;
  }
}

void TXMLIniFile::DeleteKey(const std::string& section, const std::string& ident) {
  if (xml_node key = impl_->FindKey(section, ident)) {
    key.parent().remove_child(key);
    impl_->DropIndex();
    impl_->modified = true;
  }
}

bool TXMLIniFile::ValueExists(const std::string& section, const std::string& ident) const {
  // The index holds the names of all keys already: no walk that asks each element for its name.
  const NameIndex* keys = impl_->KeysOf(impl_->FindSection(section));
  // Case-blind; ASCII names of different lengths differ without a closer look.
  const bool identIsAscii = IsAscii(ident);
  return keys && keys->AnyName([&](std::string_view name) {
    if (identIsAscii && name.size() != ident.size() && IsAscii(name)) return false;
    return platform::SameTextIgnoreCase(name, ident);
  });
}

void TXMLIniFile::UpdateFile() {
  const std::string bytes = impl_->Serialize();
  if (impl_->writeLimit && bytes.size() > *impl_->writeLimit) throw platform::EFileTooLarge(FileName(), *impl_->writeLimit);
  platform::WriteFileAtomic(FileName(), bytes, impl_->fileMode);
  impl_->modified = false;
}

bool TXMLIniFile::AutoUpdate() const { return impl_->autoUpdate; }
void TXMLIniFile::SetAutoUpdate(bool value) { impl_->autoUpdate = value; }
bool TXMLIniFile::Modified() const { return impl_->modified; }
void TXMLIniFile::SetFileMode(std::optional<mode_t> mode) { impl_->fileMode = mode; }
void TXMLIniFile::SetWriteLimit(std::optional<std::uint64_t> bytes) { impl_->writeLimit = bytes; }
