#include "Tools/_RunProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/fixtures/TempDir.h"

using namespace std::chrono_literals;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;
namespace fs = std::filesystem;

namespace {

// Waits (bounded) until `file` has been written completely by a child (it renames it in place).
std::string AwaitFile(const fs::path& file) {
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (fs::exists(file)) return ReadFile(file);
    std::this_thread::sleep_for(5ms);
  }
  return "<never written>";
}

struct Child {
  pid_t pid;
  char state;
  std::string args;  // the command line, its arguments apart by spaces (the program's once it ran)
};

// The processes this one started that have not been reaped yet.
std::vector<Child> Children() {
  std::vector<Child> children;
  DIR* proc = opendir("/proc");
  while (dirent* e = readdir(proc)) {
    const std::string dir = std::string("/proc/") + e->d_name;
    std::ifstream stat(dir + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(line.c_str() + line.rfind(')') + 1, " %c %d", &state, &ppid) != 2 || ppid != getpid()) continue;
    std::string args = ReadFile(dir + "/cmdline");
    std::replace(args.begin(), args.end(), '\0', ' ');
    children.push_back({std::atoi(e->d_name), state, args});
  }
  closedir(proc);
  return children;
}

int Zombies() {
  int n = 0;
  for (const auto& c : Children()) n += c.state == 'Z';
  return n;
}

}  // namespace

TEST(RunProcess, WithoutWaitReturnsAtOnceAndTheProcessRunsOn) {
  TempDir tmp;
  std::uint32_t code = 0;
  // The child waits (bounded) for our go, so it still runs when the runner returns, however slow we are.
  ASSERT_TRUE(RunProcessEx(
      "/bin/sh -c \"i=0; while [ ! -e go ] && [ $i -lt 2000 ]; do sleep 0.01; i=$((i+1)); done; "
      "echo done > ran.tmp && mv ran.tmp ran\"",
      tmp.str(), code));
  EXPECT_EQ(code, kStillActive);
  WriteFile(tmp / "go", "");
  EXPECT_EQ(AwaitFile(tmp / "ran"), "done\n");
}

TEST(RunProcess, ReportsTheExitCodeInEveryWaitMode) {
  struct Case {
    const char* name;
    bool infinite;
    bool withCallback;
  };
  for (const Case c : {Case{"infinite", true, false}, Case{"polling", false, false}, Case{"callback", true, true}}) {
    std::uint32_t code = 0;
    int calls = 0;
    TRunProcessWaitEvent onWait = [&](bool&) { ++calls; };
    // Long enough that the first 10 ms wait ends before the child, also on a busy machine.
    EXPECT_TRUE(RunProcessEx("/bin/sh -c \"sleep 0.3; exit 3\"", "/", code,
                             {.Wait = true,
                              .OnWait = c.withCallback ? onWait : nullptr,
                              .Interval = 10,
                              .WaitInfinite = c.infinite}))
        << c.name;
    EXPECT_EQ(code, 3u) << c.name;
    EXPECT_EQ(calls > 0, c.withCallback) << c.name;
  }
}

TEST(RunProcess, TheWaitEventEndsTheProcessWithExitCode1) {
  std::uint32_t code = 0;
  int calls = 0;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(RunProcessEx("/bin/sleep 30", "/", code,
                           {.Wait = true, .OnWait = [&](bool& terminate) {
                              ++calls;
                              terminate = true;
                            }}));
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(calls, 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST(RunProcess, AnExceptionOfTheWaitEventReachesTheCaller) {
  std::uint32_t code = 7;
  EXPECT_THROW(RunProcessEx("/bin/sleep 2", "/", code,
                            {.Wait = true, .OnWait = [](bool&) { throw std::runtime_error("stop"); }}),
               std::runtime_error);
  EXPECT_EQ(code, 7u);
}

TEST(RunProcess, WhatCannotStartReturnsFalseAndKeepsTheExitCode) {
  TempDir tmp;
  for (const auto& [cmd, dir] : std::vector<std::pair<std::string, std::string>>{
           {"/no/such/program", tmp.str()},
           {"no-such-program-on-the-path", tmp.str()},
           {"/bin/true", (tmp / "missing").string()},
           {"", tmp.str()},
           {"   ", tmp.str()},
           {"\"\" /bin/true", tmp.str()}}) {
    std::uint32_t code = 42;
    EXPECT_FALSE(RunProcessEx(cmd, dir, code, {.Wait = true})) << cmd;
    EXPECT_EQ(code, 42u) << cmd;
    EXPECT_FALSE(RunProcess(cmd, dir)) << cmd;
  }
}

TEST(RunProcess, TheEnvironmentListIsAllTheChildSees) {
  TempDir tmp;
  std::uint32_t code = 0;
  ASSERT_TRUE(RunProcessEx("/bin/sh -c \"/bin/cat /proc/$$/environ > env\"", tmp.str(), code,
                           {.Wait = true, .Environment = std::vector<std::string>{"A=1", "B=two words"}}));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(ReadFile(tmp / "env"), std::string("A=1\0B=two words\0", 16));

  ASSERT_TRUE(RunProcessEx("/bin/sh -c \"/bin/cat /proc/$$/environ > env\"", tmp.str(), code,
                           {.Wait = true, .Environment = std::vector<std::string>{}}));
  EXPECT_EQ(ReadFile(tmp / "env"), "");
}

TEST(RunProcess, ArgumentsFollowTheWindowsRules) {
  TempDir tmp;
  fs::create_directory(tmp / "a folder");
  std::uint32_t code = 0;
  ASSERT_TRUE(RunProcessEx(R"("/bin/sh" -c "printf '%s|' \"$@\" > args" sh "two words" a\"b C:\dir\ "")",
                           (tmp / "a folder").string(), code, {.Wait = true}));
  EXPECT_EQ(ReadFile(tmp / "a folder" / "args"), "two words|a\"b|C:\\dir\\||");
}

// A program path with blanks written without quotes, as the script dialog's browse button puts
// it in, starts that program, as Windows starts it, with the rest of the line as its arguments.
TEST(RunProcess, AnUnquotedProgramPathWithBlanksIsFoundAsWindowsFindsIt) {
  TempDir tmp;
  fs::create_directories(tmp / "my scripts" / "sub dir");
  const fs::path script = tmp / "my scripts" / "sub dir" / "up now.sh";
  WriteFile(script, "#!/bin/sh\nprintf '%s|' \"$@\" > args\n");
  fs::permissions(script, fs::perms::owner_all);
  const struct {
    std::string line, args;
  } table[] = {
      {script.string(), "|"},
      {script.string() + "  ", "|"},
      {script.string() + " one \"two words\"", "one|two words|"},
      {"my scripts/sub dir/up now.sh x", "x|"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.line);
    fs::remove(tmp / "args");
    std::uint32_t code = 1;
    ASSERT_TRUE(RunProcessEx(row.line, tmp.str(), code, {.Wait = true}));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(ReadFile(tmp / "args"), row.args);
  }
  std::uint32_t code = 42;
  EXPECT_FALSE(RunProcessEx((tmp / "my scripts" / "missing one").string(), tmp.str(), code, {.Wait = true}));

  // Without a working folder, a relative path is the current folder's.
  const fs::path before = fs::current_path();
  fs::current_path(tmp.path());
  fs::remove(tmp / "args");
  const bool ran = RunProcessEx("my scripts/sub dir/up now.sh y", "", code, {.Wait = true});
  fs::current_path(before);
  EXPECT_TRUE(ran);
  EXPECT_EQ(ReadFile(tmp / "args"), "y|");
}

TEST(RunProcess, TheChildHoldsNoDescriptorOfOursBeyondTheStandardOnes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);  // inheritable on purpose
  const int file = open("/dev/null", O_RDONLY);
  ASSERT_TRUE(RunProcess("/bin/sleep 31", "/"));
  close(fds[0]);
  close(fds[1]);
  close(file);
  // Look at the child once it runs the program and sleeps: while sleep starts up it opens
  // files of its own for a moment (the locale). Known by its command line: a sleep an earlier
  // test left to the reaper may still run.
  pid_t pid = 0;
  for (auto end = std::chrono::steady_clock::now() + 10s; !pid && std::chrono::steady_clock::now() < end;) {
    for (const auto& c : Children())
      if (c.args == "/bin/sleep 31 " && c.state == 'S') pid = c.pid;
    if (!pid) std::this_thread::sleep_for(5ms);
  }
  ASSERT_NE(pid, 0);
  std::vector<std::string> open;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    open.push_back(e.path().filename().string());
  std::sort(open.begin(), open.end());
  kill(pid, SIGTERM);
  EXPECT_EQ(open, (std::vector<std::string>{"0", "1", "2"}));
}

TEST(RunProcess, AProcessNotWaitedForLeavesNoZombie) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(RunProcess("/bin/true", "/"));
  // Bounded: the background reaper gets them as they end. Wait until all three have ended
  // and gone, since a child still running is no zombie yet.
  auto end = std::chrono::steady_clock::now() + 10s;
  while (!Children().empty() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(Zombies(), 0);
  EXPECT_TRUE(Children().empty());
}
