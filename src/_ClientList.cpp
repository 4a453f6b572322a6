#include "src/_ClientList.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "Tools/_CryptoTools.h"
#include "Tools/_RunProcess.h"
#include "Tools/_SystemFunctions.h"
#include "Tools/_TextTable.h"
#include "Tools/_XMLIniFile_openxml.h"
#include "platform/UnicodeText.h"
#include "src/FilesReadAhead.h"
#include "src/TunnelSettings.h"
#include "src/_PuttyPrograms.h"
#include "src/_sshObjectPutty.h"
#include "platform/AnsiCodePage.h"
#include "platform/AtomicFile.h"
#include "platform/CustomIniFile.h"
#include "platform/Exception.h"
#include "platform/FileDescriptor.h"
#include "platform/HeapWarmUp.h"
#include "platform/ProgramFile.h"
#include "platform/Registry.h"

namespace {

// The model's own texts; the main window's table (Lang) chooses the language.
const TTextTable& ModelTexts() {
  static const TTextTable texts{
      {"IDS_TAE", "Tunnel '%s' beendet mit Fehler:\r\n%s", "Tunnel '%s' aborted with error:\r\n%s"},
      {"IDS_TAREX", "Es existiert bereits ein Tunnel mit dem Namen '%s'!", "There is allready a Tunnel with name '%s'!"},
      {"IDS_TTITLE", "Tunnel '%s'", "Tunnel '%s'"},
      {"IDS_TBUSY", "'%s' wartet noch auf eine Antwort und kann jetzt nicht gelöscht werden.",
       "'%s' is still waiting for an answer and cannot be deleted now."},
      {"IDS_TPWCHARS",
       "Das Kennwort des Tunnels '%s' enthält Zeichen, die nicht gespeichert werden können (nur Zeichen "
       "aus Windows-1252).",
       "The password of tunnel '%s' holds characters that cannot be stored (only characters of Windows-1252)."},
      {"IDS_TREGKEPT",
       "Der Tunnel '%s' konnte nicht aus der alten Registrierung übernommen werden und bleibt dort:\r\n%s",
       "Tunnel '%s' could not be taken over from the old registry and stays there:\r\n%s"},
      {"IDS_TNAMELONG",
       "Der Name '%s' ist zu lang für einen Dateinamen: Name, Nummer und \".xmlt\" dürfen zusammen höchstens "
       "%s Bytes lang sein.",
       "The name '%s' is too long for a file name: the name, a number and \".xmlt\" may have at most %s bytes "
       "together."},
      {"IDS_TFBIG", "Die Datei '%s' ist größer als %s KB und wird nicht gelesen.",
       "The file '%s' is larger than %s KB and is not read."},
      {"IDS_TFWBIG",
       "Die Datei '%s' würde größer als %s KB und wird nicht geschrieben: Tunneldateien werden nur bis zu "
       "dieser Größe gelesen (TunnelFileLimitKB im Abschnitt [Global] von Tessaro.ini).",
       "The file '%s' would be larger than %s KB and is not written: tunnel files are read only up to that "
       "size (TunnelFileLimitKB in section [Global] of Tessaro.ini)."},
      {"IDS_TDEEP", "Die Datei '%s' ist zu tief verschachtelt (mehr als %s Ebenen) und wird nicht gelesen.",
       "The file '%s' is nested too deeply (more than %s levels) and is not read."},
      {"IDS_TGROUPSUNREAD",
       "Die Gruppendatei '%s' konnte nicht gelesen werden und bleibt, wie sie ist: die Änderungen an den "
       "Gruppen werden nicht gespeichert.",
       "The group file '%s' could not be read and is left as it is: the changes to the groups are not stored."},
      {"IDS_TMOREFAILED", "%s weitere Abschnitte der Datei konnten nicht übernommen werden.",
       "%s more sections of the file could not be taken in."},
      {"IDS_PPCHARS",
       "Die Passphrase der Tunnel-Kennwörter enthält Zeichen, die nicht in Windows-1252 liegen.",
       "The pass phrase of the tunnel passwords holds characters outside Windows-1252."},
  };
  return texts;
}

// Counts an operation of a tunnel or group as under way for as long as it runs.
class BusyScope {
 public:
  explicit BusyScope(int& counter) : counter_(counter) { ++counter_; }
  ~BusyScope() { --counter_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  int& counter_;
};

namespace fs = std::filesystem;

constexpr int kGroupSection = 2;
// Noted in a section of a file that is split into the tunnels' own files: its file's name.
constexpr const char kSplitTo[] = "SplitTo";
// A tunnel file nests three levels (the root, a section, a key); one edited by hand may hold a
// little markup in a value, but nothing of ours comes near this.
constexpr int kMaxFileDepth = 64;
// What a loaded tunnel takes on the heap of the thread that loads it, with room to spare.
constexpr size_t kHeapPerTunnel = 640;

// A bare name with another extension: the part from the last dot on is replaced (all of it is
// kept when there is no dot).
std::string ChangeFileExt(const std::string& name, const std::string& ext) {
  size_t dot = name.rfind('.');
  return (dot == std::string::npos ? name : name.substr(0, dot)) + ext;
}

std::string FileExt(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// A name from a tunnel or a file as the name of a file inside its folder: path separators and
// control characters become '_', so it can never reach another folder.
std::string SafeFileName(std::string name) {
  for (auto& ch : name) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (ch == '/' || u < 0x20 || u == 0x7F) ch = '_';
  }
  return name;
}

bool Taken(const fs::path& file) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(file, ec));
}

// Writes a settings file that starts out empty, replacing the file at `path` whole.
template <class Fill>
void WriteFreshSettingsFile(const std::string& path, std::optional<mode_t> mode, Fill fill,
                            std::optional<std::uint64_t> limit = std::nullopt) {
  TXMLIniFile ini(path, TXMLIniFile::TFresh{});
  ini.SetAutoUpdate(false);
  ini.SetFileMode(mode);
  ini.SetWriteLimit(limit);
  fill(ini);
  ini.UpdateFile();
}

void WriteGroupSection(platform::TCustomIniFile& ini, const TGroup& g) {
  std::string section = platform::GUIDToString(g.ID);
  ini.WriteInteger(section, "Type", kGroupSection);
  ini.WriteString(section, "Caption", g.Caption);
  ini.WriteBool(section, "AutoConnect", g.AutoConnect);
  ini.WriteBool(section, "HideClients", g.HideClients);
}


}  // namespace

// ---------------------------------------------------------------------------------------------
// TClient

TClient::TClient(TClientList* owner) : owner_(owner) {}

TClient::~TClient() {
  // Stops plink without the stop scripts, and without the owner's prompts, which may be gone.
  if (!engine_) return;  // never connected
  engine_->Prompts = nullptr;
  try {
    engine_->SetActive(false);
  } catch (...) {
  }
}

// Made with the first connect (or look at it): most tunnels of a long list are never opened.
TTunnelClient& TClient::Engine() const {
  if (!engine_) {
    engine_ = std::make_unique<TTunnelClient>();
    engine_->OnError = [this](TSSHObject* sender, const std::string& message) {
      const_cast<TClient*>(this)->DoError(sender, message);
    };
    engine_->OnPassword = [this](TSSHObject* sender, std::string& password, bool& ok) {
      const_cast<TClient*>(this)->DoPassword(sender, password, ok);
    };
  }
  return *engine_;
}

void TClient::SetName(const std::string& text) {
  owner_->CheckNameFree(text, this);
  std::string name = text;
  owner_->ForgetName(this);
  name_.swap(name);
  owner_->names_.insert(this);
}

bool TClient::IsListed() const { return Group == nullptr || !Group->HideClients; }

void TClient::ChooseGroup(TGroup* group) {
  Group = group;
  unloadedGroup_.clear();
}

bool TClient::Terminated() const { return engine_ && engine_->Terminated(); }

void TClient::SetTerminated(bool value) {
  if (engine_ || value) Engine().SetTerminated(value);
}

bool TClient::IsConnected() {
  // The engine may be in the middle of answering plink's prompts: asking it now could clear up
  // the process under the running connect.
  if (Busy()) return false;
  return EngineConnected();
}

TClient::TShownState TClient::State() {
  if (Terminated()) return TShownState::Ended;
  if (Busy() || !engine_) return TShownState::Closed;
  if (engine_->ProcessRunning()) return TShownState::Open;
  return engine_->HasProcess() ? TShownState::Ended : TShownState::Closed;
}

bool TClient::IsForwarding(const std::vector<platform::ListeningSocket>* listening) {
  return !Busy() && engine_ && engine_->IsForwarding(listening);
}

bool TClient::EngineConnected() { return engine_ && engine_->IsConnected(); }

void TClient::SetActive(bool value) {
  if (Busy()) {
    if (!value) closeRequested_ = true;
    return;
  }
  BusyScope busy(busy_);
  closeRequested_ = false;
  if (value) {
    CheckPlinkPorts();  // before the password is asked for
    std::string password = Password;
    // An open tunnel starts no second plink: a password asked for would go nowhere.
    const bool open = engine_ && engine_->ProcessRunning();
    if (AskPassword && owner_->OnPassword && !open) {
      std::string entered;
      bool ok = false;
      owner_->OnPassword(this, entered, ok);
      if (!ok) return;  // a cancel: nothing happens, nothing is reported
      password = entered;
    }
    TTunnelClient& e = Engine();
    CopyTunnelSettings(e, *this);
    e.Password = password;  // the pass-phrase event is bound to DoPassword for good
    e.PlinkPath = PlinkFileName(owner_->ProgramDir);
    e.Caption = name_;
    e.Prompts = owner_->Prompts;
  }
  OpenOrClose(value);
  // A close asked for while the open waited for the user.
  if (value && closeRequested_) {
    closeRequested_ = false;
    OpenOrClose(false);
  }
}

void TClient::OpenOrClose(bool value) {
  try {
    if (value) {
      engine_->SetActive(true);
      if (EngineConnected()) RunStartScripts();
    } else {
      if (EngineConnected()) RunStopScripts();
      if (engine_) engine_->SetActive(false);
    }
  } catch (const platform::EAbort&) {
    throw;
  } catch (const ESSHAbandoned& e) {
    throw ESSHAbandoned(FailureText(e.what()));
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

std::string TClient::FailureText(const std::string& reason) const {
  return FormatText(owner_->Text("IDS_TAE"), {ShortForBox(name_), reason});
}

void TClient::Fail(const std::string& reason) const { throw ESSHExecption(FailureText(reason)); }

// The ports plink gets, checked as the editor checks its fields: plink takes a port modulo
// 65536 and port 0 as one the system picks, and a tunnel file or an import may hold any number.
void TClient::CheckPlinkPorts() const {
  if (UsePuttySession) return;  // the session has its own
  TTunnelFields fields = LoadTunnelFields(*this, {});
  if (fields.Forwarding == fwSocks) fields.ListenPort.clear();  // not given to plink
  TTextTable texts = TunnelSettingsTexts();
  texts.SetLanguage(owner_->Language());
  try {
    CheckPorts(fields, texts);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

void TClient::RunStartScripts() {
  if (!NoLoginShell) engine_->SendLine(StartScript);
  if (!LocalStartScript.empty()) RunLocalScript(LocalStartScript);
}

void TClient::RunStopScripts() {
  if (!LocalStopScript.empty()) RunLocalScript(LocalStopScript);
  if (!NoLoginShell) engine_->SendLine(StopScript);
}

void TClient::RunLocalScript(const std::string& commandLine) {
  std::error_code ec;
  std::string workDir = std::filesystem::current_path(ec).string();
  RunProcess(commandLine, workDir);
}

void TClient::Assign(const TClient& s) {
  CopyTunnelSettings(*this, s, TCopyPart::BeforeName);
  SetName("copy of " + s.name_);  // a name that is taken stops the copy here
  Group = s.Group;
  unloadedGroup_ = s.unloadedGroup_;
  CopyTunnelSettings(*this, s, TCopyPart::AfterName);
  IsNew = false;
}

void TClient::Delete() {
  if (Busy()) throw platform::Exception(FormatText(owner_->Text("IDS_TBUSY"), {ShortForBox(name_)}));
  DeleteOwnFile();
  owner_->Remove(this);  // frees this tunnel
}

bool TClient::CheckReconnect() {
  if (!AutoReConnect) {
    SetTerminated(false);
    return true;
  }
  if (!Terminated()) return true;
  try {
    SetActive(true);
  } catch (const platform::EAbort&) {
    SetTerminated(false);  // the user cancelled the wait or the pass phrase: the tunnel stays closed
    return true;
  } catch (const ESSHAbandoned& e) {
    // Abort at the host-key question (a changed key): put again every 25 s, it would be
    // answered Yes in the end just to make it stop.
    LastError = e.what();
    SetTerminated(false);
    return false;
  } catch (const std::exception& e) {
    LastError = e.what();
    SetTerminated(true);  // the next check tries again
    return false;
  }
  // A cancelled password prompt returns quietly without a plink: the user's no too, not asked
  // again at every check.
  if (Terminated() && !Busy()) SetTerminated(false);
  return true;
}

void TClient::KeepAlive() {
  if (!IsConnected() || engine_->SendKeepAlive()) return;
  std::exception_ptr failure;
  try {
    SetActive(false);
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    SetActive(true);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure && !AutoReConnect) std::rethrow_exception(failure);
}

void TClient::Save() {
  bool chosen = FileName.empty();
  if (chosen) FileName = owner_->NewTunnelFileName(name_);
  try {
    WriteOwnFile();
  } catch (...) {
    if (chosen) FileName.clear();  // the next save chooses again
    throw;
  }
  IsNew = false;
}

void TClient::WriteOwnFile() { owner_->SaveClients(FileName, {this}, {.DeleteFirst = true}); }

void TClient::LoadFromFile(platform::TCustomIniFile& ini, const std::string& s, const std::string& fileName) {
  FileName = fileName;
  SetName(s);
  TTunnelSection section{ini, s};
  section.Decipher = [this](const std::string& stored) { return owner_->Decipher(stored); };
  // The key travels with the tunnel: it gets a file of its own in the tunnels folder.
  section.RestoreKey = [this](const std::string& keyFileName, const std::string& data) {
    std::string keyFile = owner_->NewKeyFileName(keyFileName);
    try {
      Base64ToFile(keyFile, data);
    } catch (...) {
      std::error_code ec;
      fs::remove(keyFile, ec);
      throw;
    }
    return keyFile;
  };
  ReadTunnelSection(*this, section);
  if (!section.GroupName.empty()) Group = owner_->FindGroup(section.GroupName);
  // A group not loaded (its file unreadable for now) is still the tunnel's: a save keeps it.
  unloadedGroup_ = Group ? std::string() : section.GroupName;
}

void TClient::DeleteOwnFile() {
  if (FileName.empty()) return;
  std::error_code ec;
  std::filesystem::remove(FileName, ec);
}

void TClient::DoError(TSSHObject*, const std::string& message) {
  LastError = message;
  if (Terminated() && AutoReConnect) return;
  if (errorBoxes_ > 0) return;  // one box per tunnel at a time
  BusyScope box(errorBoxes_);
  // The box lets the timer and menus run; the tunnel must stay while it is open. Its text may
  // not name the tunnel: its title does.
  BusyScope busy(busy_);
  owner_->Asked().Error(FormatText(owner_->Text("IDS_TTITLE"), {ShortForBox(name_)}), message);
}

void TClient::DoPassword(TSSHObject*, std::string& password, bool& ok) {
  password.clear();
  ok = false;
  if (owner_->OnPassword) owner_->OnPassword(this, password, ok);
}

// ---------------------------------------------------------------------------------------------
// TGroup

void TGroup::LoadFromFile(platform::TCustomIniFile& ini, const std::string& section) {
  auto id = platform::StringToGUID(section);
  if (!id) throw platform::Exception("'" + section + "' is not a valid GUID value");
  ID = *id;
  Caption = ini.ReadString(section, "Caption", "");
  AutoConnect = ini.ReadBool(section, "AutoConnect", false);
  HideClients = ini.ReadBool(section, "HideClients", false);
}

void TGroup::SetActive(bool value) {
  BusyScope busy(busy_);
  TClientList& list = *owner_;
  std::exception_ptr closeFailure;
  // A failed open closes again only what it opened: a member the user had open stays so.
  std::unordered_set<const TClient*> openBefore;
  // The list may change while a member waits for the user, so it is walked by index.
  for (int i = 0; i < list.Count(); ++i) {
    // The program ends: no member opens any more (a box it waited in was cancelled for that).
    if (value && list.Ending) return;
    TClient* member = list.Items(i);
    if (member->Group != this) continue;
    try {
      if (value && member->IsConnected()) openBefore.insert(member);
      member->SetActive(value);
      // A member whose plink ended is closed already: closing the group stops its pending
      // reconnect, as closing it by itself does.
      if (!value) member->SetTerminated(false);
    } catch (const ESSHCancelled&) {
      continue;  // the user cancelled this member's connect: it stays closed, the next one opens
    } catch (...) {
      if (!value) {
        // Closing goes on: reopening what was closed already would undo the user's request.
        if (!closeFailure) closeFailure = std::current_exception();
        continue;
      }
      for (int j = 0; j <= i && j < list.Count(); ++j) {
        TClient* back = list.Items(j);
        if (back->Group != this || openBefore.count(back)) continue;
        try {
          back->SetActive(false);
        } catch (...) {
        }
      }
      throw;
    }
  }
  Connected = value;
  if (closeFailure) std::rethrow_exception(closeFailure);
}

// ---------------------------------------------------------------------------------------------
// TClientList

TClientList::TClientList() : ProgramDir(platform::ProgramFolder()) {}

TClientList::~TClientList() {
  groups_.clear();
  items_.clear();
}

TClient* TClientList::Add() {
  ++changes_;
  items_.push_back(std::unique_ptr<TClient>(new TClient(this)));
  names_.insert(items_.back().get());
  return items_.back().get();
}

void TClientList::ForgetName(const TClient* client) {
  auto [it, end] = names_.equal_range(client);
  for (; it != end; ++it)
    if (*it == client) {
      names_.erase(it);
      return;
    }
}

TClient* TClientList::NewClient() {
  TClient* c = Add();
  TTunnelSettings& settings = *c;
  settings = NewTunnelSettings();
  c->RegistryBase = RegistryBase;
  c->IsNew = true;
  return c;
}

int TClientList::IndexOf(const TClient* client) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == client) return static_cast<int>(i);
  return -1;
}

void TClientList::Remove(TClient* client) {
  // Mostly the newest tunnel (an import that failed), so the search starts at the end.
  auto it = std::find_if(items_.rbegin(), items_.rend(), [&](const auto& p) { return p.get() == client; });
  if (it == items_.rend()) return;
  std::unique_ptr<TClient> gone = std::move(*it);
  items_.erase(std::next(it).base());
  ++changes_;
  ForgetName(gone.get());
}

TGroup* TClientList::AddGroup() {
  groups_.push_back(std::unique_ptr<TGroup>(new TGroup(this)));
  return groups_.back().get();
}

TGroup* TClientList::NewGroup() {
  TGroup* g = AddGroup();
  g->ID = platform::CreateGUID();
  return g;
}

TGroup* TClientList::FindGroup(const std::string& guidText) const {
  // Only the GUID's own text form (upper-case digits) matches: parsed once, nothing formatted.
  std::optional<platform::TGUID> id = platform::StringToGUID(guidText);
  if (!id || std::any_of(guidText.begin(), guidText.end(), [](char c) { return c >= 'a' && c <= 'f'; }))
    return nullptr;
  for (const auto& g : groups_)
    if (g->ID == *id) return g.get();
  return nullptr;
}

void TClientList::DeleteGroup(TGroup* group) {
  if (group->Busy()) throw platform::Exception(FormatText(Text("IDS_TBUSY"), {ShortForBox(group->Caption)}));
  // The group goes in memory first; a member whose file cannot be written does not keep the
  // others in a group that no longer exists.
  std::vector<TClient*> members;
  for (const auto& c : items_)
    if (c->Group == group) {
      c->Group = nullptr;
      members.push_back(c.get());
    }
  const std::string guid = platform::GUIDToString(group->ID);
  RemoveGroup(group);
  std::exception_ptr failure;
  for (TClient* c : members) {
    try {
      c->Save();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  try {
    RemoveRegistryGroup(guid);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) std::rethrow_exception(failure);
}

void TClientList::RemoveGroup(TGroup* group) {
  auto it = std::find_if(groups_.begin(), groups_.end(), [&](const auto& p) { return p.get() == group; });
  if (it != groups_.end()) groups_.erase(it);
}

void TClientList::AutoConnectAll() {
  for (int i = 0; i < Count() && !Ending; ++i) {
    TClient* c = Items(i);
    if (!c->AutoConnect || c->Group != nullptr) continue;
    try {
      c->SetActive(true);
    } catch (const ESSHCancelled&) {
      // The user cancelled this one while it waited; the next one opens.
    }
  }
  for (int i = 0; i < GroupCount() && !Ending; ++i) {
    TGroup* g = GroupItems(i);
    if (g->AutoConnect) g->SetActive(true);
  }
}

void TClientList::DisconnectAll() {
  // Every tunnel gets its close even when one fails; the first failure is raised at the end.
  std::exception_ptr failure;
  for (int i = 0; i < Count(); ++i) {
    TClient* c = Items(i);
    if (!c->Busy() && !c->IsConnected()) continue;
    try {
      c->SetActive(false);
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

void TClientList::CheckConnections() {
  // A tunnel whose check fails does not keep the others from theirs; the first failure is
  // raised at the end.
  std::exception_ptr failure;
  // Read once for all: reading the kernel's socket lists for each tunnel made the check grow
  // with the square of the tunnels.
  const auto listening = platform::ListeningSockets();
  for (int i = 0; i < Count(); ++i) {
    TClient* c = Items(i);
    if (c->Busy()) continue;
    try {
      if (!c->IsForwarding(&listening))
        c->CheckReconnect();
      else if (c->NeedPing)
        c->KeepAlive();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

bool TClientList::Busy() const {
  for (const auto& c : items_)
    if (c->Busy()) return true;
  for (const auto& g : groups_)
    if (g->Busy()) return true;
  return false;
}

std::string TClientList::TunnelDir() const {
  std::string dir = ProgramDir + "tunnels/";
  fs::create_directories(dir);
  return dir;
}

void TClientList::CheckNameFree(const std::string& name, const TClient* self) const {
  const long others = static_cast<long>(names_.count(std::string_view(name))) - (self && self->name_ == name ? 1 : 0);
  if (others > 0) throw platform::Exception(FormatText(Text("IDS_TAREX"), {ShortForBox(name)}));
}

void TClientList::CheckFileNameLength(const std::string& tunnelName) const {
  constexpr size_t kNumberRoom = 4;
  // The safe write's temporary file beside it bears the longer name.
  constexpr size_t kLongest = kMaxFileNameBytes - platform::kTempNameExtraBytes;
  if (ChangeFileExt(tunnelName, ".xmlt").size() + kNumberRoom > kLongest)
    throw platform::Exception(FormatText(Text("IDS_TNAMELONG"), {ShortForBox(tunnelName), std::to_string(kLongest)}));
}

void TClientList::CheckStorablePassword(const std::string& tunnelName, const std::string& password) const {
  if (!platform::IsAnsiText(password))
    throw platform::Exception(FormatText(Text("IDS_TPWCHARS"), {ShortForBox(tunnelName)}));
}

std::string TClientList::NewTunnelFileName(const std::string& tunnelName, const std::set<std::string>& reserved) const {
  CheckFileNameLength(tunnelName);
  std::string dir = TunnelDir();
  std::string name = SafeFileName(tunnelName);
  std::string candidate = ChangeFileExt(name, ".xmlt");
  for (int i = 1; candidate == kGroupFileName || Taken(dir + candidate) || reserved.count(dir + candidate); ++i)
    candidate = ChangeFileExt(name, std::to_string(i) + ".xmlt");
  return dir + candidate;
}

std::string TClientList::NewKeyFileName(const std::string& storedName) const {
  std::string dir = TunnelDir();
  // Only the name part of the stored path counts, whichever system wrote it.
  std::string name = SafeFileName(storedName.substr(storedName.find_last_of("/\\") + 1));
  if (name.empty() || name == "." || name == "..")
    throw platform::FileError("Cannot create file", dir + name, EISDIR);
  // A key must never pass for a tunnel file, nor for a temporary file a later write removes.
  if (platform::AsciiLower(FileExt(name)) == ".xmlt" || platform::IsOurTempName(name)) name += ".key";
  std::string ext = FileExt(name);
  std::string candidate = name;
  for (int i = 1;; ++i) {
    // Made here, empty and private, so that nothing else can take the name meanwhile.
    platform::FileDescriptor fd(open((dir + candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd) return dir + candidate;
    if (errno != EEXIST) throw platform::FileError("Cannot create file", dir + candidate, errno);
    candidate = ChangeFileExt(name, std::to_string(i) + ext);
  }
}

const char TClientList::kDefaultPassPhrase[] =
    "Tessaro-Tunnelschlüssel § Grüße aus dem Stollen « Ein Weg, viele Türen » ¶ Æ±½";

std::string TClientList::TunnelPassPhrase(bool storing) const {
  std::string phrase = PassPhrase ? PassPhrase() : std::string();
  if (storing && !platform::IsAnsiText(phrase)) throw platform::Exception(Text("IDS_PPCHARS"));
  // Converted once for a run of passwords under the same phrase (a folder being loaded).
  if (!ansiPhrase_ || ansiPhrase_->first != phrase)
    ansiPhrase_.emplace(phrase, platform::Utf8ToAnsi(phrase.empty() ? kDefaultPassPhrase : phrase));
  return ansiPhrase_->second;
}

std::string TClientList::Encipher(const std::string& password) const {
  if (password.empty()) return "";
  // The cipher takes Windows-1252 bytes: any other character would be stored as "?", and what
  // is read back would no longer be the password (SaveClients refuses such a password).
  return cipher_.Encrypt(platform::Utf8ToAnsi(password), TunnelPassPhrase(true), true);
}

std::string TClientList::Decipher(const std::string& stored) const {
  if (stored.empty()) return "";
  return platform::AnsiToUtf8(cipher_.Decrypt(platform::Utf8ToAnsi(stored), TunnelPassPhrase(), true));
}

void TClientList::SaveClients(const std::string& fileName, const std::vector<TClient*>& tunnels,
                              const TSaveClientsOptions& options) {
  const TTunnelSectionParts& parts = options.Parts;
  std::optional<mode_t> mode;
  if (parts.UserData || parts.KeyData) mode = 0600;
  // Refused before anything is written (see Encipher).
  if (parts.UserData && !parts.PlainPassword) {
    for (const TClient* c : tunnels) CheckStorablePassword(c->Name(), c->Password);
  }
  auto fill = [&](platform::TCustomIniFile& ini) {
    if (options.WithGroups) {
      std::vector<const TGroup*> groups;
      for (const TClient* c : tunnels)
        if (c->Group && std::find(groups.begin(), groups.end(), c->Group) == groups.end()) groups.push_back(c->Group);
      for (const TGroup* g : groups) WriteGroupSection(ini, *g);
    }
    for (const TClient* c : tunnels) {
      TTunnelSection section{ini, c->Name(), parts};
      section.GroupName = c->Group ? platform::GUIDToString(c->Group->ID) : c->unloadedGroup_;
      section.Encipher = [this](const std::string& password) { return Encipher(password); };
      WriteTunnelSection(*c, section);
    }
  };
  // A file the bound would refuse to read back is not written.
  try {
    if (options.DeleteFirst) {
      WriteFreshSettingsFile(fileName, mode, fill, FileSizeLimit);
      return;
    }
    TXMLIniFile ini(fileName);
    ini.SetAutoUpdate(false);  // a failed write must reach the caller
    ini.SetFileMode(mode);
    ini.SetWriteLimit(FileSizeLimit);
    fill(ini);
    if (ini.Modified()) ini.UpdateFile();
  } catch (const platform::EFileTooLarge& e) {
    throw platform::Exception(
        FormatText(Text("IDS_TFWBIG"), {ShortForBox(fileName), std::to_string(e.Limit / 1024)}));
  }
}

void TClientList::SaveGroupsAtEnd() {
  if (groupFileRead_) SaveGroups();
}

void TClientList::LoadGroupFile() {
  if (groupFileRead_) return;
  const std::string dir = TunnelDir();
  bool groupsChanged = false;
  ImportFile(dir + kGroupFileName, dir, groupsChanged);
  groupFileRead_ = true;
}

void TClientList::SaveGroups() {
  std::string file = TunnelDir() + kGroupFileName;
  if (!groupFileRead_ && Taken(file))
    throw platform::Exception(FormatText(Text("IDS_TGROUPSUNREAD"), {ShortForBox(file)}));
  groupFileRead_ = true;
  if (groups_.empty()) {
    std::error_code ec;
    fs::remove(file, ec);
    return;
  }
  WriteFreshSettingsFile(file, std::nullopt, [&](platform::TCustomIniFile& ini) {
    for (const auto& g : groups_) WriteGroupSection(ini, *g);
  });
}

std::unique_ptr<TXMLIniFile> TClientList::OpenTunnelFile(const std::string& fileName, std::uint64_t sizeLimit) {
  return std::make_unique<TXMLIniFile>(fileName, TXMLIniFile::TWriteBack::WhenModified, sizeLimit);
}

void TClientList::ImportFile(const std::string& fileName, bool& groupsChanged) {
  ImportFile(fileName, TunnelDir(), groupsChanged);
}

std::uint64_t TClientList::FileSizeLimitOf(const platform::TCustomIniFile& settings) {
  const std::int32_t kb = settings.ReadInteger("Global", "TunnelFileLimitKB", 0);
  return kb > 0 ? static_cast<std::uint64_t>(kb) * 1024 : kDefaultFileSizeLimit;
}

void TClientList::ImportFile(const std::string& fileName, const std::string& dir, bool& groupsChanged,
                             const std::function<std::unique_ptr<TXMLIniFile>()>& opened) {
  std::unique_ptr<TXMLIniFile> read;
  try {
    read = opened ? opened() : OpenTunnelFile(fileName, FileSizeLimit);
  } catch (const platform::EFileTooLarge& e) {
    throw platform::Exception(
        FormatText(Text("IDS_TFBIG"), {ShortForBox(fileName), std::to_string(e.Limit / 1024)}));
  }
  TXMLIniFile& ini = *read;
  const size_t slash = fileName.rfind('/');
  // Only a file of the tunnels folder itself is a tunnel's own file or split into such files; one
  // below it, or in a folder whose name merely holds its name or differs in case, is the user's.
  // So is a group file: another installation's brings groups this one has yet to store.
  const bool inTunnelDir = std::string_view(fileName).substr(0, slash + 1) == dir;
  const bool isGroupFile = inTunnelDir && std::string_view(fileName).substr(slash + 1) == kGroupFileName;
  // A missing file reads as one without sections, which would be deleted as fully imported; only
  // a group file that is not there at all means no groups.
  if (ini.Depth() == 0 && (!isGroupFile || Taken(fileName)))
    throw platform::FileError("Cannot open file", fileName, ENOENT);
  if (ini.Depth() > kMaxFileDepth)
    throw platform::Exception(FormatText(Text("IDS_TDEEP"), {ShortForBox(fileName), std::to_string(kMaxFileDepth)}));
  bool deleteAfter = !isGroupFile && inTunnelDir;
  std::vector<std::string> sections;
  ini.ReadSections(sections);
  bool single = sections.size() == 1;
  if (single) deleteAfter = false;
  // A file that is replaced by the tunnels' own files is not written back as it was read.
  if (deleteAfter) ini.SetAutoUpdate(false);

  // Split into the tunnels' own files: each tunnel's file name is noted in its section (the
  // file written back) before any own file is written, so that a split cut short is finished
  // at the next start: a tunnel whose noted file is there was split off and reads from it.
  std::map<std::string, std::string> splitTo;
  if (deleteAfter) splitTo = NoteSplitFiles(ini, sections, dir);

  std::vector<std::string> taken;
  std::vector<std::string> groupSections;
  std::set<std::string> tunnelSections;
  bool allTaken = true;
  size_t failed = 0;
  for (const auto& s : sections) {
    try {
      switch (ini.ReadInteger(s, "Type", 0)) {
        case kTunnelSectionType: {
          // A section is read by its name: a second one of the same name would read the first.
          if (!tunnelSections.insert(s).second)
            throw platform::Exception(FormatText(Text("IDS_TAREX"), {ShortForBox(s)}));
          // Split off before: it is loaded from its own file.
          const auto split = splitTo.find(s);
          if (split != splitTo.end() && Taken(split->second)) break;
          TClient* c = Add();
          try {
            if (single && inTunnelDir) {
              c->LoadFromFile(ini, s, fileName);  // the tunnel's own file
            } else {
              c->LoadFromFile(ini, s, "");
              if (split != splitTo.end()) c->FileName = split->second;
              c->Save();
            }
          } catch (...) {
            Remove(c);
            throw;
          }
          break;
        }
        case kGroupSection: {
          if (FindGroup(s)) {
            groupSections.push_back(s);
            break;
          }
          TGroup* g = AddGroup();
          try {
            g->LoadFromFile(ini, s);
          } catch (...) {
            RemoveGroup(g);
            throw;
          }
          if (!isGroupFile) groupsChanged = true;
          groupSections.push_back(s);
          break;
        }
        default:
          throw platform::Exception("not implemented type!");
      }
      taken.push_back(s);
    } catch (const std::exception& e) {
      allTaken = false;
      if (++failed <= kSectionBoxesPerFile) Asked().Error("", std::string(e.what()) + "\r\n" + ShortForBox(fileName));
    }
  }
  // A damaged file of thousands of bad sections would keep the user answering boxes.
  if (failed > kSectionBoxesPerFile)
    Asked().Error("", FormatText(Text("IDS_TMOREFAILED"), {std::to_string(failed - kSectionBoxesPerFile)}) + "\r\n" +
                          ShortForBox(fileName));
  if (!deleteAfter) return;
  // Its groups leave the file only once the group file keeps them; while that file is unread
  // they stay.
  if (!groupSections.empty()) {
    if (groupFileRead_) {
      SaveGroups();
      groupsChanged = false;
    } else {
      std::erase_if(taken, [&](const std::string& s) {
        return std::find(groupSections.begin(), groupSections.end(), s) != groupSections.end();
      });
      allTaken = false;
    }
  }
  if (allTaken) {
    std::error_code ec;
    fs::remove(fileName, ec);
    return;
  }
  // What could not be taken in stays, and only that, so it is neither lost nor imported twice;
  // its noted names go, as it was not split off.
  for (const auto& s : taken) ini.EraseSection(s);
  for (const auto& [s, file] : splitTo) ini.DeleteKey(s, kSplitTo);
  ini.UpdateFile();
}

std::map<std::string, std::string> TClientList::NoteSplitFiles(platform::TCustomIniFile& ini,
                                                               const std::vector<std::string>& sections,
                                                               const std::string& dir) {
  std::map<std::string, std::string> files;
  std::set<std::string> chosen;
  bool noted = false;
  for (const auto& s : sections) {
    if (ini.ReadInteger(s, "Type", 0) != kTunnelSectionType || files.count(s)) continue;
    std::string file = ini.ReadString(s, kSplitTo, "");
    // A noted file that another section took, or that holds another tunnel, is not this one's.
    if (!IsTunnelFileName(file) || chosen.count(dir + file) ||
        (Taken(dir + file) && !HoldsOnlyTunnel(dir + file, s))) {
      try {
        file = NewTunnelFileName(s, chosen).substr(dir.size());
      } catch (const std::exception&) {
        continue;  // its reading fails and says why
      }
      ini.WriteString(s, kSplitTo, file);
      noted = true;
    }
    files[s] = dir + file;
    chosen.insert(dir + file);
  }
  if (noted) ini.UpdateFile();
  return files;
}

bool TClientList::HoldsOnlyTunnel(const std::string& fileName, const std::string& section) const {
  try {
    std::unique_ptr<TXMLIniFile> ini = OpenTunnelFile(fileName, FileSizeLimit);
    std::vector<std::string> sections;
    ini->ReadSections(sections);
    return sections == std::vector<std::string>{section} && ini->ReadInteger(section, "Type", 0) == kTunnelSectionType;
  } catch (const std::exception&) {
    return false;
  }
}

bool TClientList::IsTunnelFileName(const std::string& name) {
  return name.size() > 5 && name.find('/') == std::string::npos && name.compare(name.size() - 5, 5, ".xmlt") == 0 &&
         name != kGroupFileName;
}

void TClientList::LoadFromFiles(TReadAhead readAhead) {
  std::string dir = TunnelDir();
  std::vector<std::string> names;
  ListFiles(dir + "*.xmlt", names, 495);
  // The tunnels' memory made resident at once, not a page fault at a time.
  platform::THeapWarmUp heap(names.size() * kHeapPerTunnel);
  // A tunnel a file, mostly: the list and the name counts do not grow step by step.
  items_.reserve(items_.size() + names.size());
  names_.reserve(names_.size() + names.size());
  // Groups first, so that every tunnel finds its group.
  auto groups = std::find(names.begin(), names.end(), kGroupFileName);
  if (groups != names.end()) std::rotate(names.begin(), groups, groups + 1);
  bool groupsChanged = false;
  // Read, or there is none: from now on the list holds every group there is.
  if (groups == names.end()) groupFileRead_ = true;
  // The files are read and parsed on other cores too, while this thread takes them in order.
  std::vector<std::string> paths;
  paths.reserve(names.size());
  for (const auto& name : names) paths.push_back(dir + name);
  TFilesReadAhead ahead(
      std::move(paths), [limit = FileSizeLimit](const std::string& path) { return OpenTunnelFile(path, limit); },
      readAhead == TReadAhead::OnOtherCores ? TFilesReadAhead::kMostHelpers : 0);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    try {
      ImportFile(ahead.Paths()[i], dir, groupsChanged, [&] { return ahead.Take(i); });
      if (name == kGroupFileName) groupFileRead_ = true;
    } catch (const std::exception& e) {
      // The file on a line of its own, unless the message names it already.
      std::string message = e.what();
      const std::string file = ShortForBox(dir + name);
      if (message.find(file) == std::string::npos) message += "\r\n" + file;
      Asked().Error("", message);
    }
  }
  // The groups read are not all there are while the group file could not be read.
  if (groupsChanged && groupFileRead_) SaveGroups();
}

std::string TClientList::Text(const std::string& key) const { return ModelTexts().GetText(key, Language()); }

int TClientList::Language() const { return Lang ? Lang->Language() : TLanguageDispatcher::German; }
