/*
 * Answers resource lookups from a skin array linked into the program, and loads the built-in skin
 * through that same lookup.
 */
#include "controls/dxSkinCorvane.h"

#include <cstddef>

#include "controls/LookAndFeel.h"

extern const unsigned char kCorvaneSkin[];
extern const size_t kCorvaneSkinSize;

namespace {

// Compares without regard to case; the casts matter because tolower is undefined for negative char
// values.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// The view points straight at the static array, so nothing is copied and it stays valid while the
// program runs.
std::optional<std::string_view> FindProgramResource(std::string_view type, std::string_view name) {
  if (SameText(type, "DXSKINS") && SameText(name, "Corvane"))
    return std::string_view(reinterpret_cast<const char*>(kCorvaneSkin), kCorvaneSkinSize);
  return std::nullopt;
}

void LoadBuiltInSkin(TSkinController& skinController) {
  auto data = FindProgramResource("DXSKINS", "Corvane");
  if (!data) throw ESkinDataError("Resource Corvane not found");
  TSkinEngine::Instance().LoadUserSkin(*data);
  skinController.SetSkinName(kUserSkinName);
}
