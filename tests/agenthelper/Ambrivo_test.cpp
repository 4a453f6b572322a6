/*
 * Runs the real Ambrivo program as a child process against an atom table in a temporary folder and
 * checks what is left in the table. The test and the child share state only through that folder,
 * which the child gets as XDG_RUNTIME_DIR. Names are added first, then the program runs to its
 * end, and only then is the table searched, where 0 means the name is gone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

#include "tests/fixtures/TempDir.h"
#include "platform/AtomTable.h"
#include "platform/Process.h"

using namespace std::chrono_literals;
using platform::AtomTable;
using platform::kFirstStringAtom;
using testing_support::ProgramDir;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

// Runs Ambrivo with its atom table in `runtimeDir`; returns its exit code, and what it wrote.
int RunAmbrivo(const std::string& runtimeDir, std::vector<std::string> args, std::string* output = nullptr) {
  // The program's path goes in as argv[0], so the caller's first string arrives as argument 1.
  args.insert(args.begin(), (ProgramDir() / "Ambrivo").string());
  auto p = platform::Process::Spawn({.argv = args,
                                     .environment = std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtimeDir},
                                     .pipeOutput = true});
  // Failures of the run itself are negative (-1 not started, -2 still running after 10 s, -3 no
  // exit code), so they can't pass for the expected 0.
  if (!p) return -1;
  if (!p->WaitFor(10s)) return -2;
  std::string out;
  while (p->Available()) out += p->Read(4096);
  if (output) *output = out;
  return p->ExitCode().value_or(-3);
}

// Member order matters: dir is built from tmp and table from dir, and on destruction the table
// goes before its folder.
struct Runtime {
  TempDir tmp;
  std::string dir = tmp.str();
  AtomTable table{dir + "/tessaro"};
};

}  // namespace

TEST(Ambrivo, RemovesEveryReferenceOfItsArgumentSilently) {
  struct Case {
    std::string added;
    int times;
    std::string argument;
  };
  const Case cases[] = {
      {"/home/u/.ssh/id.ppk", 3, "/home/u/.ssh/id.ppk"},
      {"/home/u/My Keys/id key.ppk", 1, "/home/u/My Keys/id key.ppk"},  // blanks: one argument
      {"/home/u/Key.PPK", 2, "/HOME/U/key.ppk"},                        // case differs
      {"-key.ppk", 1, "-key.ppk"},                                      // no option
      {"/home/jürgen/Schlüssel ÄÖ.ppk", 1, "/HOME/JÜRGEN/SCHLÜSSEL äö.PPK"},  // case beyond ASCII
      {"/home/u/100%\nkey.ppk", 1, "/home/u/100%\nkey.ppk"},            // the table's own escapes
  };
  for (const auto& c : cases) {
    Runtime r;
    // Each Add counts one more reference: with times = 3, a single run must drop all three before
    // Find gives 0.
    for (int i = 0; i < c.times; ++i) ASSERT_GE(r.table.Add(c.added), kFirstStringAtom);
    const auto bystander = r.table.Add("/home/u/other.ppk");
    std::string out;
    EXPECT_EQ(RunAmbrivo(r.dir, {c.argument}, &out), 0) << c.argument;
    EXPECT_EQ(out, "");
    EXPECT_EQ(r.table.Find(c.added), 0) << c.added;
    EXPECT_EQ(r.table.Find("/home/u/other.ppk"), bystander);
  }
}

TEST(Ambrivo, EndsAtOnceWithNothingToDo) {
  Runtime r;
  const auto kept = r.table.Add("kept");
  // In the last call "kept" comes second, behind a name the table lacks, so it must survive.
  const std::vector<std::vector<std::string>> calls = {
      {}, {""}, {"unknown name"}, {"#123"}, {"#0"}, {std::string(300, 'k')}, {"kept-not", "kept"}};
  for (const auto& args : calls) {
    std::string out;
    EXPECT_EQ(RunAmbrivo(r.dir, args, &out), 0);
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(r.table.Find("kept"), kept) << "only the first argument counts";
}

TEST(Ambrivo, NeverCreatesTheFolder) {
  // No Runtime here: without a table opened by the test, a "tessaro" folder could only come from
  // the program.
  TempDir tmp;
  EXPECT_EQ(RunAmbrivo(tmp.str(), {"/home/u/id.ppk"}), 0);
  EXPECT_FALSE(fs::exists(tmp / "tessaro"));
}

TEST(Ambrivo, TwoAtOnceRemoveTheirNameAndNothingElse) {
  Runtime r;
  for (int i = 0; i < 50; ++i) ASSERT_GE(r.table.Add("/home/u/id.ppk"), kFirstStringAtom);
  const auto bystander = r.table.Add("/home/u/other.ppk");
  std::vector<std::unique_ptr<platform::Process>> runs;
  // Both are started before either is waited for, so their removals can overlap.
  for (int i = 0; i < 2; ++i)
    runs.push_back(platform::Process::Spawn({.argv = {(ProgramDir() / "Ambrivo").string(), "/home/u/id.ppk"},
                                             .environment = std::vector<std::string>{"XDG_RUNTIME_DIR=" + r.dir}}));
  for (auto& run : runs) {
    // A failed Spawn gives null, hence the test before WaitFor. Both must exit with 0, even one
    // that finds nothing left to remove.
    ASSERT_TRUE(run && run->WaitFor(10s));
    EXPECT_EQ(run->ExitCode(), 0);
  }
  EXPECT_EQ(r.table.Find("/home/u/id.ppk"), 0);
  EXPECT_EQ(r.table.Find("/home/u/other.ppk"), bystander);
}
