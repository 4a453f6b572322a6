/*
 * Keeps the proxy settings of one user and carries them between an ini file, a dialog and a
 * libcurl handle. Constructing the store loads the file into values_, the one copy that saving,
 * applying and the dialog work from. Setters change only that copy, so a change reaches the disk
 * through Save and the bound handle through Apply. The free functions hold the dialog's rules and
 * need no store.
 */
#include "update/_CorvaneProxySettings.h"

#include <curl/curl.h>

#include <filesystem>

#include "Tools/_CryptoTools.h"
#include "Tools/_IniFile.h"
#include "Tools/_SystemFunctions.h"
#include "platform/AnsiCodePage.h"
#include "platform/Convert.h"
#include "platform/Exception.h"

const char* const kDefaultProxyPassPhrase = "Corvane proxy settings 01";

namespace {
constexpr char kSection[] = "HTTPProxy";
}

// The wide parameter lets the range be checked before narrowing: 4294975376 gives 0, where a cast
// to int first could turn it into 8080.
int ValidProxyPort(long long Port) { return Port >= 1 && Port <= 65535 ? static_cast<int>(Port) : 0; }

TProxyDialogEnables ProxyDialogEnables(bool UseProxy, bool UseUserPass) {
  return {UseProxy, UseProxy, UseProxy && UseUserPass};
}

TProxyTextProblem ProxyTextProblem(const std::string& Text, bool Enciphered) {
  if (Text.find_first_of("\r\n") != std::string::npos) return TProxyTextProblem::LineBreak;
  // An enciphered text leaves here, so outer blanks and quotes are allowed in a password; it only
  // has to fit the code page.
  if (Enciphered) return platform::IsAnsiText(Text) ? TProxyTextProblem::None : TProxyTextProblem::NotAnsi;
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (!Text.empty() && (blank(Text.front()) || blank(Text.back()))) return TProxyTextProblem::OuterBlanks;
  // The size check keeps a lone quote character from counting as both ends of a pair.
  if (Text.size() >= 2 && (Text.front() == '"' || Text.front() == '\'') && Text.back() == Text.front())
    return TProxyTextProblem::Quoted;
  return TProxyTextProblem::None;
}

TProxySettingsValues ProxyDialogResult(const TProxyDialogControls& Controls) {
  TProxySettingsValues v;
  v.UseProxy = Controls.UseProxy;
  v.UseUserPassAuth = Controls.UseUserPass;
  v.ProxyHost = Controls.Host;
  // Text that is no number and a number out of range both end as 0: "70000" is stored as 0, which
  // Apply refuses only while the proxy is on.
  v.ProxyPort = ValidProxyPort(platform::TryStrToInt(Controls.Port).value_or(0));
  v.ProxyUser = Controls.User;
  v.ProxyPass = Controls.Pass;
  return v;
}

std::string TCorvaneProxySettings::FileName() {
  return GetUserAppDataDir() + "/Corvane software gmbh/corvaneproxysettings.ini";
}

TCorvaneProxySettings::TCorvaneProxySettings(std::string PassPhrase) : passPhrase_(std::move(PassPhrase)) {
  std::string file = FileName();
  std::error_code ec;
  // With the error code a folder that cannot be created does not throw here.
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  ini_ = std::make_unique<TIniFile>(file);
  ini_->SetFileMode(0600);  // it holds the proxy password
  Load();
}

// Defined here because unique_ptr needs the complete TIniFile, which the header only declares.
TCorvaneProxySettings::~TCorvaneProxySettings() = default;

void TCorvaneProxySettings::Load() {
  values_.UseProxy = ini_->ReadBool(kSection, "UseProxy", false);
  values_.UseUserPassAuth = ini_->ReadBool(kSection, "UseUserPassAuth", false);
  values_.ProxyHost = ini_->ReadString(kSection, "ProxyHost", "");
  values_.ProxyPort = ini_->ReadInteger(kSection, "ProxyPort", 0);
  values_.ProxyUser = ini_->ReadString(kSection, "ProxyUser", "");
  std::string stored = ini_->ReadString(kSection, "ProxyPass", "");
  // Reverses Save: the pass phrase and the password are enciphered as ANSI bytes, so both
  // conversions must stay matched or stored passwords no longer read back.
  values_.ProxyPass = platform::AnsiToUtf8(BlowfishDecryptStr(stored, platform::Utf8ToAnsi(passPhrase_), true));
}

void TCorvaneProxySettings::Save() {
  ini_->WriteBool(kSection, "UseProxy", values_.UseProxy);
  ini_->WriteBool(kSection, "UseUserPassAuth", values_.UseUserPassAuth);
  ini_->WriteString(kSection, "ProxyHost", values_.ProxyHost);
  ini_->WriteInteger(kSection, "ProxyPort", values_.ProxyPort);
  ini_->WriteString(kSection, "ProxyUser", values_.ProxyUser);
  ini_->WriteString(kSection, "ProxyPass",
                    BlowfishEncryptStr(platform::Utf8ToAnsi(values_.ProxyPass), platform::Utf8ToAnsi(passPhrase_), true));
  ini_->UpdateFile();
}

void TCorvaneProxySettings::SetHTTP(CURL* Client) {
  http_ = Client;
  Apply();
}

void TCorvaneProxySettings::Apply() {
  if (!http_) return;
  if (values_.UseProxy) {
    // Checked before the first option is set, so a throw leaves the handle unchanged.
    if (ValidProxyPort(values_.ProxyPort) == 0)
      throw platform::Exception("The proxy port " + std::to_string(values_.ProxyPort) +
                                " is not valid; it must be between 1 and 65535. Correct it in the proxy settings.");
    curl_easy_setopt(http_, CURLOPT_PROXY, values_.ProxyHost.c_str());
    curl_easy_setopt(http_, CURLOPT_PROXYPORT, static_cast<long>(values_.ProxyPort));
    curl_easy_setopt(http_, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    bool credentials = values_.UseUserPassAuth;
    // A null pointer clears a name left on the handle by an earlier call.
    curl_easy_setopt(http_, CURLOPT_PROXYUSERNAME, credentials ? values_.ProxyUser.c_str() : nullptr);
    curl_easy_setopt(http_, CURLOPT_PROXYPASSWORD, credentials ? values_.ProxyPass.c_str() : nullptr);
  } else {
    // An empty proxy also keeps libcurl from taking one from http_proxy and the like.
    curl_easy_setopt(http_, CURLOPT_PROXY, "");
    curl_easy_setopt(http_, CURLOPT_PROXYPORT, 0L);
    curl_easy_setopt(http_, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(http_, CURLOPT_PROXYUSERNAME, nullptr);
    curl_easy_setopt(http_, CURLOPT_PROXYPASSWORD, nullptr);
  }
}

void TCorvaneProxySettings::ShowDialog() {
  // The dialog edits a copy; without a dialog the current values are saved and applied again.
  TProxySettingsValues values = values_;
  if (Dialog) Dialog(values, language_);
  SetValues(values);
  Save();
  Apply();
}
