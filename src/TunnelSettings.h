#pragma once
// The tunnel editor's logic: its fields as plain values, loaded from a tunnel and taken over
// into one (one function for each direction), the check of every field before anything of the
// tunnel changes, the copying of ports between fields, the enable rules, and the connection
// test with a temporary tunnel.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Tools/_TextTable.h"
#include "src/TunnelKeys.h"

class TClient;
class TClientList;

TTextTable TunnelSettingsTexts();

// The forwarding drop-down's items.
enum TForwardingItem { fwLocalToRemote = 0, fwRemoteToLocal = 1, fwSocks = 2 };

// The editor's controls, as the window shows them. The settings that show as they are live in
// Settings; the fields below it are the editor's own forms of the others: the port texts, "Save
// password" (the inverse of AskPassword), the forwarding drop-down, the session page and the
// name. Those win over their settings in Settings; the scripts are not the editor's.
struct TTunnelFields {
  TTunnelSettings Settings = NewTunnelSettings();
  bool UsePuttySession = false;
  // Settings page.
  std::string ClientName;
  bool SavePassword = true;  // "Passwort speichern"
  std::string SSHPort;
  int Forwarding = fwLocalToRemote;
  std::string ListenPort;
  std::string RemotePort;
  // Session page.
  std::string ClientNamePutty;
  std::string PuttySession;  // the drop-down's text
};

// Both pages from the tunnel: the settings page from its settings, the session page from its
// name and session (empty when the session is not among `sessions`, compared ignoring case).
TTunnelFields LoadTunnelFields(const TClient& client, const std::vector<std::string>& sessions);

// The whole numbers of the three port fields.
struct TTunnelPorts {
  std::int32_t ListenPort = 0;
  std::int32_t RemotePort = 0;
  std::int32_t SSHPort = 0;
};
// The port fields of the settings page, or an error naming the first bad one. Ports are whole
// numbers 1-65535; SSH port 0 is taken as 22; the local port of a SOCKS forwarding is not used and
// may be 0 or empty.
TTunnelPorts CheckPorts(const TTunnelFields& fields, const TTextTable& texts);
// Every check of Save, in order: name given, not borne by another tunnel of the list and short
// enough for a file name; on the settings page the ports, and a password to keep that can be
// stored. Raises platform::Exception; changes nothing.
TTunnelPorts CheckTunnelFields(const TTunnelFields& fields, const TClient& client, const TTextTable& texts);

// The fields of the active page into the tunnel's settings (not its name, not its local
// scripts). Session mode changes only UsePuttySession and PuttySessionName.
void WriteTunnelFields(const TTunnelFields& fields, const TTunnelPorts& ports, TClient& client);

// Save: checks every field, then sets the name and the settings and writes the tunnel's file.
// A failed check or write leaves the tunnel as it was.
void ApplyToClient(const TTunnelFields& fields, TClient& client, const TTextTable& texts);

// Leaving a port field: the other one gets its text when it holds no whole number other than 0.
std::string CopiedPort(const std::string& target, const std::string& source);
// Enable rules while editing.
inline bool PasswordEnabled(const TTunnelFields& f) { return f.SavePassword; }
inline bool RemoteScriptsEnabled(const TTunnelFields& f) { return !f.Settings.NoLoginShell; }
// Leaving a port field copies it into the other one, except for a SOCKS forwarding, whose two
// fields mean different things.
inline bool CopiesPorts(const TTunnelFields& f) { return f.Forwarding != fwSocks; }

// The name of the connection test's tunnel; a tunnel of that name makes the test fail.
inline constexpr char kTestTunnelName[] = "test_connection";
// The connection test: a temporary tunnel named kTestTunnelName, built from the settings page
// (the mapping of Save, its password also when it is not to be kept, no reconnect), with the
// forwarding kind, the local host, the login shell, the password prompt, pageant and the scripts
// of the edited tunnel as stored in memory, is opened (its start scripts run) and closed (its stop scripts run) and
// always removed from the list again; once it is gone, a tunnel that opened is reported in a
// message box. True when it opened; false when the user cancelled the password. Other failures,
// a cancelled pass phrase too, raise platform::Exception with the engine's text without the line
// that names the tunnel. prepare, when set, sees the temporary tunnel before it opens.
bool TestConnection(const TClient& edited, const TTunnelFields& fields, const TTextTable& texts,
                    const std::function<void(TClient&)>& prepare = {});
