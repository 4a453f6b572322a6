/*
 * Carries an update from the first request to the start of the helper program, driven by a wizard
 * that calls back for its steps, for an abort and for the proxy dialog. The search step follows a
 * chain of server answers to the module list; the download step fetches the archive, checks its
 * size and signature and then unpacks it; the finish step stores the new state and starts the
 * helper. The wizard's finish state is shared by the stages: a value other than fsSuccess means
 * the run has failed, was aborted or has nothing to install. Prepare has to come before the steps,
 * as it names the archive file and loads the installed state. The free functions at the end start
 * the helper, also for an update left over from an earlier session.
 */
#include "update/_Pravlo.h"

#include <crypto++/files.h>
#include <crypto++/xed25519.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pugixml.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <unordered_map>

#include "Tools/_EncryptDecryptString.h"
#include "Tools/_SystemFunctions.h"
#include "Tools/_Tools.h"
#include "platform/AnsiCodePage.h"
#include "platform/AtomicFile.h"
#include "platform/CustomIniFile.h"
#include "platform/FileDescriptor.h"
#include "platform/Process.h"
#include "platform/UnicodeText.h"
#include "update/_PravloElevation.h"
#include "update/_PravloTarGzExtractor.h"

extern char** environ;

namespace {

constexpr int kDownloadAttempts = 3;
// Each unpacking run downloads again, so an archive that keeps failing may be transferred up to 3
// * 3 = 9 times.
constexpr int kUnpackRuns = 3;
// An error page is shown after the error; more than this is no longer read.
constexpr size_t kReadableBody = 500;
const char* const kHelperProgram = "Pravlo";
// A module list nests three levels (the root, a module, its files and changes); an answer or an
// installed state nested deeper than this is not read.
constexpr int kMaxModuleListDepth = 64;
// Written back indented, a line costs its depth: a state nested deeper than this goes out on one
// line, so writing it stays linear in its size.
constexpr int kMaxIndentedDepth = 8;

bool ContainsNoCase(const std::string& text, const std::string& part) {
  return platform::AsciiUpper(text).find(platform::AsciiUpper(part)) != std::string::npos;
}

// Lines as a string list reads them: CR LF, LF or CR end a line; a final line break adds no line.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::exchange(line, {}));
      // Steps over the LF of a CR LF pair, so the pair ends one line, not two: "a\r\n\r\nb" gives
      // "a", "" and "b".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// No break follows the last line, so an empty list gives an empty text, which ReadModuleList
// rejects as nothing received.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\r\n" : "") + lines[i];
  return out;
}

// A string list's text: every line followed by CR LF.
std::string ListText(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

// The whole text has to be a number within 32 bits: for "12abc" stoll uses 2 of 5 characters, so
// the fallback is returned. An empty text makes stoll throw and ends in the fallback as well,
// which covers missing XML attributes.
int ToInt(const char* text, int fallback) {
  try {
    size_t used = 0;
    const std::string s = text;
    const long long v = std::stoll(s, &used, 10);
    if (used != s.size() || v < INT32_MIN || v > INT32_MAX) return fallback;
    return static_cast<int>(v);
  } catch (...) {
    return fallback;
  }
}

// The first `limit` bytes of a UTF-8 text, not cutting a character in two.
std::string Readable(std::string text) {
  if (text.size() <= kReadableBody) return text;
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to the byte that
  // begins one. With a two-byte character at 499 and 500, the cut goes from 500 to 499 and the
  // character is dropped whole.
  size_t cut = kReadableBody;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text + "...";
}

// How deeply the elements nest (the root is 1); walked without recursion, so any depth is safe.
int NestingDepth(const pugi::xml_document& doc) {
  int depth = 1, deepest = 0;  // depth: of node
  for (pugi::xml_node node = doc.first_child(); node;) {
    // Only elements count: a text inside an element lies one level deeper but does not raise the
    // result.
    if (node.type() == pugi::node_element) deepest = std::max(deepest, depth);
    if (node.first_child()) {
      node = node.first_child();
      ++depth;
      continue;
    }
    // Climbs until a node has a next sibling or the top level is reached. A top-level node without
    // a sibling then yields a null node, which ends the outer loop.
    while (node.parent() != doc && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    node = node.next_sibling();
  }
  return deepest;
}

// Looks among the root's child elements for the first whose id equals the given text. Without a
// document or a match the result is empty, so a module that is not installed shows no version and
// no state.
std::string FindModuleAttribute(const pugi::xml_document* doc, const std::string& id, const char* attribute) {
  if (!doc) return {};
  for (auto e : doc->document_element().children())
    if (e.type() == pugi::node_element && id == e.attribute("id").value()) return e.attribute(attribute).value();
  return {};
}

// Two digits in either case make one byte: "1f" becomes 1 * 16 + 15 = 31. A bad digit stops the
// loop with part of the array already written, so the key may be used only when the result is
// true.
bool ParseHexKey(const std::string& hex, unsigned char (&key)[32]) {
  if (hex.size() != 64) return false;
  for (size_t i = 0; i < 32; ++i) {
    unsigned v = 0;
    for (size_t j = 0; j < 2; ++j) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(hex[2 * i + j])));
      if (c >= '0' && c <= '9') v = v * 16 + static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f') v = v * 16 + static_cast<unsigned>(c - 'a' + 10);
      else return false;
    }
    key[i] = static_cast<unsigned char>(v);
  }
  return true;
}

// The folder as an absolute path with one trailing '/': the helper's path must not depend on
// the folder the child changes into before it starts.
std::string ProgramFolder(const std::string& folder) {
  std::error_code ec;
  return IncludeTrailing(std::filesystem::absolute(folder.empty() ? "." : folder, ec).string(), "/");
}

}  // namespace

// The search passes htmlCut as true and shows only the message when the body is an HTML page; the
// download passes false and keeps the body. Bodies are converted to UTF-8 before shortening,
// because Readable looks for UTF-8 character limits.
std::string PravloErrorText(const std::exception& e, bool htmlCut) {
  if (dynamic_cast<const EConnClosedGracefully*>(&e))
    return "Connection closed by Host or local ugly Internet-Security Software!";
  if (auto* http = dynamic_cast<const EHTTPProtocolError*>(&e)) {
    if (htmlCut && http->ReplyBody.find("<html") != std::string::npos) return http->what();
    std::string text = std::string(http->what()) + "\r\n" + Readable(platform::AnsiToUtf8(http->ReplyBody));
    // A cut body was kept up to the answer limit, so its length is that limit.
    if (http->BodyCut)
      text += "\r\n(The error page is longer than " + std::to_string(http->ReplyBody.size()) +
              " bytes and was cut.)";
    return text;
  }
  return e.what();
}

TPravloLimits ReadPravloLimits(const platform::TCustomIniFile& ini, const std::string& section) {
  TPravloLimits limits;
  const auto read = [&](const char* key, auto& value, long long unit) {
    const long long v = ini.ReadInteger(section, key, 0);
    // A missing key reads as 0 and is treated like a negative value: the limit keeps its default.
    // A value of 2 for UpdateAnswerLimitKB becomes 2 * 1024 = 2048 bytes.
    if (v > 0) value = static_cast<std::remove_reference_t<decltype(value)>>(v * unit);
  };
  read("UpdateAnswerLimitKB", limits.AnswerBytes, 1024);
  read("UpdateSignatureLimitKB", limits.SignatureBytes, 1024);
  read("UpdateArchiveLimitMB", limits.ArchiveBytes, 1024 * 1024);
  read("UpdateMinimumSpeed", limits.MinimumSpeed, 1);
  read("UpdateSpeedWindow", limits.SpeedWindowSeconds, 1);
  return limits;
}

// The first line is the address to post to, the last is dropped, and the lines between are the
// form's fields. Two lines are the minimum, which gives a form without fields.
TFormDescription ReadFormDescription(const std::string& text) {
  std::vector<std::string> lines = SplitLines(text);
  if (lines.empty()) throw platform::Exception("Received data not valid!");
  // The last line is a transfer-rate limit, which is not applied.
  if (lines.size() < 2) throw platform::Exception("The form description holds no rate limit line.");
  TFormDescription form;
  form.PostAddress = lines.front();
  lines.pop_back();
  // Every field takes the value of the first line of its name.
  std::unordered_map<std::string, std::string> firstValues;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const size_t eq = line.find('=');
    // emplace leaves an existing entry alone, which is what makes the first line win: "a=1"
    // followed by "A=2" gives the fields a=1 and A=1. A line without "=" is a name with an empty
    // value.
    firstValues.emplace(platform::AsciiUpper(std::string_view(line).substr(0, eq)),
                        eq == std::string::npos ? std::string() : line.substr(eq + 1));
  }
  form.Fields.reserve(lines.size() - 1);
  // A second pass over the lines, not over the map, keeps the fields in the server's order, with
  // their spelling and their duplicates.
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string name = lines[i].substr(0, lines[i].find('='));
    form.Fields.emplace_back(name, firstValues.at(platform::AsciiUpper(name)));
    // One such field line is enough; RequestUpdateInfo then deciphers the answer to the post.
    form.Crypt = form.Crypt || ContainsNoCase(lines[i], "crypt=1");
  }
  return form;
}

// The suffix belongs to the path, so it goes before a query or fragment: "a.tar.gz?x=1" becomes
// "a.tar.gz.sig?x=1". A character that is not found gives npos, the largest value, so the minimum
// picks whichever mark comes first.
std::string SignatureAddress(const std::string& archiveAddress) {
  const size_t pathEnd = std::min(archiveAddress.find('?'), archiveAddress.find('#'));
  if (pathEnd == std::string::npos) return archiveAddress + ".sig";
  return archiveAddress.substr(0, pathEnd) + ".sig" + archiveAddress.substr(pathEnd);
}

TPravlo::TPravlo(std::string proxyPassPhrase)
    : ProxySettings(std::make_unique<TCorvaneProxySettings>(std::move(proxyPassPhrase))) {}

TPravlo::~TPravlo() = default;

void TPravlo::SetApplicationRootPath(const std::string& path) { ApplicationRootPath = IncludeTrailing(path, "/"); }

void TPravlo::SetUpdateServer(const std::string& address) {
  // An address of blanks alone counts as none; RequestUpdateInfo then calls ShowNoUpdateServer and
  // sends nothing.
  if (address.find_first_not_of(" \t") == std::string::npos) UpdateServer.clear();
  else UpdateServer = address.find("http://") == std::string::npos ? "http://" + address : address;
}

void TPravlo::NewHTTPClient() {
  // The client stays in http_ after Execute has released the wizard, so the events have to check
  // wizard_ for null before using it.
  TPravloHttp::Events events;
  events.WorkBegin = [this](std::int32_t total) { HTTPWorkBegin(total); };
  events.Work = [this](std::int32_t count) { HTTPWork(count); };
  events.WorkEnd = [this] { HTTPWorkEnd(); };
  events.Idle = [this] {
    if (wizard_) wizard_->ProcessMessages();
  };
  auto client = std::make_unique<TPravloHttp>(cookies_, std::move(events), limits_);
  // The proxy is applied before the client is stored: if this throws, http_ still holds the
  // previous client. Inside the download the exception counts as a failed attempt, in the search
  // it ends the run with its text.
  ProxySettings->SetHTTP(client->Handle());
  http_ = std::move(client);
}

void TPravlo::HTTPWorkBegin(std::int32_t total) {
  if (wizard_) wizard_->DownloadBegin(total);
}
void TPravlo::HTTPWork(std::int32_t count) {
  if (wizard_) wizard_->DownloadProgress(count);
}
void TPravlo::HTTPWorkEnd() {
  if (wizard_) wizard_->DownloadEnd();
}

void TPravlo::Execute() {
  Prepare();
  wizard_ = wizardFactory_ ? wizardFactory_() : std::make_unique<TPravloWizard>();
  // Releases the wizard however Execute ends, also by an exception. Without it wizard_ would stay
  // set after the run, and the null checks of the HTTP events would no longer tell whether a
  // wizard is there.
  struct Free {
    std::unique_ptr<TPravloWizard>& w;
    ~Free() { w.reset(); }
  } free{wizard_};
  wizard_->SetProductName(ProductName);
  wizard_->SetServerName(UpdateServer);
  wizard_->OnStep = [this](int step) { DoStep(step); };
  wizard_->OnAbort = [this] { AbortDownload(); };
  wizard_->OnProxySettings = [this] { ShowProxySettings(); };
  if (!Language.empty()) wizard_->SetLanguage(Language);
  // The steps later write to this folder (the new state, the helper), so without write access the
  // wizard is not opened for a run and shows the notice instead.
  if (CheckWriteAccess(ApplicationRootPath)) {
    wizard_->EndBusy();
    wizard_->Show();
  } else {
    wizard_->ShowAdminRightsRequired();
  }
  // The archive of a run that ended before unpacking is of no further use.
  unlink(ArchiveFileName.c_str());
}

void TPravlo::Prepare() {
  // No client yet: every request makes its own, and a stored proxy that cannot be used must not
  // keep the wizard (and with it the proxy dialog) from opening.
  cookies_.Clear();
  ArchiveFileName = GetTempDir() + NewTempFileName() + ".tar.gz";
  UpdateFound = false;
  Modules.clear();
  // The old state goes before the file is looked for, so a missing file leaves an empty state, not
  // the one of an earlier run.
  InstalledState.clear();
  const std::string stateFile = ApplicationRootPath + "pravlo.pvx";
  std::error_code ec;
  if (std::filesystem::exists(stateFile, ec)) {
    try {
      InstalledState = SplitLines(ReadTextFile(stateFile));
    } catch (const std::exception&) {
      // A state file that cannot be read counts as no installed state; the run goes on without it.
      InstalledState.clear();
    }
  }
  PrepareInstalledState();
}

// Turns the stored state into what is sent for the modfile placeholder: files missing on disk are
// marked for download and the change entries are removed. The lines in InstalledState and the
// parsed installedStateDoc_ are kept in step: both are set, or both are empty.
void TPravlo::PrepareInstalledState() {
  if (InstalledState.empty()) {
    installedStateDoc_.reset();
    return;
  }
  // The default parsing drops the XML declaration, so it is asked for explicitly; otherwise the
  // check further down would not find an existing one.
  auto doc = std::make_unique<pugi::xml_document>();
  const std::string text = JoinLines(InstalledState);
  const bool read = doc->load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration,
                                     pugi::encoding_utf8) &&
                    doc->document_element();
  const int depth = read ? NestingDepth(*doc) : 0;
  // An unreadable or too deeply nested state is given up as a whole. The search still works, only
  // without installed versions to compare.
  if (!read || depth > kMaxModuleListDepth) {
    InstalledState.clear();
    installedStateDoc_.reset();
    return;
  }
  for (auto module : doc->document_element().children()) {
    if (module.type() != pugi::node_element) continue;
    for (auto child = module.first_child(); child;) {
      // Fetched before the child is handled, because removing a change element destroys the node
      // the walk stands on.
      auto next = child.next_sibling();
      if (child.type() == pugi::node_element) {
        const std::string name = child.name();
        if (name == "file") {
          std::string path = child.attribute("path").value();
          std::replace(path.begin(), path.end(), '\\', '/');
          // The stored path uses backslashes, and the disk needs '/'. Path "Sub\Dir" and name
          // "a.txt" are looked up as Sub/Dir/a.txt below the program folder.
          const std::string target = IncludeTrailing(IncludeTrailing(ApplicationRootPath, "/") + path, "/") +
                                     child.attribute("name").value();
          std::error_code ec;
          if (!std::filesystem::exists(target, ec)) {
            // An existing download attribute is overwritten, so the element never carries two of
            // that name.
            auto a = child.attribute("download");
            (a ? a : child.append_attribute("download")).set_value("true");
          }
        } else if (name == "change") {
          module.remove_child(child);
        }
      }
      child = next;
    }
  }
  auto decl = doc->first_child();
  if (decl.type() != pugi::node_declaration) {
    decl = doc->prepend_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
  }
  (decl.attribute("encoding") ? decl.attribute("encoding") : decl.append_attribute("encoding")).set_value("UTF-8");
  std::ostringstream out;
  doc->save(out, "  ", depth > kMaxIndentedDepth ? pugi::format_raw : pugi::format_default,
            pugi::encoding_utf8);
  // The text is taken from the changed document, so the lines sent to the server hold the download
  // marks and no change entries.
  InstalledState = SplitLines(out.str());
  installedStateDoc_ = std::move(doc);
}

std::string TPravlo::ExpandPlaceholders(const std::string& text) {
  std::string s = platform::ReplaceTextIgnoreCase(text, "<clientversion>", "3");
  s = platform::ReplaceTextIgnoreCase(s, "<lang>", Language);
  s = platform::ReplaceTextIgnoreCase(s, "<upnum>", ClientIdentifier);
  // The state is enciphered only when the text asks for it. This replacement comes last, so the
  // other placeholders are not searched for inside the enciphered state.
  if (ContainsNoCase(s, "<modfile>"))
    s = platform::ReplaceTextIgnoreCase(s, "<modfile>", AnswerCipher().Encrypt(ListText(InstalledState)));
  return s;
}

TEncryptDecryptString TPravlo::AnswerCipher() const {
  // The server holds the key as Windows-1252 bytes, and only the first four bytes count.
  TEncryptDecryptString cipher;
  cipher.SetKey(platform::Utf8ToAnsi(AnswerKey));
  return cipher;
}

std::string TPravlo::Decipher(const std::string& ansi) { return AnswerCipher().Decrypt(ansi); }

void TPravlo::CheckMaintenance(const std::string& answer) {
  if (answer.rfind("under construction", 0) == 0)
    throw platform::Exception("Maintenance work on updateserver, please try again later.");
}

// The order matters: the cipher works on the bytes as received, then they are converted to UTF-8,
// and only the plain text can be checked for the maintenance notice. Whether an answer is
// enciphered is read from its own address.
std::string TPravlo::GetText(const std::string& url) {
  NewHTTPClient();
  std::string answer = http_->Get(url, limits_.AnswerBytes);
  if (ContainsNoCase(url, "crypt=1")) answer = Decipher(answer);
  answer = platform::AnsiToUtf8(answer);
  CheckMaintenance(answer);
  return answer;
}

std::string TPravlo::GetQueryURL() {
  // The third line of the server's list is the query address; fewer than four lines are taken as a
  // damaged list.
  const auto lines = SplitLines(GetText(UpdateServer));
  if (lines.size() < 4) throw platform::Exception("Received URL's not valid!");
  return ExpandPlaceholders(lines[2]);
}

void TPravlo::DoStep(int step) {
  switch (step) {
    case 0:
      SearchStep();
      break;
    case 2:
      DownloadStep();
      break;
    case 3:
      FinishStep();
      break;
    // The wizard may report other steps too; they need no work here.
    default:
      break;
  }
}

void TPravlo::SearchStep() {
  wizard_->BeginBusy();
  try {
    // Errors of the requests are turned into the finish page inside this call. The catch below is
    // for what still gets through, so the wizard does not stay busy.
    RequestUpdateInfo();
  } catch (...) {
    wizard_->EndBusy();
    throw;
  }
  wizard_->EndBusy();
  wizard_->ChangePage(+1);
}

// Each answer supplies the next address: the server's list gives the query, its answer gives the
// form, and the answer to the form begins with the archive's address, followed by the module list.
// The progress figures mark stages reached, not bytes received.
void TPravlo::RequestUpdateInfo() {
  if (UpdateServer.empty()) {
    wizard_->ShowNoUpdateServer();
    return;
  }
  wizard_->SetDownloadActive(false);
  wizard_->ShowSearchActivity(false);
  wizard_->SetSearchProgress(0);
  try {
    wizard_->SetSearchProgress(10);
    const std::string queryURL = GetQueryURL();
    wizard_->SetSearchProgress(25);
    const TFormDescription form = ReadFormDescription(GetText(queryURL));
    wizard_->SetSearchProgress(50);
    const std::string postURL = ExpandPlaceholders(form.PostAddress);
    wizard_->SetSearchProgress(90);
    std::vector<std::pair<std::string, std::string>> fields;
    fields.reserve(form.Fields.size());
    for (const auto& [name, value] : form.Fields) fields.emplace_back(name, ExpandPlaceholders(value));
    wizard_->SetSearchProgress(100);
    wizard_->ShowSearchActivity(true);
    wizard_->SetDownloadActive(true);
    NewHTTPClient();
    std::string answer = http_->Post(postURL, fields, limits_.AnswerBytes);
    if (form.Crypt) answer = Decipher(answer);
    ServerAnswer = SplitLines(platform::AnsiToUtf8(answer));
    // This answer does not come through GetText, so the maintenance check is made here, ahead of
    // the address check that would otherwise report invalid information.
    CheckMaintenance(ListText(ServerAnswer));
    wizard_->ShowSearchActivity(false);
    if (ServerAnswer.empty() || platform::AsciiUpper(ServerAnswer.front()).rfind("HTTP://", 0) != 0)
      throw platform::Exception("Received update informations not valid!");
    DownloadURL = ExpandPlaceholders(ServerAnswer.front());
    // Without the address line ServerAnswer is pure XML, which ReadModuleList parses and
    // FinishStep later writes out as the new state.
    ServerAnswer.erase(ServerAnswer.begin());
    ReadModuleList();
  } catch (const std::exception& e) {
    FailRun(PravloErrorText(e, true));
  }
}

// Fills Modules and the wizard's list in one pass over the module elements. BeginModules is
// matched by EndModules on success and on failure; an exception goes on to RequestUpdateInfo,
// which shows it on the finish page.
void TPravlo::ReadModuleList() {
  wizard_->BeginModules();
  wizard_->ClearModules();
  try {
    const std::string text = JoinLines(ServerAnswer);
    if (text.empty()) throw platform::Exception("New download informations not received.");
    auto doc = std::make_unique<pugi::xml_document>();
    const auto parsed = doc->load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) throw platform::Exception(std::string("XML error: ") + parsed.description());
    if (NestingDepth(*doc) > kMaxModuleListDepth)
      throw platform::Exception("The module list of the update server nests deeper than " +
                                std::to_string(kMaxModuleListDepth) + " levels and is not read.");
    // Stored only after parsing and the depth check, so a rejected list does not replace an
    // earlier document.
    moduleListDoc_ = std::move(doc);
    for (auto e : moduleListDoc_->document_element().children("module")) {
      TModule& m = Modules.emplace_back();
      const std::string idText = e.attribute("id").value();
      // A missing or unreadable id becomes -1. The installed module is looked up by the id's text,
      // not by this number.
      m.Id = ToInt(idText.c_str(), -1);
      m.Version = e.attribute("version").value();
      m.State = e.attribute("state").value();
      m.Name = e.attribute("name").value();
      // Captions come as UTF-8 bytes inside an answer read in the ANSI code page.
      m.Caption = platform::Utf8ToAnsi(e.attribute("caption").value());
      // A "ü" arrives as the two characters "Ã¼"; the conversion gives the bytes C3 BC, which are
      // valid UTF-8 for "ü". A caption that is empty or not valid UTF-8 afterwards gives way to
      // the name.
      if (!platform::IsValidUtf8(m.Caption) || m.Caption.empty()) m.Caption = m.Name;
      wizard_->AddModule(m.Id, m.Caption, FindModuleAttribute(installedStateDoc_.get(), idText, "version"), m.Version,
                         FindModuleAttribute(installedStateDoc_.get(), idText, "state"), m.State);
      bool marked = false;
      for (auto child : e.children()) {
        if (child.type() != pugi::node_element) continue;
        const std::string name = child.name();
        if (name == "change") {
          wizard_->AddChange(m.Id, child.attribute("description").value());
        } else if (name == "file") {
          // One file with update="true", in any case, marks its module, and one marked module is
          // enough for UpdateFound.
          if (platform::AsciiUpper(child.attribute("update").value()) == "TRUE") marked = true;
          TFile& f = m.AddFile();
          f.Name = child.attribute("name").value();
          f.Path = child.attribute("path").value();
          // Paths are kept with backslashes here, the reverse of PrepareInstalledState, which
          // needs '/' to look on the disk.
          std::replace(f.Path.begin(), f.Path.end(), '/', '\\');
          f.Params = {child.attribute("para1").value(), child.attribute("para2").value(),
                      child.attribute("para3").value()};
          f.Flags = MaskToFlags(ToInt(child.attribute("fmask").value(), 0));
        }
      }
      if (marked) UpdateFound = true;
      wizard_->MarkModule(m.Id, marked);
    }
  } catch (...) {
    wizard_->EndModules();
    throw;
  }
  wizard_->EndModules();
  // With no module marked there is nothing to download, so the wizard goes straight to the finish
  // page. As the state is then not fsSuccess, FinishStep writes no new state.
  if (!UpdateFound) {
    wizard_->SetFinishState(TPravloWizard::fsNoUpdates);
    wizard_->GoToFinish();
  }
}

// Records the error and leads to the finish page but does not throw, so the caller has to stop by
// itself. The state set here is what the later checks for fsSuccess see.
void TPravlo::FailRun(const std::string& text) {
  wizard_->SetErrorText(text);
  wizard_->SetFinishState(TPravloWizard::fsError);
  wizard_->GoToFinish();
}

// An unpacking error ends the run like a download error, on the finish page with its text: an
// error box over the download page would leave the finish state at success and Next would
// lead to the success text.
void TPravlo::DownloadStep() {
  wizard_->BeginBusy();
  // Success is assumed first; FailRun and AbortDownload overwrite it. The checks below and in the
  // called methods depend on this starting value.
  wizard_->SetFinishState(TPravloWizard::fsSuccess);
  try {
    for (int run = 1;; ++run) {
      try {
        // The conditions run from left to right and stop at the first failure, so nothing is
        // unpacked before size and signature have been checked.
        if (DownloadFile(DownloadURL, ArchiveFileName) && wizard_->FinishState() == TPravloWizard::fsSuccess &&
            VerifyArchive(announcedSize_))
          ExtractUpdate();
        break;
      } catch (const EAbSpanningNotSupported& e) {
        // Only this exception leads to another run with a fresh download; after the third run it
        // ends like other errors, on the finish page.
        if (run == kUnpackRuns) {
          FailRun(e.what());
          break;
        }
      }
    }
  } catch (...) {
    wizard_->EndBusy();
    throw;
  }
  // Nothing of a failed or aborted run stays behind.
  unlink(ArchiveFileName.c_str());
  wizard_->EndBusy();
  if (wizard_->FinishState() == TPravloWizard::fsSuccess) wizard_->ChangePage(+1);
}

bool TPravlo::DownloadFile(const std::string& url, const std::string& fileName) {
  wizard_->SetDownloadActive(true);
  // O_NOFOLLOW makes open fail if the name is a symbolic link, and mode 0600 leaves a newly
  // created file to its owner. The descriptor stays open over all attempts, so the file is
  // emptied, not reopened.
  const platform::FileDescriptor file(
      open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) {
    FailRun(platform::FileError("Cannot create file", fileName, errno).what());
    return false;
  }
  const int fd = file.Get();
  const auto aborted = [this] { return wizard_->FinishState() != TPravloWizard::fsSuccess; };
  for (int attempt = 1;; ++attempt) {
    try {
      // A broken transfer leaves nothing for the next attempt to append to.
      if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
        throw platform::Exception("Cannot empty file \"" + fileName + "\". " + std::strerror(errno));
      NewHTTPClient();
      announcedSize_ = http_->GetToFile(url, fd, limits_.ArchiveBytes);
      // Write errors that the system has put off, such as a full disk, show up here and count as a
      // failed attempt; without the call they could pass unnoticed.
      if (fsync(fd) != 0) throw platform::Exception("Cannot write file \"" + fileName + "\". " + std::strerror(errno));
      return true;
    } catch (const std::exception& e) {
      // An abort disconnects the client, which may surface here as an exception. It is checked
      // first, so the aborted state is not replaced by an error and no new attempt starts.
      if (aborted()) return false;
      if (attempt == kDownloadAttempts) {
        FailRun(PravloErrorText(e, false));
        return false;
      }
      // The pause is cut into slices of 100 ms, so an abort ends it after the current slice: 20
      // steps would wait about 2 seconds. The call with 0 keeps the wizard informed while no data
      // flows.
      for (int i = 0; i < retryWaitSteps_ && !aborted(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        HTTPWork(0);
      }
      // Catches an abort that came during the last slice, before the loop would begin another
      // transfer.
      if (aborted()) return false;
    }
  }
}

// Checks the size first, then the key, then the signature, so an incomplete archive is reported as
// such and costs no further request. Apart from an abort, each failure reaches the finish page
// through FailRun.
bool TPravlo::VerifyArchive(long long announcedSize) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(ArchiveFileName, ec);
  // A negative announced size means the server named none; the comparison is then left out and the
  // signature alone decides.
  if (ec || (announcedSize >= 0 && static_cast<long long>(size) != announcedSize)) {
    FailRun("The update archive is incomplete: " + std::to_string(ec ? 0 : size) + " of " +
            std::to_string(announcedSize) + " bytes.");
    return false;
  }
  unsigned char key[32];
  if (!ParseHexKey(SignatureKey, key)) {
    FailRun("No valid key to check the update archive is set.");
    return false;
  }
  std::string signature;
  // The signature travels like the archive; its figures are not the download's.
  wizard_->SetDownloadActive(false);
  try {
    NewHTTPClient();
    signature = http_->Get(SignatureAddress(DownloadURL), limits_.SignatureBytes);
  } catch (const std::exception& e) {
    // An abort during this request has already set the finish state, which an error text would
    // overwrite.
    if (wizard_->FinishState() != TPravloWizard::fsSuccess) return false;
    FailRun("The signature of the update archive could not be fetched: " + PravloErrorText(e, false));
    return false;
  }
  bool valid = false;
  try {
    CryptoPP::ed25519Verifier verifier(key);
    std::ifstream archive(ArchiveFileName, std::ios::binary);
    // The signature is expected as raw bytes, 64 for Ed25519, and covers the whole content of the
    // archive. The length is compared first, so an answer of another size is refused without
    // reading the archive.
    valid = signature.size() == verifier.SignatureLength() &&
            verifier.VerifyStream(archive, reinterpret_cast<const CryptoPP::byte*>(signature.data()), signature.size());
  } catch (const std::exception&) {
    // An exception while checking counts as an invalid signature, never as a pass.
    valid = false;
  }
  if (!valid) FailRun("The update archive does not carry a valid signature of the update server.");
  return valid;
}

std::string TPravlo::CreateExtractDirectory() { return CreateUniqueExtractDirectory(GetTempDir()); }

// Unpacks into a folder of its own and then puts the new helper into the program folder. After a
// success the extract folder stays, because the helper still needs its content; on failure or
// abort it is removed.
void TPravlo::ExtractUpdate() {
  TPravloTarGzExtractor extractor;
  std::string params;
  for (const auto& p : Params) params += p + " ";
  extractor.SetParams(params);
  extractor.SetWriteParamFile(WriteParamFile);
  extractor.SetLanguage(Language);
  extractor.SetSaveParameters(true);
  extractor.SetOnProgress([this](TTarGzExtractor&, std::uint8_t percent, bool& abort) {
    wizard_->SetDecompressionProgress(percent);
    // An abort meanwhile stops the unpacking, so nothing is handed over.
    abort = wizard_->FinishState() != TPravloWizard::fsSuccess;
  });
  extractor.SetFileName(ArchiveFileName);
  const std::string folder = CreateExtractDirectory();
  extractor.SetDirectory(folder);
  extractor.SetApplicationRootPath(ApplicationRootPath);
  extractor.SetFileToStart(FileToStart);
  std::error_code ec;
  try {
    extractor.Execute();
  } catch (const EAbSpanningNotSupported&) {
    // Passing the error code keeps a failed removal from throwing and so hiding the exception that
    // DownloadStep needs in order to download again.
    std::filesystem::remove_all(folder, ec);
    throw;
  } catch (const std::exception& e) {
    std::filesystem::remove_all(folder, ec);
    // Stopping the extractor through its progress callback may end in an exception; the aborted
    // state is then kept and no error is shown.
    if (wizard_->FinishState() == TPravloWizard::fsSuccess) FailRun(e.what());
    return;
  }
  wizard_->SetSkippedEntries(extractor.Skipped());
  if (wizard_->FinishState() != TPravloWizard::fsSuccess) {
    // This is the hand-over file StartPendingUpdate looks for. Left behind, it would start the
    // helper at the next program start for an extract folder that is gone.
    unlink((ApplicationRootPath + "pravlo.xml").c_str());
    std::filesystem::remove_all(folder, ec);
    return;
  }
  // The new helper is in place before it is started, so it need not replace itself.
  const std::string helper = folder + kHelperProgram;
  struct stat st;
  // lstat does not follow links, so a symbolic link named like the helper is not a regular file
  // here and is not copied.
  if (extractor.ContainsFile(kHelperProgram) && lstat(helper.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    try {
      const auto root = std::make_shared<const platform::FileDescriptor>(
          open(ApplicationRootPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      const platform::FileDescriptor source(open(helper.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
      if (!*root || !source) throw platform::Exception(std::strerror(errno));
      platform::TStagedCopy(root, kHelperProgram, source.Get(), 0755).Commit();
      // Only after the commit: if the copy fails, the exception skips this line and the helper
      // stays in the extract folder.
      unlink(helper.c_str());
    } catch (const std::exception&) {
      // The helper installs its own copy from the extract folder then.
    }
  }
}

void TPravlo::AbortDownload() {
  // No client exists before the first request, so an abort may find http_ empty. The running step
  // sees the finish state set below once it regains control, and stops.
  if (http_) http_->Disconnect();
  wizard_->SetFinishState(TPravloWizard::fsAborted);
  wizard_->GoToFinish();
}

void TPravlo::FinishStep() {
  // wizard_ can still be used after this call, because Execute owns the object until it returns.
  wizard_->Close();
  if (wizard_->FinishState() != TPravloWizard::fsSuccess) return;
  std::string text;
  // Reverses the conversion made when the answer was received, so the state is stored in the
  // server's code page. The list goes to a separate .new file, and the pravlo.pvx that Prepare
  // reads is not touched here.
  for (const auto& line : ServerAnswer) text += platform::Utf8ToAnsi(line) + "\r\n";
  platform::WriteFileAtomic(ApplicationRootPath + "pravlo.pvx.new", text);
  if (!UpdateFound) return;
  // Pravlo waits for Tessaro to end, so it may start first; a helper that does not start (missing,
  // administrator rights refused) leaves Tessaro running as it was.
  std::string refused;
  if (!StartUpdateHelper(ApplicationRootPath, &refused)) {
    wizard_->ShowError(refused);
    return;
  }
  // Reached only when the helper has started; the application is closed last, so a refused start
  // leaves it open with the error shown.
  if (OnCloseApplication) OnCloseApplication();
  wizard_->CloseMainForm();
}

void TPravlo::ShowProxySettings() {
  ProxySettings->SetLanguage(Language);
  ProxySettings->ShowDialog();
}

// Returns true when the helper was started, which tells the caller to end so that the files can be
// replaced. Without a hand-over file, or when the start fails, the result is false and the program
// goes on.
bool StartPendingUpdate(const std::string& folder) {
  // A folder of that name is no hand-over file: the helper could not read it, and Tessaro would
  // end at every start.
  struct stat st;
  if (stat((ProgramFolder(folder) + "pravlo.xml").c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  std::string refused;
  if (StartUpdateHelper(folder, &refused)) return true;
  // No window exists yet: Tessaro starts as usual, and its next start offers the update again.
  if (!refused.empty()) std::cerr << "Tessaro: " << refused << "\n";
  return false;
}

// Returns true once the helper, or its start with administrator rights, is under way. On false the
// reason is put into refused, which may be null when the caller does not want it.
bool StartUpdateHelper(const std::string& folder, std::string* refused) {
  const std::string dir = ProgramFolder(folder);
  // Only the helper gets the variable: changing our own environment is unsafe once other
  // threads may read it.
  static const char kZoneChecks[] = "SEE_MASK_NOZONECHECKS=";
  std::vector<std::string> environment;
  // An inherited value is left out, so the new one is the only entry of that name. The compared
  // length leaves out the terminating zero but includes "=", so longer names that merely begin
  // alike are kept.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, kZoneChecks, sizeof kZoneChecks - 1) != 0) environment.emplace_back(*e);
  environment.push_back(std::string(kZoneChecks) + "1");
  auto refuse = [refused](const std::string& text) {
    if (refused) *refused = text;
    return false;
  };
  // Named before anything is asked: through pkexec, env's exit 127 would read as a refused
  // password.
  struct stat helper;
  if (stat((dir + kHelperProgram).c_str(), &helper) != 0 || !S_ISREG(helper.st_mode) || !(helper.st_mode & 0111))
    return refuse("The update cannot be installed: its helper program Pravlo is missing from " + dir +
                  ". Nothing was changed; install Tessaro again to restore it.");
  if (HelperNeedsAdministrator(dir)) return StartHelperElevated(dir, environment, refused);

  std::string error;
  // The helper gets a session of its own and is then detached, since it has to go on working after
  // this program has ended.
  auto process = platform::Process::Spawn(
      {.argv = {dir + kHelperProgram}, .workDir = dir, .environment = environment, .newSession = true}, &error);
  if (!process) return refuse("Pravlo could not be started: " + error + ". Nothing was changed.");
  process->Detach();
  return true;
}
