// The update engine end to end against a real update server on loopback: the three requests,
// the download with its retries, the signature check, the unpacking and the hand-over, driven
// through the wizard's own page logic (without widgets).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "Tools/_EncryptDecryptString.h"
#include "Tools/_XMLIniFile_openxml.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/TinyProxy.h"
#include "tests/fixtures/UpdateServer.h"
#include "platform/AnsiCodePage.h"
#include "tests/update/TestArchive.h"
#include "update/_Pravlo.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::TEnv;
using testing_support::UpdateServer;
using testing_support::WriteFile;
using Failure = UpdateServer::Failure;
using Route = UpdateServer::Route;

namespace {

// Drives TPravlo::Execute from the search to the hand-over and checks what it left behind. A test
// prepares the server's answers and the program folder, then calls Run, which builds a new engine
// with a ScriptedWizard; one test builds its own engine to leave out the key. The wizard clicks
// through the pages and copies its state into seen_, as the engine and wizard are gone when Run
// returns. The checks then compare seen_, the folders and the server's request log. That log grows
// over several runs, so tests note its length before a run and look from there on.
const char* const kAnswerKey = "K3y!and twenty-eight more chars";

// The modules cover a mark in small letters, a mark in capitals and no mark, so two of three count
// as updates. Module 2 has no caption and is shown by its name. The last line has no line end,
// which matters for the expected state file in the full run.
const std::string kModuleList =
    "<modules>\r\n"
    "  <module id=\"1\" name=\"tessaro\" caption=\"Tessaro Hauptprogramm \xC3\xBC\" version=\"2.1\" state=\"R5\">\r\n"
    "    <change description=\"Fixed &#34;tray&#34; icon\"/>\r\n"
    "    <file update=\"true\" name=\"Tessaro\" path=\"\" fmask=\"3\"/>\r\n"
    "  </module>\r\n"
    "  <module id=\"2\" name=\"docs\" version=\"1.1\" state=\"R2\">\r\n"
    "    <file update=\"TRUE\" name=\"manual.txt\" path=\"doc/en\"/>\r\n"
    "  </module>\r\n"
    "  <module id=\"3\" name=\"extras\" version=\"1.0\" state=\"R1\">\r\n"
    "    <file update=\"false\" name=\"extra.txt\" path=\"\"/>\r\n"
    "  </module>\r\n"
    "</modules>";

// Only module 1 is installed, at an older version than the server offers. Its change line and
// gone.so, which SetUp does not create in the program folder, give the engine something to drop
// and something to mark before it posts this state.
const std::string kInstalled =
    "<?xml version=\"1.0\"?>\r\n<modules>\r\n"
    "<module id=\"1\" name=\"tessaro\" version=\"2.0\" state=\"R4\">"
    "<change description=\"old news\"/>"
    "<file name=\"Tessaro\" path=\"\"/><file name=\"gone.so\" path=\"lib\\x\"/></module>\r\n"
    "</modules>\r\n";

// The wizard's page logic with a script in place of a user: Next until the finish page, then
// Close. What it showed is kept for the test after the engine has freed it.
struct Seen {
  // A full copy of the wizard's state, not a reference, so it stays valid after the wizard is
  // destroyed.
  TPravloWizard::TView view;
  std::uint8_t finishState = 0;
  std::string errorText;
  bool closed = false, mainFormClosed = false;
  // The steps in the order OnStep was called: 0, 1, 2, 3 for a full run, 0, 3 when the search
  // fails.
  std::vector<int> pagesEntered;
  // Stays -1 when step 2 is not reached, which sets it apart from the real panel number 0.
  int waitingPanelBeforeStep2 = -1;
  std::vector<std::string> errors;  // the error boxes
};

// Overrides the wizard's window hooks so that they click, count or record in place of showing
// anything. The engine owns the object, so whatever a test needs later has to go into the Seen it
// was given.
class ScriptedWizard : public TPravloWizard {
 public:
  // An empty onMessages means no one acts during a request. With close false the run ends without
  // a click on Close, so the update is handed over but the steps that hang on that click do not
  // run.
  ScriptedWizard(Seen& seen, std::function<void(ScriptedWizard&)> onMessages, bool close)
      : seen_(seen), onMessages_(std::move(onMessages)), close_(close) {}
  void ShowModal() override {
    // The engine's handler is copied out before OnStep is replaced, so it must be set before
    // ShowModal. Calling OnStep from inside the new handler would call itself without end.
    auto engineStep = OnStep;
    OnStep = [this, engineStep](int step) {
      seen_.pagesEntered.push_back(step);
      // Read before the engine's own step 2 runs, since that step may change the panel.
      if (step == 2) seen_.waitingPanelBeforeStep2 = State().DownloadPanel;
      engineStep(step);
    };
    // The bound of five clicks ends the loop even if a page refuses to move on, so a fault shows
    // as a failed check and not as a hang. It also stops when the wizard is no longer idle.
    for (int i = 0; i < 5 && State().Page != tabFinished && Idle(); ++i) NextClick();
    // Needed here for runs that do not click Close; when Close is called, it keeps the state once
    // more and the later copy wins.
    Keep();
    if (close_) CloseClick();
  }
  // Runs inside the engine's request, wait or unpacking, so an AbortClick made from here reaches
  // the engine in the middle of that work.
  void ProcessMessages() override {
    if (onMessages_) onMessages_(*this);
  }
  void Close() override {
    seen_.closed = true;
    Keep();
  }
  void CloseMainForm() override { seen_.mainFormClosed = true; }
  void ShowError(const std::string& text) override { seen_.errors.push_back(text); }
  void Keep() {
    seen_.view = State();
    seen_.finishState = FinishState();
    seen_.errorText = ErrorText();
  }

 private:
  // The Seen must outlive the wizard. The fixture's member does, as the engine is local to Run or
  // to the test body.
  Seen& seen_;
  std::function<void(ScriptedWizard&)> onMessages_;
  bool close_;
};

// The input is taken as text in the ANSI code page and turned into UTF-8 before it is encrypted. A
// new cipher object for each call means no state passes from one answer to the next.
std::string Encipher(const std::string& raw, const std::string& key) {
  TEncryptDecryptString c;
  c.SetKey(key);
  return c.Encrypt(platform::AnsiToUtf8(raw));
}
// The conversion goes the same way as in Encipher: the decrypted bytes are read as ANSI text and
// the result is UTF-8.
std::string Decipher(const std::string& text, const std::string& key) {
  TEncryptDecryptString c;
  c.SetKey(key);
  return platform::AnsiToUtf8(c.Decrypt(text));
}

std::string Archive() {
  using namespace test_archive;
  // doc/ has an entry of its own but doc/en has none, so unpacking manual.txt has to create that
  // folder. The helper carries mode 0755 because the full run starts it from the program folder.
  return Build({File("Tessaro", "new program"), Folder("doc/"), File("doc/en/manual.txt", "read me"),
                File("Pravlo", ReadFile(FAKE_PRAVLO), 0755)});
}

// Each test gets new folders, a new server and zeroed counters. Several runs within one test share
// them, so such tests must undo what an earlier round left before they check the next.
class EngineRun : public testing::Test {
 protected:
  void SetUp() override {
    // Data and settings of the engine are looked up below home_, so the account running the tests
    // neither influences a run nor is changed by it.
    env_.Set("XDG_DATA_HOME", (home_ / "data").c_str());
    env_.Set("XDG_CONFIG_HOME", (home_ / "config").c_str());
    // With the temporary folder to itself, the engine's leftovers can be checked simply: the
    // folder must be empty after a failure, and a directory in it means unpacking is near.
    env_.Set("TMPDIR", temp_.str().c_str());
    // HTTP libraries such as libcurl read these variables. A proxy set on the machine could
    // otherwise take the loopback requests or let the proxy test pass by a wrong way.
    for (const char* v : {"http_proxy", "HTTP_PROXY", "no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY"})
      env_.Set(v, nullptr);
    // The key must be the one Run gives the engine as AnswerKey, or neither side could read the
    // other's encrypted text.
    server_.SetCipher(Encipher, Decipher, kAnswerKey);
    server_.SetModuleList(kModuleList);
    server_.SetArchive(Archive());
    WriteFile(program_ / "Tessaro", "old program");
    // ExpectNothingHandedOver compares with this exact text, so a test that lets a run replace the
    // helper has to write it again.
    WriteFile(program_ / "Pravlo", "old helper");
    WriteFile(program_ / "pravlo.pvx", platform::Utf8ToAnsi(kInstalled));
  }

  // One run of the engine; `onMessages` plays the user while a request runs.
  void Run(std::function<void(ScriptedWizard&)> onMessages = {}, bool close = true) {
    // A new engine for each run, so nothing held in memory passes from one to the next; what a
    // second run knows of the first comes from the folders.
    TPravlo engine;
    engine.SetApplicationRootPath(program_.str());
    engine.SetProductName("Tessaro");
    engine.SetUpdateServer(server_.ServerAddress());
    engine.SetFileToStart((program_ / "Tessaro").string());
    engine.ClientIdentifier = "client-42";
    engine.AnswerKey = kAnswerKey;
    // Counts the request in place of ending a program, so the test process goes on and can check
    // how often it was asked.
    engine.SetOnCloseApplication([this] { ++closeRequests_; });
    engine.SetLanguage("English");
    // Must be the public half of the key the server signs with; otherwise a good archive would
    // fail at the signature check.
    engine.SetSignatureKey(server_.PublicKeyHex());
    // This, the limits and the proxy port are fixture members, so a test changes them before it
    // calls Run.
    engine.SetRetryWaitSteps(retryWaitSteps_);
    engine.SetLimits(limits_);
    // Port 0 stands for a direct connection. The user and password below must match those the
    // proxy test starts its proxy with.
    if (proxyPort_) {
      engine.ProxySettings->SetUseProxy(true);
      engine.ProxySettings->SetProxyHost("127.0.0.1");
      engine.ProxySettings->SetProxyPort(proxyPort_);
      engine.ProxySettings->SetUseUserPassAuth(true);
      engine.ProxySettings->SetProxyUser("tuser");
      engine.ProxySettings->SetProxyPass("Pa55-w0rd");
    }
    // Captures this frame's parameters by reference, which holds because Execute builds and shows
    // the wizard before Run returns.
    engine.SetWizardFactory([&] { return std::make_unique<ScriptedWizard>(seen_, onMessages, close); });
    engine.Execute();
    // Copied out while the engine still exists; the full run checks that this file is gone.
    archiveName_ = engine.ArchiveFileName;
  }

  // The extract folder named by the hand-over file ("" without one).
  std::string Extracted() const {
    if (!fs::exists(program_ / "pravlo.xml")) return {};
    TXMLIniFile ini((program_ / "pravlo.xml").string());
    return ini.ReadString("Pravlo", "ExtractedPath", "");
  }
  // Nothing of a failed run is left: no hand-over, no extract folder, no archive.
  void ExpectNothingHandedOver() const {
    EXPECT_FALSE(fs::exists(program_ / "pravlo.xml"));
    EXPECT_FALSE(fs::exists(program_ / "pravlo.pvx.new"));
    // Compared inside EXPECT_TRUE because the new helper is a program file, whose bytes EXPECT_EQ
    // would print on a mismatch.
    EXPECT_TRUE(ReadFile(program_ / "Pravlo") == "old helper") << "helper replaced";
    EXPECT_TRUE(fs::is_empty(temp_.path())) << "temporary files left";
    // The count covers all runs of the test so far, so this fails if an earlier round ended with a
    // close request.
    EXPECT_EQ(closeRequests_, 0);
  }
  // Requests for the archive in the server's log since `before`; `closed`: only those whose
  // connection the server has closed.
  int ArchiveRequestsSince(size_t before, bool closed = false) const {
    const auto requests = server_.Requests();
    int n = 0;
    // The path is compared whole, so the request for the .sig file is not counted. A true
    // comparison adds 1: an archive request still open counts with closed false, but not with
    // closed true.
    for (size_t i = before; i < requests.size(); ++i)
      n += requests[i].path == "/archive/update.tar.gz" && (requests[i].closed || !closed);
    return n;
  }
  // The engine makes its extract folder in the temporary folder just before unpacking.
  bool ExtractFolderMade() const {
    // The downloaded archive lies here too, but as a plain file, so only a directory tells that
    // unpacking is about to start.
    for (const auto& e : fs::directory_iterator(temp_.path()))
      if (e.is_directory()) return true;
    return false;
  }
  std::string StartedRecord() const {
    const fs::path file = program_ / "started.txt";
    // The helper is a process of its own and may write its record after Run has returned, so the
    // file is polled every 10 ms. After ten seconds the result is empty and the caller's search
    // for the folder fails.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); !fs::exists(file);) {
      if (std::chrono::steady_clock::now() > end) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ReadFile(file);
  }

  // Declared first and so destroyed last, after the server and the folders its variables point to.
  TEnv env_;
  TempDir home_, temp_, program_;
  UpdateServer server_;
  Seen seen_;
  int closeRequests_ = 0;
  int proxyPort_ = 0;
  // Two steps keep the pause between download attempts short; the abort test raises the number to
  // get a pause it can hit.
  int retryWaitSteps_ = 2;
  TPravloLimits limits_;
  std::string archiveName_;
};

TEST_F(EngineRun, FullRunWithTwoModulesHandsTheUpdateOverAndStartsTheNewHelper) {
  for (bool crypt : {false, true}) {
    SCOPED_TRACE(crypt ? "crypt on" : "crypt off");
    // The second round starts from the first one's folder. A started.txt left there would satisfy
    // StartedRecord at once, and the helper already replaced would pass as newly installed.
    seen_ = {};
    closeRequests_ = 0;
    fs::remove(program_ / "pravlo.xml");
    fs::remove(program_ / "pravlo.pvx.new");
    fs::remove(program_ / "started.txt");
    WriteFile(program_ / "Pravlo", "old helper");
    server_.SetCrypt(crypt);
    const size_t before = server_.Requests().size();
    Run();

    EXPECT_EQ(seen_.finishState, TPravloWizard::fsSuccess) << seen_.errorText;
    EXPECT_EQ(seen_.pagesEntered, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(seen_.waitingPanelBeforeStep2, 0);
    // Rows: all three modules, the two marked ones in the updated list; captions decoded.
    ASSERT_EQ(seen_.view.Modules.size(), 3u);
    EXPECT_EQ(seen_.view.Modules[0].Caption, "Tessaro Hauptprogramm \xC3\xBC");
    // The installed columns come from pravlo.pvx, not from the server's list, which has 2.1 and R5
    // for this module.
    EXPECT_EQ(seen_.view.Modules[0].InstalledVersion, "2.0");
    EXPECT_EQ(seen_.view.Modules[0].InstalledRelease, "R4");
    EXPECT_EQ(seen_.view.Modules[1].Caption, "docs");
    // Module 3 has update="false" and gets image 0; a module with a marked file gets 1, as the
    // test on module ids checks.
    EXPECT_EQ(seen_.view.Modules[2].ImageIndex, 0);
    ASSERT_EQ(seen_.view.UpdatedModules.size(), 2u);
    // Module 2 is marked with "TRUE", so this entry also shows that the case of the mark does not
    // matter.
    EXPECT_EQ(seen_.view.UpdatedModules[1].Id, 2);
    EXPECT_TRUE(seen_.view.DetailsEnabled);

    // Hand-over: unpacked files, the new helper in place, the state file, the close request
    // and the helper started after it.
    const std::string extracted = Extracted();
    // Has to stop the round here: with an empty path the reads below would look in the current
    // folder.
    ASSERT_FALSE(extracted.empty());
    EXPECT_EQ(ReadFile(fs::path(extracted) / "Tessaro"), "new program");
    EXPECT_EQ(ReadFile(fs::path(extracted) / "doc/en/manual.txt"), "read me");
    // The helper is taken out of the unpacked files and put into the program folder, as the next
    // check shows.
    EXPECT_FALSE(fs::exists(fs::path(extracted) / "Pravlo"));
    EXPECT_TRUE(ReadFile(program_ / "Pravlo") == ReadFile(FAKE_PRAVLO)) << "helper not replaced";
    EXPECT_FALSE(fs::exists(archiveName_));
    std::string expectedState;
    // Rebuilds the list with a line end after each line. For the last line find gives npos, so
    // substr takes the rest, "</modules>", and pos jumps to the end. The result is kModuleList
    // plus one final "\r\n".
    for (size_t pos = 0; pos < kModuleList.size();) {
      const size_t end = kModuleList.find("\r\n", pos);
      expectedState += kModuleList.substr(pos, end - pos) + "\r\n";
      pos = end == std::string::npos ? kModuleList.size() : end + 2;
    }
    EXPECT_EQ(ReadFile(program_ / "pravlo.pvx.new"), expectedState);
    EXPECT_TRUE(seen_.closed);
    EXPECT_EQ(closeRequests_, 1);
    EXPECT_TRUE(seen_.mainFormClosed);
    EXPECT_NE(StartedRecord().find("cwd=" + program_.str()), std::string::npos);

    // What the server received: the cookie from the first answer on every later request, the
    // placeholders filled in, a repeated field name with the first line's value.
    const auto requests = server_.Requests();
    // The query sits at before + 2 and the form post at before + 3, so the indexes below need this
    // length.
    ASSERT_GE(requests.size(), before + 7);
    // Starts at the second request, since the first was sent before any answer could set a cookie.
    // A missing header makes at() throw, which also fails the test.
    for (size_t i = before + 1; i < requests.size(); ++i)
      EXPECT_NE(requests[i].headers.at("cookie").find("session=s3cr1t"), std::string::npos) << requests[i].path;
    const auto& query = requests[before + 2];
    EXPECT_EQ(query.path, "/query");
    // The 31 characters are "v=3&" (4), "lang=English&" (13), "id=client-42&" (13) and the first
    // letter of the next field, whose value is not checked here.
    EXPECT_EQ(query.query.substr(0, 31), "v=3&lang=English&id=client-42&s");
    EXPECT_EQ(query.query.find("crypt=1") != std::string::npos, crypt);
    const auto& post = requests[before + 3];
    EXPECT_EQ(post.path, "/post");
    EXPECT_EQ(post.query, "lang=English");
    ASSERT_GE(post.fields.size(), 4u);
    EXPECT_EQ(post.fields[0], (std::pair<std::string, std::string>("upnum", "client-42")));
    EXPECT_EQ(post.fields[1], (std::pair<std::string, std::string>("version", "3")));
    EXPECT_EQ(post.fields[3], (std::pair<std::string, std::string>("UPNUM", "client-42")));
    // Encryption adds one more field to the form, so 4 becomes 5.
    EXPECT_EQ(post.fields.size(), crypt ? 5u : 4u);
    // The installed state went out normalised: change lines dropped, a missing file marked.
    const std::string state = server_.ReceivedInstalledState();
    EXPECT_EQ(state.find("old news"), std::string::npos) << state;
    // The search text stops before the end of the tag, so further attributes may follow. The
    // backslash of the path is sent as it was installed.
    EXPECT_NE(state.find("<file name=\"gone.so\" path=\"lib\\x\" download=\"true\""), std::string::npos) << state;
    // Tessaro exists in the program folder, so its line gets no download attribute; the space
    // before "/>" shows that the state was written anew and not copied.
    EXPECT_NE(state.find("<file name=\"Tessaro\" path=\"\" />"), std::string::npos) << state;
    EXPECT_NE(state.find("encoding=\"UTF-8\""), std::string::npos) << state;
    // The extract folder stays after a successful run for the helper to use, so the test removes
    // it itself.
    if (!extracted.empty()) fs::remove_all(extracted);
  }
}

// Without its helper the update cannot be installed: the finish says so and Tessaro goes on
// running, in a folder the user may write too; the update is offered again at the next start.
TEST_F(EngineRun, AMissingHelperIsNamedAndTessaroKeepsRunning) {
  // The usual archive brings a helper of its own, which would be put in place and hide that the
  // old one is missing.
  server_.SetArchive(test_archive::Build({test_archive::File("Tessaro", "new program")}));
  fs::remove(program_ / "Pravlo");
  Run();
  // The run itself succeeds; the missing helper is noticed at the closing click and is reported
  // through ShowError.
  EXPECT_EQ(seen_.finishState, TPravloWizard::fsSuccess) << seen_.errorText;
  EXPECT_TRUE(seen_.closed);
  EXPECT_EQ(seen_.errors, std::vector<std::string>{"The update cannot be installed: its helper program Pravlo is "
                                                   "missing from " +
                                                   program_.str() +
                                                   "/. Nothing was changed; install Tessaro again to restore it."});
  EXPECT_EQ(closeRequests_, 0);
  EXPECT_FALSE(seen_.mainFormClosed);
  EXPECT_TRUE(fs::exists(program_ / "pravlo.xml"));
  fs::remove_all(Extracted());
}

TEST_F(EngineRun, SearchFailuresEndOnTheFinishPageWithTheirText) {
  const struct {
    Route route;
    Failure failure;
    bool https;
    std::string text;
  } cases[] = {
      {Route::Welcome, Failure::Maintenance, false, "Maintenance work on updateserver, please try again later."},
      {Route::Query, Failure::Maintenance, false, "Maintenance work on updateserver, please try again later."},
      {Route::Post, Failure::Maintenance, false, "Maintenance work on updateserver, please try again later."},
      {Route::Post, Failure::None, true, "Received update informations not valid!"},
      {Route::Query, Failure::NotFoundHtml, false, "HTTP/1.1 404 Not Found"},
      {Route::Query, Failure::NotFoundPlain, false, "HTTP/1.1 404 Not Found\r\nThe file is not here."},
      {Route::Welcome, Failure::Short, false, "Received URL's not valid!"},
      {Route::Welcome, Failure::CloseWithoutAnswer, false,
       "Connection closed by Host or local ugly Internet-Security Software!"},
      {Route::Post, Failure::Truncate, false, "Connection closed by Host or local ugly Internet-Security Software!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    seen_ = {};
    // The failure lasts for one request, so the next case starts with a working server. With
    // Failure::None nothing fails and the https download address alone makes the answer invalid.
    server_.Fail(c.route, c.failure, 1);
    server_.SetHttpsDownload(c.https);
    Run();
    EXPECT_EQ(seen_.finishState, TPravloWizard::fsError);
    EXPECT_EQ(seen_.errorText, c.text);
    // A failed search goes from step 0 straight to the finish, past the module and download pages.
    EXPECT_EQ(seen_.pagesEntered, (std::vector<int>{0, 3}));
    EXPECT_TRUE(seen_.view.ShapeVisible);
    ExpectNothingHandedOver();
  }
}

TEST_F(EngineRun, ADownloadAddressWithAQueryInstallsAndTheSignatureKeepsTheQuery) {
  // The placeholder has to be filled with the client id, so "<upnum>" arrives as client-42. The
  // signature's address gets ".sig" at the end of its path, before the "?", giving
  // /archive/update.tar.gz.sig?upnum=client-42&f=1.
  server_.SetDownloadQuery("?upnum=<upnum>&f=1");
  const size_t before = server_.Requests().size();
  Run();
  EXPECT_EQ(seen_.finishState, TPravloWizard::fsSuccess) << seen_.errorText;
  const std::string extracted = Extracted();
  ASSERT_FALSE(extracted.empty());
  EXPECT_EQ(ReadFile(fs::path(extracted) / "Tessaro"), "new program");
  fs::remove_all(extracted);
  const auto requests = server_.Requests();
  int signatures = 0;
  for (size_t i = before; i < requests.size(); ++i) {
    // The prefix covers both the archive and its signature, so the query and the cookie are
    // checked on both.
    if (requests[i].path.rfind("/archive/", 0) != 0) continue;
    EXPECT_EQ(requests[i].query, "upnum=client-42&f=1") << requests[i].path;
    EXPECT_NE(requests[i].headers.at("cookie").find("session=s3cr1t"), std::string::npos);
    signatures += requests[i].path == "/archive/update.tar.gz.sig";
  }
  EXPECT_EQ(signatures, 1);
}

TEST_F(EngineRun, AFormDescriptionWithoutFieldsPostsNoField) {
  // The short answer holds no form fields, yet the run goes on: the post is sent with an empty
  // form and the update still installs.
  server_.Fail(Route::Query, Failure::Short, 1);
  const size_t before = server_.Requests().size();
  Run();
  EXPECT_EQ(seen_.finishState, TPravloWizard::fsSuccess) << seen_.errorText;
  const auto requests = server_.Requests();
  ASSERT_GT(requests.size(), before + 3);
  EXPECT_EQ(requests[before + 3].path, "/post");
  EXPECT_TRUE(requests[before + 3].fields.empty());
  const std::string extracted = Extracted();
  if (!extracted.empty()) fs::remove_all(extracted);
}

TEST_F(EngineRun, ModuleIdsMatchTheInstalledStateAsTextAndBadCaptionsShowTheName) {
  // "007" and "7" are equal as numbers but not as text, so module 7 must show no installed
  // version. "x7" is no number at all and still has to find its entry.
  WriteFile(program_ / "pravlo.pvx",
            "<m><module id=\"x7\" version=\"0.9\" state=\"R0\"/><module id=\"007\" version=\"6\"/></m>\r\n");
  // The byte FC alone is not valid UTF-8, so the caption cannot be shown and the name "seven"
  // takes its place.
  server_.SetModuleList(
      "<m><module id=\"x7\" name=\"seven\" caption=\"\xFC\" version=\"1.0\" state=\"R1\">"
      "<file update=\"TrUe\" name=\"a\"/></module>"
      "<module id=\"7\" name=\"plain\" version=\"7\"><file update=\"false\" name=\"b\"/></module></m>");
  Run({}, false);
  ASSERT_EQ(seen_.view.Modules.size(), 2u);
  // An id that is no number becomes -1 in the view, while the match with the installed state still
  // uses its text.
  EXPECT_EQ(seen_.view.Modules[0].Id, -1);
  EXPECT_EQ(seen_.view.Modules[0].Caption, "seven");
  EXPECT_EQ(seen_.view.Modules[0].InstalledVersion, "0.9");
  EXPECT_EQ(seen_.view.Modules[0].InstalledRelease, "R0");
  EXPECT_EQ(seen_.view.Modules[1].InstalledVersion, "");
  EXPECT_EQ(seen_.view.Modules[0].ImageIndex, 1);
}

TEST_F(EngineRun, AnInstalledStateThatIsNoXmlCountsAsNothingInstalled) {
  // The root element is not closed, so the whole state is dropped, including the version 2.0 that
  // could be read from it. The post then carries an empty state and the run goes on.
  WriteFile(program_ / "pravlo.pvx", "<modules><module id=\"1\" version=\"2.0\">\r\n");
  Run({}, false);
  ASSERT_FALSE(seen_.view.Modules.empty());
  EXPECT_EQ(seen_.view.Modules[0].InstalledVersion, "");
  const auto requests = server_.Requests();
  ASSERT_GE(requests.size(), 4u);
  EXPECT_EQ(server_.ReceivedInstalledState(), "");
}

// A module list nested deeper than the bound is refused, so it never becomes the installed state.
TEST_F(EngineRun, AModuleListNestedTooDeeplyIsRefused) {
  const struct {
    int depth;
    bool read;
  } cases[] = {{64, true}, {65, false}, {250000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    seen_ = {};
    std::string chain;
    // <m> and <module> are levels 1 and 2, so depth - 2 further elements reach the wanted depth:
    // 62 for 64, the last one accepted, and 63 for 65, the first one refused.
    for (int i = 2; i < c.depth; ++i) chain += "<x>";
    for (int i = 2; i < c.depth; ++i) chain += "</x>";
    server_.SetModuleList("<m><module id=\"1\" name=\"a\" version=\"2\"><file update=\"true\" name=\"Tessaro\"/>" +
                          chain + "</module></m>");
    // Not closed, because the accepted case would otherwise ask for a close and the count of 0
    // expected in the refused cases could not hold.
    Run({}, false);
    if (c.read) {
      EXPECT_EQ(seen_.finishState, TPravloWizard::fsSuccess) << seen_.errorText;
      EXPECT_EQ(seen_.view.Modules.size(), 1u);
      ASSERT_FALSE(Extracted().empty());
      // Must come before pravlo.xml is removed, as Extracted reads the folder's name from it.
      // Together with the old helper written back, this lets the later rounds check for an
      // untouched folder.
      fs::remove_all(Extracted());
      fs::remove(program_ / "pravlo.xml");
      WriteFile(program_ / "Pravlo", "old helper");
      continue;
    }
    EXPECT_EQ(seen_.finishState, TPravloWizard::fsError);
    EXPECT_EQ(seen_.errorText, "The module list of the update server nests deeper than 64 levels and is not read.");
    EXPECT_TRUE(seen_.view.Modules.empty());
    ExpectNothingHandedOver();
  }
}

TEST_F(EngineRun, NoMarkedFileEndsWithNoUpdates) {
  server_.SetModuleList("<m><module id=\"1\" name=\"a\"><file update=\"no\" name=\"x\"/></module></m>");
  Run();
  EXPECT_EQ(seen_.finishState, TPravloWizard::fsNoUpdates);
  // The shape is hidden here, while a failed or an aborted run shows it.
  EXPECT_FALSE(seen_.view.ShapeVisible);
  EXPECT_EQ(seen_.view.Finished, "The Pravlo has finished. No new updates are available.");
  ExpectNothingHandedOver();
}

TEST_F(EngineRun, DownloadFailuresLeaveNothingBehind) {
  const struct {
    Failure failure;
    // How many requests fail: 3 uses up the attempts exactly, -1 lasts through all of them and 0
    // fails none.
    int times;
    bool badSignature;
    std::string textStart;
  } cases[] = {
      // Three failed attempts: the third one's text, the HTML page shown but cut short.
      {Failure::NotFoundHtml, 3, false, "HTTP/1.1 404 Not Found\r\n<!DOCTYPE html>"},
      {Failure::CloseWithoutAnswer, -1, false, "Connection closed by Host or local ugly Internet-Security Software!"},
      {Failure::Truncate, -1, false, "Connection closed by Host or local ugly Internet-Security Software!"},
      {Failure::None, 0, true, "The update archive does not carry a valid signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.textStart);
    seen_ = {};
    // Set anew in each round, which also ends a failure without a count from the round before.
    server_.Fail(Route::Archive, c.failure, c.times);
    server_.SetBadSignature(c.badSignature);
    const size_t before = server_.Requests().size();
    Run();
    EXPECT_EQ(seen_.finishState, TPravloWizard::fsError);
    EXPECT_EQ(seen_.errorText.substr(0, c.textStart.size()), c.textStart);
    // The error page is put into the text only in part, so the message keeps a size the finish
    // page can show.
    EXPECT_LT(seen_.errorText.size(), 700u);
    ExpectNothingHandedOver();
    // A broken transfer is tried three times, but a bad signature ends the update after one
    // download.
    EXPECT_EQ(ArchiveRequestsSince(before), c.badSignature ? 1 : 3);
  }
}

TEST_F(EngineRun, OverLongAndEndlessBodiesFailWithAClearTextAndLeaveNothing) {
  // 1 << 20 is 1048576, the number in the texts below. It is lowered so that the server's padding
  // is enough to exceed it.
  limits_.ArchiveBytes = 1 << 20;
  // The padded archive is refused with its full size, archive plus padding, while the endless one
  // has no size to name and gets another text.
  const std::string archiveTooLarge = "The update archive of " +
                                      std::to_string(Archive().size() + UpdateServer::kPadding) +
                                      " bytes is larger than the allowed 1048576 bytes.";
  const std::string answerTooLong = "The answer of the update server is longer than 2097152 bytes.";
  const std::string signatureTooLong =
      "The signature of the update archive could not be fetched: "
      "The answer of the update server is longer than 4096 bytes.";
  // An error page over the answer limit keeps its status line and the start of its body.
  const std::string body = UpdateServer::kErrorPageStart + std::string(UpdateServer::kPadding, 'x');
  // Only the first 500 bytes of the body are kept, followed by dots and the note on the cut.
  const std::string errorPageCut = "HTTP/1.1 500 Internal Server Error\r\n" + body.substr(0, 500) +
                                   "...\r\n(The error page is longer than 2097152 bytes and was cut.)";
  const struct {
    Route route;
    Failure failure;
    std::string text;
  } cases[] = {
      {Route::Welcome, Failure::Endless, answerTooLong},
      {Route::Query, Failure::Padded, answerTooLong},
      {Route::Post, Failure::Endless, answerTooLong},
      {Route::Archive, Failure::Padded, archiveTooLarge},
      {Route::Archive, Failure::Endless, "The update archive is longer than the allowed 1048576 bytes."},
      {Route::Signature, Failure::Padded, signatureTooLong},
      {Route::Signature, Failure::Endless, signatureTooLong},
      {Route::Query, Failure::LongErrorPage, errorPageCut},
      {Route::Archive, Failure::LongErrorPage, errorPageCut},
      {Route::Signature, Failure::LongErrorPage,
       "The signature of the update archive could not be fetched: " + errorPageCut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    seen_ = {};
    server_.Fail(c.route, c.failure);
    Run();
    // These failures have no count and the next case may use another route. Left on, the endless
    // welcome answer would stop the following case before its query is sent.
    server_.Fail(c.route, Failure::None);
    EXPECT_EQ(seen_.finishState, TPravloWizard::fsError);
    EXPECT_EQ(seen_.errorText, c.text);
    ExpectNothingHandedOver();
  }
}

TEST_F(EngineRun, ADrippingServerFailsByTheSpeedRuleAfterEveryAttempt) {
  // Fewer than 1024 bytes a second over two seconds ends an attempt. With three attempts the test
  // takes at least six seconds.
  limits_.MinimumSpeed = 1024;
  limits_.SpeedWindowSeconds = 2;
  server_.Fail(Route::Archive, Failure::Drip);
  const size_t before = server_.Requests().size();
  Run();
  EXPECT_EQ(seen_.finishState, TPravloWizard::fsError);
  EXPECT_NE(seen_.errorText.find("Operation too slow. Less than 1024 bytes/sec transferred the last 2 seconds"),
            std::string::npos)
      << seen_.errorText;
  EXPECT_EQ(ArchiveRequestsSince(before), 3);
  ExpectNothingHandedOver();
}

TEST_F(EngineRun, ABodyTruncatedOnceIsFetchedWholeOnTheSecondAttempt) {
  // Fails the first archive request alone, so success proves that the second attempt starts over
  // and does not keep the cut file.
  server_.Fail(Route::Archive, Failure::Truncate, 1);
  Run();
  EXPECT_EQ(seen_.finishState, TPravloWizard::fsSuccess) << seen_.errorText;
  const std::string extracted = Extracted();
  ASSERT_FALSE(extracted.empty());
  EXPECT_EQ(ReadFile(fs::path(extracted) / "doc/en/manual.txt"), "read me");
  fs::remove_all(extracted);
}

TEST_F(EngineRun, AbortDuringTransferWaitOrUnpackingHandsNothingOver) {
  enum When { Transfer, Wait, Unpacking };
  // A long pause, so that the abort surely falls into it; it ends at the abort.
  retryWaitSteps_ = 150;
  for (When when : {Transfer, Wait, Unpacking}) {
    SCOPED_TRACE(when);
    seen_ = {};
    // Each moment needs its own server: a stalled body holds the transfer open, a closed
    // connection leads into the pause before the next attempt, and a good answer lets the run
    // reach the unpacking.
    server_.Fail(Route::Archive, when == Transfer ? Failure::Stall : when == Wait ? Failure::CloseWithoutAnswer : Failure::None, 1);
    const size_t before = server_.Requests().size();
    bool aborted = false;
    Run([&](ScriptedWizard& w) {
      const auto& v = w.State();
      // The hook is called many times, also during the search, so the click is made once and not
      // before the download page is shown.
      if (aborted || v.Page != TPravloWizard::tabDownloadFiles) return;
      // The wait begins once this run's own archive request is closed without an answer; the
      // stalled transfer of the round before may close at any time.
      const bool now = when == Transfer ? v.DownloadPanel == 1 && v.DownloadPosition > 0
                       : when == Wait   ? ArchiveRequestsSince(before, true) > 0
                                        : v.DownloadPanel == 2 && ExtractFolderMade();
      // Panel 1 with a position above 0 means that bytes have arrived, and panel 2 with a
      // directory in the temporary folder means that unpacking is about to begin.
      if (now) {
        aborted = true;
        w.AbortClick();
      }
    });
    EXPECT_TRUE(aborted);
    EXPECT_EQ(seen_.finishState, TPravloWizard::fsAborted);
    EXPECT_EQ(seen_.view.Finished, "The Pravlo has cancel. Click Finish to close the Pravlo.");
    EXPECT_TRUE(seen_.view.ShapeVisible);
    ExpectNothingHandedOver();
    // One request in all three cases: an abort, even one in the pause, must not be followed by
    // another attempt.
    EXPECT_EQ(ArchiveRequestsSince(before), 1);
  }
}

TEST_F(EngineRun, TraversalEntriesOfTheArchiveAreNotWrittenOutsideTheExtractFolder) {
  using namespace test_archive;
  // "a/../../up.txt" steps back out of a and then out of the extract folder, so it would land
  // beside that folder in temp_. The link to libx.so.1 is not unpacked either.
  server_.SetArchive(Build({File("Tessaro", "new program"), File("../escaped.txt", "out"),
                            File("/tmp/absolute-escape.txt", "out"), File("a/../../up.txt", "out"),
                            {"lib/libx.so", AE_IFLNK, {}, 0777, "libx.so.1", false}}));
  Run();
  EXPECT_EQ(seen_.finishState, TPravloWizard::fsSuccess) << seen_.errorText;
  // Nothing is dropped without a word: the finish page names what was not unpacked.
  EXPECT_NE(seen_.view.Finished.find("are not installed:\n../escaped.txt\n/tmp/absolute-escape.txt\n"
                                     "a/../../up.txt\nlib/libx.so"),
            std::string::npos)
      << seen_.view.Finished;
  const std::string extracted = Extracted();
  ASSERT_FALSE(extracted.empty());
  EXPECT_EQ(ReadFile(fs::path(extracted) / "Tessaro"), "new program");
  // The extract folder lies directly in temp_, so one step up would put the files here.
  EXPECT_FALSE(fs::exists(temp_ / "escaped.txt"));
  EXPECT_FALSE(fs::exists(temp_ / "up.txt"));
  EXPECT_FALSE(fs::exists("/tmp/absolute-escape.txt"));
  fs::remove_all(extracted);
}

// A wizard closed without its Close button leaves its update handed over; the next run hands
// over its own in its place and removes the first one's unpacked files.
TEST_F(EngineRun, ASecondRunRemovesTheUpdateTheFirstHandedOver) {
  Run({}, false);
  const std::string first = Extracted();
  ASSERT_FALSE(first.empty());
  Run({}, false);
  EXPECT_EQ(seen_.finishState, TPravloWizard::fsSuccess) << seen_.errorText;
  const std::string second = Extracted();
  ASSERT_FALSE(second.empty());
  // The second run must unpack into a folder of its own; with the same name the check that the
  // first is gone would say nothing.
  EXPECT_NE(second, first);
  EXPECT_EQ(ReadFile(fs::path(second) / "Tessaro"), "new program");
  EXPECT_FALSE(fs::exists(first));
  // Counts the entries of the temporary folder: just the second extract folder is left, so the
  // archives of both runs are gone too.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp_.path()), fs::directory_iterator()), 1);
  fs::remove_all(second);
}

TEST_F(EngineRun, ADamagedArchiveIsAFailedUpdate) {
  std::string archive = Archive();
  // XOR with a value other than zero surely changes the byte and keeps the length, so the transfer
  // is complete and the content alone is wrong.
  archive[archive.size() / 2] ^= 0x55;
  server_.SetArchive(archive);
  Run();
  EXPECT_EQ(seen_.finishState, TPravloWizard::fsError);
  EXPECT_FALSE(seen_.errorText.empty());
  ExpectNothingHandedOver();
}

TEST_F(EngineRun, ASpannedArchiveIsFetchedThreeTimesThenFails) {
  // The archive starts in the middle of a file begun on an earlier volume. That shows up in
  // reading it, after a complete download, and still counts as a failed attempt to be repeated.
  server_.SetArchive(test_archive::GzipMember(test_archive::ContinuationVolume("Tessaro", "rest of a program")));
  const size_t before = server_.Requests().size();
  Run();
  EXPECT_EQ(seen_.finishState, TPravloWizard::fsError);
  EXPECT_EQ(seen_.errorText, "Spanning not supported by this archive type");
  EXPECT_EQ(ArchiveRequestsSince(before), 3);
  ExpectNothingHandedOver();
}

TEST_F(EngineRun, WithoutAValidKeyNoArchiveIsAccepted) {
  seen_ = {};
  // Built by hand because Run sets a signature key each time. The rest is kept to what the search
  // and the download need.
  TPravlo engine;
  engine.SetApplicationRootPath(program_.str());
  engine.SetUpdateServer(server_.ServerAddress());
  engine.SetRetryWaitSteps(2);
  // The nullptr gives an empty function, which ProcessMessages tests before calling.
  engine.SetWizardFactory([&] { return std::make_unique<ScriptedWizard>(seen_, nullptr, true); });
  engine.Execute();
  EXPECT_EQ(seen_.finishState, TPravloWizard::fsError);
  EXPECT_EQ(seen_.errorText, "No valid key to check the update archive is set.");
  ExpectNothingHandedOver();
}

TEST_F(EngineRun, EveryRequestGoesThroughTheConfiguredProxy) {
  testing_support::TinyProxy proxy;
  std::string missing;
  TESSARO_REQUIRE_FIXTURE(proxy.Start("tuser", "Pa55-w0rd", &missing), missing);
  // A port other than 0 switches on the proxy settings in Run.
  proxyPort_ = proxy.Port();
  server_.SetCrypt(true);
  Run();
  EXPECT_EQ(seen_.finishState, TPravloWizard::fsSuccess) << seen_.errorText;
  const auto requests = server_.Requests();
  ASSERT_GE(requests.size(), 7u);
  // A proxy names itself in the Via header. A request without that header yields npos and fails,
  // so a single one sent directly is noticed.
  for (const auto& r : requests)
    EXPECT_NE(r.headers.count("via") ? r.headers.at("via").find("tinyproxy") : std::string::npos, std::string::npos)
        << r.path;
  const std::string extracted = Extracted();
  if (!extracted.empty()) fs::remove_all(extracted);
}

}  // namespace
