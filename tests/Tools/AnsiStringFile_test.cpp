/*
 * Checks that saving a byte string replaces the whole file and that an unreachable path raises.
 */
#include "Tools/_AnsiStringFile.h"

#include <gtest/gtest.h>

#include "tests/fixtures/TempDir.h"
#include "platform/Exception.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

TEST(SaveAnsiStringToFile, WritesExactlyTheBytesOverAnOldFile) {
  TempDir dir;
  const std::string file = (dir / "updateparam.txt").string();
  testing_support::WriteFile(file, "a much longer old content\r\n");
  // 15 characters and two bytes that are not complete UTF-8, so a text conversion would show up.
  SaveAnsiStringToFile(file, std::string(" PRAVLORESTART \xE4\x80", 17));
  EXPECT_EQ(ReadFile(file), std::string(" PRAVLORESTART \xE4\x80", 17));
  SaveAnsiStringToFile(file, "");
  EXPECT_EQ(ReadFile(file), "");
  EXPECT_THROW(SaveAnsiStringToFile((dir / "missing" / "f").string(), "x"), platform::Exception);
}

}  // namespace
