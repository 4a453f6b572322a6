/*
 * Converts a GUID to braced text and back, feeds the parser broken text, and looks at the fixed
 * bits of created GUIDs. A last test checks the path and folder of the running program.
 */
#include "platform/Guid.h"

#include <gtest/gtest.h>

#include <set>

#include "platform/ProgramFile.h"

namespace {

TEST(Guid, TextFormRoundTripsAndIsUpperCase) {
  platform::TGUID g;
  g.D1 = 0xBF863C58;
  g.D2 = 0xDB59;
  g.D3 = 0x4D5C;
  g.D4 = {0xA5, 0xC5, 0x68, 0xA8, 0x83, 0x35, 0xE2, 0x16};
  EXPECT_EQ(platform::GUIDToString(g), "{BF863C58-DB59-4D5C-A5C5-68A88335E216}");
  EXPECT_EQ(platform::StringToGUID("{BF863C58-DB59-4D5C-A5C5-68A88335E216}"), g);
  EXPECT_EQ(platform::StringToGUID("{bf863c58-db59-4d5c-a5c5-68a88335e216}"), g);
}

TEST(Guid, MalformedTextIsRefused) {
  // Besides the empty string, each entry breaks the form its own way: braces missing, a digit
  // short or over, a hyphen moved, a G among the hex digits, a plus for a hyphen, a path.
  for (const char* bad : {"", "BF863C58-DB59-4D5C-A5C5-68A88335E216", "{BF863C58-DB59-4D5C-A5C5-68A88335E21}",
                          "{BF863C58-DB59-4D5C-A5C5-68A88335E2166}", "{BF863C58-DB594-D5C-A5C5-68A88335E216}",
                          "{BF863C58-DB59-4D5C-A5C5-68A88335E21G}", "{BF863C58+DB59-4D5C-A5C5-68A88335E216}",
                          "{../../../etc/passwd-xxxxxxxxxxxxxxxxxx}"})
    EXPECT_FALSE(platform::StringToGUID(bad)) << bad;
}

TEST(Guid, CreatedGuidsDifferAndAreVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto g = platform::CreateGUID();
    // The version is the top four bits of D3: 0x4D5C >> 12 is 4.
    EXPECT_EQ(g.D3 >> 12, 4);
    // The variant is the top two bits, binary 10: 0xA5 >> 6 is 2.
    EXPECT_EQ(g.D4[0] >> 6, 2);
    EXPECT_TRUE(seen.insert(platform::GUIDToString(g)).second);
  }
}

TEST(ProgramFile, IsThisTestProgramAndItsFolder) {
  std::string file = platform::ProgramFile();
  EXPECT_NE(file.find("platform_unit_tests"), std::string::npos) << file;
  // The name is appended directly, so the folder has to end with its slash.
  EXPECT_EQ(platform::ProgramFolder() + "platform_unit_tests", file);
}

}  // namespace
