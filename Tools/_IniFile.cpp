/*
 * Keeps an INI text as a list of lines, each with its original text and, for section headers and
 * keys, the parsed name and value. Lookups and edits work on that list, and Serialize joins the
 * original texts again, so comments, blank lines and unparsed lines survive a save. Names are
 * compared without regard to case, and the first match counts. TIniFile loads the file in its
 * constructor; edits stay in memory until UpdateFile, which writes only when modified_ is set.
 */
#include "Tools/_IniFile.h"

#include <cerrno>
#include <filesystem>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/Exception.h"
#include "platform/UnicodeText.h"

namespace {

constexpr size_t npos = std::string::npos;

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// UTF-16 big-endian bytes as little-endian ones, and back.
std::string SwapByteOrder(std::string_view bytes) {
  // A stray odd byte at the end is dropped, so that the loop always has a pair to swap.
  std::string swapped(bytes.substr(0, bytes.size() & ~size_t(1)));
  for (size_t i = 0; i < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  return swapped;
}

}  // namespace

void TIniLines::Parse(std::string_view text) {
  lines_.clear();
  std::string decoded;
  encoding_ = Encoding::Utf8;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    encoding_ = Encoding::Utf8Bom;
    text.remove_prefix(3);
  } else if (text.substr(0, 2) == "\xFF\xFE") {
    encoding_ = Encoding::Utf16Le;
    // text is only a view, so decoded has to hold the converted bytes until the parsing is done.
    text = decoded = platform::Utf16LeBytesToUtf8(text.substr(2));
  } else if (text.substr(0, 2) == "\xFE\xFF") {
    encoding_ = Encoding::Utf16Be;
    text = decoded = platform::Utf16LeBytesToUtf8(SwapByteOrder(text.substr(2)));
  }
  size_t firstEol = text.find_first_of("\r\n");
  // The first line end found is used for the whole file on saving: "a\r\nb\nc" comes back with CR
  // LF after all three lines. A text without line ends leaves eol_ as it was.
  if (firstEol != npos) eol_ = text.substr(firstEol, 2) == "\r\n" ? "\r\n" : text.substr(firstEol, 1);
  bool inSection = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    std::string_view raw = text.substr(pos, end == npos ? npos : end - pos);
    pos = end == npos ? text.size() : end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
    Line line;
    line.text = raw;
    std::string_view t = Trim(raw);
    if (!t.empty() && t[0] == '[') {
      size_t close = t.find(']');
      line.kind = Line::Section;
      // Without a closing bracket the rest of the line is the name; text after the bracket stays
      // in line.text only.
      line.name = Trim(t.substr(1, close == npos ? npos : close - 1));
      inSection = true;
    } else if (inSection && !t.empty() && t[0] != ';') {
      // The first "=" splits the line, so "a=b=c" is key "a" with value "b=c". Lines without one,
      // and those before the first section, are kept as plain text.
      size_t eq = t.find('=');
      if (eq != npos) {
        line.kind = Line::Key;
        line.name = Trim(t.substr(0, eq));
        line.value = Trim(t.substr(eq + 1));
      }
    }
    lines_.push_back(std::move(line));
  }
  modified_ = false;
}

std::string TIniLines::Serialize() const {
  std::string out;
  for (const auto& l : lines_) out += l.text + eol_;
  switch (encoding_) {
    case Encoding::Utf8:
      return out;
    case Encoding::Utf8Bom:
      return "\xEF\xBB\xBF" + out;
    case Encoding::Utf16Le:
      return "\xFF\xFE" + platform::Utf8ToUtf16LeBytes(out);
    case Encoding::Utf16Be:
      return "\xFE\xFF" + SwapByteOrder(platform::Utf8ToUtf16LeBytes(out));
  }
  return out;
}

size_t TIniLines::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Line::Section && platform::SameTextIgnoreCase(lines_[i].name, section)) return i;
  return npos;
}

size_t TIniLines::SectionEnd(size_t header) const {
  // header must be the index of a section line. npos would wrap to 0 here and select the lines
  // before the first section, so callers test for it first.
  size_t i = header + 1;
  while (i < lines_.size() && lines_[i].kind != Line::Section) ++i;
  return i;
}

size_t TIniLines::FindKey(size_t header, std::string_view key) const {
  for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
    if (lines_[i].kind == Line::Key && platform::SameTextIgnoreCase(lines_[i].name, key)) return i;
  return npos;
}

std::string TIniLines::ReadString(const std::string& section, const std::string& key,
                                  const std::string& def) const {
  size_t s = FindSection(section);
  size_t k = s == npos ? npos : FindKey(s, key);
  // The default is for a missing key only; a key with nothing after its "=" gives the empty
  // string.
  if (k == npos) return def;
  std::string_view v = lines_[k].value;
  // Exactly one pair of equal quotes is removed; a lone quote or two different ones stay part of
  // the value.
  if (stripQuotes_ && v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

void TIniLines::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  // A value is one line: a line break would turn its rest into a line of its own.
  std::string v(Trim(std::string_view(value).substr(0, value.find_first_of("\r\n"))));
  Line line{Line::Key, std::string(key) + "=" + v, std::string(Trim(key)), v};
  size_t s = FindSection(section);
  if (s == npos) {
    // A blank line sets the new section apart, unless the text is empty or already ends with one.
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(Line{});
    lines_.push_back(Line{Line::Section, "[" + std::string(section) + "]", std::string(Trim(section)), ""});
    lines_.push_back(std::move(line));
  } else if (size_t k = FindKey(s, key); k != npos) {
    // Writing what is already there leaves modified_ alone, so UpdateFile does not rewrite the
    // file for it.
    if (lines_[k].text == line.text) return;
    lines_[k] = std::move(line);
  } else {
    // The new key goes after the last key of the section, ahead of blank lines or comments that
    // close it. With the header at 4 and keys at 5 and 6, it is inserted at 7; without keys it
    // follows the header.
    size_t at = s + 1;
    for (size_t i = s + 1, end = SectionEnd(s); i < end; ++i)
      if (lines_[i].kind == Line::Key) at = i + 1;
    lines_.insert(lines_.begin() + at, std::move(line));
  }
  modified_ = true;
}

std::vector<std::string> TIniLines::Sections() const {
  std::vector<std::string> names;
  // FindSection returns the first line with that name, so a repeated header fails the comparison
  // and the name is listed once, in its first spelling.
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Line::Section && FindSection(lines_[i].name) == i) names.push_back(lines_[i].name);
  return names;
}

std::vector<std::string> TIniLines::Keys(const std::string& section) const {
  std::vector<std::string> keys;
  size_t s = FindSection(section);
  if (s == npos) return keys;
  for (size_t i = s + 1, end = SectionEnd(s); i < end; ++i)
    if (lines_[i].kind == Line::Key && FindKey(s, lines_[i].name) == i) keys.push_back(lines_[i].name);
  return keys;
}

void TIniLines::EraseSection(const std::string& section) {
  // Every section of that name goes, with its lines.
  for (size_t s; (s = FindSection(section)) != npos;) {
    // The range ends before the next header, so comments in the section go too. Each pass removes
    // a header, which ends the loop.
    lines_.erase(lines_.begin() + s, lines_.begin() + SectionEnd(s));
    modified_ = true;
  }
}

void TIniLines::DeleteKey(const std::string& section, const std::string& key) {
  size_t s = FindSection(section);
  // Repeated keys must all go, or the next one would become visible to ReadString. The erased
  // lines lie after s, so s stays valid; a second section of the same name is not touched.
  for (size_t k; s != npos && (k = FindKey(s, key)) != npos;) {
    lines_.erase(lines_.begin() + k);
    modified_ = true;
  }
}

void TIniLines::ReadSections(std::vector<std::string>& strings) const { strings = Sections(); }

void TIniLines::ReadSection(const std::string& section, std::vector<std::string>& strings) const {
  strings = Keys(section);
}

void TIniLines::ReadSectionValues(const std::string& section, std::vector<std::string>& strings) const {
  strings.clear();
  for (const auto& key : Keys(section)) strings.push_back(key + "=" + ReadString(section, key, ""));
}

TIniFile::TIniFile(std::string fileName) : TIniLines(std::move(fileName)) {
  stripQuotes_ = true;
  std::error_code ec;
  // When the check itself fails, the file is taken to exist; the read then decides whether it is
  // marked unreadable.
  bool exists = std::filesystem::exists(FileName(), ec) || ec;
  std::string text;
  if (exists) {
    try {
      text = platform::ReadWholeFile(FileName());
    } catch (const platform::Exception&) {
      unreadable_ = true;
    }
  }
  Parse(text);
}

void TIniFile::UpdateFile() {
  if (!modified_) return;
  // The lines in memory hold nothing of the unread file, so saving them would replace its contents
  // with just the new entries.
  if (unreadable_) throw platform::FileError("Cannot create file", FileName(), "It exists but could not be read");
  platform::WriteFileAtomic(FileName(), Serialize(), fileMode_);
  // Cleared only after the write has returned, so that a call after a failed write tries again.
  modified_ = false;
}
