/*
 * Turns macros in a database setting into folder paths. ExpandDBMacros builds its four folder
 * texts through MakerFolder, then passes the setting through a chain of ReplaceIgnoreCase calls,
 * each working on the previous result. No state is kept between calls.
 */
#include "setuptools/_QeltDBTools.h"

#include "Tools/_SystemFunctions.h"
#include "Tools/_Tools.h"
#include "platform/UnicodeText.h"

namespace {

std::string MakerFolder(const std::string& folder, const std::string& appId) {
  // The closing "/" is part of the macro's value, so "$ProgramData$data" already gives a path
  // inside the appId folder.
  return IncludeTrailing(folder, "/") + kMakerFolder + "/" + appId + "/";
}

}  // namespace

std::string ReplaceIgnoreCase(std::string_view text, std::string_view pattern,
                              std::string_view replacement) {
  // An empty pattern would match without moving from forward, and the loop would never end.
  if (pattern.empty()) return std::string(text);
  // Offsets found in the lower-case copy cut the original text, so lower-casing must keep every
  // byte's position. For "x$app$y" and "$APP$", at is 1 and from becomes 6, leaving "y".
  const std::string lowerText = platform::AsciiLower(text);
  const std::string lowerPattern = platform::AsciiLower(pattern);
  std::string out;
  size_t from = 0;
  for (size_t at; (at = lowerText.find(lowerPattern, from)) != std::string::npos;
       from = at + pattern.size()) {
    out.append(text.substr(from, at - from));
    out.append(replacement);
  }
  out.append(text.substr(from));
  return out;
}

std::string ExpandDBMacros(const std::string& appDir, const std::string& text,
                           const std::string& appId) {
  // Every folder is looked up, also when its macro is not in the text.
  const std::string localAppData = MakerFolder(GetUserAppDataDir(), appId);
  const std::string programData = MakerFolder(GetCommonAppDataDir(), appId);
  const std::string publicDocuments = MakerFolder(GetPublicDocumentsDir(), appId);
  const std::string userDocuments = MakerFolder(GetUserDocumentsDir(), appId);
  std::string result = ReplaceIgnoreCase(text, "$APP$", appDir);
  result = ReplaceIgnoreCase(result, "$LocalAppData$", localAppData);
  result = ReplaceIgnoreCase(result, "$ProgramData$", programData);
  result = ReplaceIgnoreCase(result, "$PublicDocuments$", publicDocuments);
  return ReplaceIgnoreCase(result, "$UserDocuments$", userDocuments);
}

bool IsDefaultDBAccessDLL(const std::string& name) { return name == "qelt2dbisam.dll"; }
