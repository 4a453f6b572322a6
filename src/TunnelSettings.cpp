#include "src/TunnelSettings.h"

#include <algorithm>
#include <cctype>

#include "Tools/_InterfaceData.h"
#include "platform/UnicodeText.h"
#include "src/StartStopScripts.h"
#include "src/_ClientList.h"
#include "platform/Convert.h"
#include "platform/Exception.h"

TTextTable TunnelSettingsTexts() {
  return TTextTable{
      {"Caption", "Tunnel Einstellungen", "Tunnel Settings"},
      {"lblTitle", "Tunnel Einstellungen", "Tunnel settings"},
      {"lblText", "Hier können Sie die Einstellungen des Tunnels konfigurieren.", "Configure tunnels."},
      {"chkUsePuttySession", "Benutze PuTTY Session", "Use PuTTY session"},
      {"lblClientName", "Tunnel Name", "Tunnel name"},
      {"lblUser", "Benutzername", "Username"},
      {"cbAskPassword", "Passwort speichern", "Save password"},
      {"lblTunnelHost", "SSH Host", "SSH host"},
      {"lblSSHPort", "SSH Port", "SSH port"},
      {"lblClientKey", "SSH Schlüssel Datei", "SSH identity file"},
      {"lblLocalHost", "Lokaler Host", "Local host"},
      {"lblFWType", "Weiterleitung", "Forwarding"},
      {"lblListenPort", "Lokaler Port", "Local Port"},
      {"lblRemoteHost", "Remote Host", "Remote host"},
      {"lblRemotePort", "Remote Port", "Remote port"},
      {"cbAutoConnect", "Automatisch verbinden", "Auto connect"},
      {"cbCompression", "Komprimierung", "Compression"},
      {"cbNeedPing", "Keep-Alive-Ping ausführen", "Do Keep-alive-ping"},
      {"cbAutoReconnect", "Automatisch neu verbinden", "Auto reconnect"},
      {"cbNoLoginShell", "Keine Loginshell starten", "Use no login shell"},
      {"cbUsePageant", "Schlüssel bei Pageant registrieren", "Register key to Pageant"},
      {"rbSSH1", "SSH1", "SSH1"},
      {"rbSSH2", "SSH2", "SSH2"},
      {"btnStartStopScripts", "Remote Skripts", "Remote scripts"},
      {"btnLocalScripts", "Lokale Skripts", "Local scripts"},
      {"btnTestConnection", "Verbindung testen", "Test Connection"},
      {"lblClientNamePutty", "Tunnel Name", "Tunnel name"},
      {"lblPuttySessions", "PuTTY Session", "PuTTY session"},
      {"btnSave", "&Speichern", "Save"},
      {"btnClose", "&Schliessen", "Close"},
      {"FW0", "Lokal zu Remote", ""},
      {"FW1", "Remote zu Lokal", ""},
      {"FW2", "Socks basiert weiterleiten", ""},
      {"NameRequired", "Sie müssen dem Tunnel einen Namen geben.", "You have to input a name for the tunnel."},
      {"PortRange", "%s: '%s' ist keine Portnummer (1 - 65535).", "%s: '%s' is not a port number (1 - 65535)."},
      {"ConnectionSuccess", "Die Verbindung wurde erfolgreich hergestellt.", "Connection successfully etablished."},
      {"KeyFileFilter", "SSH Schlüssel Datei (*.*)|*.*", "SSH Key File (*.*) |*.*"},
      {"KeyFileTitle", "SSH Schlüssel Datei", "SSH Key File"},
  };
}

namespace {

// The whole number of a port field; a text that is none, or out of range, raises one error that
// names the field by its label. plink would cut a larger number to 16 bits and use another port.
std::int32_t PortOf(const std::string& text, const char* label, std::int32_t lowest, const TTextTable& texts) {
  auto value = platform::TryStrToInt(text);
  if (!value || *value < lowest || *value > 65535)
    throw platform::Exception(FormatText(texts.GetText("PortRange"), {texts.GetText(label), text}));
  return *value;
}

}  // namespace

TTunnelFields LoadTunnelFields(const TClient& c, const std::vector<std::string>& sessions) {
  TTunnelFields f;
  f.Settings = c;
  f.Settings.RemoteHost = c.EffectiveRemoteHost();
  f.UsePuttySession = c.UsePuttySession;
  f.ClientName = c.Name();
  f.SavePassword = !c.AskPassword;
  f.SSHPort = std::to_string(c.EffectiveSSHPort());
  f.Forwarding = c.LocalForwarding ? fwLocalToRemote : c.SocksForwarding ? fwSocks : fwRemoteToLocal;
  f.ListenPort = std::to_string(c.ListenPort);
  f.RemotePort = std::to_string(c.RemotePort);
  f.ClientNamePutty = c.Name();
  const std::string wanted = platform::AsciiLower(c.PuttySessionName.str());
  for (const auto& s : sessions)
    if (platform::AsciiLower(s) == wanted) {
      f.PuttySession = s;
      break;
    }
  return f;
}

TTunnelPorts CheckPorts(const TTunnelFields& f, const TTextTable& texts) {
  TTunnelPorts p;
  // A SOCKS forwarding listens on the remote port field's port; its local port is not used.
  const bool socks = f.Forwarding == fwSocks;
  p.ListenPort = socks && f.ListenPort.empty() ? 0 : PortOf(f.ListenPort, "lblListenPort", socks ? 0 : 1, texts);
  p.RemotePort = PortOf(f.RemotePort, "lblRemotePort", 1, texts);
  // SSH port 0 stands for the usual 22, as it does in a tunnel's file.
  p.SSHPort = PortOf(f.SSHPort, "lblSSHPort", 0, texts);
  if (p.SSHPort == 0) p.SSHPort = 22;
  return p;
}

TTunnelPorts CheckTunnelFields(const TTunnelFields& f, const TClient& client, const TTextTable& texts) {
  const std::string& name = f.UsePuttySession ? f.ClientNamePutty : f.ClientName;
  if (name.empty()) throw platform::Exception(texts.GetText("NameRequired"));
  const TClientList& list = *client.Owner();
  list.CheckNameFree(name, &client);
  list.CheckFileNameLength(name);
  if (f.UsePuttySession) return {};
  const TTunnelPorts ports = CheckPorts(f, texts);
  if (f.SavePassword) list.CheckStorablePassword(name, f.Settings.Password);
  return ports;
}

void WriteTunnelFields(const TTunnelFields& f, const TTunnelPorts& ports, TClient& c) {
  c.UsePuttySession = f.UsePuttySession;
  if (f.UsePuttySession) {
    c.PuttySessionName = f.PuttySession;
    return;
  }
  TTunnelSettings s = f.Settings;
  s.UsePuttySession = false;
  s.PuttySessionName.clear();
  s.ListenPort = ports.ListenPort;
  s.RemotePort = ports.RemotePort;
  s.SSHPort = ports.SSHPort;
  s.AskPassword = !f.SavePassword;
  if (s.LocalHost.empty()) s.LocalHost = "127.0.0.1";
  // A password asked for at every connect is never stored.
  if (s.AskPassword) s.Password.clear();
  s.LocalForwarding = f.Forwarding == fwLocalToRemote;
  s.SocksForwarding = f.Forwarding == fwSocks;
  // The scripts are edited elsewhere and stay the tunnel's, except that a dynamic forwarding
  // keeps no remote scripts.
  s.StartScript = s.SocksForwarding ? TSeldomText() : c.StartScript;
  s.StopScript = s.SocksForwarding ? TSeldomText() : c.StopScript;
  s.LocalStartScript = c.LocalStartScript;
  s.LocalStopScript = c.LocalStopScript;
  static_cast<TTunnelSettings&>(c) = s;
}

void ApplyToClient(const TTunnelFields& f, TClient& client, const TTextTable& texts) {
  const TTunnelPorts ports = CheckTunnelFields(f, client, texts);
  // A save that fails all the same (a full disk) leaves the tunnel as it was, like the checks.
  const TTunnelSettings before = client;
  const std::string nameBefore = client.Name();
  client.SetName(f.UsePuttySession ? f.ClientNamePutty : f.ClientName);
  WriteTunnelFields(f, ports, client);
  try {
    client.Save();
  } catch (...) {
    static_cast<TTunnelSettings&>(client) = before;
    client.SetName(nameBefore);
    throw;
  }
}

std::string CopiedPort(const std::string& target, const std::string& source) {
  return platform::StrToIntDef(target, 0) == 0 ? source : target;
}

bool TestConnection(const TClient& edited, const TTunnelFields& fields, const TTextTable& texts,
                    const std::function<void(TClient&)>& prepare) {
  TTunnelFields f = fields;
  f.UsePuttySession = false;  // the test always uses the settings page
  // The kind of forwarding is the tunnel's as stored, not as changed in the window.
  f.Forwarding = edited.LocalForwarding ? fwLocalToRemote : edited.SocksForwarding ? fwSocks : fwRemoteToLocal;
  const TTunnelPorts ports = CheckPorts(f, texts);
  TClientList& list = *edited.Owner();
  TClient* test = list.NewClient();
  bool opened = false;
  std::exception_ptr failure;
  try {
    test->SetName(kTestTunnelName);
    WriteTunnelFields(f, ports, *test);
    test->Password = f.Settings.Password;  // also when the window keeps none
    // How it connects is the tunnel's as stored; the scripts are the tunnel's as the script
    // buttons stored them, and run as for the tunnel.
    test->NoLoginShell = edited.NoLoginShell;
    test->LocalHost = edited.LocalHost;
    test->AskPassword = edited.AskPassword;
    test->EnablePageant = edited.EnablePageant;
    StoreScripts(*test, false, ScriptsOf(edited, false));
    StoreScripts(*test, true, ScriptsOf(edited, true));
    test->AutoReConnect = false;
    if (prepare) prepare(*test);
    test->SetActive(true);
    opened = test->IsConnected();
  } catch (const std::exception& e) {
    // Also a cancelled pass phrase, whose text says that it was aborted.
    std::string message = e.what();
    size_t lineEnd = message.find("\r\n");
    if (lineEnd != std::string::npos) message.erase(0, lineEnd + 2);
    failure = std::make_exception_ptr(platform::Exception(message));
  }
  try {
    test->SetActive(false);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  test->Delete();
  if (failure) std::rethrow_exception(failure);
  if (opened)
    list.Asked().Information(texts.GetText("ConnectionSuccess"));
  return opened;
}
