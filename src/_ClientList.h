#pragma once
// The tunnel manager's model: the tunnel list, its tunnels and its groups. A tunnel holds the
// settings of one SSH tunnel and the engine that runs it as one plink; the model turns a connect
// or disconnect request into the password prompt, the engine call and the start and stop scripts,
// and keeps reconnecting and keep-alive going from the status timer.
//
// Everything runs in the user-interface thread. A connect can wait for the user (password, host
// key, pass phrase) in a modal box whose event loop lets the status timer and menus run; while
// that is so the tunnel is Busy() and nothing else touches its engine: the timer leaves it alone,
// a close request waits until the connect returns, and deleting it is refused. The owner of the
// list must not free it while Busy() tunnels exist (TClientList::Busy()).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Tools/_CryptoTools.h"
#include "platform/Guid.h"
#include "platform/ListeningSockets.h"
#include "src/TunnelKeys.h"
#include "src/TunnelPrompts.h"

class TXMLIniFile;

class TSSHObject;
class TTunnelClient;
class TClientList;
class TGroup;
class TTextTable;
namespace platform {
class TCustomIniFile;
class TRegistry;
}

// A tunnel: its settings (TTunnelSettings, the ones its file holds) and what the model keeps
// beside them.
class TClient : public TTunnelSettings {
 public:
  ~TClient();
  TClient(const TClient&) = delete;
  TClient& operator=(const TClient&) = delete;

  bool IsNew = false;        // made by NewClient and not saved yet (first: it fills the padding the settings leave at their end)
  std::string RegistryBase;  // key path of the store of older versions
  std::string LastError;     // text of the last unexpected end or failed reconnect
  TGroup* Group = nullptr;   // not owned; see ChooseGroup
  std::string FileName;      // full path of its own file; empty until the first save

  TClientList* Owner() const { return owner_; }
  TTunnelClient& Engine() const;
  const std::string& Name() const { return name_; }
  // Raises platform::Exception (IDS_TAREX) when another tunnel of the list has exactly this name.
  void SetName(const std::string& text);

  bool IsListed() const;                    // no group, or a group that does not hide its tunnels
  // The user puts the tunnel into a group (or none). Until then a tunnel whose group was not
  // loaded when it was read keeps that group's name and writes it back.
  void ChooseGroup(TGroup* group);

  // plink ended by itself. Readable and writable (the Disconnect command only clears it).
  bool Terminated() const;
  void SetTerminated(bool value);
  // Whether plink runs; the first call after plink's end turns the tunnel terminated and reports
  // it. False without asking the engine while the tunnel is Busy().
  bool IsConnected();
  // What the window shows, asking nothing of the system and reporting nothing: Ended once plink
  // ended by itself (also before IsConnected found it), Open while it runs and the tunnel is
  // not Busy(), else Closed.
  enum class TShownState { Closed, Open, Ended };
  TShownState State();
  // IsConnected, and a local or dynamic forward whose listener is gone counts as ended too
  // (its plink is stopped and the end reported as above). `listening` as for the engine's.
  bool IsForwarding(const std::vector<platform::ListeningSocket>* listening = nullptr);
  // An open or close of this tunnel is under way (it may be waiting for the user).
  bool Busy() const { return busy_ > 0; }

  // Opens or closes the tunnel with its scripts. Failures raise ESSHExecption (IDS_TAE); a
  // cancelled password prompt returns quietly, a cancelled pass phrase raises platform::EAbort.
  // While Busy(): opening again does nothing, closing is done as soon as the open returns.
  void SetActive(bool value);
  // Copies every setting of Source, named "copy of " + its name; clears IsNew.
  void Assign(const TClient& source);
  // Deletes its file and frees the tunnel (its engine stops without scripts). Refused with
  // platform::Exception while Busy().
  void Delete();
  // Periodic check of a closed tunnel: reopens a terminated one with AutoReConnect, else only
  // clears Terminated. False when the reopen failed (the reason is in LastError). A reopen the
  // user said no to (a cancel, Abort at the host-key question) leaves the tunnel closed.
  bool CheckReconnect();
  // Periodic check of an open tunnel: a failed keep-alive line closes and reopens it.
  void KeepAlive();

  // Gives the tunnel its file if it has none (named after the tunnel in the tunnels folder) and
  // rewrites it; clears IsNew. A first save that fails leaves the tunnel without a file name.
  void Save();
  void WriteOwnFile();
  void DeleteOwnFile();
  // Reads one tunnel section; fileName becomes FileName (empty: none yet). Raises for a name
  // that is taken and for key data that cannot be written.
  void LoadFromFile(platform::TCustomIniFile& ini, const std::string& section, const std::string& fileName);
  // Reads the tunnel's key (RegistryBase + "\\" + its name) of an older version's store. A value
  // that cannot be read is reported in an error box; the tunnel keeps what was read before it
  // and false is returned.
  bool LoadFromRegistry(platform::TRegistry& registry);

  // Handlers of the engine's two events.
  void DoError(TSSHObject* sender, const std::string& message);
  void DoPassword(TSSHObject* sender, std::string& password, bool& ok);

 private:
  friend class TClientList;
  explicit TClient(TClientList* owner);
  bool EngineConnected();
  void RunStartScripts();
  void RunStopScripts();
  void RunLocalScript(const std::string& commandLine);
  void OpenOrClose(bool value);
  // A failed open or close as the user is told of it: the tunnel's name and the reason.
  std::string FailureText(const std::string& reason) const;
  [[noreturn]] void Fail(const std::string& reason) const;
  void CheckPlinkPorts() const;

  std::string name_;
  TClientList* owner_;
  mutable std::unique_ptr<TTunnelClient> engine_;  // see Engine()
  int busy_ = 0;
  int errorBoxes_ = 0;  // DoError's box is open
  std::string unloadedGroup_;  // the GroupName read while no loaded group bears it
  bool closeRequested_ = false;
};

class TGroup {
 public:
  std::string Caption;
  platform::TGUID ID;
  bool HideClients = false;  // its tunnels are not listed in the main window
  bool AutoConnect = false;  // open at program start
  bool Connected = false;    // set by SetActive only

  TClientList* Owner() const { return owner_; }
  // Opens or closes every member (the tunnels whose Group is this one, in list order). A member
  // that fails to open makes the members this open opened so far close again (one open before
  // stays open), and the error is raised again; a failed close goes on closing the others. Closing also clears Terminated of a member
  // whose plink ended, so no reconnect opens it again.
  void SetActive(bool value);
  bool Busy() const { return busy_ > 0; }
  // Reads one group section; its name is the group's GUID text (anything else raises).
  void LoadFromFile(platform::TCustomIniFile& ini, const std::string& section);

 private:
  friend class TClientList;
  explicit TGroup(TClientList* owner) : owner_(owner) {}
  TClientList* owner_;
  int busy_ = 0;
};

class TClientList {
 public:
  // Sender tunnel, in-out password text, in-out confirmed flag.
  using TPasswordEvent = std::function<void(TClient* sender, std::string& password, bool& ok)>;

  TClientList();
  // Frees the groups, then the tunnels. Writes nothing: the program's end calls SaveGroupsAtEnd.
  ~TClientList();
  TClientList(const TClientList&) = delete;
  TClientList& operator=(const TClientList&) = delete;

  std::string RegistryBase;
  // The main window's text table, not owned: its language is the one of the model's texts
  // (German without one).
  const TTextTable* Lang = nullptr;
  // Asked for a tunnel's password (AskPassword) and for key pass phrases.
  TPasswordEvent OnPassword;
  // The program's folder with a trailing '/': plink and the tunnels folder lie there. Defaults
  // to the running program's folder.
  std::string ProgramDir;
  // Gives the pass phrase stored tunnel passwords are enciphered under, a setting of the
  // program; asked only when a password is written or read. Unset or empty: the built-in one.
  std::function<std::string()> PassPhrase;
  // The owner's prompts (not owned), also for the tunnels' engines: every question and box of
  // the model goes through them. The owner must set them before anything can ask.
  ITunnelPrompts* Prompts = nullptr;
  ITunnelPrompts& Asked() const { return GivenPrompts(Prompts, "The tunnel list"); }
  // The built-in pass phrase (UTF-8 of 78 Windows-1252 characters): the same in every
  // installation, so that a file enciphered by one reads with the right passwords in another.
  static const char kDefaultPassPhrase[];
  // The program is about to end: AutoConnectAll opens no further tunnel.
  bool Ending = false;
  // The largest tunnel file read, at start and on import (a setting of the program, see
  // FileSizeLimitOf); a larger one is refused unread, and SaveClients refuses to write one.
  static constexpr std::uint64_t kDefaultFileSizeLimit = 16 * 1024 * 1024;
  std::uint64_t FileSizeLimit = kDefaultFileSizeLimit;
  // TunnelFileLimitKB of the program settings' [Global]; missing or not positive: the default.
  static std::uint64_t FileSizeLimitOf(const platform::TCustomIniFile& settings);

  TClient* Add();        // a bare tunnel
  TClient* NewClient();  // a tunnel with the defaults of a new one
  TClient* Items(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  int Count() const { return static_cast<int>(items_.size()); }
  int IndexOf(const TClient* client) const;
  // Goes up whenever a tunnel is added or removed: a holder of tunnel pointers asks it to know
  // its pointers still stand.
  unsigned Changes() const { return changes_; }

  TGroup* AddGroup();
  TGroup* NewGroup();  // fresh GUID, empty caption
  TGroup* GroupItems(int index) const { return groups_.at(static_cast<size_t>(index)).get(); }
  int GroupCount() const { return static_cast<int>(groups_.size()); }
  // The first group whose GUIDToString equals guidText exactly.
  TGroup* FindGroup(const std::string& guidText) const;
  // Members lose the group and are saved; the group is freed. Refused while it is Busy().
  void DeleteGroup(TGroup* group);

  void AutoConnectAll();    // tunnels without a group, then groups, that connect at start
  void DisconnectAll();     // every open tunnel; a Busy() one closes when its open returns
  // Reconnect and keep-alive, every 50th status tick. Every tunnel gets its check; the first
  // failure is raised at the end.
  void CheckConnections();
  bool Busy() const;        // some tunnel or group is in the middle of an open or close

  // Tunnel and group files. The group file holds every group; each tunnel has a file of its own.
  static constexpr const char* kGroupFileName = "BF863C58-DB59-4D5C-A5C5-68A88335E216.xmlt";
  // ProgramDir + "tunnels/", made when missing.
  std::string TunnelDir() const;
  // What SaveClients writes, besides the settings of every tunnel.
  struct TSaveClientsOptions {
    // User data (the password enciphered unless PlainPassword), key data.
    TTunnelSectionParts Parts;
    bool WithGroups = false;   // the sections of the tunnels' groups, first
    bool DeleteFirst = false;  // start from an empty file instead of adding to the one there
  };
  // Writes the sections of the given tunnels into one file (an export, or a tunnel's own file).
  // Replaced atomically; mode 0600 when it holds user data or a key. A file larger than
  // FileSizeLimit, which could not be read back, is refused (IDS_TFWBIG) before anything is written.
  void SaveClients(const std::string& fileName, const std::vector<TClient*>& tunnels,
                   const TSaveClientsOptions& options);
  // Rewrites the group file (removes it when there are no groups). A group file this run could
  // not read holds groups the list lacks: it is left as it is, and the refusal raises.
  void SaveGroups();
  // The program ends: SaveGroups, only when this run read the group file (or found none) or
  // wrote it. A run that did not, or could not, read it (the user mends it) leaves it as it is.
  void SaveGroupsAtEnd();
  // Reads every section of a file into the list; a file that is not there (a dangling link)
  // raises. A section that cannot be taken in is reported in an error box (kSectionBoxesPerFile at
  // most, then one that counts the others) and skipped; so is a second tunnel section of a name
  // the file holds already. A file of several sections in the tunnels folder is replaced by the tunnels' own files: it is deleted once all its sections
  // were taken in, else only the sections that failed stay in it. The own files' names are noted
  // in it first, so a split cut short at any moment is finished at the next start with each
  // tunnel once: a section whose noted file holds it was split off.
  void ImportFile(const std::string& fileName, bool& groupsChanged);
  // The sections of one file that get a box each when they cannot be taken in; the others are
  // counted in one more box.
  static constexpr size_t kSectionBoxesPerFile = 5;
  // Imports the group file, then every other tunnel file; a file that cannot be read is reported
  // and skipped. A group file that cannot be read stays as it is for the user to mend: only an
  // explicit SaveGroups replaces it. The files are read and parsed ahead on other cores too,
  // unless the load itself runs beside other work that helpers would slow down more than they
  // speed it up.
  enum class TReadAhead { OnOtherCores, OnThisThreadOnly };
  void LoadFromFiles(TReadAhead readAhead = TReadAhead::OnOtherCores);

  // An older version's store (platform/Registry.h) of window values, groups and tunnels under
  // RegistryBase. RegistryFile is its file; empty or missing: there is nothing to take over.
  std::string RegistryFile;
  // The store's place: "Tessaro/registry.reg" in the user's configuration folder.
  static std::string DefaultRegistryFile();
  // The key of the groups below RegistryBase.
  static constexpr const char* kRegistryGroupsKey = "{0793A98F-7BC2-4497-8A7C-FF5D1292B8CF}";
  // The store, read once for the take-over at start (the window values, the groups, then the
  // tunnels); nullptr when there is none. Raises for a store that cannot be read.
  platform::TRegistry* LegacyStore();
  // Takes the store's window values over (Language, the two check marks, the position, each
  // read as an integer; missing or of another type: not in the result) and removes them from the
  // store. Those the settings ini at `settingsFile` lacks are written to its "Global" section
  // before the store is written back without them, so a kill between the two loses none.
  // nullopt when the store has no key at RegistryBase (nothing is written then).
  std::optional<std::map<std::string, std::int32_t>> TakeOverWindowValues(const std::string& settingsFile);
  // Take the store's groups, then its tunnels over: ImportRegistryGroups first, then
  // ImportRegistryClients, which ends the take-over. True when any was taken over.
  // When the store holds any, the group file's groups are read first, the store's groups are
  // added to them and the group file is written; each tunnel's file name is noted in its key
  // (the store written) before any tunnel file is written; then groups and tunnels leave the
  // store in one write. So a start after a take-over cut short at any moment finds everything
  // still in the store and finishes it, adding no group and no tunnel file twice. A tunnel
  // whose values cannot all be read stays in the store (and out of the list), so it is taken
  // over, with its group, at a later start once mended. The store is let go at the end.
  bool ImportRegistryGroups();
  bool ImportRegistryClients();

  // The model's translated texts: "IDS_TAE", "IDS_TAREX", "IDS_TTITLE", "IDS_TBUSY".
  std::string Text(const std::string& key) const;
  int Language() const;

  // What a save checks before it changes anything, for a caller that checks first too (the
  // editor). Each raises platform::Exception with a text that quotes the name shortened.
  // IDS_TAREX: another tunnel than `self` bears the name.
  void CheckNameFree(const std::string& name, const TClient* self) const;
  // A tunnel's file name, the name with a number and ".xmlt", and the name of the temporary file
  // it is written to must fit the file systems' 255 bytes; room is kept for a number of four
  // digits.
  static constexpr size_t kMaxFileNameBytes = 255;
  void CheckFileNameLength(const std::string& tunnelName) const;
  // A password kept enciphered is stored as Windows-1252 text.
  void CheckStorablePassword(const std::string& tunnelName, const std::string& password) const;

 private:
  friend class TClient;
  void Remove(TClient* client);
  void ForgetName(const TClient* client);  // before its name changes or it goes
  void RemoveGroup(TGroup* group);
  void RemoveRegistryGroup(const std::string& guidText);
  // A free file name in the tunnels folder; `reserved` holds more that count as taken.
  std::string NewTunnelFileName(const std::string& tunnelName, const std::set<std::string>& reserved = {}) const;
  std::string NewKeyFileName(const std::string& storedName) const;
  // Chooses each tunnel section's own file in the tunnels folder, or takes the one noted before
  // when that file is still free or holds this tunnel alone, and notes it in the section; writes
  // the file when it noted any. Section → full file name.
  std::map<std::string, std::string> NoteSplitFiles(platform::TCustomIniFile& ini,
                                                    const std::vector<std::string>& sections, const std::string& dir);
  // A noted file name that can only be one of the tunnels folder's own tunnel files.
  static bool IsTunnelFileName(const std::string& name);
  // The file holds the tunnel section of that name and nothing else.
  bool HoldsOnlyTunnel(const std::string& fileName, const std::string& section) const;
  // ImportFile with the tunnels folder given: loading a folder makes sure of it once, not per file.
  // `opened`, when given, gives the file already opened (or raises what opening it raised).
  void ImportFile(const std::string& fileName, const std::string& dir, bool& groupsChanged,
                  const std::function<std::unique_ptr<TXMLIniFile>()>& opened = {});
  static std::unique_ptr<TXMLIniFile> OpenTunnelFile(const std::string& fileName, std::uint64_t sizeLimit);
  // As Windows-1252 bytes; when storing, one with other characters is refused.
  std::string TunnelPassPhrase(bool storing = false) const;
  std::string Encipher(const std::string& password) const;
  std::string Decipher(const std::string& stored) const;
  // Keyed once per pass phrase: loading a folder deciphers a password per file.
  mutable TPassPhraseCipher cipher_;
  mutable std::optional<std::pair<std::string, std::string>> ansiPhrase_;  // the phrase, and as Windows-1252
  std::vector<std::unique_ptr<TClient>> items_;
  unsigned changes_ = 0;
  // The tunnels by their names, for the count of those that bear a name: a tunnel is held here
  // by itself, without a copy of its name, which takes less memory for thousands of them.
  struct TNameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>()(name); }
    size_t operator()(const TClient* c) const noexcept { return (*this)(c->Name()); }
  };
  struct TSameName {
    using is_transparent = void;
    static std::string_view Of(std::string_view name) { return name; }
    static std::string_view Of(const TClient* c) { return c->Name(); }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept { return Of(a) == Of(b); }
  };
  std::unordered_multiset<const TClient*, TNameHash, TSameName> names_;
  std::vector<std::unique_ptr<TGroup>> groups_;
  // The groups held are the group file's: this run read it (or found none) or wrote it.
  bool groupFileRead_ = false;
  // Reads the group file's groups once (a missing file: none); raises when it cannot be read.
  void LoadGroupFile();
  bool storeGroupsTaken_ = false;  // ImportRegistryGroups kept the store's groups; they leave it next
  std::unique_ptr<platform::TRegistry> legacyStore_;
};
