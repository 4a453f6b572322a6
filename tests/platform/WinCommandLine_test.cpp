/*
 * Checks that command lines split into arguments by the quote and backslash rules of the Windows C
 * runtime, and that QuoteArgument is the inverse for one argument.
 */
#include "platform/WinCommandLine.h"

#include <gtest/gtest.h>

using platform::QuoteArgument;
using platform::SplitCommandLine;
using Args = std::vector<std::string>;

TEST(SplitCommandLine, FollowsTheRuntimeRules) {
  struct Case {
    const char* line;
    Args args;
  } cases[] = {
      {R"(/a/plink -L 1:h:2 -P 22  -C  -2  -l user srv)",
       {"/a/plink", "-L", "1:h:2", "-P", "22", "-C", "-2", "-l", "user", "srv"}},
      {R"("/a b/plink" "x y" z)", {"/a b/plink", "x y", "z"}},
      {R"(p "a\"b" c\\d "e\\" f)", {"p", "a\"b", "c\\\\d", "e\\", "f"}},
      {R"(p "a""b" "")", {"p", "a\"b", ""}},
      {R"(p a"b c"d)", {"p", "ab cd"}},
      {R"(p \\\"x)", {"p", "\\\"x"}},
      {"   ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.args) << c.line;
}

TEST(QuoteArgument, ReadsBackAsOneArgument) {
  for (std::string a : {"plain", "with blank", "quote\"inside", "trail\\", "both \\\" odd", "", "C:\\k\\id.ppk"}) {
    // The words on both sides show that the quoted text neither splits nor swallows its neighbour.
    auto args = SplitCommandLine("p " + QuoteArgument(a) + " next");
    ASSERT_EQ(args.size(), 3u) << a;
    EXPECT_EQ(args[1], a);
  }
  EXPECT_EQ(QuoteArgument("plain"), "plain");
  EXPECT_EQ(QuoteArgument("a b"), "\"a b\"");
}
