#include "Tools/_IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>

#include "platform/Exception.h"

namespace {

constexpr size_t npos = std::string::npos;

std::string_view Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

bool ParseInteger(std::string_view s, int* out) {
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (s.size() > 1 && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  if (ec != std::errc() || end != s.data() + s.size()) return false;
  if (negative) v = -v;
  // Hexadecimal numbers up to $FFFFFFFF are 32-bit patterns, as the Pascal runtime reads them.
  if (base == 16 && !negative && v > INT_MAX && v <= UINT_MAX) v = static_cast<int>(static_cast<unsigned>(v));
  if (v < INT_MIN || v > INT_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

void TCustomIniFile::Parse(std::string_view text) {
  lines_.clear();
  bom_ = text.substr(0, 3) == "\xEF\xBB\xBF";
  if (bom_) text.remove_prefix(3);
  size_t firstEol = text.find_first_of("\r\n");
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
      line.name = Trim(t.substr(1, close == npos ? npos : close - 1));
      inSection = true;
    } else if (inSection && !t.empty() && t[0] != ';') {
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

std::string TCustomIniFile::Serialize() const {
  std::string out = bom_ ? "\xEF\xBB\xBF" : "";
  for (const auto& l : lines_) out += l.text + eol_;
  return out;
}

size_t TCustomIniFile::FindSection(std::string_view section) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Line::Section && SameText(lines_[i].name, section)) return i;
  return npos;
}

size_t TCustomIniFile::SectionEnd(size_t header) const {
  size_t i = header + 1;
  while (i < lines_.size() && lines_[i].kind != Line::Section) ++i;
  return i;
}

size_t TCustomIniFile::FindKey(size_t header, std::string_view key) const {
  for (size_t i = header + 1, end = SectionEnd(header); i < end; ++i)
    if (lines_[i].kind == Line::Key && SameText(lines_[i].name, key)) return i;
  return npos;
}

std::string TCustomIniFile::ReadString(std::string_view section, std::string_view key,
                                       std::string_view def) const {
  size_t s = FindSection(section);
  size_t k = s == npos ? npos : FindKey(s, key);
  if (k == npos) return std::string(def);
  std::string_view v = lines_[k].value;
  if (stripQuotes_ && v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0])
    v = v.substr(1, v.size() - 2);
  return std::string(v);
}

int TCustomIniFile::ReadInteger(std::string_view section, std::string_view key, int def) const {
  int v;
  return ParseInteger(ReadString(section, key, ""), &v) ? v : def;
}

bool TCustomIniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
  return ReadInteger(section, key, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  // A value is one line: a line break would turn its rest into a line of its own.
  std::string v(Trim(value.substr(0, value.find_first_of("\r\n"))));
  Line line{Line::Key, std::string(key) + "=" + v, std::string(Trim(key)), v};
  size_t s = FindSection(section);
  if (s == npos) {
    if (!lines_.empty() && !Trim(lines_.back().text).empty()) lines_.push_back(Line{});
    lines_.push_back(Line{Line::Section, "[" + std::string(section) + "]", std::string(Trim(section)), ""});
    lines_.push_back(std::move(line));
  } else if (size_t k = FindKey(s, key); k != npos) {
    if (lines_[k].text == line.text) return;
    lines_[k] = std::move(line);
  } else {
    size_t at = s + 1;
    for (size_t i = s + 1, end = SectionEnd(s); i < end; ++i)
      if (lines_[i].kind == Line::Key) at = i + 1;
    lines_.insert(lines_.begin() + at, std::move(line));
  }
  modified_ = true;
}

void TCustomIniFile::WriteInteger(std::string_view section, std::string_view key, int value) {
  WriteString(section, key, std::to_string(value));
}

void TCustomIniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
  WriteString(section, key, value ? "1" : "0");
}

bool TCustomIniFile::SectionExists(std::string_view section) const { return FindSection(section) != npos; }

bool TCustomIniFile::ValueExists(std::string_view section, std::string_view key) const {
  size_t s = FindSection(section);
  return s != npos && FindKey(s, key) != npos;
}

std::vector<std::string> TCustomIniFile::ReadSections() const {
  std::vector<std::string> names;
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Line::Section && FindSection(lines_[i].name) == i) names.push_back(lines_[i].name);
  return names;
}

std::vector<std::string> TCustomIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> keys;
  size_t s = FindSection(section);
  if (s == npos) return keys;
  for (size_t i = s + 1, end = SectionEnd(s); i < end; ++i)
    if (lines_[i].kind == Line::Key && FindKey(s, lines_[i].name) == i) keys.push_back(lines_[i].name);
  return keys;
}

void TCustomIniFile::EraseSection(std::string_view section) {
  // Every section of that name goes, with its lines.
  for (size_t s; (s = FindSection(section)) != npos;) {
    lines_.erase(lines_.begin() + s, lines_.begin() + SectionEnd(s));
    modified_ = true;
  }
}

void TCustomIniFile::DeleteKey(std::string_view section, std::string_view key) {
  size_t s = FindSection(section);
  for (size_t k; s != npos && (k = FindKey(s, key)) != npos;) {
    lines_.erase(lines_.begin() + k);
    modified_ = true;
  }
}

TIniFile::TIniFile(std::string fileName) : fileName_(std::move(fileName)) {
  stripQuotes_ = true;
  std::string text;
  int fd = open(fileName_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    unreadable_ = errno != ENOENT && errno != ENOTDIR;
  } else {
    char buf[65536];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        unreadable_ = n < 0;
        break;
      }
      text.append(buf, n);
    }
    close(fd);
  }
  Parse(unreadable_ ? "" : text);
}

void TIniFile::UpdateFile(unsigned newFileMode) {
  if (!modified_) return;
  auto fail = [&](const std::string& what) {
    throw platform::Exception("Cannot write \"" + fileName_ + "\": " + what);
  };
  if (unreadable_) fail("the file exists but could not be read");
  std::string dir = ".";
  if (size_t slash = fileName_.rfind('/'); slash != npos) dir = slash == 0 ? "/" : fileName_.substr(0, slash);
  std::string temp = dir + "/.ini-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) fail(std::strerror(errno));
  struct stat st;
  mode_t mode = stat(fileName_.c_str(), &st) == 0 ? (st.st_mode & 07777) : newFileMode;
  std::string bytes = Serialize();
  const char* p = bytes.data();
  size_t left = bytes.size();
  bool ok = fchmod(fd, mode) == 0;
  while (ok && left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) p += n, left -= n;
  }
  int err = errno;
  ok = ok && fsync(fd) == 0;
  if (!ok) err = errno;
  if (close(fd) != 0 && ok) ok = false, err = errno;
  if (ok && rename(temp.c_str(), fileName_.c_str()) != 0) ok = false, err = errno;
  if (!ok) {
    unlink(temp.c_str());
    fail(std::strerror(err));
  }
  modified_ = false;
}
