#include "_ClientList.h"

#include <algorithm>
#include <exception>
#include <filesystem>

#include "Tools/QeltDialogs.h"
#include "Tools/_TextTable.h"
#include "Tools/_RunProcess.h"
#include "_sshObjectPutty.h"
#include "platform/Exception.h"
#include "platform/ProgramFile.h"

namespace {

// The model's own texts; the main window's table (Lang) chooses the language.
const TTextTable& ModelTexts() {
  static const TTextTable texts{
      {"IDS_TAE", "Tunnel '%s' beendet mit Fehler:\r\n%s", "Tunnel '%s' aborted with error:\r\n%s"},
      {"IDS_TAREX", "Es existiert bereits ein Tunnel mit dem Namen '%s'!", "There is allready a Tunnel with name '%s'!"},
      {"IDS_TBUSY", "'%s' wird gerade verbunden und kann jetzt nicht gelöscht werden.",
       "'%s' is connecting and cannot be deleted now."},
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

}  // namespace

// ---------------------------------------------------------------------------------------------
// TClient

TClient::TClient(TClientList* owner) : owner_(owner), engine_(std::make_unique<TTunnelClient>()) {
  engine_->OnError = [this](TSSHObject* sender, const std::string& message) { DoError(sender, message); };
  engine_->OnPassword = [this](TSSHObject* sender, std::string& password, bool& ok) {
    DoPassword(sender, password, ok);
  };
}

TClient::~TClient() {
  // Stops plink without the stop scripts.
  try {
    engine_->SetActive(false);
  } catch (...) {
  }
}

void TClient::SetName(const std::string& text) {
  for (int i = 0; i < owner_->Count(); ++i) {
    const TClient* other = owner_->Items(i);
    if (other != this && other->name_ == text)
      throw platform::Exception(FormatText(owner_->Text("IDS_TAREX"), {text}));
  }
  name_ = text;
}

std::string TClient::EffectiveRemoteHost() const { return RemoteHost.empty() ? "127.0.0.1" : RemoteHost; }

std::int32_t TClient::EffectiveSSHPort() const { return SSHPort == 0 ? 22 : SSHPort; }

bool TClient::IsListed() const { return Group == nullptr || !Group->HideClients; }

bool TClient::Terminated() const { return engine_->Terminated; }

void TClient::SetTerminated(bool value) { engine_->Terminated = value; }

bool TClient::IsConnected() {
  // The engine may be in the middle of answering plink's prompts: asking it now could clear up
  // the process under the running connect.
  if (Busy()) return false;
  return EngineConnected();
}

bool TClient::EngineConnected() { return engine_->IsConnected(); }

void TClient::SetActive(bool value) {
  if (Busy()) {
    if (!value) closeRequested_ = true;
    return;
  }
  BusyScope busy(busy_);
  closeRequested_ = false;
  if (value) {
    std::string password = Password;
    if (AskPassword && owner_->OnPassword) {
      std::string entered;
      bool ok = false;
      owner_->OnPassword(this, entered, ok);
      if (!ok) return;  // a cancel: nothing happens, nothing is reported
      password = entered;
    }
    TTunnelClient& e = *engine_;
    e.PlinkPath = owner_->ProgramDir + "plink";
    e.TunnelHost = TunnelHost;
    e.ListenPort = ListenPort;
    e.RemotePort = RemotePort;
    e.IdentityFileName = IdentityFileName;
    e.Compression = Compression;
    e.User = User;
    e.RemoteHost = EffectiveRemoteHost();
    e.Protocol = Protocol;
    e.SSHPort = EffectiveSSHPort();
    e.LocalForwarding = LocalForwarding;
    e.SocksForwarding = SocksForwarding;
    e.NoLoginShell = NoLoginShell;
    e.LocalHost = LocalHost;
    e.UsePuttySession = UsePuttySession;
    e.PuttySessionName = PuttySessionName;
    e.EnablePageant = EnablePageant;
    e.Password = password;
    e.OnPassword = [this](TSSHObject* sender, std::string& pw, bool& ok) { DoPassword(sender, pw, ok); };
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
      engine_->SetActive(false);
    }
  } catch (const platform::EAbort&) {
    throw;
  } catch (const std::exception& e) {
    throw ESSHExecption(FormatText(owner_->Text("IDS_TAE"), {name_, e.what()}));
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
  RunProcess(commandLine, workDir, false, std::nullopt, nullptr, 10, true);
}

void TClient::Assign(const TClient& s) {
  TunnelHost = s.TunnelHost;
  ListenPort = s.ListenPort;
  RemotePort = s.RemotePort;
  IdentityFileName = s.IdentityFileName;
  Compression = s.Compression;
  User = s.User;
  AutoConnect = s.AutoConnect;
  RemoteHost = s.EffectiveRemoteHost();
  Password = s.Password;
  Protocol = s.Protocol;
  SSHPort = s.EffectiveSSHPort();
  SetName("copy of " + s.name_);
  Group = s.Group;
  NeedPing = s.NeedPing;
  StartScript = s.StartScript;
  StopScript = s.StopScript;
  LocalForwarding = s.LocalForwarding;
  AskPassword = s.AskPassword;
  LocalStartScript = s.LocalStartScript;
  LocalStopScript = s.LocalStopScript;
  AutoReConnect = s.AutoReConnect;
  EnablePageant = s.EnablePageant;
  NoLoginShell = s.NoLoginShell;
  LocalHost = s.LocalHost;
  SocksForwarding = s.SocksForwarding;
  PuttySessionName = s.PuttySessionName;
  UsePuttySession = s.UsePuttySession;
  IsNew = false;
}

void TClient::Delete() {
  if (Busy()) throw platform::Exception(FormatText(owner_->Text("IDS_TBUSY"), {name_}));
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
  } catch (const std::exception& e) {
    LastError = e.what();
    SetTerminated(true);  // the next check tries again
    return false;
  }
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

void TClient::Save() { IsNew = false; }

void TClient::DeleteOwnFile() {
  if (FileName.empty()) return;
  std::error_code ec;
  std::filesystem::remove(FileName, ec);
}

void TClient::DoError(TSSHObject*, const std::string& message) {
  LastError = message;
  if (Terminated() && AutoReConnect) return;
  // The box lets the timer and menus run; the tunnel must stay while it is open.
  BusyScope busy(busy_);
  QeltDialogs::MessageDlg(message, QeltDialogs::mtError, {QeltDialogs::mbOK}, 0);
}

void TClient::DoPassword(TSSHObject*, std::string& password, bool& ok) {
  password.clear();
  ok = false;
  if (owner_->OnPassword) owner_->OnPassword(this, password, ok);
}

// ---------------------------------------------------------------------------------------------
// TGroup

void TGroup::SetActive(bool value) {
  BusyScope busy(busy_);
  TClientList& list = *owner_;
  std::exception_ptr closeFailure;
  // The list may change while a member waits for the user, so it is walked by index.
  for (int i = 0; i < list.Count(); ++i) {
    TClient* member = list.Items(i);
    if (member->Group != this) continue;
    try {
      member->SetActive(value);
    } catch (...) {
      if (!value) {
        // Closing goes on: reopening what was closed already would undo the user's request.
        if (!closeFailure) closeFailure = std::current_exception();
        continue;
      }
      for (int j = 0; j <= i && j < list.Count(); ++j) {
        TClient* back = list.Items(j);
        if (back->Group != this) continue;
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
  try {
    SaveGroups();
  } catch (...) {
  }
  groups_.clear();
  items_.clear();
}

TClient* TClientList::Add() {
  items_.push_back(std::unique_ptr<TClient>(new TClient(this)));
  return items_.back().get();
}

TClient* TClientList::NewClient() {
  TClient* c = Add();
  c->RegistryBase = RegistryBase;
  c->Compression = true;
  c->IsNew = true;
  c->RemoteHost = "127.0.0.1";
  c->Protocol = 1;
  c->SSHPort = 22;
  c->LocalForwarding = true;
  c->LocalHost = "127.0.0.1";
  return c;
}

int TClientList::IndexOf(const TClient* client) const {
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == client) return static_cast<int>(i);
  return -1;
}

void TClientList::Remove(TClient* client) {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return p.get() == client; });
  if (it == items_.end()) return;
  std::unique_ptr<TClient> gone = std::move(*it);
  items_.erase(it);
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
  for (const auto& g : groups_)
    if (platform::GUIDToString(g->ID) == guidText) return g.get();
  return nullptr;
}

void TClientList::DeleteGroup(TGroup* group) {
  if (group->Busy()) throw platform::Exception(FormatText(Text("IDS_TBUSY"), {group->Caption}));
  for (const auto& c : items_) {
    if (c->Group != group) continue;
    c->Group = nullptr;
    c->Save();
  }
  auto it = std::find_if(groups_.begin(), groups_.end(), [&](const auto& p) { return p.get() == group; });
  if (it != groups_.end()) groups_.erase(it);
}

void TClientList::AutoConnectAll() {
  for (int i = 0; i < Count(); ++i) {
    TClient* c = Items(i);
    if (c->AutoConnect && c->Group == nullptr) c->SetActive(true);
  }
  for (int i = 0; i < GroupCount(); ++i) {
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
  for (int i = 0; i < Count(); ++i) {
    TClient* c = Items(i);
    if (c->Busy()) continue;
    if (!c->IsConnected())
      c->CheckReconnect();
    else if (c->NeedPing)
      c->KeepAlive();
  }
}

bool TClientList::Busy() const {
  for (const auto& c : items_)
    if (c->Busy()) return true;
  for (const auto& g : groups_)
    if (g->Busy()) return true;
  return false;
}

void TClientList::SaveGroups() {}

std::string TClientList::Text(const std::string& key) const {
  return ModelTexts().GetText(key, Lang ? Lang->Language() : TLanguageDispatcher::German);
}
