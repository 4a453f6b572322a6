/*
 * Describes the keys of a tunnel's section in one table, whose rows say how a key gets its
 * default, is written, read and copied. The functions at the end only walk that table and skip a
 * step a row leaves null, so a new setting needs a row here and no change to them. The order of
 * the rows matters: some read steps use what an earlier row has put into the settings. Choices for
 * one write or read, such as leaving out the user data, come in with the section and not with the
 * settings.
 */
#include "src/TunnelKeys.h"

#include <filesystem>
#include <optional>
#include <type_traits>

#include "Tools/_CryptoTools.h"
#include "platform/AnsiCodePage.h"
#include "platform/CustomIniFile.h"

namespace {

// The type of `missing` picks the overload, which is why the rows below spell out std::int32_t{0}
// or std::string() as the value for a missing key.
bool ReadValue(const TTunnelSection& io, const std::string& key, bool missing) {
  return io.Ini.ReadBool(io.Name, key, missing);
}
std::int32_t ReadValue(const TTunnelSection& io, const std::string& key, std::int32_t missing) {
  return io.Ini.ReadInteger(io.Name, key, missing);
}
std::string ReadValue(const TTunnelSection& io, const std::string& key, const std::string& missing) {
  return io.Ini.ReadString(io.Name, key, missing);
}
void WriteValue(TTunnelSection& io, const std::string& key, bool value) { io.Ini.WriteBool(io.Name, key, value); }
void WriteValue(TTunnelSection& io, const std::string& key, std::int32_t value) {
  io.Ini.WriteInteger(io.Name, key, value);
}
void WriteValue(TTunnelSection& io, const std::string& key, const std::string& value) {
  io.Ini.WriteString(io.Name, key, value);
}
// A text literal would be taken for a bool.
bool ReadValue(const TTunnelSection&, const std::string&, const char*) = delete;
// Without this a literal would convert to bool ahead of std::string, and the key would be written
// as a truth value.
void WriteValue(TTunnelSection&, const std::string&, const char*) = delete;

// A key that holds one setting as it is. A missing key reads as `missing`, or as the value of
// a new tunnel when that is not given.
template <class T>
TTunnelKey Plain(const std::string& name, T TTunnelSettings::*field, std::type_identity_t<T> newValue,
                 std::optional<std::type_identity_t<T>> missing = std::nullopt) {
  // The two defaults differ for AutoReConnect: a new tunnel gets true, but a section without the
  // key reads as false. Most rows give no second value, and a missing key then reads like a new
  // tunnel. T is deduced from the field alone, so "" or 0 converts to the field's type.
  T absent = missing.value_or(newValue);
  // The lambdas capture by value because they live on in the table after this call has returned.
  return {name, [field, newValue](TTunnelSettings& s) { s.*field = newValue; },
          [name, field](const TTunnelSettings& s, TTunnelSection& io) { WriteValue(io, name, s.*field); },
          [name, field, absent](TTunnelSettings& s, TTunnelSection& io) { s.*field = ReadValue(io, name, absent); },
          [field](TTunnelSettings& to, const TTunnelSettings& from) { to.*field = from.*field; }};
}

// A setting a duplicate takes before its name.
TTunnelKey BeforeName(TTunnelKey key) {
  // Only CopyTunnelSettings looks at this mark; defaults, writing and reading ignore it.
  key.CopiedBeforeName = true;
  return key;
}

// A key of the user data (user name and password), which a section may leave out.
TTunnelKey UserData(TTunnelKey key) {
  // Wraps the write step alone, so the key must have one. Reading needs no such test: a key that
  // was left out reads as its value for a missing key.
  auto write = std::move(key.Write);
  key.Write = [write](const TTunnelSettings& s, TTunnelSection& io) {
    if (io.Parts.UserData) write(s, io);
  };
  return key;
}

// Rows that belong together must keep their order. AskPassword reads after Password because its
// value for a missing key is whether the password is empty, and IdentityData reads after
// IdentityFileName because it replaces that name. Protocol is shifted by one in the file: 0 is
// written as 1 and anything else as 2, and on reading 1 gives 0 while any other number or a
// missing key gives 1.
std::vector<TTunnelKey> MakeTunnelKeys() {
  using S = TTunnelSettings;
  using IO = TTunnelSection;
  return {
      {"Type", nullptr, [](const S&, IO& io) { WriteValue(io, "Type", kTunnelSectionType); }, nullptr},
      BeforeName(UserData(Plain("User", &S::User, ""))),
      UserData({"PasswordCrypted", nullptr,
                [](const S&, IO& io) { WriteValue(io, "PasswordCrypted", !io.Parts.PlainPassword); },
                nullptr}),  // read with the password
      BeforeName(UserData({"Password", [](S& s) { s.Password.clear(); },
                           [](const S& s, IO& io) {
                             // An empty password is written as it is, even when PasswordCrypted
                             // says true; the read step allows for that.
                             const bool plain = io.Parts.PlainPassword || s.Password.empty();
                             WriteValue(io, "Password", plain ? s.Password : io.Encipher(s.Password));
                           },
                           [](S& s, IO& io) {
                             const std::string stored = ReadValue(io, "Password", std::string());
                             // Read here and not in its own row, because the stored text cannot be
                             // understood without it. A section without the key holds a plain
                             // password.
                             const bool crypted = ReadValue(io, "PasswordCrypted", false);
                             // An empty stored text is never deciphered, since the write step
                             // leaves an empty password unenciphered.
                             s.Password = crypted && !stored.empty() ? io.Decipher(stored) : stored;
                           },
                           [](S& to, const S& from) { to.Password = from.Password; }})),
      BeforeName(Plain("ListenPort", &S::ListenPort, 0)),
      BeforeName(Plain("RemotePort", &S::RemotePort, 0)),
      BeforeName({"SSHPort", [](S& s) { s.SSHPort = 22; },
                  [](const S& s, IO& io) { WriteValue(io, "SSHPort", s.EffectiveSSHPort()); },
                  [](S& s, IO& io) { s.SSHPort = ReadValue(io, "SSHPort", std::int32_t{0}); },
                  [](S& to, const S& from) { to.SSHPort = from.EffectiveSSHPort(); }}),
      BeforeName(Plain("TunnelHost", &S::TunnelHost, "")),
      BeforeName(Plain("Compression", &S::Compression, true)),
      BeforeName({"RemoteHost", [](S& s) { s.RemoteHost = "127.0.0.1"; },
                  [](const S& s, IO& io) { WriteValue(io, "RemoteHost", s.EffectiveRemoteHost()); },
                  [](S& s, IO& io) { s.RemoteHost = ReadValue(io, "RemoteHost", std::string()); },
                  [](S& to, const S& from) { to.RemoteHost = from.EffectiveRemoteHost(); }}),
      Plain("StartScript", &S::StartScript, ""),
      Plain("StopScript", &S::StopScript, ""),
      Plain("LocalStartScript", &S::LocalStartScript, ""),
      Plain("LocalStopScript", &S::LocalStopScript, ""),
      // Without the user data the reader has no password: it must ask for one. A tunnel without
      // the key asks when it has no password.
      {"AskPassword", [](S& s) { s.AskPassword = false; },
       [](const S& s, IO& io) { WriteValue(io, "AskPassword", s.AskPassword || !io.Parts.UserData); },
       [](S& s, IO& io) { s.AskPassword = ReadValue(io, "AskPassword", s.Password.empty()); },
       [](S& to, const S& from) { to.AskPassword = from.AskPassword; }},
      Plain("LocalForwarding", &S::LocalForwarding, true),
      Plain("SocksForwarding", &S::SocksForwarding, false),
      Plain("LocalHost", &S::LocalHost, "127.0.0.1"),
      Plain("NoLoginShell", &S::NoLoginShell, false),
      Plain("UsePuttySession", &S::UsePuttySession, false),
      Plain("PuttySessionName", &S::PuttySessionName, ""),
      Plain("NeedPing", &S::NeedPing, false),
      BeforeName(Plain("AutoConnect", &S::AutoConnect, false)),
      Plain("AutoReConnect", &S::AutoReConnect, true, false),
      Plain("EnablePageant", &S::EnablePageant, false),
      // The file counts SSH-1 as 1 and SSH-2 as 2.
      BeforeName({"Protocol", [](S& s) { s.Protocol = 1; },
                  [](const S& s, IO& io) { WriteValue(io, "Protocol", std::int32_t{s.Protocol == 0 ? 1 : 2}); },
                  [](S& s, IO& io) { s.Protocol = ReadValue(io, "Protocol", std::int32_t{2}) == 1 ? 0 : 1; },
                  [](S& to, const S& from) { to.Protocol = from.Protocol; }}),
      {"GroupName", nullptr,
       [](const S&, IO& io) {
         // The group's name travels in the section, not in the settings, so this row has no
         // default and no copy step. Without a group the key is left out, and reading then gives
         // an empty name.
         if (!io.GroupName.empty()) WriteValue(io, "GroupName", io.GroupName);
       },
       [](S&, IO& io) { io.GroupName = ReadValue(io, "GroupName", std::string()); }},
      BeforeName(Plain("IdentityFileName", &S::IdentityFileName, "")),
      // The key travels with the tunnel when asked for; a reader gives it a file of its own.
      {"IdentityData", nullptr,
       [](const S& s, IO& io) {
         // With an error code is_regular_file returns false instead of throwing, so a key file
         // that is gone only leaves IdentityData out and the rest of the section is still written.
         std::error_code ec;
         if (io.Parts.KeyData && !s.IdentityFileName.empty() &&
             std::filesystem::is_regular_file(s.IdentityFileName, ec))
           WriteValue(io, "IdentityData", FileToBase64(s.IdentityFileName));
       },
       [](S& s, IO& io) {
         // Without key data the file name read by the row above stays as it is.
         if (!io.Ini.ValueExists(io.Name, "IdentityData")) return;
         const std::string data = platform::Utf8ToAnsi(ReadValue(io, "IdentityData", std::string()));
         // RestoreKey gets the name from the section and returns the one the settings use from
         // here on.
         s.IdentityFileName = io.RestoreKey(s.IdentityFileName, data);
       }},
  };
}

}  // namespace

std::string TTunnelSettings::EffectiveRemoteHost() const { return RemoteHost.empty() ? "127.0.0.1" : RemoteHost; }

// A section without the key reads as 0, which stands for 22. The 0 stays in the field, but a copy
// or a written section gets 22, so code that needs the real port must ask here.
std::int32_t TTunnelSettings::EffectiveSSHPort() const { return SSHPort == 0 ? 22 : SSHPort; }

// Built at the first call and then shared unchanged; C++ makes that first construction happen once
// even with several threads.
const std::vector<TTunnelKey>& TunnelKeys() {
  static const std::vector<TTunnelKey> keys = MakeTunnelKeys();
  return keys;
}

// Rows without a default, such as GroupName, have no member to set here.
TTunnelSettings NewTunnelSettings() {
  TTunnelSettings s;
  for (const auto& key : TunnelKeys())
    if (key.SetDefault) key.SetDefault(s);
  return s;
}

void WriteTunnelSection(const TTunnelSettings& settings, TTunnelSection& section) {
  for (const auto& key : TunnelKeys())
    if (key.Write) key.Write(settings, section);
}

// Runs the rows in table order, which the password and key file rows rely on. Members with a row
// that reads are overwritten even when their key is missing, so earlier values do not survive.
void ReadTunnelSection(TTunnelSettings& settings, TTunnelSection& section) {
  for (const auto& key : TunnelKeys())
    if (key.Read) key.Read(settings, section);
}

// BeforeName and AfterName split the copied rows between them by the mark, so calling both copies
// each of them once; a part that is neither copies them all. The section type, the group's name
// and the key data have no copy step. The copy can differ from its source: port 0 arrives as 22
// and an empty remote host as 127.0.0.1.
void CopyTunnelSettings(TTunnelSettings& to, const TTunnelSettings& from, TCopyPart part) {
  for (const auto& key : TunnelKeys()) {
    if (!key.Copy) continue;
    if (part == TCopyPart::BeforeName && !key.CopiedBeforeName) continue;
    if (part == TCopyPart::AfterName && key.CopiedBeforeName) continue;
    key.Copy(to, from);
  }
}
