#pragma once
// Path macros of the database settings and the default database access library.
#include <string>
#include <string_view>

// The maker's folder below the system folders.
constexpr const char* kMakerFolder = "Corvane software gmbh";

// Replaces, without regard to letter case and in this order, "$APP$" by appDir, then
// "$LocalAppData$", "$ProgramData$", "$PublicDocuments$" and "$UserDocuments$" by that folder
// followed by the maker's folder, appId and "/". A later step also sees what an earlier one
// put in.
std::string ExpandDBMacros(const std::string& appDir, const std::string& text,
                           const std::string& appId);

// True only for "qelt2dbisam.dll" written exactly so.
bool IsDefaultDBAccessDLL(const std::string& name);

// Every occurrence of pattern, found without regard to the case of ASCII letters, replaced;
// what was put in is not searched again.
std::string ReplaceIgnoreCase(std::string_view text, std::string_view pattern,
                              std::string_view replacement);
