#pragma once
// The HTTP proxy of the update client, per user in
// <user data folder>/Corvane software gmbh/corvaneproxysettings.ini, section HTTPProxy. The
// password is stored enciphered under the proxy pass phrase (a setting whose default reads the
// files of earlier installations); the file is private to the user (mode 0600).
#include <functional>
#include <memory>
#include <string>

class TIniFile;
typedef void CURL;

// The six values the store keeps and the dialog edits.
struct TProxySettingsValues {
  bool UseUserPassAuth = false;
  bool UseProxy = false;
  int ProxyPort = 0;
  std::string ProxyPass;  // plain text, in memory only
  std::string ProxyHost;
  std::string ProxyUser;
  bool operator==(const TProxySettingsValues&) const = default;
};

// The pass phrase of earlier installations (25 characters).
extern const char* const kDefaultProxyPassPhrase;

// A port is 1 to 65535; anything else is 0, "no port".
int ValidProxyPort(long long Port);

// What the proxy dialog's check boxes enable: the server and port with their labels and the
// user-password check box while the proxy is on; user name and password only when both are on.
struct TProxyDialogEnables {
  bool Server = false;
  bool UserPassCheck = false;
  bool Credentials = false;
  bool operator==(const TProxyDialogEnables&) const = default;
};
TProxyDialogEnables ProxyDialogEnables(bool UseProxy, bool UseUserPass);

// Why a typed text would not read back from the settings file as it was typed. Host and user
// are stored as plain lines, which lose a line break's rest, blanks at either end and one pair
// of enclosing quotes; the password is stored enciphered as Windows-1252 bytes.
enum class TProxyTextProblem { None, LineBreak, OuterBlanks, Quoted, NotAnsi };
TProxyTextProblem ProxyTextProblem(const std::string& Text, bool Enciphered);

// The dialog's controls as read when OK is pressed.
struct TProxyDialogControls {
  bool UseProxy = false;
  bool UseUserPass = false;
  std::string Host;
  std::string Port;  // the edit's text
  std::string User;
  std::string Pass;
};
// The values the dialog returns: the port text as a number, 0 when it is not a port.
TProxySettingsValues ProxyDialogResult(const TProxyDialogControls& Controls);

class TCorvaneProxySettings {
 public:
  // Shows the dialog modally with Values and Language; Values then holds what the dialog has
  // (after OK the edited values, after Cancel the ones that went in).
  using TDialog = std::function<void(TProxySettingsValues& Values, const std::string& Language)>;

  // Creates the folder and loads the file. PassPhrase: the proxy pass phrase setting.
  explicit TCorvaneProxySettings(std::string PassPhrase = kDefaultProxyPassPhrase);
  ~TCorvaneProxySettings();
  TCorvaneProxySettings(const TCorvaneProxySettings&) = delete;
  TCorvaneProxySettings& operator=(const TCorvaneProxySettings&) = delete;

  static std::string FileName();  // the settings file of this user

  // A missing or unreadable file gives the defaults.
  void Load();
  // Raises platform::Exception naming the file when it cannot be written.
  void Save();
  // Binds the HTTP client (not owned; nullptr unbinds) and applies the settings to it.
  void SetHTTP(CURL* Client);
  // The proxy to the bound client: with the proxy on, host, port and basic authentication (user
  // and password only when UseUserPassAuth); with it off, no proxy at all, not even one from
  // the environment. Raises platform::Exception, leaving the client as it was, when the proxy
  // is on and its port is not 1 to 65535.
  void Apply();
  void SetLanguage(const std::string& Name) { language_ = Name; }
  const std::string& Language() const { return language_; }
  // Shows the dialog, then saves and applies what it returns (after OK and Cancel alike).
  void ShowDialog();
  // The dialog window; the Qt layer provides it.
  TDialog Dialog;

  const TProxySettingsValues& Values() const { return values_; }
  void SetValues(const TProxySettingsValues& Values) { values_ = Values; }
  void SetUseUserPassAuth(bool Value) { values_.UseUserPassAuth = Value; }
  void SetUseProxy(bool Value) { values_.UseProxy = Value; }
  void SetProxyPort(int Value) { values_.ProxyPort = Value; }
  void SetProxyPass(const std::string& Value) { values_.ProxyPass = Value; }
  void SetProxyHost(const std::string& Value) { values_.ProxyHost = Value; }
  void SetProxyUser(const std::string& Value) { values_.ProxyUser = Value; }

 private:
  TProxySettingsValues values_;
  std::string passPhrase_;
  std::unique_ptr<TIniFile> ini_;
  CURL* http_ = nullptr;
  std::string language_ = "german";
};
