#pragma once
// GUIDs as Windows writes them: CreateGUID, GUIDToString ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}",
// upper-case hexadecimal) and StringToGUID. Group identities and temporary names use them.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct TGUID {
  std::uint32_t D1 = 0;
  std::uint16_t D2 = 0;
  std::uint16_t D3 = 0;
  std::array<std::uint8_t, 8> D4{};
  bool operator==(const TGUID&) const = default;
};

// A new random (version 4) GUID.
TGUID CreateGUID();
std::string GUIDToString(const TGUID& guid);
// Exactly the form GUIDToString writes, hexadecimal digits in either case; empty otherwise.
std::optional<TGUID> StringToGUID(std::string_view text);

}  // namespace platform
