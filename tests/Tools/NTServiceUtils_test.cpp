/*
 * Tests service calls shaped like those of the Windows service API but carried out by running
 * systemctl. A fake program stands in for it: a test sets a unit state or a fixed answer, makes a
 * call and compares the recorded command lines with the expected ones. Unit states become SERVICE_
 * codes; failures become EOSError with a Windows error code or, in the Try functions, false or
 * state 0. The program path is shared by the whole process, so the fixture sets it before a test
 * and clears it afterwards.
 */
#include "Tools/_NTServiceUtils.h"

#include <gtest/gtest.h>

#include "tests/fixtures/FakeSystemctl.h"
#include "tests/fixtures/TempDir.h"
#include "platform/Exception.h"

namespace {

using namespace ntservice;
using testing_support::FakeSystemctl;
using testing_support::TempDir;

// The exact command line of one state query. Tests compare it as text, so the order of the
// properties counts.
const char kShow[] = "show --property=LoadState,ActiveState,FreezerState,Result,ExecMainStatus -- svc";

class NTServiceUtils : public ::testing::Test {
 protected:
  void SetUp() override { SetSystemctlPath(fake.Path()); }
  void TearDown() override { SetSystemctlPath(""); }

  // Turns the raised error into a number that a table can hold; 0 means no error. Exceptions of
  // other types pass through and fail the test.
  unsigned ErrorOf(void (*op)(const std::string&), const std::string& name) {
    try {
      op(name);
    } catch (const platform::EOSError& e) {
      return e.ErrorCode;
    }
    return 0;
  }

  // Has to come before fake, which is built from its path.
  TempDir dir;
  FakeSystemctl fake{dir.path()};
};

TEST(ServiceState, TableOfUnitStates) {
  struct Case {
    const char* active;
    const char* freezer;
    // State 0 means unknown, as for an empty or unfamiliar active state. An empty freezer state
    // counts as not frozen, so "active" alone is running.
    std::uint32_t state;
  } cases[] = {
      {"inactive", "running", SERVICE_STOPPED},  {"failed", "", SERVICE_STOPPED},
      {"activating", "", SERVICE_START_PENDING}, {"deactivating", "", SERVICE_STOP_PENDING},
      {"active", "running", SERVICE_RUNNING},    {"active", "", SERVICE_RUNNING},
      {"reloading", "", SERVICE_RUNNING},        {"active", "thawing", SERVICE_CONTINUE_PENDING},
      {"active", "freezing", SERVICE_PAUSE_PENDING}, {"active", "frozen", SERVICE_PAUSED},
      {"", "", 0},                               {"bogus", "", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ServiceStateOf(c.active, c.freezer), c.state) << c.active << "/" << c.freezer;
}

TEST_F(NTServiceUtils, QueryFillsTheSevenFields) {
  fake.SetState("active");
  TServiceStatus s;
  QueryNTServiceStatus("svc", s);
  EXPECT_EQ(s.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
  EXPECT_EQ(s.dwCurrentState, SERVICE_RUNNING);
  EXPECT_EQ(s.dwControlsAccepted, SERVICE_ACCEPT_STOP);
  EXPECT_EQ(s.dwWin32ExitCode, 0u);
  // One query runs the program once and takes all its fields from that answer.
  EXPECT_EQ(fake.Calls(), std::vector<std::string>{kShow});

  fake.SetState("failed", "running", "exit-code", 3);
  QueryNTServiceStatus("svc", s);
  EXPECT_EQ(s.dwCurrentState, SERVICE_STOPPED);
  EXPECT_EQ(s.dwControlsAccepted, 0u);
  // A service that failed with exit status 3 reports this general code here and the 3 itself in
  // dwServiceSpecificExitCode.
  EXPECT_EQ(s.dwWin32ExitCode, ERROR_SERVICE_SPECIFIC_ERROR);
  EXPECT_EQ(s.dwServiceSpecificExitCode, 3u);
}

TEST_F(NTServiceUtils, FailedQueryGivesStateZeroNotStopped) {
  fake.SetNotFound();
  TServiceStatus s;
  // An arbitrary mark that shows whether a failed query touches this field.
  s.dwServiceType = 77;
  s.dwCurrentState = SERVICE_RUNNING;
  TryQueryNTServiceStatus("svc", s);
  EXPECT_EQ(s.dwCurrentState, 0u);
  EXPECT_EQ(s.dwServiceType, 77u);  // the other fields keep what they held
  // ErrorOf takes a function with a name alone, so a lambda without captures supplies the status
  // argument.
  EXPECT_EQ(ErrorOf([](const std::string& n) { TServiceStatus t; QueryNTServiceStatus(n, t); }, "svc"),
            ERROR_SERVICE_DOES_NOT_EXIST);

  // Here the service manager itself cannot be reached. The state is put back to running first, so
  // the 0 must come from this second query.
  fake.Answer("show", "Failed to connect to bus: Host is down\n", 1);
  s.dwCurrentState = SERVICE_RUNNING;
  TryQueryNTServiceStatus("svc", s);
  EXPECT_EQ(s.dwCurrentState, 0u);
}

TEST_F(NTServiceUtils, StartAsksTheStateFirstAndRefusesAServiceNotStopped) {
  struct Case {
    const char* active;
    const char* freezer;
    unsigned error;  // 0: started
  } cases[] = {
      {"inactive", "", 0},
      {"failed", "", 0},
      {"active", "", ERROR_SERVICE_ALREADY_RUNNING},
      {"activating", "", ERROR_SERVICE_ALREADY_RUNNING},
      {"deactivating", "", ERROR_SERVICE_ALREADY_RUNNING},
      {"active", "frozen", ERROR_SERVICE_ALREADY_RUNNING},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.active) + "/" + c.freezer);
    // Drops the record of the previous case, so the checks below see the calls of this one alone.
    std::filesystem::remove(dir / "calls");
    fake.SetState(c.active, c.freezer);
    EXPECT_EQ(ErrorOf(StartNTService, "svc"), c.error);
    // The fake keeps reporting the same state, so the second start goes the same way as the first;
    // that is why started holds two lines.
    EXPECT_EQ(TryStartNTService("svc"), c.error == 0);
    EXPECT_EQ(fake.Calls().front(), kShow);
    const std::vector<std::string> started = {"start -- svc", "start -- svc"};
    EXPECT_EQ(fake.Actions(), c.error ? std::vector<std::string>() : started);
  }
}

TEST_F(NTServiceUtils, StartFailuresCarryTheirCodes) {
  // Without a stopped state the start request would not be sent and the answers below would not be
  // used.
  fake.SetState("inactive");
  fake.Answer("start", "Failed to start nope.service: Unit nope.service not found.\n", 5);
  EXPECT_EQ(ErrorOf(StartNTService, "nope"), ERROR_SERVICE_DOES_NOT_EXIST);
  EXPECT_FALSE(TryStartNTService("nope"));
  fake.Answer("start", "Failed to start svc.service: Access denied\n", 4);
  EXPECT_EQ(ErrorOf(StartNTService, "svc"), ERROR_ACCESS_DENIED);
  fake.Answer("start", "Job for svc.service failed.\n", 1);
  try {
    StartNTService("svc");
    FAIL();
  } catch (const platform::EOSError& e) {
    // A failure that is neither a missing unit nor refused access gets this general code, and the
    // text of systemctl becomes the message, without its line break.
    EXPECT_EQ(e.ErrorCode, ERROR_EXCEPTION_IN_SERVICE);
    EXPECT_STREQ(e.what(), "Job for svc.service failed.");
  }
}

TEST_F(NTServiceUtils, StopOnlyAsksARunningService) {
  fake.SetState("inactive");
  EXPECT_FALSE(TryStopNTService("svc"));
  EXPECT_EQ(ErrorOf(StopNTService, "svc"), ERROR_SERVICE_NOT_ACTIVE);
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{kShow, kShow}));  // no stop request sent

  fake.SetState("active");
  EXPECT_TRUE(TryStopNTService("svc"));
  // With --no-block systemctl returns once the job is queued, so true means that the stop was
  // requested, not that the service has ended.
  EXPECT_EQ(fake.Calls().back(), "stop --no-block -- svc");
}

TEST_F(NTServiceUtils, UnsafeOrEmptyNamesNeverReachSystemctl) {
  // systemctl reads *, ? and [ as patterns that can match several units. Such names are refused
  // before the state query, so not even that call is recorded.
  for (const char* name : {"", "*", "svc?", "a[b]", "../etc/x", "a\nb"})
    EXPECT_EQ(ErrorOf(StartNTService, name), ERROR_INVALID_NAME) << name;
  EXPECT_TRUE(fake.Calls().empty());
  // A name that begins like an option stays a unit name.
  fake.SetState("inactive");
  EXPECT_TRUE(TryStartNTService("--force"));
  EXPECT_EQ(fake.Actions(), std::vector<std::string>{"start -- --force"});
}

TEST_F(NTServiceUtils, MissingServiceManager) {
  SetSystemctlPath((dir.path() / "no-such-program").string());
  EXPECT_EQ(ErrorOf(StartNTService, "svc"), ERROR_FILE_NOT_FOUND);
  TServiceStatus s;
  // Starts from running so that the 0 below must have been written by the failed query.
  s.dwCurrentState = SERVICE_RUNNING;
  TryQueryNTServiceStatus("svc", s);
  EXPECT_EQ(s.dwCurrentState, 0u);
}

TEST(NTServiceUtilsPath, SettingThenEnvironmentThenDefault) {
  // An empty path means no setting, which lets the environment variable and then the default
  // apply.
  SetSystemctlPath("");
  unsetenv("TESSARO_SYSTEMCTL");
  EXPECT_EQ(SystemctlPath(), "/usr/bin/systemctl");
  setenv("TESSARO_SYSTEMCTL", "/opt/fake", 1);
  EXPECT_EQ(SystemctlPath(), "/opt/fake");
  // The variable is still set here, so this shows that the explicit setting wins.
  SetSystemctlPath("/x/systemctl");
  EXPECT_EQ(SystemctlPath(), "/x/systemctl");
  // Both are cleared because they would carry over into later tests of the same process.
  SetSystemctlPath("");
  unsetenv("TESSARO_SYSTEMCTL");
}

}  // namespace
