/*
 * Answers resource look-ups from a byte array linked into the program; the returned view points
 * straight into that array, so the caller has nothing to free.
 */
#include "controls/skins/ProgramResources.h"

#include <cstddef>

#include "platform/UnicodeText.h"

// Written by skinc from skins/Corvane.ini at build time.
extern const unsigned char kCorvaneSkin[];
extern const size_t kCorvaneSkinSize;

std::optional<std::string_view> FindProgramResource(std::string_view type, std::string_view name) {
  if (platform::SameTextIgnoreCase(type, "DXSKINS") && platform::SameTextIgnoreCase(name, "Corvane"))
    return std::string_view(reinterpret_cast<const char*>(kCorvaneSkin), kCorvaneSkinSize);
  return std::nullopt;
}
