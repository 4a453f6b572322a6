#pragma once
// The built-in skin ("Blue"), stored in the program as its resource "Corvane" of type "DXSKINS".
#include <optional>
#include <string_view>

class TSkinController;

// Loads the built-in skin into the user skin and makes it the controller's active skin.
void LoadBuiltInSkin(TSkinController& skinController);

// The program's own resources, found by type and name without regard to case; empty when the
// program has no such resource.
std::optional<std::string_view> FindProgramResource(std::string_view type, std::string_view name);
