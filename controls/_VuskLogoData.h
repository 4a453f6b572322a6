#pragma once
// The optional branding module LogoData.qeltd: a Windows resource-only library beside the
// program. It is read as data (its code never runs) for its configuration text "LOGOCONFIG",
// its skin "LOGOSKIN" and its icon and picture "LOGOMAINICON".
#include <QIcon>
#include <QPixmap>
#include <memory>
#include <string>
#include <string_view>

#include "Tools/_IniFile.h"

namespace platform {
class PeResources;
}
class TSkinController;

class TVuskLogoData {
 public:
  TVuskLogoData();
  ~TVuskLogoData();
  TVuskLogoData(const TVuskLogoData&) = delete;
  TVuskLogoData& operator=(const TVuskLogoData&) = delete;

  bool IsLoaded() const { return module_ != nullptr; }
  // Releases the module and empties Config.
  void Unload();
  // Reads the module and its configuration. A missing file or one that is no readable module
  // leaves the reader unloaded without an error. A module without "LOGOCONFIG" (or whose
  // configuration lies outside the file) stays loaded with an empty Config and raises
  // platform::Exception.
  void LoadFromFile(const std::string& fileName);
  // The icon group resName; an empty icon when the module has none (or none readable).
  void LoadIcon(QIcon& icon, std::string_view resName) const;
  // The bitmap resName, else the icon group resName; the picture stays as it was when the
  // module has neither.
  void LoadPicture(QPixmap& picture, std::string_view resName) const;
  // Makes the module's skin "LOGOSKIN" the active skin; when that fails for any reason (no
  // module, no such resource, data that cannot be read) the built-in skin instead.
  void ApplySkin(TSkinController& skinController) const;

  const TMemIniFile& Config() const { return config_; }

 private:
  std::unique_ptr<platform::PeResources> module_;
  TMemIniFile config_;
};
