#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QTest>
#include <cstring>
#include <thread>

#include <QMessageBox>

#include "controls/QeltDialogsQt.h"
#include "controls/_AnimatedProgressBar.h"
#include "controls/_BorderPanel.h"
#include "controls/_QeltButton.h"
#include "tests/fixtures/FakeSystemctl.h"
#include "tests/fixtures/TempDir.h"
#include "platform/Process.h"
#include "tests/update/TestArchive.h"
#include "tests/update/TitleBarButtons.h"
#include "tests/updatehelper/HandOverFile.h"
#include "Tools/QeltDialogs.h"
#include "Tools/_XMLIniFile_openxml.h"
#include "update/_PravloTarGzExtractor.h"
#include "updatehelper/qt/_frmPravlo.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
using updatehelper::TfrmPravlo;

// The hand-over file of an update of one file, Tessaro in root to be started again.
void WriteHandOver(const fs::path& root, const fs::path& extract) {
  handover_test::WriteHandOver(root / "pravlo.xml", {{"ApplicationRootPath", root.string() + "/"},
                                                      {"ExtractedPath", extract.string() + "/"},
                                                      {"FileToStart", (root / "Tessaro").string()},
                                                      {"FileCount", "1"}});
}

TEST(frmPravlo, PagesTextsAndLayout) {
  TempDir dir;
  TfrmPravlo form(dir.str() + "/", dir.str() + "/");
  form.Timer->stop();  // no run here
  form.show();
  EXPECT_EQ(form.windowTitle(), "Pravlo");
  EXPECT_EQ(form.size(), QSize(382, 141));
  EXPECT_EQ(TitleBarButtons(form), "");  // no close box: the run ends the program itself
  EXPECT_TRUE(form.pnlStartUp->isVisible());
  EXPECT_FALSE(form.pnlWaiting->isVisible());
  EXPECT_FALSE(form.pnlInstall->isVisible());
  EXPECT_EQ(form.btnCloseNow->Caption(), "Anwendung jetzt beenden");
  EXPECT_EQ(form.Label3->text(), "Warte bis die zu aktualsierende Anwendung beendet wurde...");
  EXPECT_EQ(form.pnlWaiting->BorderColor(), 0xFF6666u);
  EXPECT_TRUE(form.AnimatedProgressBar1->Animate());
  EXPECT_EQ(form.AnimatedProgressBar1->BarSpeed(), 10);
  EXPECT_EQ(form.AnimatedProgressBar1->geometry(), QRect(12, 31, 341, 9));

  form.ShowPage(IPravloView::pgWaiting);
  EXPECT_TRUE(form.pnlWaiting->isVisible());
  EXPECT_FALSE(form.pnlStartUp->isVisible());
  // The wait keeps the window alive: the marquee moves meanwhile.
  const int before = form.AnimatedProgressBar1->Position();
  for (int i = 0; i < 100 && form.AnimatedProgressBar1->Position() == before; ++i) form.ProcessMessages(20ms);
  EXPECT_NE(form.AnimatedProgressBar1->Position(), before);

  form.ShowPage(IPravloView::pgInstall);
  form.SetProgress(3, 4);
  form.SetFileNameText("a.txt");
  EXPECT_EQ(form.pbProgress->value(), 3);
  EXPECT_EQ(form.pbProgress->maximum(), 4);
  EXPECT_EQ(form.lblFileName->text(), "a.txt");

  PravloTexts().SetLanguage(TLanguageDispatcher::English);
  form.LanguageChanged();
  EXPECT_EQ(form.btnCloseNow->Caption(), "Terminate Application now");
  EXPECT_EQ(form.Label2->text(), "Installing new files.");
  PravloTexts().SetLanguage(TLanguageDispatcher::German);
}

TEST(frmPravlo, MessageBoxCaptionsFollowTheLanguage) {
  TempDir dir;
  TfrmPravlo form(dir.str() + "/", dir.str() + "/");
  form.Timer->stop();
  auto captions = [] {
    auto box = QeltDialogs::CreateMessageBox("x", QeltDialogs::mtError, {QeltDialogs::mbAbort, QeltDialogs::mbRetry});
    QStringList texts{box->windowTitle()};
    for (QAbstractButton* b : box->buttons()) texts << b->text();
    texts.sort();
    return texts;
  };
  EXPECT_EQ(captions(), (QStringList{"&Abbrechen", "&Wiederholen", "Fehler"}));
  PravloTexts().SetLanguage(TLanguageDispatcher::English);
  EXPECT_EQ(captions(), (QStringList{"Abort", "Error", "Retry"}));
  PravloTexts().SetLanguage(TLanguageDispatcher::German);
}

// The window's own run, offscreen in this process: a copy error answered Retry, then Abort,
// through the dialog hook; the run ends and the window closes.
TEST(frmPravlo, CopyErrorAnsweredRetryThenAbort) {
  TempDir base;
  const fs::path root = base / "root", extract = base / "tmp" / "00112233445566778899AABBCCDDEEFF";
  fs::create_directories(root / "a.txt");  // a folder where the update has a file
  fs::create_directories(extract);
  fs::copy_file(FAKE_TESSARO, root / "Tessaro");
  WriteFile(extract / "a.txt", "new");
  WriteHandOver(root, extract);
  std::vector<int> answers = {QeltDialogs::mrRetry, QeltDialogs::mrAbort};
  std::vector<std::string> boxes;
  TfrmPravlo* window = nullptr;
  bool closedDuringRun = false;
  QeltDialogs::MessageDlgHook = [&](const std::string& msg, QeltDialogs::TMsgDlgType,
                                    QeltDialogs::TMsgDlgButtons, int) {
    boxes.push_back(msg);
    closedDuringRun |= window->close();  // refused while the run goes on
    const int answer = answers.at(boxes.size() - 1);
    return answer;
  };
  TPravloTimings timings;
  timings.pauseSteps = 1;
  TfrmPravlo form(root.string() + "/", (base / "tmp").string() + "/", timings);
  window = &form;
  bool finished = false;
  QObject::connect(&form, &TfrmPravlo::Finished, [&] { finished = true; });
  form.show();
  for (int i = 0; i < 300 && !finished; ++i) form.ProcessMessages(50ms);
  QeltDialogs::MessageDlgHook = nullptr;
  ASSERT_TRUE(finished);
  EXPECT_FALSE(closedDuringRun);
  EXPECT_FALSE(form.isVisible());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].find("Datei: " + root.string() + "/a.txt"), std::string::npos) << boxes[0];
  EXPECT_TRUE(form.pnlInstall->isVisibleTo(&form));
  EXPECT_EQ(form.lblFileName->text(), "a.txt");
  EXPECT_TRUE(fs::exists(root / "pravlo.xml"));
  EXPECT_TRUE(fs::exists(extract / "a.txt"));
  EXPECT_FALSE(fs::exists(root / "restarted.txt"));
}

// The waiting page's button, pressed with the mouse, ends the awaited program; the run goes on
// and installs.
TEST(frmPravlo, CloseNowPressedEndsTheAwaitedProgram) {
  TempDir base;
  const fs::path root = base / "root", extract = base / "tmp" / "00112233445566778899AABBCCDDEEFF";
  fs::create_directories(root);
  fs::create_directories(extract);
  fs::copy_file(FAKE_TESSARO, root / "Tessaro");
  WriteFile(root / "a.txt", "old");
  WriteFile(extract / "a.txt", "new");
  WriteHandOver(root, extract);
  auto tessaro = platform::Process::Spawn({.argv = {(root / "Tessaro").string()}, .workDir = root.string()});
  ASSERT_TRUE(tessaro);
  TPravloTimings timings;
  timings.processPoll = 20ms;
  timings.pauseSteps = 1;
  TfrmPravlo form(root.string() + "/", (base / "tmp").string() + "/", timings);
  bool finished = false, pressed = false;
  QObject::connect(&form, &TfrmPravlo::Finished, [&] { finished = true; });
  // The run waits inside the window's timer tick: a second timer looks for the waiting page.
  QTimer person;
  QObject::connect(&person, &QTimer::timeout, [&] {
    if (pressed || !form.btnCloseNow->isVisible()) return;
    EXPECT_EQ(ReadFile(root / "a.txt"), "old");
    QTest::mouseClick(form.btnCloseNow, Qt::LeftButton);
    pressed = true;
  });
  person.start(20);
  form.show();
  for (int i = 0; i < 400 && !finished; ++i) form.ProcessMessages(50ms);
  if (!finished) {
    ADD_FAILURE() << "the button did not end the awaited program";
    WriteFile(root / "quit", "");
    for (int i = 0; i < 400 && !finished; ++i) form.ProcessMessages(50ms);
  }
  EXPECT_TRUE(pressed);
  ASSERT_TRUE(finished);
  EXPECT_TRUE(tessaro->WaitFor(10s));
  EXPECT_EQ(ReadFile(root / "a.txt"), "new");
  EXPECT_FALSE(fs::exists(root / "pravlo.xml"));
}

// The environment of this program with the given variables set.
std::vector<std::string> EnvironmentWith(const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const auto& [k, v] : set) replaced |= std::strncmp(*e, (k + "=").c_str(), k.size() + 1) == 0;
    if (!replaced) env.emplace_back(*e);
  }
  for (const auto& [k, v] : set) env.push_back(k + "=" + v);
  return env;
}

// An installation with Pravlo and the stand-in Tessaro, and an update unpacked by the real
// extractor, which writes the hand-over file.
struct Installation {
  TempDir base;
  const fs::path root = base / "root", temp = base / "tmp";
  std::string extracted;

  explicit Installation(const std::vector<test_archive::Entry>& update) {
    fs::create_directories(root / "custom");
    fs::create_directories(temp);
    fs::copy_file(PRAVLO_PROGRAM, root / "Pravlo");
    fs::copy_file(FAKE_TESSARO, root / "Tessaro");
    WriteFile(base / "update.tar.gz", test_archive::Build(update));
    TPravloTarGzExtractor extractor;
    extractor.SetFileName((base / "update.tar.gz").string());
    extractor.SetDirectory(CreateUniqueExtractDirectory(temp.string()));
    extractor.SetApplicationRootPath(root.string());
    extractor.SetFileToStart((root / "Tessaro").string());
    extractor.SetSaveParameters(true);
    extractor.SetWriteParamFile(true);
    extractor.Execute();
    extracted = extractor.Directory();
  }

  std::unique_ptr<platform::Process> StartTessaro() const {
    return platform::Process::Spawn({.argv = {(root / "Tessaro").string()}, .workDir = root.string()});
  }
  // `before`: a program that starts Pravlo in its place (exec), such as one that sets a limit.
  std::unique_ptr<platform::Process> StartPravlo(std::vector<std::pair<std::string, std::string>> env = {},
                                                 std::vector<std::string> before = {}) const {
    env.insert(env.end(), {{"QT_QPA_PLATFORM", "offscreen"}, {"TMPDIR", temp.string()}});
    before.push_back((root / "Pravlo").string());
    return platform::Process::Spawn({.argv = before, .workDir = root.string(), .environment = EnvironmentWith(env)});
  }
  // Lets the stand-in end, then waits for Pravlo to install and end.
  void EndTessaroAndAwait(platform::Process& tessaro, platform::Process& pravlo) const {
    WriteFile(root / "quit", "");
    ASSERT_TRUE(tessaro.WaitFor(60s));
    fs::remove(root / "quit");
    ASSERT_TRUE(pravlo.WaitFor(120s)) << "Pravlo did not end";
    EXPECT_EQ(pravlo.ExitCode(), 0);
  }
};

// The real extractor writes the hand-over file, Pravlo (offscreen) waits for the running
// stand-in Tessaro, installs once it has ended, and starts it again.
TEST(PravloProgram, InstallsAHandedOverUpdateAndStartsTessaroAgain) {
  Installation inst({test_archive::Folder("data"), test_archive::File("data/readme.txt", "new readme", 0640),
                     test_archive::File("tool.sh", "#!/bin/sh\n", 0755), test_archive::File("old.txt", "new")});
  const fs::path& root = inst.root;
  TempDir sysctl;
  WriteFile(root / "old.txt", "old");
  WriteFile(root / "pravlo.pvx", "old state");
  WriteFile(root / "pravlo.pvx.new", "new state");
  WriteFile(root / "custom" / "qeltmussvc.cfg", "[Global]\nServiceName=qelt.service\n");
  testing_support::FakeSystemctl fake(sysctl.path());
  fake.SetState("active");
  fake.SetStateAfter("stop", "inactive");
  fake.SetStateAfter("start", "active");
  ASSERT_TRUE(fs::exists(root / "pravlo.xml"));

  auto tessaro = inst.StartTessaro();
  ASSERT_TRUE(tessaro);
  auto pravlo = inst.StartPravlo({{"TESSARO_SYSTEMCTL", fake.Path()}});
  ASSERT_TRUE(pravlo);
  // While the stand-in runs, Pravlo waits and nothing is installed.
  EXPECT_FALSE(pravlo->WaitFor(3s));
  EXPECT_EQ(ReadFile(root / "old.txt"), "old");
  EXPECT_TRUE(fs::exists(root / "pravlo.xml"));
  EXPECT_TRUE(fake.Calls().empty());

  ASSERT_NO_FATAL_FAILURE(inst.EndTessaroAndAwait(*tessaro, *pravlo));

  EXPECT_EQ(ReadFile(root / "old.txt"), "new");
  EXPECT_EQ(ReadFile(root / "data" / "readme.txt"), "new readme");
  EXPECT_EQ(fs::status(root / "data" / "readme.txt").permissions(), fs::perms(0640));
  EXPECT_EQ(fs::status(root / "tool.sh").permissions(), fs::perms(0755));
  EXPECT_FALSE(fs::exists(root / "pravlo.xml"));
  EXPECT_FALSE(fs::exists(inst.extracted));
  EXPECT_EQ(ReadFile(root / "pravlo.pvx"), "new state");
  EXPECT_FALSE(fs::exists(root / "pravlo.pvx.new"));
  EXPECT_EQ(ReadFile(root / "updateparam.txt"), " PRAVLORESTART");
  EXPECT_EQ(fake.Actions(), (std::vector<std::string>{"stop --no-block -- qelt.service", "start -- qelt.service"}));
  // The stand-in, started again, wrote down its folder and arguments.
  ASSERT_TRUE(handover_test::WaitForFile(root / "restarted.txt"));
  EXPECT_EQ(ReadFile(root / "restarted.txt"), root.string() + "\nPRAVLORESTART\n");
}

// Tessaro started again while an update is being installed starts a second Pravlo: of two on
// one installation, one ends at once without touching anything and the other installs. One
// that was killed does not keep the next one out.
TEST(PravloProgram, OnlyOnePravloAtATimeInstallsAndAKilledOneKeepsNoneOut) {
  Installation inst({test_archive::File("old.txt", "new")});
  const fs::path& root = inst.root;
  WriteFile(root / "old.txt", "old");
  const std::string handOver = ReadFile(root / "pravlo.xml");
  auto tessaro = inst.StartTessaro();
  ASSERT_TRUE(tessaro);
  std::unique_ptr<platform::Process> pravlos[] = {inst.StartPravlo(), inst.StartPravlo()};
  ASSERT_TRUE(pravlos[0] && pravlos[1]);
  int ended = -1;
  for (int i = 0; i < 600 && ended < 0; ++i)
    for (int p : {0, 1})
      if (ended < 0 && pravlos[p]->WaitFor(50ms)) ended = p;
  ASSERT_GE(ended, 0) << "both Pravlos went on";
  EXPECT_EQ(pravlos[ended]->ExitCode(), 0);
  std::unique_ptr<platform::Process>& waiting = pravlos[1 - ended];
  EXPECT_FALSE(waiting->WaitFor(2s)) << "the other one ended too";
  EXPECT_EQ(ReadFile(root / "pravlo.xml"), handOver);
  EXPECT_EQ(ReadFile(root / "old.txt"), "old");
  EXPECT_TRUE(fs::exists(inst.extracted));

  waiting->Kill();
  auto next = inst.StartPravlo();
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->WaitFor(3s)) << "the next Pravlo did not wait for Tessaro";
  ASSERT_NO_FATAL_FAILURE(inst.EndTessaroAndAwait(*tessaro, *next));
  EXPECT_EQ(ReadFile(root / "old.txt"), "new");
  EXPECT_FALSE(fs::exists(root / "pravlo.xml"));
  ASSERT_TRUE(handover_test::WaitForFile(root / "restarted.txt"));
}

// A write beyond the file-size limit (ulimit -f) is a copy error like any other, shown in the box
// that waits for Abort or Retry: the limit's signal does not end Pravlo half-way, and nothing of
// the installation is replaced.
TEST(PravloProgram, AFileSizeLimitIsACopyErrorNotTheEnd) {
  Installation inst({test_archive::File("old.txt", "new"), test_archive::File("large.bin", std::string(2 << 20, 'x'))});
  const fs::path& root = inst.root;
  WriteFile(root / "old.txt", "old");
  auto pravlo = inst.StartPravlo({}, {"/usr/bin/prlimit", "--fsize=1048576", "--"});
  ASSERT_TRUE(pravlo);
  // Past its start (1 s) and pause (5 s), the box is up and waits for an answer nobody gives here.
  EXPECT_FALSE(pravlo->WaitFor(20s)) << "Pravlo ended with " << pravlo->ExitCode().value_or(-1);
  pravlo->Kill();
  EXPECT_EQ(ReadFile(root / "old.txt"), "old");
  EXPECT_FALSE(fs::exists(root / "large.bin"));
  EXPECT_TRUE(fs::exists(root / "pravlo.xml"));
  EXPECT_FALSE(fs::exists(root / "restarted.txt"));
}

// An update of more folders than the usual limit of open descriptors (1024) is installed whole:
// each folder is held open until every file is in place.
TEST(PravloProgram, InstallsAnUpdateOfManyFolders) {
  constexpr int kFolders = 1100;
  std::vector<test_archive::Entry> update;
  for (int i = 0; i < kFolders; ++i) {
    update.push_back(test_archive::Folder("d" + std::to_string(i)));
    update.push_back(test_archive::File("d" + std::to_string(i) + "/f", "new"));
  }
  Installation inst(update);
  auto pravlo = inst.StartPravlo({}, {"/usr/bin/prlimit", "--nofile=1024:" + std::to_string(4 * kFolders), "--"});
  ASSERT_TRUE(pravlo);
  ASSERT_TRUE(pravlo->WaitFor(120s)) << "Pravlo did not end";
  EXPECT_EQ(pravlo->ExitCode(), 0);
  EXPECT_FALSE(fs::exists(inst.root / "pravlo.xml"));
  int installed = 0;
  for (int i = 0; i < kFolders; ++i) installed += fs::exists(inst.root / ("d" + std::to_string(i)) / "f");
  EXPECT_EQ(installed, kFolders);
  EXPECT_TRUE(handover_test::WaitForFile(inst.root / "restarted.txt"));
}

TEST(PravloProgram, WithoutHandOverEndsAtOnce) {
  TempDir root;
  fs::copy_file(PRAVLO_PROGRAM, root / "Pravlo");
  auto pravlo = platform::Process::Spawn(
      {.argv = {(root / "Pravlo").string()},
       .environment = EnvironmentWith({{"QT_QPA_PLATFORM", "offscreen"}})});
  ASSERT_TRUE(pravlo);
  ASSERT_TRUE(pravlo->WaitFor(60s));
  EXPECT_EQ(pravlo->ExitCode(), 0);
}

}  // namespace
