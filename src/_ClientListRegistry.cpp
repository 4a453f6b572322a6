// Taking over an older version's store: its groups and tunnels become the group file and tunnel
// files, and leave the store, so each is taken over once.
#include <filesystem>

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

bool TClientList::ImportRegistryGroups() {
  for (const auto& c : items_) c->Group = nullptr;
  groups_.clear();
  platform::TRegistry* store = LegacyStore();
  if (!store) return false;
  platform::TRegistry& reg = *store;
  const std::string groupsKey = RegistryBase + "\\" + kRegistryGroupsKey;
  if (!reg.OpenKey(groupsKey, false)) return false;
  const std::vector<std::string> names = reg.GetKeyNames();
  reg.CloseKey();
  // A name that is no GUID stops the take-over before anything changed.
  for (const std::string& name : names)
    if (!platform::StringToGUID(name)) throw platform::Exception("'" + name + "' is not a valid GUID value");
  int migrated = 0;
  for (const std::string& name : names) {
    if (!reg.OpenKey(groupsKey + "\\" + name, false)) continue;
    TGroup* g = AddGroup();
    g->ID = *platform::StringToGUID(name);
    g->Caption = reg.ReadString("Name");
    g->AutoConnect = reg.ValueExists("AutoConnect") && reg.ReadBool("AutoConnect");
    g->HideClients = !reg.ValueExists("HideClients") || reg.ReadBool("HideClients");
    ++migrated;
    reg.CloseKey();
  }
  if (migrated == 0) return false;
  // The group file first: the store gives its groups up only once they are kept elsewhere.
  SaveGroups();
  reg.DeleteKey(groupsKey);
  reg.UpdateFile();
  return true;
}

bool TClientList::ImportRegistryClients() {
  platform::TRegistry* store = LegacyStore();
  if (!store) return false;
  // Read once for the take-over; a later change (a group deleted) reads the file again.
  std::unique_ptr<platform::TRegistry> owned = std::move(legacyStore_);
  platform::TRegistry& reg = *store;
  reg.OpenKey(RegistryBase, true);
  const std::vector<std::string> names = reg.GetKeyNames();
  int migrated = 0;
  // What was taken over so far leaves the store even when a later tunnel stops the take-over.
  try {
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
        c->Save();
      } catch (...) {
        Remove(c);
        throw;
      }
      reg.DeleteKey(RegistryBase + "\\" + name);
      ++migrated;
    }
  } catch (...) {
    reg.UpdateFile();
    throw;
  }
  reg.UpdateFile();
  return migrated > 0;
}

void TClientList::RemoveRegistryGroup(const std::string& guidText) {
  if (!StoreExists(RegistryFile)) return;
  platform::TRegistry reg(RegistryFile);
  reg.DeleteKey(RegistryBase + "\\" + kRegistryGroupsKey + "\\" + guidText);
  reg.UpdateFile();
}
