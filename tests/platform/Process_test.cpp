#include "platform/Process.h"
#include "platform/Signals.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <cerrno>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

using namespace std::chrono_literals;
using platform::Process;
using platform::SpawnOptions;

TEST(Process, PipesCarryInputAndOutput) {
  SpawnOptions o;
  o.argv = {"/bin/sh", "-c", "read x; echo got:$x; echo err >&2"};
  o.pipeInput = o.pipeOutput = true;
  o.newSession = true;
  auto p = Process::Spawn(o);
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->Write("hello\n"));
  ASSERT_TRUE(p->WaitFor(5s));
  std::string out;
  while (p->Available()) out += p->Read(2400);
  EXPECT_EQ(out, "got:hello\nerr\n");
  EXPECT_EQ(p->ExitCode(), 0);
}

TEST(Process, MissingProgramOrFolderFails) {
  std::string error;
  EXPECT_FALSE(Process::Spawn({.argv = {"/no/such/program"}}, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(Process::Spawn({.argv = {"/bin/true"}, .workDir = "/no/such/folder"}));
}

TEST(Process, KillEndsAndReapsARunningChild) {
  auto p = Process::Spawn({.argv = {"/bin/sleep", "30"}, .newSession = true});
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->Running());
  EXPECT_FALSE(p->ExitCode());
  p->Kill();
  EXPECT_FALSE(p->Running());
  EXPECT_EQ(p->ExitCode(), 128 + 9);
}

TEST(Process, ChildSeesOnlyItsOwnEnvironmentAndFolder) {
  auto p = Process::Spawn({.argv = {"/bin/sh", "-c", "pwd; env | sort"},
                           .workDir = "/tmp",
                           .environment = std::vector<std::string>{"A=1", "B=two"},
                           .pipeOutput = true});
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitFor(5s));
  std::string out;
  while (p->Available()) out += p->Read(2400);
  EXPECT_NE(out.find("/tmp\nA=1\nB=two\n"), std::string::npos) << out;
}

TEST(Process, WriteToAChildThatDoesNotReadIsBounded) {
  auto p = Process::Spawn({.argv = {"/bin/sleep", "30"}, .newSession = true, .pipeInput = true});
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->Write("fits\n", 100ms));
  EXPECT_FALSE(p->Write(std::string(1 << 20, 'x'), 100ms));  // far more than a pipe holds
}

TEST(Process, ProgramsWithoutAFolderAreLookedUpInPath) {
  auto p = Process::Spawn({.argv = {"sh", "-c", "exit 3"}});
  ASSERT_TRUE(p);
  ASSERT_TRUE(p->WaitFor(5s));
  EXPECT_EQ(p->ExitCode(), 3);
  std::string error;
  EXPECT_FALSE(Process::Spawn({.argv = {"no-such-program-of-tessaro"}}, &error));
  EXPECT_FALSE(error.empty());
}

// The parent-death signal fires when the thread that forked ends: a child asked for by a
// thread that ends at once must still run.
TEST(Process, ParentDeathSignalFollowsTheProcessNotTheAskingThread) {
  std::unique_ptr<Process> child;
  std::thread([&] {
    child = Process::Spawn({.argv = {"/bin/sleep", "30"}, .parentDeathSignal = SIGKILL});
  }).join();
  ASSERT_TRUE(child);
  // The signal would come as the thread's end is handled: give it ample time to arrive.
  EXPECT_FALSE(child->WaitFor(500ms)) << "the child ended with the thread that asked for it";
  std::string status = "/proc/" + std::to_string(child->Pid()) + "/status";
  std::ifstream in(status);
  std::string line;
  while (std::getline(in, line) && line.rfind("PPid:", 0) != 0) {
  }
  EXPECT_EQ(std::stoi(line.substr(5)), getpid());  // our child, not one the system took over
}

// Running() asks the system only after some child ended; an end it was not told about by us
// (the child exits, or is killed from outside) is still seen, and only by the child that ended.
TEST(Process, AnEndIsSeenHoweverItComesAndOnlyForThatChild) {
  struct Case {
    const char* name;
    std::vector<std::string> argv;
    bool killFromOutside;
    int code;
  } cases[] = {{"exits", {"/bin/sh", "-c", "sleep 0.2; exit 3"}, false, 3},
               {"killed", {"/bin/sleep", "30"}, true, 128 + SIGKILL}};
  for (const auto& c : cases) {
    auto other = Process::Spawn({.argv = {"/bin/sleep", "30"}});
    auto p = Process::Spawn({.argv = c.argv});
    ASSERT_TRUE(p && other) << c.name;
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(other->Running()) << c.name;
    if (c.killFromOutside) kill(p->Pid(), SIGKILL);
    auto end = std::chrono::steady_clock::now() + 10s;
    while (p->Running() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(p->Running()) << c.name;
    EXPECT_EQ(p->ExitCode(), c.code) << c.name;
    EXPECT_TRUE(other->Running()) << c.name;
  }
}

// After an end, many children are told apart at once: those that ended (together, by
// themselves or killed from outside) are seen ended, each of the others still runs, also
// after some of them were given up meanwhile.
TEST(Process, AmongManyChildrenExactlyThoseThatEndedAreSeenEnded) {
  std::vector<std::unique_ptr<Process>> children;
  for (int i = 0; i < 40; ++i) {
    children.push_back(Process::Spawn({.argv = {"/bin/sleep", "30"}}));
    ASSERT_TRUE(children.back());
  }
  for (size_t i = 0; i < children.size(); i += 7) children[i].reset();  // killed and given up
  children.push_back(Process::Spawn({.argv = {"/bin/sh", "-c", "sleep 0.3; exit 4"}}));
  ASSERT_TRUE(children.back());
  const std::set<size_t> killed{1, 5, 9, 22, 39};
  for (size_t i : killed) kill(children[i]->Pid(), SIGKILL);
  const size_t exits = children.size() - 1;
  auto end = std::chrono::steady_clock::now() + 10s;
  auto anyEndUnseen = [&] {
    if (children[exits]->Running()) return true;
    for (size_t i : killed)
      if (children[i]->Running()) return true;
    return false;
  };
  while (anyEndUnseen() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  for (size_t i = 0; i < children.size(); ++i) {
    if (!children[i]) continue;
    if (i == exits) {
      EXPECT_EQ(children[i]->ExitCode(), 4);
    } else if (killed.count(i)) {
      EXPECT_EQ(children[i]->ExitCode(), 128 + SIGKILL) << i;
    } else {
      EXPECT_TRUE(children[i]->Running()) << i;
    }
  }
}

namespace {
std::atomic<int> ownHandlerCalls{0};
void OwnChildHandler(int) { ++ownHandlerCalls; }
}  // namespace

// The program's own SIGCHLD handler keeps being called, whether it came before the library's
// (chained) or after it (then the library asks the system after a second at the latest).
TEST(Process, TheProgramsOwnChildHandlerStillRuns) {
  struct sigaction own {}, old {};
  own.sa_handler = OwnChildHandler;
  sigemptyset(&own.sa_mask);
  own.sa_flags = SA_RESTART;
  ASSERT_EQ(sigaction(SIGCHLD, &own, &old), 0);
  ownHandlerCalls = 0;
  auto p = Process::Spawn({.argv = {"/bin/true"}});
  ASSERT_TRUE(p);
  auto end = std::chrono::steady_clock::now() + 10s;
  while (p->Running() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(p->Running());
  EXPECT_EQ(p->ExitCode(), 0);
  EXPECT_GE(ownHandlerCalls.load(), 1);
  sigaction(SIGCHLD, &old, nullptr);
}

// A child that writes far more than a pipe holds to a caller that never reads: once its output
// is kept, it runs to its end, and its last bytes are there.
TEST(Process, KeptOutputLetsATalkativeChildRunToItsEnd) {
  auto p = Process::Spawn({.argv = {"/bin/sh", "-c", "head -c 1000000 /dev/zero; echo the end"}, .pipeOutput = true});
  ASSERT_TRUE(p);
  p->KeepReadingOutput(8);
  EXPECT_TRUE(p->WaitFor(10s));
  EXPECT_EQ(p->LastOutput(), "the end\n");
}

// Each tunnel holds plink's pipes: the programs raise their soft descriptor limit at start.
TEST(Process, DescriptorLimitIsRaisedToTheHardLimit) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = std::min<rlim_t>(old.rlim_max, 64);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  platform::RaiseDescriptorLimit();
  rlimit now{};
  getrlimit(RLIMIT_NOFILE, &now);
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(now.rlim_cur, old.rlim_max);
}

// An event loop learns of a child's end from the notifier, without asking every process.
TEST(Process, ChildEndNotifierBecomesReadableWhenAChildEnds) {
  const int fd = platform::ChildEndNotifier();
  ASSERT_GE(fd, 0);
  auto p = Process::Spawn({.argv = {"/bin/sleep", "0.2"}});
  ASSERT_TRUE(p);
  platform::DrainChildEndNotifier();
  pollfd waiting{fd, POLLIN, 0};
  int ready;
  while ((ready = poll(&waiting, 1, 10000)) < 0 && errno == EINTR) {
  }
  ASSERT_EQ(ready, 1);
  EXPECT_FALSE(p->Running());
  platform::DrainChildEndNotifier();
  EXPECT_EQ(poll(&waiting, 1, 0), 0);
}
