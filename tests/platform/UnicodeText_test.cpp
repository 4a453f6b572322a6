#include "platform/UnicodeText.h"

#include <gtest/gtest.h>

namespace {

struct ReplaceCase {
  const char* text;
  const char* what;
  const char* with;
  const char* expected;
};

TEST(UnicodeText, ReplaceTextIgnoreCaseReplacesEveryOccurrenceAndKeepsTheRest) {
  const ReplaceCase cases[] = {
      {"$APP$/plink $app$x $ApP$", "$APP$", "/opt/t", "/opt/t/plink /opt/tx /opt/t"},
      {"Press Return to go on", "press return", "click Abort", "click Abort to go on"},
      // A replacement that contains the searched text is not searched again.
      {"aAa", "a", "Aa", "AaAaAa"},
      // Bytes beyond ASCII are kept as they are and never fold into an ASCII letter.
      {"Grüße $app$ GRÜSSE", "$APP$", "ü", "Grüße ü GRÜSSE"},
      {"no match here", "$APP$", "x", "no match here"},
      {"", "$APP$", "x", ""},
      {"unchanged", "", "x", "unchanged"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::ReplaceTextIgnoreCase(c.text, c.what, c.with), c.expected) << c.text;
}

}  // namespace
