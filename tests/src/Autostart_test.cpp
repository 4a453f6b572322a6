#include "src/Autostart.h"

#include <gtest/gtest.h>

#include "tests/fixtures/ScopedEnv.h"

// The program's path, however odd, is one quoted argument of Exec: the quoting of the command
// line and then the escaping of the entry's string value.
TEST(Autostart, ExecQuotesThePathWhateverItHolds) {
  const struct {
    const char* path;
    const char* exec;
  } cases[] = {
      {"/opt/Tessaro/Tessaro", R"("/opt/Tessaro/Tessaro")"},
      {"/home/a b/Tessaro", R"("/home/a b/Tessaro")"},
      {R"(/x/say "hi"/T)", R"("/x/say \\"hi\\"/T")"},
      {"/x/$HOME/`id`/T", R"("/x/\\$HOME/\\`id\\`/T")"},
      {R"(/x/back\slash/T)", R"("/x/back\\\\slash/T")"},
      {"/x/100%/T", R"("/x/100%%/T")"},
      {"/x/line\nbreak", R"("/x/line\nbreak")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(AutostartEntry("Tessaro", c.path),
              std::string("[Desktop Entry]\nType=Application\nName=Tessaro\nExec=") + c.exec +
                  "\nX-GNOME-Autostart-enabled=true\n");
  }
}

TEST(Autostart, EntryLiesInTheConfigurationFolder) {
  testing_support::TEnv env;
  env.Set("XDG_CONFIG_HOME", "/somewhere/config");
  EXPECT_EQ(AutostartFileName("Tessaro"), "/somewhere/config/autostart/Tessaro.desktop");
}
