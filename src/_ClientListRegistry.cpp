// Taking over an older version's store: its window values go to the settings file, its groups
// and tunnels become the group file and tunnel files, and each leaves the store only once it is
// kept elsewhere, so a kill at any moment neither loses one nor takes one over twice.
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string_view>

#include "Tools/_IniFile.h"
#include "Tools/_TextTable.h"
#include "Tools/_WindowsKnownFolders.h"
#include "src/_ClientList.h"
#include "platform/Exception.h"
#include "platform/Registry.h"
#include "platform/UnicodeText.h"

namespace {

bool StoreExists(const std::string& file) {
  std::error_code ec;
  return !file.empty() && std::filesystem::exists(file, ec);
}

// In the order the settings file keeps them.
constexpr const char* kWindowValues[] = {"Language", "StartWithWindows", "MinimizeOnStart", "PosLeft",
                                         "PosTop",   "PosWidth",         "PosHeight"};
constexpr std::string_view kWindowChecks[] = {"StartWithWindows", "MinimizeOnStart"};

// Noted in a tunnel's key while it is taken over: the name of the file chosen for it.
constexpr const char kTakenOverTo[] = "TakenOverTo";

// Whether the key at `base` has a tunnel's key (any subkey but the groups' one).
bool StoreHoldsTunnels(platform::TRegistry& reg, const std::string& base) {
  if (!reg.OpenKey(base, false)) return false;
  const std::vector<std::string> names = reg.GetKeyNames();
  reg.CloseKey();
  return std::any_of(names.begin(), names.end(), [](const std::string& name) {
    return !platform::SameTextIgnoreCase(name, TClientList::kRegistryGroupsKey);
  });
}

}  // namespace

std::string TClientList::DefaultRegistryFile() {
  const std::string config = GetKnownFolderPath(FOLDERID_RoamingAppData);
  return config.empty() ? "" : config + "/Tessaro/registry.reg";
}

bool TClient::LoadFromRegistry(platform::TRegistry& reg) {
  if (!reg.OpenKey(RegistryBase + "\\" + name_, false)) return true;
  try {
    TunnelHost = reg.ReadString("Server");
    ListenPort = reg.ReadInteger("LocalPort");
    RemotePort = reg.ReadInteger("RemotePort");
    IdentityFileName = reg.ReadString("IdentityFile");
    Compression = reg.ReadBool("Compression");
    User = reg.ReadString("User");
    AutoConnect = reg.ReadBool("AutoActive");
    RemoteHost = reg.ReadString("RemoteHost");
    Password = owner_->Decipher(reg.ReadString("Password"));
    Protocol = static_cast<std::uint8_t>(reg.ReadInteger("Protocol"));
    SSHPort = reg.ReadInteger("SSHPort");
    if (reg.ValueExists("StartScript")) StartScript = reg.ReadString("StartScript");
    if (reg.ValueExists("StopScript")) StopScript = reg.ReadString("StopScript");
    if (reg.ValueExists("Ping")) NeedPing = reg.ReadBool("Ping");
    Group = owner_->FindGroup(reg.ReadString("GroupID"));
    LocalForwarding = reg.ValueExists("LocalForwarding") ? reg.ReadBool("LocalForwarding") : true;
  } catch (const std::exception& e) {
    reg.CloseKey();
    owner_->Asked().Error("", FormatText(owner_->Text("IDS_TREGKEPT"), {ShortForBox(name_), e.what()}));
    return false;
  }
  reg.CloseKey();
  return true;
}

platform::TRegistry* TClientList::LegacyStore() {
  if (!legacyStore_ || legacyStore_->FileName() != RegistryFile) {
    legacyStore_.reset();
    if (!StoreExists(RegistryFile)) return nullptr;
    legacyStore_ = std::make_unique<platform::TRegistry>(RegistryFile);
  }
  return legacyStore_.get();
}

std::optional<std::map<std::string, std::int32_t>> TClientList::TakeOverWindowValues(const std::string& settingsFile) {
  platform::TRegistry* store = LegacyStore();
  if (!store || !store->OpenKey(RegistryBase, false)) return std::nullopt;
  platform::TRegistry& reg = *store;
  std::map<std::string, std::int32_t> values;
  for (const char* name : kWindowValues) {
    try {
      if (reg.ValueExists(name)) values[name] = reg.ReadInteger(name);
    } catch (const platform::Exception&) {
      // of another type: the window takes its fallback
    }
  }
  TIniFile ini(settingsFile);
  ini.SetFileMode(0600);  // it keeps the pass phrase of the stored tunnel passwords
  for (const char* name : kWindowValues) {
    const auto it = values.find(name);
    if (it == values.end() || ini.ValueExists("Global", name)) continue;  // the settings file's own value wins
    if (std::find(std::begin(kWindowChecks), std::end(kWindowChecks), std::string_view(name)) != std::end(kWindowChecks)) {
      ini.WriteBool("Global", name, it->second != 0);
    } else {
      ini.WriteInteger("Global", name, it->second);
    }
  }
  ini.UpdateFile();
  for (const char* name : kWindowValues) reg.DeleteValue(name);
  reg.UpdateFile();
  return values;
}

bool TClientList::ImportRegistryGroups() {
  for (const auto& c : items_) c->Group = nullptr;
  groups_.clear();
  groupFileRead_ = false;
  storeGroupsTaken_ = false;
  platform::TRegistry* store = LegacyStore();
  if (!store) return false;
  platform::TRegistry& reg = *store;
  const std::string groupsKey = RegistryBase + "\\" + kRegistryGroupsKey;
  std::vector<std::string> names;
  if (reg.OpenKey(groupsKey, false)) {
    names = reg.GetKeyNames();
    reg.CloseKey();
  }
  // A name that is no GUID stops the take-over before anything changed; the box names the store
  // and the key, so the user knows what to mend.
  for (const std::string& name : names)
    if (!platform::StringToGUID(name))
      throw platform::Exception("'" + name + "' is not a valid GUID value\r\n" +
                                ShortForBox(reg.FileName() + ": " + groupsKey + "\\" + name));
  if (names.empty() && !StoreHoldsTunnels(reg, RegistryBase)) return false;
  // The store's groups join those of the group file, never take their place, and the store's
  // tunnels find both (also a tunnel taken over at a later start, once mended). A group file
  // that cannot be read stops the take-over here: it would be written over.
  LoadGroupFile();
  bool added = false;
  for (const std::string& name : names) {
    if (!reg.OpenKey(groupsKey + "\\" + name, false)) continue;
    storeGroupsTaken_ = true;
    const platform::TGUID id = *platform::StringToGUID(name);
    // Already there: a take-over cut short wrote it.
    if (std::none_of(groups_.begin(), groups_.end(), [&](const auto& g) { return g->ID == id; })) {
      TGroup* g = AddGroup();
      g->ID = id;
      g->Caption = reg.ReadString("Name");
      g->AutoConnect = reg.ValueExists("AutoConnect") && reg.ReadBool("AutoConnect");
      g->HideClients = !reg.ValueExists("HideClients") || reg.ReadBool("HideClients");
      added = true;
    }
    reg.CloseKey();
  }
  // Kept in the group file before they leave the store, together with its tunnels
  // (ImportRegistryClients).
  if (added) SaveGroups();
  return storeGroupsTaken_;
}

bool TClientList::ImportRegistryClients() {
  platform::TRegistry* store = LegacyStore();
  if (!store) return false;
  // Read once for the take-over; a later change (a group deleted) reads the file again.
  std::unique_ptr<platform::TRegistry> owned = std::move(legacyStore_);
  platform::TRegistry& reg = *store;
  reg.OpenKey(RegistryBase, true);
  const std::vector<std::string> names = reg.GetKeyNames();
  // A tunnel that stops the reading ends it; what was read before it is still taken over.
  std::exception_ptr stopped;
  std::vector<TClient*> read;
  for (const std::string& name : names) {
    if (platform::SameTextIgnoreCase(name, kRegistryGroupsKey)) continue;
    TClient* c = Add();
    c->RegistryBase = RegistryBase;
    try {
      c->SetName(name);
      if (!c->LoadFromRegistry(reg)) {
        Remove(c);  // stays in the store, reported; taken over at a later start
        continue;
      }
    } catch (...) {
      Remove(c);
      stopped = std::current_exception();
      break;
    }
    read.push_back(c);
  }
  int migrated = 0;
  // The groups leave the store with the tunnels, in its one last write: until then a start
  // after a kill finds them all there again.
  auto letGroupsGo = [&] {
    if (storeGroupsTaken_) reg.DeleteKey(RegistryBase + "\\" + kRegistryGroupsKey);
    storeGroupsTaken_ = false;
  };
  // What was taken over so far leaves the store even when a later tunnel stops the take-over.
  try {
    // Every file name is chosen and noted in the store before the first file is written.
    const std::string dir = TunnelDir();
    std::set<std::string> chosen;
    for (TClient* c : read) {
      reg.OpenKey(RegistryBase + "\\" + c->Name(), false);
      std::string file = reg.ReadString(kTakenOverTo);
      if (!IsTunnelFileName(file)) {
        file = NewTunnelFileName(c->Name(), chosen).substr(dir.size());
        reg.WriteString(kTakenOverTo, file);
      }
      c->FileName = dir + file;
      chosen.insert(c->FileName);
      reg.CloseKey();
    }
    reg.UpdateFile();
    for (TClient* c : read) {
      std::error_code ec;
      if (std::filesystem::exists(std::filesystem::symlink_status(c->FileName, ec))) {
        c->IsNew = false;  // written by a take-over cut short
      } else {
        c->Save();
      }
      reg.DeleteKey(RegistryBase + "\\" + c->Name());
      ++migrated;
    }
  } catch (...) {
    for (size_t i = static_cast<size_t>(migrated); i < read.size(); ++i) Remove(read[i]);
    letGroupsGo();
    reg.UpdateFile();
    throw;
  }
  letGroupsGo();
  reg.UpdateFile();
  if (stopped) std::rethrow_exception(stopped);
  return migrated > 0;
}

void TClientList::RemoveRegistryGroup(const std::string& guidText) {
  if (!StoreExists(RegistryFile)) return;
  platform::TRegistry reg(RegistryFile);
  reg.DeleteKey(RegistryBase + "\\" + kRegistryGroupsKey + "\\" + guidText);
  reg.UpdateFile();
}
