#include "platform/SingleInstance.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/fixtures/TempDir.h"

using platform::SingleInstance;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

struct Folders {
  TempDir tmp;
  std::string program = (tmp / "program").string();
  std::string runtime = (tmp / "runtime").string();
  Folders() { fs::create_directory(program); }
};

bool Asked(SingleInstance& holder) {
  pollfd p{holder.RequestDescriptor(), POLLIN, 0};
  return poll(&p, 1, 2000) == 1 && holder.TakeRequests();
}

}  // namespace

// The first start holds the installation; a later one, however it names the folder, asks the
// first to come forward and is refused. Another installation, and another user (whose runtime
// folder is another), start beside it.
TEST(SingleInstance, OnePerInstallationAndUser) {
  Folders f;
  auto first = SingleInstance::Claim(f.program, f.runtime);
  ASSERT_TRUE(first);
  ASSERT_GE(first->RequestDescriptor(), 0);
  EXPECT_FALSE(first->TakeRequests());
  fs::create_directory_symlink(f.program, f.tmp / "link");
  for (const std::string& name : {f.program, f.program + "/", (f.tmp / "link").string()}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(SingleInstance::Claim(name, f.runtime));
    EXPECT_TRUE(Asked(*first));
    EXPECT_FALSE(first->TakeRequests());
  }
  fs::create_directory(f.tmp / "other");
  EXPECT_TRUE(SingleInstance::Claim((f.tmp / "other").string(), f.runtime));
  EXPECT_TRUE(SingleInstance::Claim(f.program, (f.tmp / "other user's runtime").string()));
  first.reset();
  EXPECT_TRUE(SingleInstance::Claim(f.program, f.runtime));
}

// A holder killed without a word leaves its socket behind: the next start takes over and is
// the one a later start asks.
TEST(SingleInstance, KilledHolderIsReplaced) {
  Folders f;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(SingleInstance::Claim(f.program, f.runtime).release() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  auto next = SingleInstance::Claim(f.program, f.runtime);
  ASSERT_TRUE(next);
  EXPECT_FALSE(SingleInstance::Claim(f.program, f.runtime));
  EXPECT_TRUE(Asked(*next));
}

// A runtime folder others may enter is not used: nothing is guarded, the program starts.
TEST(SingleInstance, UnsafeRuntimeFolderGuardsNothing) {
  Folders f;
  fs::create_directory(f.runtime);
  chmod(f.runtime.c_str(), 0777);
  auto first = SingleInstance::Claim(f.program, f.runtime);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->RequestDescriptor(), -1);
  EXPECT_TRUE(SingleInstance::Claim(f.program, f.runtime));
}
