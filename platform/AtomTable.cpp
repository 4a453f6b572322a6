#include "platform/AtomTable.h"

#include <fcntl.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/FileDescriptor.h"

namespace platform {
namespace {

constexpr char kTableFile[] = "atoms";

// The table file in the folder, locked. Whoever holds the lock does so for microseconds, but
// a stuck process must not hang us: give up after a few seconds. Only a regular file of ours
// with one name is taken: opening a FIFO would wait for a writer (hence not blocking), and a
// hard link would let the table be written through into another file.
FileDescriptor OpenTable(const FileDescriptor& dir, bool create, bool exclusive) {
  int flags = (exclusive ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0);
  FileDescriptor file(openat(dir.Get(), kTableFile, flags, 0600));
  struct stat st;
  if (!file || fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
      st.st_uid != geteuid())
    return FileDescriptor();
  const int op = (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  for (int attempt = 0; flock(file.Get(), op) != 0; ++attempt) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || attempt >= 5000) return FileDescriptor();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return file;
}

// A name as Windows compares it: upper-cased over Unicode, and its length in UTF-16 units.
// Bytes that are not UTF-8 stand for themselves.
struct NameKey {
  std::u32string upper;
  std::size_t length = 0;
};

char32_t NextCodePoint(std::string_view s, std::size_t& i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (extra == 0) {
    ++i;
    return c;
  }
  if (extra > 0 && i + extra < s.size()) {
    char32_t cp = c & (0x3F >> extra);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const unsigned char b = static_cast<unsigned char>(s[i + k]);
      ok = ok && (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (ok && cp >= kSmallest[extra] && cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) {
      i += extra + 1;
      return cp;
    }
  }
  ++i;
  return 0xDC00 | c;  // a lone surrogate: never the result of a valid sequence
}

NameKey KeyOf(std::string_view name) {
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
  NameKey key;
  for (std::size_t i = 0; i < name.size();) {
    char32_t cp = NextCodePoint(name, i);
    key.length += cp >= 0x10000 ? 2 : 1;
    if (unicode) cp = towupper_l(static_cast<wint_t>(cp), unicode);
    else if (cp >= 'a' && cp <= 'z') cp -= 'a' - 'A';
    key.upper += cp;
  }
  return key;
}

// "#" followed by decimal digits names integer atom n, valid from 1 to 0xBFFF (0 otherwise).
// Empty when the name is a string name.
std::optional<Atom> IntegerAtom(std::string_view name) {
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  unsigned value = 0;
  for (char c : name.substr(1)) {
    if (c < '0' || c > '9') return std::nullopt;
    value = std::min<unsigned>(value * 10 + unsigned(c - '0'), kFirstStringAtom);
  }
  return value > 0 && value < kFirstStringAtom ? Atom(value) : Atom(0);
}

// The file: one line per atom, "<atom in hex> <references> <name>", with '%', CR and LF in
// the name written as %XX. Lines that do not read back are dropped.
struct Entry {
  Atom atom;
  std::uint32_t refs;
  std::string name;
};

std::string Escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '%' || c == '\n' || c == '\r') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[(c >> 4) & 0xF];
      out += kHex[c & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    const std::string hex(s.substr(i + 1, 2));
    char* end = nullptr;
    const long v = std::strtol(hex.c_str(), &end, 16);
    if (hex.size() != 2 || !std::isxdigit(static_cast<unsigned char>(hex[0])) || *end != '\0')
      return std::nullopt;
    out += static_cast<char>(v);
    i += 2;
  }
  return out;
}

std::vector<Entry> Parse(std::string_view text) {
  std::vector<Entry> entries;
  while (!text.empty()) {
    const std::size_t eol = text.find('\n');
    if (eol == std::string_view::npos) break;  // a torn last line
    const std::string line(text.substr(0, eol));
    text.remove_prefix(eol + 1);
    unsigned atom = 0, refs = 0;
    int nameAt = -1;
    if (std::sscanf(line.c_str(), "%4X %u%n", &atom, &refs, &nameAt) != 2 || nameAt < 0 ||
        line[static_cast<std::size_t>(nameAt)] != ' ')
      continue;
    auto name = Unescape(std::string_view(line).substr(static_cast<std::size_t>(nameAt) + 1));
    if (atom < kFirstStringAtom || atom > 0xFFFF || refs == 0 || !name || name->empty()) continue;
    entries.push_back({Atom(atom), refs, std::move(*name)});
  }
  return entries;
}

std::string Format(const std::vector<Entry>& entries) {
  std::string text;
  char head[32];
  for (const auto& e : entries) {
    std::snprintf(head, sizeof head, "%04X %u ", unsigned(e.atom), unsigned(e.refs));
    text += head + Escape(e.name) + "\n";
  }
  return text;
}

std::optional<std::vector<Entry>> ReadTable(const FileDescriptor& file) {
  std::string text;
  char buf[8192];
  for (off_t at = 0;;) {
    const ssize_t n = pread(file.Get(), buf, sizeof buf, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return Parse(text);
}

// Rewritten in place: the lock lives on this file, so it cannot be renamed over. The table is
// a few hundred bytes, written by one call.
bool WriteTable(const FileDescriptor& file, const std::vector<Entry>& entries) {
  const std::string text = Format(entries);
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = pwrite(file.Get(), text.data() + done, text.size() - done, off_t(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return ftruncate(file.Get(), off_t(text.size())) == 0;
}

std::vector<Entry>::iterator FindName(std::vector<Entry>& entries, const NameKey& key) {
  for (auto it = entries.begin(); it != entries.end(); ++it)
    if (KeyOf(it->name).upper == key.upper) return it;
  return entries.end();
}

// The table read under its lock, which is held until the object goes.
struct LockedTable {
  FileDescriptor file;
  std::vector<Entry> entries;
};

std::optional<LockedTable> Load(const std::string& folder, bool forWriting, bool create) {
  FileDescriptor dir = OpenPrivateFolder(folder, create);
  if (!dir) return std::nullopt;
  FileDescriptor file = OpenTable(dir, create, forWriting);
  if (!file) return std::nullopt;
  auto entries = ReadTable(file);
  if (!entries) return std::nullopt;
  return LockedTable{std::move(file), std::move(*entries)};
}

}  // namespace

FileDescriptor OpenPrivateFolder(const std::string& folder, bool create) {
  if (folder.empty()) return FileDescriptor();
  if (create && mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return FileDescriptor();
  FileDescriptor dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (!dir || fstat(dir.Get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0)
    return FileDescriptor();
  return dir;
}

std::string AtomTable::DefaultFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/tessaro";
  return "/tmp/tessaro-" + std::to_string(geteuid());
}

AtomTable::AtomTable(std::string folder) : folder_(std::move(folder)) {}

Atom AtomTable::Add(const std::string& name) {
  if (auto integer = IntegerAtom(name)) return *integer;
  const NameKey key = KeyOf(name);
  if (key.length == 0 || key.length > kMaxAtomNameLength) return 0;
  auto table = Load(folder_, true, true);
  if (!table) return 0;
  auto& entries = table->entries;

  Atom atom = 0;
  if (auto it = FindName(entries, key); it != entries.end()) {
    if (it->refs < UINT32_MAX) ++it->refs;
    atom = it->atom;
  } else {
    std::vector<bool> used(0x10000 - kFirstStringAtom);
    for (const auto& e : entries) used[e.atom - kFirstStringAtom] = true;
    for (std::size_t i = 0; i < used.size() && !atom; ++i)
      if (!used[i]) atom = Atom(kFirstStringAtom + i);
    if (!atom) return 0;  // all 16384 string atoms in use
    entries.push_back({atom, 1, name});
  }
  return WriteTable(table->file, entries) ? atom : 0;
}

Atom AtomTable::Find(const std::string& name) const {
  if (auto integer = IntegerAtom(name)) return *integer;
  const NameKey key = KeyOf(name);
  if (key.length == 0 || key.length > kMaxAtomNameLength) return 0;
  auto table = Load(folder_, false, false);
  if (!table) return 0;
  auto it = FindName(table->entries, key);
  return it == table->entries.end() ? 0 : it->atom;
}

bool AtomTable::Delete(Atom atom) {
  if (atom < kFirstStringAtom) return false;
  auto table = Load(folder_, true, false);
  if (!table) return false;
  auto& entries = table->entries;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->atom != atom) continue;
    if (--it->refs == 0) entries.erase(it);
    return WriteTable(table->file, entries);
  }
  return false;
}

}  // namespace platform
