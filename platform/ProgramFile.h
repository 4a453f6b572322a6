#pragma once
// ParamStr(0): the running program's file, and its folder, beside which plink, pageant and the
// tunnels folder lie.
#include <string>

namespace platform {

// Full path of the running program (/proc/self/exe).
std::string ProgramFile();
// Its folder with a trailing '/'.
std::string ProgramFolder();

}  // namespace platform
