#include "update/_IndySpeed.h"

#include <gtest/gtest.h>

#include "tests/fixtures/Locale.h"
#include "tests/fixtures/TempDir.h"

namespace {

// A clock the test moves by hand.
struct FakeTicks {
  std::uint32_t now = 0;
  TIndySpeed::TTickCount Source() {
    return [this] { return now; };
  }
};

}  // namespace

TEST(IndySpeed, SizeText) {
  TIndySpeed speed;
  struct Case {
    std::int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 Kb"},
      {511, "0 Kb"},
      {512, "1 Kb"},  // halves away from zero
      {1536, "2 Kb"},
      {2560, "3 Kb"},
      {1047552, "1023 Kb"},
      {1048064, "1024 Kb"},  // 1023.5 Kb rounds up, yet is still counted in Kb
      {1048576, "1.00 Mb"},
      {1053818, "1.00 Mb"},  // 1.004999 Mb
      {1058013, "1.01 Mb"},  // 1.00900 Mb
      {5000000000LL, "4768.37 Mb"},  // past 32 bits
  };
  for (const Case& c : cases) EXPECT_EQ(speed.SizeText(c.bytes), c.text) << c.bytes;
}

TEST(IndySpeed, SizeTextUsesTheLocaleDecimalSeparator) {
  testing_support::CommaLocale comma;
  TESSARO_REQUIRE_FIXTURE(comma.ok(), "a German locale (localedef)");
  EXPECT_EQ(TIndySpeed().SizeText(1572864), "1,50 Mb");
}

TEST(IndySpeed, SpeedText) {
  FakeTicks ticks;
  TIndySpeed speed(ticks.Source());
  ticks.now = 5000;
  speed.Start();
  EXPECT_EQ(speed.SpeedText(1 << 20), "0 Kb/s");  // the same millisecond
  ticks.now = 7000;
  EXPECT_EQ(speed.SpeedText(2048), "1.00 Kb/s");
  EXPECT_EQ(speed.SpeedText(51200), "25.00 Kb/s");
  EXPECT_EQ(speed.SpeedText(4 * 1048576LL), "2.00 Mb/s");
  EXPECT_EQ(speed.SpeedText(6000000000LL), "2861.02 Mb/s");
}

TEST(IndySpeed, RemainingTimeText) {
  FakeTicks ticks;
  TIndySpeed speed(ticks.Source());
  speed.Start();
  ticks.now = 1000;
  EXPECT_EQ(speed.RemainingTimeText(100, 1000), "");  // within the first second
  ticks.now = 10000;  // 10 s for Done bytes
  struct Case {
    std::int64_t done, total;
    const char* text;
  } cases[] = {
      {1000, 10000, "01:30"},              // 90 s
      {1000, 373500, "01:02:05"},          // 3,725 s
      {1000, 9001000, "01:00:00"},         // 90,000 s: whole days drop out
      {1000, 1359, "00:03"},               // 3.59 s: fractions dropped
      {0, 1000, "00:00"},                  // nothing yet
      {1000, 1000, "00:00"},               // done
      {5000000000LL, 10000000000LL, "00:10"},  // past 32 bits
      {1000, 0, ""},                       // total unknown
      {1000, -1, ""},
      {2000, 1000, ""},                    // more than the total: no negative time
  };
  for (const Case& c : cases) EXPECT_EQ(speed.RemainingTimeText(c.done, c.total), c.text) << c.done << "/" << c.total;
}

TEST(IndySpeed, ElapsedTimeWrapsWithTheTickCounter) {
  FakeTicks ticks;
  TIndySpeed speed(ticks.Source());
  ticks.now = 0xFFFFFC18u;  // 1000 ms before the counter wraps
  speed.Start();
  ticks.now = 1000;  // 2 s later
  EXPECT_EQ(speed.SpeedText(4096), "2.00 Kb/s");
  EXPECT_EQ(speed.RemainingTimeText(1000, 46000), "01:30");
}
