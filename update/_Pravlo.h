#pragma once
// The update engine. One run asks the update server which modules are new (three requests over
// plain HTTP: the query address, a form description, the filled form), shows them in the
// update wizard, downloads the archive, checks its size and its detached Ed25519 signature
// (SignatureAddress, under the public key the program is given), unpacks it and leaves the
// hand-over file pravlo.xml for the update helper program Pravlo, which lies beside the
// program and is started when the wizard is closed after a successful download.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Tools/_EncryptDecryptString.h"
#include "update/_CorvaneProxySettings.h"
#include "update/_PravloHttp.h"
#include "update/_PravloWizard.h"

namespace platform {
class TCustomIniFile;
}
namespace pugi {
class xml_document;
}

struct TFile {
  std::string Path;  // relative folder, "\" as separator
  std::string Name;
  std::vector<std::string> Params;  // para1, para2, para3
  std::uint8_t Flags = 0;            // bit n: flag n
};

struct TModule {
  std::vector<TFile> Files;
  std::int32_t Id = 0;
  std::string State, Name, Version, Caption;
  TFile& AddFile() { return Files.emplace_back(); }
};

class TPravlo {
 public:
  using TWizardFactory = std::function<std::unique_ptr<TPravloWizard>()>;

  // The proxy settings store's pass phrase is a program setting as well.
  explicit TPravlo(std::string proxyPassPhrase = kDefaultProxyPassPhrase);
  ~TPravlo();
  TPravlo(const TPravlo&) = delete;
  TPravlo& operator=(const TPravlo&) = delete;

  void SetApplicationRootPath(const std::string& path);  // kept with a trailing "/"
  void SetProductName(const std::string& name) { ProductName = name; }
  // "http://" is put in front unless the text holds it somewhere; a blank text sets no server,
  // and the search then says so.
  void SetUpdateServer(const std::string& address);
  void SetFileToStart(const std::string& file) { FileToStart = file; }
  void SetOnCloseApplication(std::function<void()> handler) { OnCloseApplication = std::move(handler); }
  void SetLanguage(const std::string& language) { Language = language; }
  // The public key (64 hexadecimal digits) an archive's signature must verify under. Without
  // a valid key no archive is accepted.
  void SetSignatureKey(const std::string& hex) { SignatureKey = hex; }
  // The wizard of each run; headless (no window) unless set.
  void SetWizardFactory(TWizardFactory factory) { wizardFactory_ = std::move(factory); }
  // The pause between two download attempts, in steps of 100 ms.
  void SetRetryWaitSteps(int steps) { retryWaitSteps_ = steps; }
  void SetLimits(const TPravloLimits& limits) { limits_ = limits; }

  // Runs the wizard modally (or, without write access to the program folder, only says so).
  void Execute();

  // The steps the wizard starts (public for the wizard's events).
  void DoStep(int step);
  void SearchStep();
  void DownloadStep();
  void FinishStep();
  void AbortDownload();
  void ShowProxySettings();

  // Exposed for tests.
  void Prepare();
  void PrepareInstalledState();
  std::string ExpandPlaceholders(const std::string& text);
  static std::uint8_t MaskToFlags(int mask) { return static_cast<std::uint8_t>(mask & 0xFF); }

  std::string ProductName;
  std::string UpdateServer;
  std::string DownloadURL;
  std::vector<std::string> InstalledState;  // UTF-8 lines
  std::vector<std::string> ServerAnswer;    // UTF-8 lines
  std::string ArchiveFileName;
  std::string ApplicationRootPath;
  std::string FileToStart;
  bool UpdateFound = false;
  std::function<void()> OnCloseApplication;
  std::vector<std::string> Params;
  std::string Language;
  std::vector<TModule> Modules;
  bool WriteParamFile = false;
  std::string ClientIdentifier;
  std::string AnswerKey;  // UTF-8; the cipher takes it in Windows-1252
  std::string SignatureKey;
  std::unique_ptr<TCorvaneProxySettings> ProxySettings;
  // The wizard of the running Execute (nullptr outside it).
  TPravloWizard* Wizard() const { return wizard_.get(); }

 private:
  void NewHTTPClient();
  std::string GetText(const std::string& url);
  TEncryptDecryptString AnswerCipher() const;
  std::string Decipher(const std::string& ansi);
  void CheckMaintenance(const std::string& answer);
  std::string GetQueryURL();
  void RequestUpdateInfo();
  void ReadModuleList();
  bool DownloadFile(const std::string& url, const std::string& fileName);
  void FailRun(const std::string& text);
  bool VerifyArchive(long long announcedSize);
  void ExtractUpdate();
  std::string CreateExtractDirectory();
  void HTTPWorkBegin(std::int32_t total);
  void HTTPWork(std::int32_t count);
  void HTTPWorkEnd();

  TPravloCookies cookies_;
  std::unique_ptr<TPravloHttp> http_;
  std::unique_ptr<TPravloWizard> wizard_;
  TWizardFactory wizardFactory_;
  std::unique_ptr<pugi::xml_document> installedStateDoc_, moduleListDoc_;
  int retryWaitSteps_ = 151;
  TPravloLimits limits_;
  long long announcedSize_ = -1;
};

// The limits set in a section of the program's settings (UpdateAnswerLimitKB,
// UpdateSignatureLimitKB, UpdateArchiveLimitMB, UpdateMinimumSpeed in bytes per second,
// UpdateSpeedWindow in seconds); a missing or non-positive value keeps the default.
TPravloLimits ReadPravloLimits(const platform::TCustomIniFile& ini, const std::string& section);

// The form description the query answers with: the post address (placeholders not yet filled
// in), then field lines "name=value", then a transfer-rate limit line, which is not applied.
struct TFormDescription {
  std::string PostAddress;
  // In line order; a name repeated (in any letter case) takes the first line's value.
  std::vector<std::pair<std::string, std::string>> Fields;
  bool Crypt = false;  // a field line holds "crypt=1": the post's answer comes enciphered
};
// Raises "Received data not valid!" for a text without a line, and an error of its own for a
// post address without a rate limit line.
TFormDescription ReadFormDescription(const std::string& text);

// The text an error gives on the finish page. `htmlCut`: a reply body holding "<html" is left
// out (the search's rule); otherwise a body is appended after CR LF, cut to a readable length,
// and a body longer than the answer limit is followed by a note that it was cut.
std::string PravloErrorText(const std::exception& e, bool htmlCut);

// The address of an archive's detached signature: ".sig" at the end of the path, the query
// (and fragment) kept, so "…/update.tar.gz?upnum=7" gives "…/update.tar.gz.sig?upnum=7".
std::string SignatureAddress(const std::string& archiveAddress);

// While pravlo.xml lies in the program folder an update still waits to be installed: starts the
// helper and returns true when it was started (Tessaro then ends at once). The file is neither
// read nor changed here.
bool StartPendingUpdate(const std::string& folder);

// Starts folder + "Pravlo" without arguments, in that folder, in a session of its own and not
// waited for, with SEE_MASK_NOZONECHECKS=1 added to the inherited environment; through pkexec
// when it needs administrator rights (update/_PravloElevation.h). False when it could not be
// started (Pravlo missing, the rights not to be had, a failed start); *refused then says why in
// a sentence for the user.
bool StartUpdateHelper(const std::string& folder, std::string* refused = nullptr);
