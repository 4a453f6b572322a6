#pragma once
// The program's own resources: data compiled into it at build time (the built-in skin).
#include <optional>
#include <string_view>

// Found by type and name without regard to case; empty when the program has no such resource.
std::optional<std::string_view> FindProgramResource(std::string_view type, std::string_view name);
