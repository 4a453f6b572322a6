#include "src/Autostart.h"

#include <filesystem>

#include "Tools/_WindowsKnownFolders.h"
#include "platform/AtomicFile.h"
#include "platform/Exception.h"

std::string AutostartFileName(const std::string& name) {
  const std::string config = GetKnownFolderPath(FOLDERID_RoamingAppData);
  if (config.empty()) throw platform::Exception("The user's configuration folder is unknown");
  return config + "/autostart/" + name + ".desktop";
}

std::string AutostartEntry(const std::string& name, const std::string& programFile) {
  // Two levels: the argument is quoted for Exec (", `, $ and \ take a backslash), and the value
  // is a desktop-entry string (a backslash is written twice, control characters escaped);
  // '%' would start a field code.
  std::string exec = "\"";
  for (char c : programFile) {
    switch (c) {
      case '"': exec += "\\\\\""; break;
      case '`': exec += "\\\\`"; break;
      case '$': exec += "\\\\$"; break;
      case '\\': exec += "\\\\\\\\"; break;
      case '%': exec += "%%"; break;
      case '\n': exec += "\\n"; break;
      case '\r': exec += "\\r"; break;
      case '\t': exec += "\\t"; break;
      default: exec += c;
    }
  }
  exec += "\"";
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec +
         "\nX-GNOME-Autostart-enabled=true\n";
}

void SetAutostart(const std::string& name, const std::string& programFile, bool enabled) {
  const std::filesystem::path file = AutostartFileName(name);
  if (!enabled) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec) throw platform::Exception("Cannot delete file \"" + file.string() + "\". " + ec.message());
    return;
  }
  std::filesystem::create_directories(file.parent_path());
  platform::WriteFileAtomic(file.string(), AutostartEntry(name, programFile));
}
