/*
 * Reads the resources of a Windows module (PE file) and rebuilds icons and bitmaps as files of
 * their own. FromBytes checks the headers, records the sections and flattens the resource tree
 * into a list of entries, each with its type, name, address and size. Find looks an entry up and
 * copies its data by way of RvaToOffset, and IconFile and BitmapFile put back the file headers
 * that resources lack. Reads of the headers and the tree go through U16 and U32, which check the
 * bounds. Damage is an exception, while a resource that is not there is an empty result.
 */
#include "platform/PeResources.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/Exception.h"
#include "platform/UnicodeText.h"

namespace platform {
namespace {

[[noreturn]] void Damaged(const std::string& why) { throw Exception("Damaged module: " + why); }

uint16_t U16(std::string_view b, size_t at) {
  // The second comparison catches an offset so large that adding 2 wraps round to a small number.
  if (at + 2 > b.size() || at + 2 < at) Damaged("truncated");
  return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

uint32_t U32(std::string_view b, size_t at) {
  if (at + 4 > b.size() || at + 4 < at) Damaged("truncated");
  return uint32_t(U16(b, at)) | uint32_t(U16(b, at + 2)) << 16;
}

void Put16(std::string& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char(v >> 8 & 0xFF);
}

void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A resource directory string: a 16-bit length, then UTF-16 units.
std::string ReadName(std::string_view dir, size_t at) {
  size_t n = U16(dir, at);
  std::u16string u;
  for (size_t i = 0; i < n; ++i) u += char16_t(U16(dir, at + 2 + 2 * i));
  std::string out;
  for (size_t i = 0; i < u.size(); ++i) {
    uint32_t c = u[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000)
      c = 0x10000 + ((c - 0xD800) << 10) + (u[++i] - 0xDC00);
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | c >> 6), out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | c >> 12), out += char(0x80 | (c >> 6 & 0x3F)), out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | c >> 18), out += char(0x80 | (c >> 12 & 0x3F)), out += char(0x80 | (c >> 6 & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool Matches(const PeResId& want, const std::optional<uint16_t>& id, const std::string& name) {
  // A wanted number matches only entries with a number: an entry known by name has no id, so it
  // never compares equal.
  if (want.id) return id == want.id;
  return !id && AsciiUpper(name) == AsciiUpper(want.name);
}

}  // namespace

PeResources PeResources::FromFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  if (!in) throw Exception("Cannot open \"" + fileName + "\"");
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) throw Exception("Cannot read \"" + fileName + "\"");
  return FromBytes(s.str());
}

PeResources PeResources::FromBytes(std::string bytes) {
  PeResources r;
  r.bytes_ = std::move(bytes);
  std::string_view b = r.bytes_;
  if (b.size() < 64 || b.substr(0, 2) != "MZ") Damaged("no MZ header");
  size_t pe = U32(b, 0x3C);
  if (U32(b, pe) != 0x00004550) Damaged("no PE signature");
  size_t coff = pe + 4;
  unsigned sectionCount = U16(b, coff + 2);
  size_t optional = coff + 20;
  size_t optionalSize = U16(b, coff + 16);
  uint16_t magic = U16(b, optional);
  size_t dirs;
  // 0x10B is the 32-bit header and 0x20B the 64-bit one, whose wider fields move the data
  // directories 16 bytes further on. In both the directory count is the four bytes just before
  // them.
  if (magic == 0x10B) {
    dirs = optional + 96;
  } else if (magic == 0x20B) {
    dirs = optional + 112;
  } else {
    Damaged("unknown optional header");
  }
  uint32_t dirCount = U32(b, dirs - 4);
  size_t sectionTable = optional + optionalSize;
  for (unsigned i = 0; i < sectionCount; ++i) {
    size_t s = sectionTable + 40 * i;
    r.sections_.push_back({U32(b, s + 12), U32(b, s + 8), U32(b, s + 20), U32(b, s + 16)});
  }
  // Resources are the third directory, at dirs + 16, eight bytes each. A module without it is
  // valid and gives an object with no entries.
  if (dirCount <= 2 || dirs + 3 * 8 > sectionTable) return r;
  uint32_t rsrcRva = U32(b, dirs + 16), rsrcSize = U32(b, dirs + 20);
  if (rsrcRva == 0 || rsrcSize == 0) return r;
  size_t rsrc = r.RvaToOffset(rsrcRva, rsrcSize);
  // Offsets inside the tree count from the start of this view, and its length bounds the reads of
  // tables and names. The addresses of the data are RVAs instead and go through RvaToOffset.
  std::string_view dir = b.substr(rsrc, rsrcSize);

  // Three levels: type, name, language; the first language of each name is taken.
  // Entries may share subdirectories; a bound on the entries visited keeps a crafted module
  // from making this loop for ever.
  size_t visited = 0;
  auto entries = [&](size_t at, auto&& each) {
    // A table's header holds two counts, for named and for numbered entries, which follow each
    // other in one array.
    size_t count = size_t(U16(dir, at + 12)) + U16(dir, at + 14);
    for (size_t i = 0; i < count; ++i) {
      if (++visited > 100000) Damaged("too many resources");
      size_t e = at + 16 + 8 * i;
      uint32_t name = U32(dir, e), target = U32(dir, e + 4);
      std::optional<uint16_t> id;
      std::string text;
      // The top bit tells an offset to a string from a plain number; in target it tells a
      // subdirectory from a data entry.
      if (name & 0x80000000u) {
        text = ReadName(dir, name & 0x7FFFFFFFu);
      } else {
        id = uint16_t(name);
      }
      if (!each(id, std::move(text), target)) break;
    }
  };
  auto subdir = [&](uint32_t target, size_t parent) -> size_t {
    size_t at = target & 0x7FFFFFFFu;
    // Subdirectories lie after their parent; this also rules out loops.
    if (!(target & 0x80000000u) || at <= parent) Damaged("bad resource directory");
    return at;
  };
  entries(0, [&](std::optional<uint16_t> typeId, std::string typeName, uint32_t t) {
    size_t names = subdir(t, 0);
    entries(names, [&](std::optional<uint16_t> nameId, std::string nameName, uint32_t n) {
      size_t langs = subdir(n, names);
      entries(langs, [&](std::optional<uint16_t>, std::string, uint32_t l) {
        if (l & 0x80000000u) Damaged("bad resource directory");
        r.entries_.push_back({typeId, nameId, typeName, nameName, U32(dir, l), U32(dir, l + 4)});
        // Ends the walk through the languages after the first; the callbacks above return true to
        // go on.
        return false;
      });
      return true;
    });
    return true;
  });
  return r;
}

// Turns an address in the loaded module into a place in the file. With a section at 0x3000 stored
// at 0x1200, 0x3050 becomes 0x1250. The whole range must lie in the section's stored part, as
// memory beyond that has no bytes in the file. The sums are made in 64 bits so that they cannot
// wrap.
size_t PeResources::RvaToOffset(uint32_t rva, uint32_t size) const {
  for (const auto& s : sections_) {
    if (rva < s.va || rva - s.va >= std::max(s.virtualSize, s.rawSize)) continue;
    uint64_t offset = uint64_t(rva - s.va);
    if (offset + size > s.rawSize || uint64_t(s.rawOffset) + offset + size > bytes_.size()) Damaged("truncated");
    return size_t(s.rawOffset + offset);
  }
  Damaged("address outside every section");
}

const PeResources::Entry* PeResources::Lookup(const PeResId& type, const PeResId& name) const {
  for (const auto& e : entries_)
    if (Matches(type, e.typeId, e.typeName) && Matches(name, e.nameId, e.nameName)) return &e;
  return nullptr;
}

bool PeResources::Has(const PeResId& type, const PeResId& name) const { return Lookup(type, name) != nullptr; }

std::optional<std::string> PeResources::Find(const PeResId& type, const PeResId& name) const {
  const Entry* e = Lookup(type, name);
  if (!e) return std::nullopt;
  return bytes_.substr(RvaToOffset(e->rva, e->size), e->size);
}

std::optional<std::string> PeResources::IconFile(const PeResId& name) const {
  auto group = Find(RT_GROUP_ICON, name);
  if (!group) return std::nullopt;
  std::string_view g = *group;
  if (U16(g, 0) != 0 || U16(g, 2) != 1) Damaged("bad icon group");
  size_t count = U16(g, 4);
  // Each group entry is the .ico directory entry with the image's resource number in place of
  // its size and file offset.
  std::vector<std::pair<std::string_view, std::string>> images;
  for (size_t i = 0; i < count; ++i) {
    size_t e = 6 + 14 * i;
    // An image named by the group but not in the module is left out, so the header's count comes
    // from images, not from count.
    if (auto image = Find(RT_ICON, U16(g, e + 12))) images.emplace_back(g.substr(e, 8), std::move(*image));
  }
  if (images.empty()) return std::nullopt;
  std::string out;
  Put16(out, 0), Put16(out, 1), Put16(out, uint32_t(images.size()));
  // Image data starts behind the 6-byte header and one 16-byte entry per image. With two images
  // the first is at 38; if it is 100 bytes long, the second is at 138.
  uint32_t at = uint32_t(6 + 16 * images.size());
  for (const auto& [entry, image] : images) {
    out += entry;
    Put32(out, uint32_t(image.size()));
    Put32(out, at);
    at += uint32_t(image.size());
  }
  for (const auto& [entry, image] : images) out += image;
  return out;
}

// A bitmap resource lacks the 14-byte file header, which must say where the pixels start. That
// depends on the palette: a 40-byte header with 8 bits and no colour count has 256 * 4 bytes, so
// the pixels start at 14 + 40 + 1024 = 1078.
std::optional<std::string> PeResources::BitmapFile(const PeResId& name) const {
  auto dib = Find(RT_BITMAP, name);
  if (!dib) return std::nullopt;
  std::string_view d = *dib;
  uint32_t headerSize = U32(d, 0);
  uint32_t colours = 0, masks = 0;
  if (headerSize == 12) {  // the old core header: 3-byte palette entries
    uint16_t bits = U16(d, 10);
    colours = bits <= 8 ? (1u << bits) * 3 : 0;
  } else {
    uint16_t bits = U16(d, 14);
    uint32_t used = U32(d, 32);
    colours = (used ? used : bits <= 8 ? 1u << bits : 0) * 4;
    // Three 4-byte colour masks follow a 40-byte header; longer headers contain them and need no
    // addition.
    if (headerSize == 40 && U32(d, 16) == 3) masks = 12;  // BI_BITFIELDS
  }
  std::string out = "BM";
  Put32(out, uint32_t(14 + d.size()));
  Put32(out, 0);
  Put32(out, 14 + headerSize + masks + colours);
  out += d;
  return out;
}

}  // namespace platform
