/*
 * Makes random GUIDs and turns them into text and back. CreateGUID fills sixteen bytes from the
 * kernel's random source, marks them as version 4 and packs them into a TGUID. GUIDToString and
 * StringToGUID agree on one layout of 38 characters, so what the first writes the second reads
 * back to an equal value. A lack of random bytes is an exception; malformed text is just an empty
 * result.
 */
#include "platform/Guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace platform {

TGUID CreateGUID() {
  std::uint8_t b[16];
  size_t got = 0;
  // getrandom may be interrupted by a signal or give fewer bytes than asked, so the loop goes on
  // from got until all sixteen are filled.
  while (got < sizeof b) {
    ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random numbers for a GUID");
    }
    got += static_cast<size_t>(n);
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  TGUID g;
  g.D1 = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
  g.D2 = static_cast<std::uint16_t>((b[4] << 8) | b[5]);
  g.D3 = static_cast<std::uint16_t>((b[6] << 8) | b[7]);
  for (int i = 0; i < 8; ++i) g.D4[i] = b[8 + i];
  return g;
}

std::string GUIDToString(const TGUID& g) {
  char s[39];
  std::snprintf(s, sizeof s, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3,
                g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return s;
}

std::optional<TGUID> StringToGUID(std::string_view t) {
  if (t.size() != 38 || t.front() != '{' || t.back() != '}') return std::nullopt;
  for (size_t i : {9u, 14u, 19u, 24u})
    if (t[i] != '-') return std::nullopt;
  size_t pos = 1;
  auto hex = [&](int digits, std::uint64_t& out) {
    out = 0;
    for (int i = 0; i < digits; ++i, ++pos) {
      // Passes the four fixed dashes. One dash too many uses up a digit's place, so the 32 digits
      // run into the closing brace and fail there, still inside the text.
      if (t[pos] == '-') ++pos;
      char c = t[pos];
      int v = c >= '0' && c <= '9' ? c - '0'
              : c >= 'a' && c <= 'f' ? c - 'a' + 10
              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                     : -1;
      if (v < 0) return false;
      out = out * 16 + static_cast<std::uint64_t>(v);
    }
    return true;
  };
  TGUID g;
  std::uint64_t v;
  if (!hex(8, v)) return std::nullopt;
  g.D1 = static_cast<std::uint32_t>(v);
  if (!hex(4, v)) return std::nullopt;
  g.D2 = static_cast<std::uint16_t>(v);
  if (!hex(4, v)) return std::nullopt;
  g.D3 = static_cast<std::uint16_t>(v);
  for (auto& byte : g.D4) {
    if (!hex(2, v)) return std::nullopt;
    byte = static_cast<std::uint8_t>(v);
  }
  return g;
}

}  // namespace platform
