// Pravlo through pkexec: a stand-in pkexec on the path records its arguments and runs the
// command (or answers as a refused password prompt does); a stand-in Pravlo records its start.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "tests/fixtures/ScopedEnv.h"
#include "tests/fixtures/TempDir.h"
#include "tests/fixtures/Unprivileged.h"
#include "update/_Pravlo.h"
#include "update/_PravloElevation.h"

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

namespace {

enum class Folder { Writable, WithService, NotWritable };

struct Case {
  const char* name;
  Folder folder;
  const char* pkexec;  // "runs", "exit 126", "exit 127", or "" for none on the path
  bool throughPkexec, started;
  const char* refusedText;  // a part of the text for the user; "" when nothing is refused
  bool withoutPravlo = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class HelperStart : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    for (const TempDir* d : {&bin_, &program_}) fs::permissions(d->path(), fs::perms(0755));
    fs::permissions(record_.path(), fs::perms(0777));  // also for the stand-ins of another user
    // Written whole and then renamed: the test reads it as soon as it is there.
    const std::string ran = (record_ / "pravlo.ran").string();
    WriteScript(program_ / "Pravlo", "pwd > " + ran + ".part && /bin/mv " + ran + ".part " + ran + "\n");
    env_.Set("PATH", bin_.str().c_str());  // no pkexec of the system
    env_.Set("DISPLAY", ":7");
    env_.Set("TMPDIR", record_.str().c_str());
    env_.Set("TESSARO_PRIVATE", "not handed on");
    for (const char* name : {"XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "LANG",
                             "LC_ALL", "LANGUAGE", "QT_QPA_PLATFORM", "TESSARO_SYSTEMCTL"})
      env_.Set(name, nullptr);
  }
  void TearDown() override { fs::permissions(program_.path(), fs::perms(0755)); }

  static void WriteScript(const fs::path& file, const std::string& body) {
    WriteFile(file, "#!/bin/sh\n" + body);
    fs::permissions(file, fs::perms(0755));
  }
  void PutPkexec(const std::string& answer) {
    if (answer.empty()) return;
    WriteScript(bin_ / "pkexec", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " +
                                     (record_ / "pkexec.args").string() + "\n" +
                                     (answer == "runs" ? "exec \"$@\"\n" : answer + "\n"));
  }
  // The stand-in Pravlo's folder once it ran; empty when it did not within a bound.
  std::string PravloRanIn() const {
    for (int i = 0; i < 500 && !fs::exists(record_ / "pravlo.ran"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ReadFile(record_ / "pravlo.ran");
  }
  std::vector<std::string> PkexecArguments() const {
    std::vector<std::string> lines;
    std::string text = ReadFile(record_ / "pkexec.args"), line;
    for (char c : text) {
      if (c != '\n') line += c;
      else lines.push_back(std::exchange(line, {}));
    }
    return lines;
  }

  TempDir bin_, program_, record_;
  testing_support::TEnv env_;
};

}  // namespace

TEST_P(HelperStart, GoesThroughPkexecExactlyWhenTheRightsAreNeeded) {
  const Case& c = GetParam();
  PutPkexec(c.pkexec);
  if (c.withoutPravlo) fs::remove(program_ / "Pravlo");
  if (c.folder == Folder::WithService) {
    fs::create_directory(program_ / "custom");
    WriteFile(program_ / "custom" / "qeltmussvc.cfg", "[Global]\nServiceName=qelt.service\n");
  }
  const std::string folder = program_.str() + "/";
  std::string refused;
  bool started;
  {
    // A folder of another user: root's folder, seen by "nobody" when the tests run as root.
    std::optional<testing_support::Unprivileged> nobody;
    if (c.folder == Folder::NotWritable) {
      fs::permissions(program_.path(), fs::perms(0555));
      nobody.emplace();
      ASSERT_TRUE(HelperNeedsAdministrator(folder));
    }
    started = StartUpdateHelper(folder, &refused);
  }
  EXPECT_EQ(started, c.started);
  EXPECT_EQ(fs::exists(record_ / "pkexec.args"), c.throughPkexec);
  if (c.started) {
    EXPECT_EQ(PravloRanIn(), program_.str() + "\n");
    EXPECT_EQ(refused, "");
  } else {
    EXPECT_FALSE(fs::exists(record_ / "pravlo.ran"));
    EXPECT_NE(refused.find(c.refusedText), std::string::npos) << refused;
    EXPECT_NE(refused.find("Nothing was changed"), std::string::npos) << refused;
  }
  if (c.throughPkexec) {
    EXPECT_EQ(PkexecArguments(),
              (std::vector<std::string>{"/usr/bin/env", "-C", folder, "DISPLAY=:7", "TMPDIR=" + record_.str(),
                                        "SEE_MASK_NOZONECHECKS=1", folder + "Pravlo"}));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, HelperStart,
    testing::Values(Case{"writable", Folder::Writable, "runs", false, true, ""},
                    Case{"another_users", Folder::NotWritable, "runs", true, true, ""},
                    Case{"with_a_service", Folder::WithService, "runs", true, true, ""},
                    Case{"password_refused", Folder::NotWritable, "exit 126", true, false, "password was not given"},
                    Case{"not_authorised", Folder::NotWritable, "exit 127", true, false, "password was not given"},
                    Case{"no_pkexec", Folder::NotWritable, "", false, false, "pkexec (polkit)"},
                    // Named before pkexec asks: env's exit 127 would read as a refused password.
                    Case{"pravlo_missing", Folder::WithService, "runs", false, false,
                         "its helper program Pravlo is missing from", true},
                    Case{"pravlo_missing_writable", Folder::Writable, "runs", false, false,
                         "its helper program Pravlo is missing from", true}),
    [](const auto& param) { return std::string(param.param.name); });

// A prompt nobody answers does not hold Tessaro for ever: after the bound, nothing was started.
TEST(HelperStartElevated, UnansweredPromptEndsAfterTheBound) {
  TempDir bin, program;
  testing_support::TEnv env;
  env.Set("PATH", bin.str().c_str());
  for (const fs::path& file : {bin / "pkexec", program / "Pravlo"}) {
    WriteFile(file, "#!/bin/sh\nexec /bin/sleep 60\n");
    fs::permissions(file, fs::perms(0755));
  }
  std::string why;
  EXPECT_FALSE(StartHelperElevated(program.str() + "/", {}, &why, std::chrono::milliseconds(300)));
  EXPECT_NE(why.find("not given in time"), std::string::npos) << why;
}
