#include "PageantLauncher.h"
// Filled in with the agent helper.
bool StartPageant(const std::string&, const std::string&) { return false; }
