/*
 * Answers Windows-style questions on Linux: file versions, folder listings with attributes and DOS
 * dates, text decoding, known folders, temporary names and the system version. GetFileVersion
 * picks the ELF or the PE reader by a file's first bytes; the ELF reader looks for the note our
 * build embeds, the PE reader for the version resource. Both ListFiles forms share ListEntries and
 * sort what it appends. Nothing is remembered between calls, and strings come out as UTF-8.
 */
#include "Tools/_SystemFunctions.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>

#include "Tools/_Tools.h"
#include "Tools/_WindowsKnownFolders.h"
#include "platform/AnsiCodePage.h"
#include "platform/AtomicFile.h"
#include "platform/Exception.h"
#include "platform/PeResources.h"
#include "platform/FileDescriptor.h"
#include "platform/UnicodeText.h"

namespace {

// The note our build embeds (cmake/Version.cmake): name "Tessaro", type 1, four 32-bit numbers.
constexpr char kNoteName[] = "Tessaro";
constexpr std::uint32_t kNoteType = 1;
// Largest block of notes that is read, 1,048,576 bytes. The size comes from the file, so a damaged
// header could otherwise ask for a huge buffer.
constexpr size_t kMaxNotes = 1 << 20;

// Owns the descriptor and reads at given offsets without a file position. Call Read only when Ok.
class TFileReader {
 public:
  // Only a regular file: a named pipe would keep the open or the reads waiting.
  explicit TFileReader(const std::string& name) : fd_(open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
    struct stat st {};
    // Opening a folder for reading succeeds too. The type is taken from the open descriptor, not
    // the name, which might lead to another file by then.
    if (fd_ && (fstat(fd_.Get(), &st) != 0 || !S_ISREG(st.st_mode))) fd_.Reset();
  }
  bool Ok() const { return bool(fd_); }
  bool Read(std::uint64_t offset, size_t size, std::string& out) const {
    out.resize(size);
    size_t done = 0;
    // pread may deliver less than asked for, so it is repeated. The end of the file before size
    // bytes makes the whole read fail, and out is then not to be used.
    while (done < size) {
      ssize_t n = pread(fd_.Get(), out.data() + done, size - done, static_cast<off_t>(offset + done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  platform::FileDescriptor fd_;
};

struct TEndian {
  bool little;
  std::uint64_t Get(const std::string& b, size_t at, size_t width) const {
    // A field outside the data reads as 0.
    if (at + width > b.size()) return 0;
    std::uint64_t v = 0;
    for (size_t k = 0; k < width; ++k) {
      // Takes the most significant byte first: the bytes 01 02 give 0x0201 when little and 0x0102
      // when big.
      auto byte = static_cast<unsigned char>(b[at + (little ? width - 1 - k : k)]);
      v = v << 8 | byte;
    }
    return v;
  }
};

// Our note in a block of ELF notes.
std::optional<TFileVersion> FindVersionNote(const std::string& notes, TEndian e, size_t align) {
  // Rounds up to the alignment: with 4, a size of 5 becomes 8 and 8 stays 8.
  auto padded = [&](std::uint64_t n) { return (n + align - 1) / align * align; };
  for (size_t at = 0; at + 12 <= notes.size();) {
    // A note starts with 12 bytes: name size, data size and type. With name size 8, data size 16
    // and alignment 4, a note at 0 has its name at 12, its data at 20 and the next note at 36.
    std::uint64_t nameSize = e.Get(notes, at, 4), descSize = e.Get(notes, at + 4, 4), type = e.Get(notes, at + 8, 4);
    std::uint64_t name = at + 12, desc = name + padded(nameSize), next = desc + padded(descSize);
    // The sizes are 32-bit values added in 64 bits, so the sum cannot wrap and this test catches
    // any note that runs past the block.
    if (next > notes.size()) return std::nullopt;
    // sizeof counts the closing zero, so the name must be exactly 8 bytes and a longer name that
    // begins alike does not match.
    if (type == kNoteType && nameSize == sizeof kNoteName && descSize >= 16 &&
        notes.compare(name, sizeof kNoteName, kNoteName, sizeof kNoteName) == 0) {
      auto part = [&](int k) { return static_cast<std::int32_t>(e.Get(notes, desc + 4 * k, 4)); };
      return TFileVersion{part(0), part(1), part(2), part(3)};
    }
    at = next;
  }
  return std::nullopt;
}

// Byte 4 of the identification tells 64-bit from 32-bit files and byte 5 the byte order; both
// decide where each field below lies and how it is read.
std::optional<TFileVersion> ElfVersion(const TFileReader& file, const std::string& ident) {
  bool is64 = ident[4] == 2;
  TEndian e{ident[5] == 1};
  std::string header;
  if (!file.Read(0, is64 ? 64 : 52, header)) return std::nullopt;
  // Program headers first (PT_NOTE survives stripping), then section headers (SHT_NOTE).
  struct Table {
    std::uint64_t offset, entrySize, count;
    std::uint32_t noteType;
  } tables[] = {
      {e.Get(header, is64 ? 32 : 28, is64 ? 8 : 4), e.Get(header, is64 ? 54 : 42, 2), e.Get(header, is64 ? 56 : 44, 2), 4},
      {e.Get(header, is64 ? 40 : 32, is64 ? 8 : 4), e.Get(header, is64 ? 58 : 46, 2), e.Get(header, is64 ? 60 : 48, 2), 7},
  };
  for (const Table& t : tables) {
    bool programHeaders = t.noteType == 4;
    // Entries too small to hold a program header are not walked. Entry size and count are 16-bit
    // fields, which bounds both the loop and each read.
    for (std::uint64_t k = 0; k < t.count && t.entrySize >= (is64 ? 56u : 32u); ++k) {
      std::string entry;
      // An unreadable entry ends this table, while an unreadable or oversized note block below
      // only skips its own entry.
      if (!file.Read(t.offset + k * t.entrySize, static_cast<size_t>(t.entrySize), entry)) break;
      std::uint64_t type = e.Get(entry, programHeaders ? 0 : 4, 4);
      if (type != t.noteType) continue;
      std::uint64_t offset, size, align;
      if (programHeaders) {
        offset = e.Get(entry, is64 ? 8 : 4, is64 ? 8 : 4);
        size = e.Get(entry, is64 ? 32 : 16, is64 ? 8 : 4);
        align = e.Get(entry, is64 ? 48 : 28, is64 ? 8 : 4);
      } else {
        offset = e.Get(entry, is64 ? 24 : 16, is64 ? 8 : 4);
        size = e.Get(entry, is64 ? 32 : 20, is64 ? 8 : 4);
        align = e.Get(entry, is64 ? 48 : 32, is64 ? 8 : 4);
      }
      std::string notes;
      if (size > kMaxNotes || !file.Read(offset, static_cast<size_t>(size), notes)) continue;
      // Any alignment but 8 is taken as 4, which also keeps a 0 from the file out of the division
      // in FindVersionNote.
      if (auto v = FindVersionNote(notes, e, align == 8 ? 8 : 4)) return v;
    }
  }
  return std::nullopt;
}

// The fixed file version of the VS_VERSION_INFO resource.
std::optional<TFileVersion> PeVersion(const std::string& fileName) {
  constexpr std::uint16_t RT_VERSION = 16;
  auto info = platform::PeResources::FromFile(fileName).Find(RT_VERSION, 1);
  static const std::u16string kKey = u"VS_VERSION_INFO";
  // The key has 15 characters, so with its zero it takes 32 bytes; 6 + 32 = 38, rounded up to 40.
  constexpr size_t kFixed = 40;  // header (6 bytes), the key with its zero, padded to 4 bytes
  TEndian e{true};
  if (!info || info->size() < kFixed + 52 || e.Get(*info, kFixed, 4) != 0xFEEF04BD) return std::nullopt;
  for (size_t k = 0; k < kKey.size(); ++k) {
    if (e.Get(*info, 6 + 2 * k, 2) != kKey[k]) return std::nullopt;
  }
  // Each 32-bit value holds two numbers, the higher half first: 0x00020005 gives 2 and 5.
  auto ms = e.Get(*info, kFixed + 8, 4), ls = e.Get(*info, kFixed + 12, 4);
  return TFileVersion{static_cast<std::int32_t>(ms >> 16), static_cast<std::int32_t>(ms & 0xFFFF),
                      static_cast<std::int32_t>(ls >> 16), static_cast<std::int32_t>(ls & 0xFFFF)};
}

std::string Utf16BytesToUtf8(std::string_view bytes, bool bigEndian) {
  std::u16string units;
  // An odd last byte has no partner and is dropped.
  for (size_t k = 0; k + 1 < bytes.size(); k += 2) {
    auto a = static_cast<unsigned char>(bytes[k]), b = static_cast<unsigned char>(bytes[k + 1]);
    units += static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  }
  return platform::Utf16ToUtf8(units);
}

// Only the last star is remembered; on a mismatch it takes one more byte and matching resumes
// behind it. For "*.txt" and "a.b.txt" the first dot fails at 'b', the star grows to "a.b", and
// the rest matches. Bytes are compared as they are, so letter case counts.
bool WildcardMatch(std::string_view mask, std::string_view name) {
  size_t m = 0, n = 0, starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
      ++m, ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      starMask = m++, starName = n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1, n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// Packs local time as DOS does, with years from 1980 and seconds halved: 2024-03-15 10:30:20
// becomes 0x586F53CA. Earlier years give 0.
std::uint32_t DosDateTime(time_t t) {
  tm local{};
  localtime_r(&t, &local);
  if (local.tm_year < 80) return 0;
  return static_cast<std::uint32_t>((local.tm_year - 80) << 25 | (local.tm_mon + 1) << 21 | local.tm_mday << 16 |
                                    local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
}

// Each entry straight into the caller's list: a copy held on the way cost as much fresh memory
// again for a large folder.
void ListEntries(const std::string& Mask, int Attributes, bool withDates,
                 const std::function<void(std::string&& name, std::uint32_t dateTime)>& found) {
  size_t slash = Mask.rfind('/');
  std::string folder = slash == std::string::npos ? "." : Mask.substr(0, slash + 1);
  std::string pattern = slash == std::string::npos ? Mask : Mask.substr(slash + 1);
  if (pattern == "*.*") pattern = "*";  // as on Windows: also names without a dot
  DIR* dir = opendir(folder.c_str());
  // A folder that cannot be opened adds nothing and raises nothing.
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (!WildcardMatch(pattern, name)) continue;
    struct stat st {};
    int attributes = 0;
    // This also marks "." and "..", which are folders too, so they are listed only when both
    // faHidden and faDirectory are asked for.
    if (name[0] == '.') attributes |= faHidden;
    // The entry's type says what it is, unless it is a link (its target counts) or the file
    // system does not tell; only then, or for the date, the file is looked at.
    bool ok = true;
    mode_t type = entry->d_type == DT_DIR ? S_IFDIR : entry->d_type == DT_REG ? S_IFREG : 0;
    if (withDates || entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      ok = fstatat(dirfd(dir), name.c_str(), &st, 0) == 0;
      type = st.st_mode & S_IFMT;
    }
    if (ok && type == S_IFDIR) {
      // A link to a folder gets here as well, since fstatat followed it. A link whose target is
      // missing counts as faSysFile, as do devices, pipes and sockets.
      attributes |= faDirectory;
    } else if (!ok || type != S_IFREG) {
      attributes |= faSysFile;
    }
    constexpr int kFiltered = faHidden | faSysFile | faVolumeID | faDirectory;
    // Each of these attributes an entry has must be among those asked for; a plain visible file
    // has none and is found with any Attributes.
    if ((attributes & kFiltered & ~Attributes) != 0) continue;
    found(std::move(name), ok && withDates ? DosDateTime(st.st_mtime) : 0);
  }
  closedir(dir);
}

}  // namespace

TFileVersion GetFileVersion(const std::string& FileName) {
  try {
    TFileReader file(FileName);
    std::string ident;
    if (!file.Ok() || !file.Read(0, 16, ident)) return {};
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7F escape.
    if (ident.compare(0, 4, "\x7F" "ELF") == 0) return ElfVersion(file, ident).value_or(TFileVersion{});
    if (ident.compare(0, 2, "MZ") == 0) return PeVersion(FileName).value_or(TFileVersion{});
  } catch (...) {
    // A damaged file has no version.
  }
  return {};
}

std::string FileVersionToStr(const TFileVersion& Version) {
  return std::to_string(Version.Major) + "." + std::to_string(Version.Minor) + "." +
         std::to_string(Version.Release) + "." + std::to_string(Version.Build);
}

std::string GetSpecialFolderPath(int Csidl) {
  switch (Csidl) {
    case 0: return GetKnownFolderPath(FOLDERID_Desktop);
    case 5: return GetKnownFolderPath(FOLDERID_Documents);
    case 26: return GetKnownFolderPath(FOLDERID_RoamingAppData);
    case 28: return GetKnownFolderPath(FOLDERID_LocalAppData);
    case 35: return GetKnownFolderPath(FOLDERID_ProgramData);
    case 40: return GetKnownFolderPath(FOLDERID_Profile);
    case 46: return GetKnownFolderPath(FOLDERID_PublicDocuments);
    default: return "";
  }
}

std::string GetUserAppDataDir() {
  std::string dir = ExcludeTrailing(GetKnownFolderPath(FOLDERID_LocalAppData), "/");
  // Raises where GetCommonAppDataDir would return an empty string, so that no path is built from
  // an empty folder.
  if (dir.empty()) throw platform::Exception("The user's application-data folder cannot be determined.");
  return dir;
}

bool GetOSVersionInfo(OSVERSIONINFOW& Info) {
  Info.dwOSVersionInfoSize = 276;
  utsname name{};
  if (uname(&name) != 0) return false;
  Info.dwPlatformId = VER_PLATFORM_WIN32_NT;
  // The version is a fixed 10.0; the real system name and release appear only in szCSDVersion.
  Info.dwMajorVersion = 10;
  Info.dwMinorVersion = 0;
  Info.dwBuildNumber = 0;
  Info.szCSDVersion = platform::Utf8ToUtf16(std::string(name.sysname) + " " + name.release);
  return true;
}

std::string ReadTextFile(const std::string& FileName, std::optional<TTextEncoding> Encoding) {
  std::string bytes = platform::ReadWholeFile(FileName);
  auto has = [&](std::string_view mark) { return bytes.compare(0, mark.size(), mark) == 0; };
  // An encoding passed in wins over any mark in the file. Without one the mark decides, and text
  // without a mark is read as ANSI, so unmarked UTF-8 needs the argument.
  if (!Encoding) {
    if (has("\xEF\xBB\xBF")) {
      Encoding = TTextEncoding::UTF8;
    } else if (has("\xFF\xFE")) {
      Encoding = TTextEncoding::UTF16LE;
    } else if (has("\xFE\xFF")) {
      Encoding = TTextEncoding::UTF16BE;
    } else {
      Encoding = TTextEncoding::ANSI;
    }
  }
  std::string_view text = bytes;
  switch (*Encoding) {
    case TTextEncoding::ANSI:
      return platform::AnsiToUtf8(text);
    case TTextEncoding::UTF8:
      if (has("\xEF\xBB\xBF")) text.remove_prefix(3);
      return platform::Utf16ToUtf8(platform::Utf8ToUtf16(text));  // broken bytes become U+FFFD
    case TTextEncoding::UTF16LE:
      if (has("\xFF\xFE")) text.remove_prefix(2);
      return Utf16BytesToUtf8(text, false);
    case TTextEncoding::UTF16BE:
      if (has("\xFE\xFF")) text.remove_prefix(2);
      return Utf16BytesToUtf8(text, true);
  }
  return "";
}

void ListFiles(const std::string& Mask, std::vector<std::string>& List, int Attributes) {
  // Only names added by this call are sorted; what the list held before keeps its place at the
  // front.
  const size_t from = List.size();
  ListEntries(Mask, Attributes, false, [&](std::string&& name, std::uint32_t) { List.push_back(std::move(name)); });
  std::sort(List.begin() + static_cast<std::ptrdiff_t>(from), List.end());
}

void ListFiles(const std::string& Mask, std::vector<TListedFile>& List, int Attributes) {
  const size_t from = List.size();
  // Asking for dates makes ListEntries look at each matching file, which the form without dates
  // mostly avoids.
  ListEntries(Mask, Attributes, true,
              [&](std::string&& name, std::uint32_t dateTime) { List.push_back({std::move(name), dateTime}); });
  std::sort(List.begin() + static_cast<std::ptrdiff_t>(from), List.end(),
            [](const TListedFile& a, const TListedFile& b) { return a.Name < b.Name; });
}

std::string GetTempDir() {
  const char* env = std::getenv("TMPDIR");
  std::filesystem::path dir = env && *env ? env : "/tmp";
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(dir, ec);
  // A relative TMPDIR is resolved against the current folder, and dots are removed by text alone:
  // "/var/tmp/../x//" ends as "/var/x/". The loop below spares a lone "/".
  std::string text = (ec ? dir : absolute).lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return IncludeTrailing(text, "/");
}

// Gives 32 hex digits and ".tmp", a bare name without a folder; no file is created.
std::string NewTempFileName() {
  std::string name;
  for (char c : platform::GUIDToString(platform::CreateGUID())) {
    if (c != '{' && c != '}' && c != '-') name += c;
  }
  return name + ".tmp";
}

bool IsSameGUID(const platform::TGUID& A, const platform::TGUID& B) { return A == B; }

std::string GetCommonAppDataDir() {
  return ExcludeTrailing(GetKnownFolderPath(FOLDERID_ProgramData), "/");
}

std::string GetPublicDocumentsDir() {
  return ExcludeTrailing(GetKnownFolderPath(FOLDERID_PublicDocuments), "/");
}

std::string GetUserDocumentsDir() {
  return ExcludeTrailing(GetKnownFolderPath(FOLDERID_Documents), "/");
}
