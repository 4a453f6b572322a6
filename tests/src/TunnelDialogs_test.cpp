// The dialogs' logic without a display: the password prompt's texts, the script pairs.
#include <gtest/gtest.h>

#include "EnterPassword.h"
#include "StartStopScripts.h"
#include "_ClientList.h"

TEST(EnterPassword, NameGoesIntoEveryPlaceholderOnce) {
  struct {
    const char* text;
    const char* name;
    const char* expected;
  } table[] = {
      {"Enter password for tunnel %s", "web", "Enter password for tunnel web"},
      {"%s - %s", "a", "a - a"},
      {"Enter password - %s", "100%s", "Enter password - 100%s"},  // not scanned again
      {"%S and %%s", "x", "%S and %x"},
      {"no placeholder", "x", "no placeholder"},
      {"%s", "", ""},
  };
  for (auto& row : table) EXPECT_EQ(InsertTunnelName(row.text, row.name), row.expected) << row.text;
}

TEST(EnterPassword, EnglishAndGermanTexts) {
  TTextTable t = EnterPasswordTexts();
  EXPECT_EQ(t.GetText("Caption"), "Passwort eingeben - %s");
  t.SetLanguage(TLanguageDispatcher::English);
  EXPECT_EQ(t.GetText("Label8"), "Enter password for tunnel %s");
  EXPECT_EQ(t.GetText("btnCancel"), "Cancel");
}

TEST(StartStopScripts, PairsOfATunnel) {
  TClientList list;
  TClient* c = list.NewClient();
  StoreScripts(*c, false, {"echo up", "echo down"});
  StoreScripts(*c, true, {"/bin/up 1", ""});
  EXPECT_EQ(c->StartScript, "echo up");
  EXPECT_EQ(c->StopScript, "echo down");
  EXPECT_EQ(c->LocalStartScript, "/bin/up 1");
  EXPECT_EQ(c->LocalStopScript, "");
  EXPECT_EQ(ScriptsOf(*c, true).StartScript, "/bin/up 1");
  EXPECT_EQ(ScriptsOf(*c, false).StopScript, "echo down");
  StoreScripts(*c, false, {"", ""});  // an empty Apply clears the pair
  EXPECT_EQ(c->StartScript, "");
  EXPECT_EQ(c->LocalStartScript, "/bin/up 1");
  TTextTable t = StartStopScriptsTexts();
  EXPECT_EQ(t.GetText(ScriptsTitleKey(false)), "Remote Start- und Stopskripts");
  t.SetLanguage(TLanguageDispatcher::English);
  EXPECT_EQ(t.GetText(ScriptsTitleKey(true)), "Local Start/Stop Scripts");
}
