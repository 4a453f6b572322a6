/*
 * Keeps an ordered list of UTF-16 texts, each paired with a pointer the list does not own, and
 * converts it to and from line text and delimited text. Both text setters clear the list and
 * rebuild it through Add. Lookups by text or name go through the virtual CompareStrings, so the
 * case rule of TStringList reaches the searches of the base class as well as Sort. Access by index
 * is checked and throws EStringListError, while searches report a miss as -1.
 */
#include "platform/StringList.h"

#include <algorithm>

#include "platform/UnicodeText.h"

namespace platform {
namespace {

bool IsBlank(char16_t c) { return c >= 1 && c <= u' '; }

}  // namespace

void TStrings::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

// The reference points at the stored item, so use it before the list changes: Insert, Delete or a
// growing Add can move or remove the text.
const std::u16string& TStrings::Get(int index) const {
  CheckIndex(index);
  return items_[index].text;
}

void TStrings::Put(int index, std::u16string text) {
  CheckIndex(index);
  items_[index].text = std::move(text);
}

void* TStrings::Objects(int index) const {
  CheckIndex(index);
  return items_[index].object;
}

void TStrings::PutObject(int index, void* object) {
  CheckIndex(index);
  items_[index].object = object;
}

int TStrings::AddObject(std::u16string text, void* object) {
  items_.push_back({std::move(text), object});
  return Count() - 1;
}

void TStrings::Insert(int index, std::u16string text) {
  if (index < 0 || index > Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  items_.insert(items_.begin() + index, Item{std::move(text), nullptr});
}

// Later items move down by one. Only the pointer goes; the object it refers to is not freed.
void TStrings::Delete(int index) {
  CheckIndex(index);
  items_.erase(items_.begin() + index);
}

int TStrings::CompareStrings(std::u16string_view a, std::u16string_view b) const {
  return CompareTextIgnoreCase(a, b);
}

int TStrings::IndexOf(std::u16string_view text) const {
  for (int i = 0; i < Count(); ++i)
    if (CompareStrings(items_[i].text, text) == 0) return i;
  return -1;
}

int TStrings::IndexOfName(std::u16string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const auto& t = items_[i].text;
    const auto eq = t.find(u'=');
    // Only the part before the first "=" is compared, so "a=b=c" has the name "a", and items
    // without "=" are passed over.
    if (eq != std::u16string::npos && CompareStrings(std::u16string_view(t).substr(0, eq), name) == 0)
      return i;
  }
  return -1;
}

int TStrings::IndexOfObject(const void* object) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[i].object == object) return i;
  return -1;
}

std::u16string TStrings::Names(int index) const {
  const auto& t = Get(index);
  const auto eq = t.find(u'=');
  return eq == std::u16string::npos ? std::u16string() : t.substr(0, eq);
}

std::u16string TStrings::ValueFromIndex(int index) const {
  const auto& t = Get(index);
  const auto eq = t.find(u'=');
  return eq == std::u16string::npos ? std::u16string() : t.substr(eq + 1);
}

// A missing name and a name with nothing after its "=" both give an empty text; IndexOfName tells
// them apart.
std::u16string TStrings::Values(std::u16string_view name) const {
  const int i = IndexOfName(name);
  return i < 0 ? std::u16string() : ValueFromIndex(i);
}

std::u16string TStrings::Text() const {
  std::u16string out;
  for (const auto& item : items_) {
    out += item.text;
    out += u"\r\n";
  }
  return out;
}

void TStrings::SetText(std::u16string_view text) {
  Clear();
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size() && text[end] != u'\r' && text[end] != u'\n') ++end;
    Add(std::u16string(text.substr(i, end - i)));
    i = end;
    // CR and then LF are stepped over as one break, so "a\r\n\r\nb" gives "a", "" and "b", and a
    // break at the very end adds no further item.
    if (i < text.size() && text[i] == u'\r') ++i;
    if (i < text.size() && text[i] == u'\n') ++i;
  }
}

std::u16string TStrings::Delimited(char16_t delimiter, bool strict) const {
  // A lone empty item would otherwise come out as an empty text, which SetDelimited reads as no
  // items.
  if (Count() == 1 && items_[0].text.empty()) return std::u16string(2, QuoteChar);
  std::u16string out;
  for (int i = 0; i < Count(); ++i) {
    const auto& s = items_[i].text;
    const bool quote = std::any_of(s.begin(), s.end(), [&](char16_t c) {
      return c == QuoteChar || c == delimiter || (!strict && IsBlank(c));
    });
    if (i > 0) out += delimiter;
    if (!quote) {
      out += s;
      continue;
    }
    out += QuoteChar;
    for (char16_t c : s) {
      // Doubling an inner quote keeps it from closing the item: a"b is written as "a""b".
      if (c == QuoteChar) out += QuoteChar;
      out += c;
    }
    out += QuoteChar;
  }
  return out;
}

void TStrings::SetDelimited(std::u16string_view text, char16_t delimiter, bool strict) {
  Clear();
  size_t p = 0;
  auto skipBlanks = [&] {
    if (!strict)
      while (p < text.size() && IsBlank(text[p])) ++p;
  };
  skipBlanks();
  while (p < text.size()) {
    std::u16string s;
    if (text[p] == QuoteChar) {
      // A quoted item: a doubled quote stands for one; an unclosed quote runs to the end.
      ++p;
      while (p < text.size()) {
        if (text[p] == QuoteChar) {
          if (p + 1 < text.size() && text[p + 1] == QuoteChar) {
            s += QuoteChar;
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        s += text[p++];
      }
    } else {
      const size_t start = p;
      while (p < text.size() && text[p] != delimiter && (strict || text[p] > u' ')) ++p;
      s.assign(text.substr(start, p - start));
    }
    Add(std::move(s));
    skipBlanks();
    if (p < text.size() && text[p] == delimiter) {
      // A delimiter as the last character means one more, empty item: "a," gives "a" and "".
      // Without this the loop would end before adding it.
      if (p + 1 == text.size()) Add(u"");
      ++p;
      skipBlanks();
    }
  }
}

std::u16string TStrings::CommaText() const { return Delimited(u',', false); }
void TStrings::SetCommaText(std::u16string_view text) { SetDelimited(text, u',', false); }
std::u16string TStrings::DelimitedText() const { return Delimited(Delimiter, StrictDelimiter); }
void TStrings::SetDelimitedText(std::u16string_view text) {
  SetDelimited(text, Delimiter, StrictDelimiter);
}

int TStringList::CompareStrings(std::u16string_view a, std::u16string_view b) const {
  if (CaseSensitive) return a.compare(b);
  return CompareTextIgnoreCase(a, b);
}

// The items move whole, so each object stays with its text, and the sort is stable, so items that
// compare equal keep their order.
void TStringList::Sort() {
  std::stable_sort(items_.begin(), items_.end(), [this](const Item& a, const Item& b) {
    return CompareStrings(a.text, b.text) < 0;
  });
}

}  // namespace platform
