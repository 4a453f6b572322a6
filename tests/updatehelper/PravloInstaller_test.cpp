#include "updatehelper/PravloInstaller.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <thread>

#include "Tools/QeltDialogs.h"
#include "Tools/_NTServiceUtils.h"
#include "Tools/_XMLIniFile_openxml.h"
#include "platform/Exception.h"
#include "tests/fixtures/FakeSystemctl.h"
#include "tests/fixtures/KillPoint.h"
#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempDir.h"
#include "tests/updatehelper/HandOverFile.h"
#include "platform/FileDescriptor.h"
#include "platform/Process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using handover_test::WaitForFile;
using handover_test::WriteHandOver;
using testing_support::FakeSystemctl;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

const char kShow[] = "show --property=LoadState,ActiveState,FreezerState,Result,ExecMainStatus -- svc";
const char kStop[] = "stop --no-block -- svc";
const char kStart[] = "start -- svc";

class TRecordingView : public IPravloView {
 public:
  void ShowPage(TPage page) override { pages.push_back(page); }
  void SetFileNameText(const std::string& text) override { texts.push_back(text); }
  void SetProgress(int position, int maximum) override { progress = {position, maximum}; }
  void ProcessMessages(std::chrono::milliseconds wait) override {
    if (onWait) onWait();
    if (wait.count() > 0) std::this_thread::sleep_for(1ms);
  }
  void BringToFront() override {}
  void HideWindow() override { hidden = true; }
  void LanguageChanged() override { languageChanges++; }

  std::vector<TPage> pages;
  std::vector<std::string> texts;
  std::pair<int, int> progress{0, 0};
  bool hidden = false;
  int languageChanges = 0;
  std::function<void()> onWait;
};

// An installation folder (root, Pravlo's own folder) with a stand-in Tessaro, an unpacked
// update in the temporary folder, its hand-over file, a service configuration and a fake
// systemctl.
class PravloInstaller : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root / "custom");
    fs::create_directories(temp);
    fs::create_directories(extract / "sub");
    fs::copy_file(FAKE_TESSARO, program);
    WriteFile(extract / "a.txt", "new a");
    WriteFile(extract / "sub" / "b.sh", "new b");
    fs::permissions(extract / "sub" / "b.sh", fs::perms(0750));
    WriteFile(root / "a.txt", "old a");
    WriteFile(root / "pravlo.pvx", "old state");
    WriteFile(root / "pravlo.pvx.new", "new state");
    WriteFile(root / "custom" / "qeltmussvc.cfg", "[Global]\r\nServiceName=svc\r\n");
    fake.SetState("active");
    fake.SetStateAfter("stop", "inactive");
    fake.SetStateAfter("start", "active");
    ntservice::SetSystemctlPath(fake.Path());
    QeltDialogs::MessageDlgHook = [this](const std::string& msg, QeltDialogs::TMsgDlgType,
                                         QeltDialogs::TMsgDlgButtons buttons, int) {
      boxes.push_back(msg);
      boxButtons.push_back(buttons);
      if (answers.empty()) return int(QeltDialogs::mrOk);
      const int answer = answers.front();
      answers.pop_front();
      if (onAnswer) onAnswer();
      return answer;
    };
    HandOver({});
  }
  void TearDown() override {
    QeltDialogs::MessageDlgHook = nullptr;
    ntservice::SetSystemctlPath("");
  }

  // The hand-over file with the good values, changed by `changes` ("" removes a key).
  void HandOver(const std::map<std::string, std::string>& changes, const std::string& section = "Pravlo") {
    std::map<std::string, std::string> values = {
        {"ApplicationRootPath", root.string() + "/"}, {"ExtractedPath", extract.string() + "/"},
        {"FileToStart", program.string()},           {"FileCount", "2"},
        {"Params", ""},                              {"WriteParamFile", "1"}};
    for (const auto& [k, v] : changes) values[k] = v;
    WriteHandOver(root / "pravlo.xml", values, section);
  }

  void Run(TPravloTimings timings = Short()) {
    TPravloInstaller installer(view, root.string() + "/", temp.string() + "/", timings);
    installer.Run();
    serviceWasRunning = installer.ServiceWasRunning();
  }
  static TPravloTimings Short() {
    TPravloTimings t;
    t.processPoll = 1ms;
    t.servicePoll = 1ms;
    t.servicePolls = 3;
    t.pauseSteps = 2;
    t.pauseStep = 1ms;
    return t;
  }
  bool Restarted() const { return WaitForFile(root / "restarted.txt"); }
  std::string Damaged() const { return (root / "pravlo.xml.damaged").string(); }

  TempDir base;
  fs::path root = base / "root";
  fs::path temp = base / "tmp";
  fs::path extract = temp / "0123456789ABCDEF0123456789ABCDEF";
  fs::path program = root / "Tessaro";
  TempDir sysctlDir;
  FakeSystemctl fake{sysctlDir.path()};
  TRecordingView view;
  std::vector<std::string> boxes;
  std::vector<QeltDialogs::TMsgDlgButtons> boxButtons;
  std::deque<int> answers;
  std::function<void()> onAnswer;
  bool serviceWasRunning = false;
};

TEST_F(PravloInstaller, InstallsCopiesCleansUpAndRestarts) {
  HandOver({{"Params", "-a \"b c\" "}, {"Language", "English"}});
  Run();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(ReadFile(root / "a.txt"), "new a");
  EXPECT_EQ(ReadFile(root / "sub" / "b.sh"), "new b");
  EXPECT_EQ(fs::status(root / "sub" / "b.sh").permissions(), fs::perms(0750));
  EXPECT_FALSE(fs::exists(root / "pravlo.xml"));
  EXPECT_FALSE(fs::exists(extract));
  EXPECT_EQ(ReadFile(root / "pravlo.pvx"), "new state");
  EXPECT_FALSE(fs::exists(root / "pravlo.pvx.new"));
  EXPECT_EQ(ReadFile(root / "updateparam.txt"), "-a \"b c\"  PRAVLORESTART");
  EXPECT_EQ(fake.Actions(), (std::vector<std::string>{kStop, kStart}));
  EXPECT_TRUE(serviceWasRunning);
  ASSERT_TRUE(Restarted());
  EXPECT_EQ(ReadFile(root / "restarted.txt"), root.string() + "\n-a\nb c\nPRAVLORESTART\n");
  // Two files and two clean-up steps fill the gauge; the texts were English.
  EXPECT_EQ(view.progress, std::make_pair(4, 4));
  EXPECT_TRUE(view.hidden);
  EXPECT_EQ(view.pages, std::vector<IPravloView::TPage>{IPravloView::pgInstall});  // nothing to wait for
  EXPECT_EQ(PravloTexts().GetText("sDeleteTempFile"), "Deleting temporary files...");
  EXPECT_EQ(view.texts.front(), "Stopping Service 'svc'...");
}

TEST_F(PravloInstaller, TheNewStateIsInPlaceOnceTheHandOverIsGone) {
  // Whenever Pravlo could be ended after the hand-over file went, the state is the new one.
  std::vector<std::string> states;
  view.onWait = [&] {
    if (!fs::exists(root / "pravlo.xml")) states.push_back(ReadFile(root / "pravlo.pvx"));
  };
  Run();
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(std::count(states.begin(), states.end(), "new state"), static_cast<long>(states.size()));
  EXPECT_FALSE(fs::exists(root / "pravlo.pvx.new"));
}

TEST_F(PravloInstaller, ProgramNameWithBlanksAndQuotesIsStartedAsItIs) {
  const fs::path odd = root / "Tes saro\" -x";
  fs::copy_file(FAKE_TESSARO, odd);
  HandOver({{"FileToStart", odd.string()}});
  Run();
  EXPECT_TRUE(boxes.empty());
  ASSERT_TRUE(Restarted());
  EXPECT_EQ(ReadFile(root / "restarted.txt"), root.string() + "\nPRAVLORESTART\n");
}

// Started through pkexec, Pravlo runs as root: Tessaro starts again as the user who asked.
TEST_F(PravloInstaller, ATessaroThatCannotBeStartedIsSaid) {
  // The update brings the program without its execute permission.
  WriteFile(extract / "Tessaro", "#!/bin/sh\n");
  fs::permissions(extract / "Tessaro", fs::perms(0644));
  Run();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Die Anwendung '" + program.string() + "' konnte nicht gestartet werden: " +
                          std::strerror(EACCES));
  EXPECT_EQ(ReadFile(root / "a.txt"), "new a");  // the update itself is in place
}

TEST_F(PravloInstaller, TessaroRestartsAsTheUserWhoStartedPravloThroughPkexec) {
  if (getuid() != 0) GTEST_SKIP() << "only root can start a program as another user";
  constexpr uid_t kNobody = 65534;
  testing_support::TEnv env;
  env.Set("PKEXEC_UID", std::to_string(kNobody).c_str());
  fs::permissions(base.path(), fs::perms(0755));
  fs::permissions(root, fs::perms(0777));  // the restarted stand-in writes its record there
  HandOver({});
  Run();
  EXPECT_TRUE(boxes.empty());
  ASSERT_TRUE(Restarted());
  struct stat st {};
  ASSERT_EQ(stat((root / "restarted.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kNobody);
  EXPECT_EQ(ReadFile(root / "restarted.txt"), root.string() + "\nPRAVLORESTART\n");
}

TEST_F(PravloInstaller, HandOverIsWrittenBackAsRead) {
  const std::string body =
      "<inifile>\n  <section name=\"Pravlo\">\n"
      "    <data name=\"ApplicationRootPath\">" + root.string() + "/</data>\n"
      "    <data name=\"ExtractedPath\">" + extract.string() + "/</data>\n"
      "    <data name=\"FileToStart\">" + program.string() + "</data>\n"
      "    <data name=\"FileCount\">2</data>\n  </section>\n</inifile>\n";
  WriteFile(root / "pravlo.xml", "<?xml version=\"1.0\"?>\n" + body);
  TPravloInstaller installer(view, root.string() + "/", temp.string() + "/", Short());
  ASSERT_TRUE(installer.ReadParameters());
  // The same values, re-serialised: with its encoding declared and CR LF line ends.
  std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
  for (char c : body) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(ReadFile(root / "pravlo.xml"), expected);
  EXPECT_EQ(installer.Parameters().Params, " PRAVLORESTART");
  EXPECT_EQ(installer.Parameters().Language, "German");
  EXPECT_FALSE(installer.Parameters().WriteParamFile);
}

TEST_F(PravloInstaller, LanguageOfTheHandOver) {
  struct Case {
    const char* language;
    const char* used;
    const char* text;
  } cases[] = {{"english", "english", "Installing new files."},
               {"French", "French", "Neue Dateien werden installiert."},
               {"Klingon", "German", "Neue Dateien werden installiert."}};
  for (const Case& c : cases) {
    HandOver({{"Language", c.language}});
    TPravloInstaller installer(view, root.string() + "/", temp.string() + "/", Short());
    ASSERT_TRUE(installer.ReadParameters()) << c.language;
    EXPECT_EQ(installer.Parameters().Language, c.used);
    EXPECT_EQ(PravloTexts().GetText("Label2"), c.text) << c.language;
  }
}

TEST_F(PravloInstaller, DamagedHandOverIsSetAsideAndTessaroStartsWhenItsPathIsSound) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> changes;
    const char* section;
    bool tessaroStarted;
  } cases[] = {
      {"missing section", {}, "Other", false},
      {"FileCount not a number", {{"FileCount", "2x"}}, "Pravlo", true},
      {"FileCount empty", {{"FileCount", ""}}, "Pravlo", true},
      {"root elsewhere", {{"ApplicationRootPath", "/usr/bin/"}}, "Pravlo", true},
      {"root relative", {{"ApplicationRootPath", "root/"}}, "Pravlo", true},
      {"program outside root", {{"FileToStart", "/bin/true"}}, "Pravlo", false},
      {"program in a subfolder", {{"FileToStart", (base / "root/custom/qeltmussvc.cfg").string()}}, "Pravlo", false},
      {"program climbs out", {{"FileToStart", (base / "root/../root/Tessaro").string()}}, "Pravlo", false},
      {"extract folder not in temp", {{"ExtractedPath", (base / "x/").string()}}, "Pravlo", true},
      {"extract folder is temp", {{"ExtractedPath", temp.string() + "/"}}, "Pravlo", true},
      {"extract folder climbs", {{"ExtractedPath", (temp / "../root").string()}}, "Pravlo", true},
      {"extract folder relative", {{"ExtractedPath", "0123/"}}, "Pravlo", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(root / "restarted.txt");
    fs::remove(Damaged());
    boxes.clear();
    HandOver(c.changes, c.section);
    Run();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Die Update Informations-Datei ist beschädigt. Das Update kann nicht installiert werden.");
    EXPECT_FALSE(fs::exists(root / "pravlo.xml"));
    EXPECT_TRUE(fs::exists(Damaged()));
    EXPECT_TRUE(fake.Calls().empty());  // no service touched
    EXPECT_EQ(ReadFile(root / "a.txt"), "old a");
    EXPECT_TRUE(fs::exists(extract));
    EXPECT_EQ(ReadFile(root / "pravlo.pvx"), "old state");
    if (c.tessaroStarted) {
      EXPECT_TRUE(Restarted());
    } else {
      std::this_thread::sleep_for(50ms);
      EXPECT_FALSE(fs::exists(root / "restarted.txt"));
    }
  }
}

TEST_F(PravloInstaller, FileCountOutOfRangeStillSizesTheGauge) {
  // Two files and two clean-up steps.
  const struct {
    const char* count;
    int maximum;
    int last;
  } cases[] = {{"2", 4, 4}, {"-5", 2, 4}, {"2147483647", 2147483647, 2147483647}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    fs::create_directories(extract / "sub");
    WriteFile(extract / "a.txt", "new a");
    WriteFile(extract / "sub" / "b.sh", "new b");
    HandOver({{"FileCount", c.count}});
    view.progress = {};
    Run();
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(view.progress, std::make_pair(c.last, c.maximum));
  }
}

TEST_F(PravloInstaller, LinksAreNeitherAcceptedNorFollowed) {
  // The program to start as a link to another program.
  fs::rename(program, root / "Real");
  fs::create_symlink(root / "Real", program);
  Run();
  ASSERT_EQ(boxes.size(), 1u);
  fs::remove(program);
  fs::rename(root / "Real", program);

  // The extract folder as a link to a folder elsewhere.
  boxes.clear();
  fs::create_directories(base / "elsewhere");
  fs::create_symlink(base / "elsewhere", temp / "LINKED");
  HandOver({{"ExtractedPath", (temp / "LINKED").string() + "/"}});
  Run();
  ASSERT_EQ(boxes.size(), 1u);

  // Links inside the extract folder are not installed but named; a link in the root is
  // replaced, its target kept.
  boxes.clear();
  WriteFile(base / "secret", "secret");
  fs::create_symlink(base / "secret", extract / "link");
  fs::remove(root / "a.txt");
  fs::create_symlink(base / "secret", root / "a.txt");
  HandOver({});
  Run();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Symbolische Links im Update wurden nicht installiert:\r\n" + root.string() + "/link");
  EXPECT_FALSE(fs::exists(root / "link"));
  EXPECT_EQ(ReadFile(base / "secret"), "secret");
  EXPECT_FALSE(fs::is_symlink(root / "a.txt"));
  EXPECT_EQ(ReadFile(root / "a.txt"), "new a");
}

TEST_F(PravloInstaller, MissingOrEmptyExtractFolder) {
  // An empty path is a missing folder too: the same box, with an empty name.
  for (const std::string& path : {extract.string() + "/", std::string()}) {
    SCOPED_TRACE(path);
    fs::remove_all(extract);
    fs::remove(sysctlDir / "calls");
    fake.SetState("active");
    boxes.clear();
    WriteFile(root / "pravlo.pvx.new", "new state");
    HandOver({{"ExtractedPath", path}});
    Run();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Update-Verzeichnis '" + path +
                            "' existiert nicht! Die neuen Dateien können nicht kopiert werden.\r\n"
                            "Bitte wiederholen Sie den Pravlo.");
    EXPECT_FALSE(fs::exists(root / "pravlo.xml"));
    EXPECT_FALSE(fs::exists(Damaged()));
    EXPECT_FALSE(fs::exists(root / "pravlo.pvx.new"));
    EXPECT_EQ(ReadFile(root / "pravlo.pvx"), "old state");
    // The service stays stopped and Tessaro is not started.
    EXPECT_EQ(fake.Actions(), std::vector<std::string>{kStop});
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(fs::exists(root / "restarted.txt"));
  }
}

TEST_F(PravloInstaller, FolderLinkInTheInstallationRefusesTheUpdate) {
  // sub/ of the installation leads elsewhere; the update has files for sub/.
  const fs::path outside = base / "outside";
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, root / "sub");
  Run();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "Das Update wird nicht installiert: '" + root.string() +
                          "/sub' ist ein symbolischer Link. Pravlo schreibt nur innerhalb des "
                          "Installations-Verzeichnisses.");
  EXPECT_TRUE(fs::is_empty(outside));
  // Refused before anything was copied; the hand-over stays for a try after the link is gone.
  // As after every update that was not installed, the service stays stopped.
  EXPECT_EQ(ReadFile(root / "a.txt"), "old a");
  EXPECT_TRUE(fs::exists(root / "pravlo.xml"));
  EXPECT_EQ(fake.Actions(), std::vector<std::string>{kStop});

  // A link that appears once the copy has begun is refused where the copy meets it.
  TPravloInstaller installer(view, root.string() + "/", temp.string() + "/", Short());
  try {
    installer.CopyFiles(extract.string(), root.string());
    ADD_FAILURE() << "the copy went through the link";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.what(), boxes[0]);
  }
  EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(PravloInstaller, SourceSwappedForALinkDuringTheCopyLeaksNothing) {
  fs::remove_all(extract / "sub");  // one file is enough; each round writes it to disk
  WriteFile(base / "secret", "secret");
  fs::create_symlink(base / "secret", temp / "link");
  // Swaps extract/a.txt with a link to the secret and back, again and again, in one step each.
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    const std::string target = (extract / "a.txt").string(), link = (temp / "link").string();
    while (!stop) renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
  });
  QeltDialogs::MessageDlgHook = [](const std::string&, QeltDialogs::TMsgDlgType, QeltDialogs::TMsgDlgButtons,
                                   int) { return int(QeltDialogs::mrAbort); };
  TPravloInstaller installer(view, root.string() + "/", temp.string() + "/", Short());
  int leaks = 0;
  for (int round = 0; round < 1000; ++round) {
    try {
      installer.CopyFiles(extract.string(), root.string());
    } catch (const platform::EAbort&) {
    }
    leaks += fs::exists(root / "a.txt") && ReadFile(root / "a.txt") == "secret";
    leaks += fs::is_symlink(root / "a.txt");
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(leaks, 0);
  EXPECT_EQ(ReadFile(base / "secret"), "secret");
}

TEST_F(PravloInstaller, CopyErrorRetryThenAbort) {
  // A folder where the update has a file: that copy fails until the folder goes.
  fs::create_directories(root / "sub" / "b.sh");
  answers = {QeltDialogs::mrRetry, QeltDialogs::mrAbort};
  Run();
  ASSERT_EQ(boxes.size(), 2u);
  // The file once, and the system's message for the failure as it stands.
  const std::string target = root.string() + "/sub/b.sh";
  EXPECT_EQ(boxes[0], "Beim kopieren der Dateien ist ein Fehler aufgetreten!\r\n\r\nDatei: " + target +
                          "\r\nFehlermeldung: " + std::strerror(EISDIR) +
                          "\r\n\r\nMögliche Ursachen:\r\n-Das Programm ist noch auf einem anderen Computer "
                          "geöffnet.\r\n-Ihre Berechtigungen reichen nicht aus, um die neuen Dateien zu "
                          "installieren.");
  EXPECT_EQ(boxButtons[0], (QeltDialogs::TMsgDlgButtons{QeltDialogs::mbAbort, QeltDialogs::mbRetry}));
  EXPECT_EQ(boxes[1], boxes[0]);
  // Abort ends silently: what was handed over stays for the next try; the installation may be
  // half-copied, so neither the service nor Tessaro is started.
  EXPECT_TRUE(fs::exists(root / "pravlo.xml"));
  EXPECT_TRUE(fs::exists(extract / "sub" / "b.sh"));
  EXPECT_EQ(ReadFile(root / "pravlo.pvx"), "old state");
  EXPECT_EQ(fake.Actions(), std::vector<std::string>{kStop});
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(fs::exists(root / "restarted.txt"));
}

// Runs `body` in a child process, as a Pravlo with lowered limits; its exit code, or 128 + the
// signal that ended it.
int InChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) _exit(body());
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The files of the installation, with their contents (the program's only by its size, which
// keeps a failure's report readable); hidden ones (a copy left) included.
std::map<std::string, std::string> FilesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file())
      files[fs::relative(e.path(), folder).string()] =
          e.path().filename() == "Tessaro" ? std::to_string(e.file_size()) + " bytes" : ReadFile(e.path());
  return files;
}

TEST_F(PravloInstaller, ACopyThatFailsPartWayLeavesTheInstallationAsItWas) {
  // Files the installation has, and one too large for the file-size limit: whichever the copy
  // meets first, none is replaced, and no copy is left behind.
  for (int i = 0; i < 8; ++i) {
    WriteFile(root / ("f" + std::to_string(i)), "old");
    WriteFile(extract / ("f" + std::to_string(i)), "new");
  }
  WriteFile(extract / "large.bin", std::string(256 * 1024, 'x'));
  HandOver({{"FileCount", "11"}});
  const auto before = FilesIn(root);
  const int code = InChild([this] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{128 * 1024, 128 * 1024};
    setrlimit(RLIMIT_FSIZE, &limit);
    answers = {QeltDialogs::mrAbort};
    Run();
    return boxes.size() == 1 && boxes[0].find(root.string() + "/large.bin\r\nFehlermeldung: " +
                                              std::strerror(EFBIG)) != std::string::npos ? 0 : 1;
  });
  EXPECT_EQ(code, 0) << "not the one copy error box naming the file and the limit";
  EXPECT_EQ(FilesIn(root), before);
  EXPECT_TRUE(fs::exists(extract / "large.bin"));
  EXPECT_FALSE(fs::exists(root / "restarted.txt"));
}

TEST_F(PravloInstaller, AFullOrReadOnlyFolderOfTheInstallationChangesNothing) {
  if (getuid() != 0) GTEST_SKIP() << "only root can mount the small file system this needs";
  // sub/ of the installation on a file system of its own, mounted (and gone again) in a child
  // process's own view of the mounts: one too small for the update's file, or one read-only.
  const struct {
    const char* what;
    unsigned long flags;
    int err;
  } cases[] = {{"full", 0, ENOSPC}, {"read-only", MS_RDONLY, EROFS}};
  for (int i = 0; i < 8; ++i) {
    WriteFile(root / ("f" + std::to_string(i)), "old");
    WriteFile(extract / ("f" + std::to_string(i)), "new");
  }
  WriteFile(extract / "sub" / "large.bin", std::string(512 * 1024, 'x'));
  HandOver({{"FileCount", "11"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = FilesIn(root);
    const int code = InChild([&] {
      const std::string sub = (root / "sub").string();
      fs::create_directories(sub);
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", sub.c_str(), "tmpfs", 0, "size=256k") != 0)
        return 10;
      WriteFile(root / "sub" / "b.sh", "old b");
      if (c.flags && mount(nullptr, sub.c_str(), nullptr, MS_REMOUNT | c.flags, nullptr) != 0) return 11;
      answers = {QeltDialogs::mrAbort};
      Run();
      if (boxes.size() != 1 || boxes[0].find("Fehlermeldung: " + std::string(std::strerror(c.err))) == std::string::npos)
        return 12;
      const auto onSub = FilesIn(root / "sub");
      return onSub == std::map<std::string, std::string>{{"b.sh", "old b"}} ? 0 : 13;
    });
    EXPECT_EQ(code, 0) << "10: no mount, 12: not the one box with the system's reason, 13: sub/ changed";
    EXPECT_EQ(FilesIn(root), before);
    EXPECT_TRUE(fs::exists(root / "pravlo.xml"));
    EXPECT_FALSE(fs::exists(root / "restarted.txt"));
  }
}

TEST_F(PravloInstaller, KilledPartWayAndStartedAgainInstallsWhole) {
  // Killed at each step of the writes: until every copy is made, every installed file is the old
  // one; later each is old or new, never a part. The next run installs the rest, leaves no copy
  // behind and starts Tessaro.
  const auto before = FilesIn(root);
  for (int step = 1;; ++step) {
    SCOPED_TRACE(step);
    fs::remove_all(root);
    fs::remove_all(extract);
    SetUp();
    if (testing_support::RunKilledAtWriteStep(step, [this] { Run(); }) == testing_support::TKillPoint::RanToTheEnd)
      break;
    for (const auto& [name, content] : FilesIn(root)) {
      if (name.starts_with(".") || name.find("/.") != std::string::npos) continue;  // an unfinished copy
      // The first four steps: the hand-over written back (two), then a copy of each file made.
      if (step <= 4) {
        EXPECT_EQ(content, before.count(name) ? before.at(name) : "") << name;
      } else if (before.count(name)) {
        EXPECT_TRUE(content == before.at(name) || content.starts_with("new")) << name;
      }
    }
    // Without its hand-over file the update is in place, and Tessaro starts as ever.
    const bool handedOver = fs::exists(root / "pravlo.xml");
    if (handedOver) Run();
    EXPECT_EQ(ReadFile(root / "a.txt"), "new a");
    EXPECT_EQ(ReadFile(root / "sub" / "b.sh"), "new b");
    EXPECT_FALSE(fs::exists(root / "pravlo.xml"));
    if (handedOver) {
      EXPECT_TRUE(Restarted());
    }
    // The copies of the update's files the killed run had made are gone.
    for (const auto& [name, content] : FilesIn(root))
      EXPECT_FALSE(name.starts_with(".a.txt.tmp.") || name.starts_with("sub/.b.sh.tmp.")) << name;
  }
}

TEST_F(PravloInstaller, CopiesAFileLargerThanItsAddressSpaceAllows) {
#ifdef TESSARO_ADDRESS_SANITIZER
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here";
#endif
  // The copy holds a small piece of the file at a time, not all of it.
  constexpr off_t kSize = 96 << 20;
  {
    const platform::FileDescriptor big(open((extract / "big.bin").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    ASSERT_EQ(ftruncate(big.Get(), kSize), 0);
    ASSERT_EQ(pwrite(big.Get(), "end", 3, kSize - 3), 3);
  }
  const int code = InChild([this] {
    // What the child uses now, and 32 MiB more.
    std::string status = ReadFile("/proc/self/status");
    const size_t at = status.find("VmSize:");
    const rlimit limit{(std::stoul(status.substr(at + 7)) << 10) + (32 << 20), RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &limit);
    try {
      TPravloInstaller installer(view, root.string() + "/", temp.string() + "/", Short());
      installer.CopyFiles(extract.string(), root.string());
    } catch (...) {
      return 1;
    }
    return boxes.empty() ? 0 : 2;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(fs::file_size(root / "big.bin"), static_cast<uintmax_t>(kSize));
  const platform::FileDescriptor copy(open((root / "big.bin").c_str(), O_RDONLY | O_CLOEXEC));
  char end[3] = {};
  EXPECT_EQ(pread(copy.Get(), end, 3, kSize - 3), 3);
  EXPECT_EQ(std::string(end, 3), "end");
}

TEST_F(PravloInstaller, CopyErrorRetryAfterTheCauseIsGone) {
  fs::create_directories(root / "sub" / "b.sh");
  answers = {QeltDialogs::mrRetry};
  onAnswer = [this] { fs::remove(root / "sub" / "b.sh"); };
  Run();
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(ReadFile(root / "sub" / "b.sh"), "new b");
  EXPECT_FALSE(fs::exists(root / "pravlo.xml"));
  EXPECT_TRUE(Restarted());
}

TEST_F(PravloInstaller, ServiceThatNeverStops) {
  fake.SetStateAfter("stop", "deactivating");
  Run();
  EXPECT_TRUE(boxes.empty());
  // One look before the stop, one after it, then the bounded polls; the installation goes on.
  const auto calls = fake.Calls();
  // (The stop and the start requests look at the state first.)
  EXPECT_EQ(std::count(calls.begin(), calls.end(), kShow), 1 + 1 + 1 + 3 + 1);
  EXPECT_EQ(ReadFile(root / "a.txt"), "new a");
  // A service still stopping is not started again.
  EXPECT_EQ(fake.Actions(), std::vector<std::string>{kStop});
  EXPECT_TRUE(Restarted());
}

TEST_F(PravloInstaller, ServiceIsStartedAgainUnlessItWasSeenStopped) {
  // A first look that fails tells nothing: the service counts as running, and starting it is
  // tried (in vain: the start looks at the state first, which fails again).
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool tried;
    bool sent;
  } cases[] = {
      {"running", [this] { fake.SetState("active"); }, true, true},
      {"stopped", [this] { fake.SetState("inactive"); }, false, false},
      {"query fails", [this] { fake.Answer("show", "Failed to connect to bus", 1); }, true, false},
      {"no such service", [this] { fake.SetNotFound(); }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(sysctlDir / "calls");
    fs::remove(root / "restarted.txt");
    view.texts.clear();
    c.arrange();
    HandOver({});
    fs::create_directories(extract);
    Run();
    EXPECT_EQ(serviceWasRunning, c.tried);
    EXPECT_EQ(std::count(view.texts.begin(), view.texts.end(), "Starting Service 'svc'..."), c.tried ? 1 : 0);
    const auto actions = fake.Actions();
    EXPECT_EQ(std::count(actions.begin(), actions.end(), kStart), c.sent ? 1 : 0);
    EXPECT_TRUE(Restarted());
  }
}

TEST_F(PravloInstaller, WithoutServiceConfigurationNoServiceIsTouched) {
  fs::remove(root / "custom" / "qeltmussvc.cfg");
  Run();
  EXPECT_TRUE(fake.Calls().empty());
  EXPECT_TRUE(Restarted());
}

TEST_F(PravloInstaller, UnwritableParamFile) {
  fs::create_directories(root / "updateparam.txt");  // a folder in its place
  Run();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("updateparam.txt"), std::string::npos) << boxes[0];
  // The files are in place; the run ends before the service and Tessaro are started.
  EXPECT_EQ(ReadFile(root / "a.txt"), "new a");
  EXPECT_EQ(fake.Actions(), std::vector<std::string>{kStop});
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(fs::exists(root / "restarted.txt"));
}

TEST_F(PravloInstaller, WaitsForTessaroUntilEndNowEndsIt) {
  auto running = platform::Process::Spawn({.argv = {program.string()}, .workDir = root.string()});
  ASSERT_TRUE(running);
  pid_t seen = 0;
  for (int i = 0; i < 500 && !IsProcessRunning(program.string(), seen); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(seen, running->Pid());
  TPravloInstaller installer(view, root.string() + "/", temp.string() + "/", Short());
  int waits = 0;
  view.onWait = [&] {
    if (view.pages.empty() || view.pages.back() != IPravloView::pgWaiting) return;
    // The button: pressed while the waiting page shows.
    if (++waits == 3) installer.CloseNow();
    running->Running();  // reaps it once it has ended, as its parent must
  };
  installer.Run();
  EXPECT_GE(waits, 3);
  EXPECT_EQ(installer.ProcessId(), running->Pid());
  EXPECT_EQ(running->ExitCode(), 128 + SIGTERM);
  EXPECT_EQ(view.pages.front(), IPravloView::pgWaiting);
  EXPECT_EQ(view.pages.back(), IPravloView::pgInstall);
  EXPECT_TRUE(Restarted());
}

TEST(PravloProcesses, FoundByTheirProgramFileAndEndedOnlyWhenTheyRunIt) {
  TempDir dir;
  const fs::path program = dir / "Tessaro";
  fs::copy_file(FAKE_TESSARO, program);
  const fs::path other = dir / "TESSARO";
  fs::copy_file(FAKE_TESSARO, other);
  auto stubborn = platform::Process::Spawn({.argv = {program.string(), "--ignore-term"}});
  ASSERT_TRUE(stubborn);
  ASSERT_TRUE(WaitForFile(dir / "ready"));  // it ignores SIGTERM from now on
  pid_t pid = 0;
  for (int i = 0; i < 500 && !IsProcessRunning(program.string(), pid); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(pid, stubborn->Pid());
  pid_t untouched = 4711;
  EXPECT_FALSE(IsProcessRunning(other.string(), untouched));  // same letters in another case
  EXPECT_EQ(untouched, 4711);
  EXPECT_FALSE(IsProcessRunning((dir / "missing").string(), untouched));

  // The number of a process that runs something else: nothing is sent.
  TerminateApp(pid, other.string(), 10ms);
  EXPECT_FALSE(stubborn->WaitFor(100ms));
  TerminateApp(getpid(), FAKE_TESSARO, 10ms);  // never itself

  // A program that ignores the request is killed after the wait.
  TerminateApp(pid, program.string(), 50ms);
  ASSERT_TRUE(stubborn->WaitFor(10s));
  EXPECT_EQ(stubborn->ExitCode(), 128 + SIGKILL);
}

}  // namespace
