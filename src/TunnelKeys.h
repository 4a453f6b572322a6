#pragma once
// A tunnel's settings, and the one table of their keys in a tunnel file. The table drives
// writing and reading a tunnel section, the defaults of a new tunnel and copying one tunnel's
// settings to another (a duplicate, the engine); a window that edits a tunnel maps its fields
// through it too.
//
// Adding a setting takes one field here and one row in TunnelKeys() (TunnelKeys.cpp), at
// the place in the file where its key goes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "src/SeldomText.h"

namespace platform {
class TCustomIniFile;
}

struct TTunnelSettings {
  // The texts first, then the numbers and flags, so that no padding lies between them: a
  // tunnel takes less memory.
  std::string User;
  std::string Password;
  std::string TunnelHost;
  std::string IdentityFileName;
  std::string RemoteHost;
  TSeldomText StartScript;       // line sent to the remote shell after connecting
  TSeldomText StopScript;        // line sent to the remote shell before disconnecting
  TSeldomText LocalStartScript;  // local command line run after connecting
  TSeldomText LocalStopScript;   // local command line run before disconnecting
  std::string LocalHost;
  TSeldomText PuttySessionName;
  std::int32_t ListenPort = 0;
  std::int32_t RemotePort = 0;  // the SOCKS port with dynamic forwarding
  std::int32_t SSHPort = 0;     // 0 means 22
  std::uint8_t Protocol = 0;    // 0 SSH-1, 1 SSH-2
  bool AutoConnect = false;
  bool Compression = false;
  bool NeedPing = false;
  bool LocalForwarding = false;
  bool AskPassword = false;
  bool AutoReConnect = true;
  bool NoLoginShell = false;
  bool SocksForwarding = false;
  bool UsePuttySession = false;
  bool EnablePageant = false;

  std::string EffectiveRemoteHost() const;  // RemoteHost, or 127.0.0.1 when empty
  std::int32_t EffectiveSSHPort() const;    // SSHPort, or 22 when 0

  bool operator==(const TTunnelSettings&) const = default;
};

// The value of a tunnel section's "Type" key (a group's section has 2).
constexpr std::int32_t kTunnelSectionType = 1;

// What a written tunnel section holds besides the settings every section has.
struct TTunnelSectionParts {
  bool UserData = true;        // the user name and the password
  bool PlainPassword = false;  // the password as it is instead of enciphered
  bool KeyData = false;        // the key file's bytes
};

// One tunnel section of a settings file being written or read, with what some keys need
// besides the settings.
struct TTunnelSection {
  platform::TCustomIniFile& Ini;
  std::string Name;  // the section's name: the tunnel's
  TTunnelSectionParts Parts;
  // The GUID text of the tunnel's group: written when not empty; after a read, the value found.
  std::string GroupName;
  // A password as stored, and back (only asked for a password that is not empty).
  std::function<std::string(const std::string& password)> Encipher;
  std::function<std::string(const std::string& stored)> Decipher;
  // Key data found in the section: writes it (Base64 text) to a file of its own for the key
  // file named in the section and gives that file's name.
  std::function<std::string(const std::string& keyFileName, const std::string& base64)> RestoreKey;
};

// One key of a tunnel section.
struct TTunnelKey {
  std::string Name;
  // Sets the value of a new tunnel (none: the key has no setting of its own).
  std::function<void(TTunnelSettings&)> SetDefault;
  // Writes the key, or leaves it out (a part the section does not hold).
  std::function<void(const TTunnelSettings&, TTunnelSection&)> Write;
  // Reads the key; a missing key gives its value for an absent key. None: written only.
  std::function<void(TTunnelSettings&, TTunnelSection&)> Read;
  // Copies the setting to another tunnel (none: the key has no setting of its own).
  std::function<void(TTunnelSettings& to, const TTunnelSettings& from)> Copy;
  // A duplicate takes it before its new name is set, so a name that is taken leaves it copied
  // and the others as they were.
  bool CopiedBeforeName = false;
};

// Which settings CopyTunnelSettings copies.
enum class TCopyPart { All, BeforeName, AfterName };

// Every key of a tunnel section, in the order the file holds them.
const std::vector<TTunnelKey>& TunnelKeys();

// The settings of a new tunnel.
TTunnelSettings NewTunnelSettings();
// Writes every key of the section, in file order.
void WriteTunnelSection(const TTunnelSettings& settings, TTunnelSection& section);
// Reads every key of the section; missing keys get the values a missing key stands for.
void ReadTunnelSection(TTunnelSettings& settings, TTunnelSection& section);
// Copies the settings of a tunnel; an empty remote host and SSH port 0 become the values they
// stand for.
void CopyTunnelSettings(TTunnelSettings& to, const TTunnelSettings& from, TCopyPart part = TCopyPart::All);
