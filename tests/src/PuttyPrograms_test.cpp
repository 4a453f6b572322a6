/*
 * Checks where the PuTTY helper programs and saved sessions are looked up, and how a session's
 * file name turns into the name shown.
 */
#include "src/_PuttyPrograms.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/fixtures/TempDir.h"

using testing_support::TempDir;
using testing_support::WriteFile;

TEST(PuttyPrograms, LieInTheProgramFolder) {
  // A folder given with or without its trailing slash yields exactly one separator.
  EXPECT_EQ(PlinkFileName("/opt/tessaro/"), "/opt/tessaro/plink");
  EXPECT_EQ(PageantFileName("/opt/tessaro"), "/opt/tessaro/pageant");
  EXPECT_EQ(PlinkFileName(), platform::ProgramFolder() + "plink");
}

TEST(PuttyPrograms, SessionNamesAreDecoded) {
  struct {
    const char* file;
    // Only '%' with two hex digits, in either case, becomes a byte; an incomplete or invalid
    // escape stays as written.
    const char* name;
  } table[] = {{"my%20session", "my session"}, {"%41%2f%2F", "A//"}, {"a%25b", "a%b"}, {"100%", "100%"},
               {"%zz", "%zz"}, {"%2", "%2"}, {"gr%C3%BC%C3%9F", "gr\xc3\xbc\xc3\x9f"}, {"plain", "plain"}};
  for (auto& row : table) EXPECT_EQ(DecodeSessionName(row.file), row.name) << row.file;
}

TEST(PuttyPrograms, SavedSessionsAreTheFilesOfTheSessionsFolder) {
  TempDir dir;
  for (const char* f : {"zeta", "Default%20Settings", "My%20Server", "alpha%3Ahost", "beta"})
    WriteFile(dir / f, "HostName=x\n");
  std::filesystem::create_directory(dir / "folder");
  // Names are decoded, then sorted ignoring case: bytewise, "My Server" would precede
  // "alpha:host". The default settings entry and the subfolder are left out.
  EXPECT_EQ(ReadPuttySessions(dir.str()), (std::vector<std::string>{"alpha:host", "beta", "My Server", "zeta"}));
  EXPECT_TRUE(ReadPuttySessions((dir / "missing").string()).empty());
}

TEST(PuttyPrograms, SessionsFolderFollowsPuttydirElseHome) {
  std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* oldPuttyDir = std::getenv("PUTTYDIR");
  // Copied because setenv may invalidate the pointer from getenv; later that pointer only tells
  // whether the variable was set.
  std::string savedPuttyDir = oldPuttyDir ? oldPuttyDir : "";
  setenv("PUTTYDIR", "/p/dir", 1);
  EXPECT_EQ(PuttySessionsFolder(), "/p/dir/sessions");
  unsetenv("PUTTYDIR");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(PuttySessionsFolder(), "/home/someone/.putty/sessions");
  setenv("HOME", oldHome.c_str(), 1);
  if (oldPuttyDir) setenv("PUTTYDIR", savedPuttyDir.c_str(), 1);
}
