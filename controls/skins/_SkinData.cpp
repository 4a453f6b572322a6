/*
 * Reads and writes skin files. ReadSkinFile checks the header, then gives each skin's sized slice
 * to ReadSkin, whose own Reader cannot run on into the next skin. A failed check raises
 * ESkinDataError, so callers get a full list or none. WriteSkinFile emits the same layout, with
 * colours and elements in the name order of their maps.
 */
#include "controls/skins/_SkinData.h"

#include <cstring>

namespace {

constexpr double kVersion = 1.03;

class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b) {}
  uint32_t U32() {
    Need(4);
    // The top byte is widened first, since as an int it could shift into the sign bit.
    uint32_t v = uint8_t(b_[0]) | uint8_t(b_[1]) << 8 | uint8_t(b_[2]) << 16 | uint32_t(uint8_t(b_[3])) << 24;
    b_.remove_prefix(4);
    return v;
  }
  double Double() {
    Need(8);
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | uint8_t(b_[i]);
    b_.remove_prefix(8);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
  std::string_view Bytes(uint32_t n) {
    Need(n);
    auto s = b_.substr(0, n);
    b_.remove_prefix(n);
    return s;
  }
  std::string Text() { return std::string(Bytes(U32())); }
  // A count of items that each take at least `itemSize` bytes cannot exceed what is left.
  uint32_t Count(size_t itemSize) {
    uint32_t n = U32();
    // Dividing avoids the overflow that n * itemSize could have: with 40 bytes left and 20-byte
    // items, a count of 3 is refused.
    if (n > b_.size() / itemSize) Fail("count too large");
    return n;
  }
  bool AtEnd() const { return b_.empty(); }
  [[noreturn]] static void Fail(const std::string& why) { throw ESkinDataError("Invalid skin data: " + why); }

 private:
  void Need(size_t n) const {
    if (n > b_.size()) Fail("truncated");
  }
  std::string_view b_;
};

void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char(v >> (8 * i) & 0xFF);
}

void PutText(std::string& out, std::string_view s) {
  Put32(out, uint32_t(s.size()));
  out += s;
}

TSkinData ReadSkin(std::string_view bytes) {
  Reader r(bytes);
  TSkinData skin;
  skin.displayName = r.Text();
  // The smallest colour takes 8 bytes: a 4-byte length of an empty name and the 4-byte value.
  for (uint32_t n = r.Count(8); n > 0; --n) {
    std::string name = r.Text();
    // For a repeated name emplace keeps the first entry; the later one is still read, so the
    // position stays right.
    skin.colors.emplace(std::move(name), r.U32());
  }
  // 20 bytes at least: a name length and four 32-bit fields.
  for (uint32_t n = r.Count(20); n > 0; --n) {
    std::string name = r.Text();
    TSkinElement e;
    e.top = r.U32();
    e.bottom = r.U32();
    e.border = r.U32();
    e.borderWidth = int(r.U32());
    // Stored values from 0x80000000 up turn negative as int, so the lower bound catches them.
    if (e.borderWidth < 0 || e.borderWidth > 64) Reader::Fail("border width out of range");
    skin.elements.emplace(std::move(name), e);
  }
  if (!r.AtEnd()) Reader::Fail("extra bytes after the skin");
  return skin;
}

}  // namespace

TColor TSkinData::Color(std::string_view name, TColor def) const {
  auto it = colors.find(name);
  return it == colors.end() ? def : it->second;
}

const TSkinElement* TSkinData::Element(std::string_view name) const {
  auto it = elements.find(name);
  return it == elements.end() ? nullptr : &it->second;
}

std::vector<TSkinData> ReadSkinFile(std::string_view bytes) {
  Reader r(bytes);
  if (r.U32() != 6 || r.Bytes(6) != "dxSkin") Reader::Fail("no signature");
  // An exact comparison is enough, because WriteSkinFile stores the bits of this same constant.
  if (r.Double() != kVersion) Reader::Fail("unknown version");
  uint32_t count = r.Count(4);
  if (count == 0) Reader::Fail("no skin");
  std::vector<TSkinData> skins;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t size = r.U32();
    skins.push_back(ReadSkin(r.Bytes(size)));
  }
  return skins;
}

std::string WriteSkinFile(const std::vector<TSkinData>& skins) {
  std::string out;
  PutText(out, "dxSkin");
  uint64_t bits;
  std::memcpy(&bits, &kVersion, 8);
  for (int i = 0; i < 8; ++i) out += char(bits >> (8 * i) & 0xFF);
  Put32(out, uint32_t(skins.size()));
  for (const auto& skin : skins) {
    // Built apart because its byte size has to be written before it.
    std::string body;
    PutText(body, skin.displayName);
    Put32(body, uint32_t(skin.colors.size()));
    for (const auto& [name, c] : skin.colors) PutText(body, name), Put32(body, c);
    Put32(body, uint32_t(skin.elements.size()));
    for (const auto& [name, e] : skin.elements) {
      PutText(body, name);
      Put32(body, e.top), Put32(body, e.bottom), Put32(body, e.border), Put32(body, uint32_t(e.borderWidth));
    }
    Put32(out, uint32_t(body.size()));
    out += body;
  }
  return out;
}
