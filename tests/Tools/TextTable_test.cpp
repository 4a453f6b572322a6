#include "Tools/_TextTable.h"

#include <gtest/gtest.h>

TEST(TextTable, FollowsItsDispatcher) {
  TLanguageDispatcher dispatcher;
  TTextTable main{{"Open", "Ö&ffnen", "O&pen"}, {"OnlyGerman", "Nur deutsch", ""}};
  TTextTable other{{"Title", "Titel", "Title"}};
  main.SetDispatcher(&dispatcher);
  other.SetDispatcher(&dispatcher);
  int changes = 0;
  int id = dispatcher.AddListener([&] { ++changes; });

  EXPECT_EQ(main.GetText("Open"), "Ö&ffnen");
  dispatcher.SetActiveLanguage(TLanguageDispatcher::English);
  EXPECT_EQ(main.GetText("Open"), "O&pen");
  EXPECT_EQ(other.GetText("Title"), "Title");
  EXPECT_EQ(main.GetText("OnlyGerman"), "Nur deutsch");  // empty English shows the German text
  EXPECT_EQ(main.GetText("Unknown"), "Unknown");
  EXPECT_EQ(main.GetText("Open", TLanguageDispatcher::German), "Ö&ffnen");

  dispatcher.SetActiveLanguage(TLanguageDispatcher::English);  // no change, no notice
  dispatcher.SetActiveLanguage(7);                              // not a language
  EXPECT_EQ(dispatcher.ActiveLanguage(), TLanguageDispatcher::English);
  EXPECT_EQ(changes, 1);
  dispatcher.RemoveListener(id);
  dispatcher.SetActiveLanguage(TLanguageDispatcher::German);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(other.GetText("Title"), "Titel");
}

TEST(TextTable, WithoutDispatcherKeepsItsOwnLanguage) {
  TTextTable t{{"K", "de", "en"}};
  EXPECT_EQ(t.GetText("K"), "de");
  t.SetLanguage(TLanguageDispatcher::English);
  EXPECT_EQ(t.GetText("K"), "en");
}

TEST(TextTable, ListenerMayRemoveItself) {
  TLanguageDispatcher d;
  int id = 0, calls = 0;
  id = d.AddListener([&] { ++calls, d.RemoveListener(id); });
  d.AddListener([&] { ++calls; });
  d.SetActiveLanguage(TLanguageDispatcher::English);
  d.SetActiveLanguage(TLanguageDispatcher::German);
  EXPECT_EQ(calls, 3);
}

TEST(TextTable, FormatText) {
  EXPECT_EQ(FormatText("%s SSH Tunnel verbunden", {"3"}), "3 SSH Tunnel verbunden");
  EXPECT_EQ(FormatText("Tunnel '%s' aborted with error:\r\n%s", {"web", "Access denied"}),
            "Tunnel 'web' aborted with error:\r\nAccess denied");
  EXPECT_EQ(FormatText("100%% %s %s", {"a"}), "100% a ");
  EXPECT_EQ(FormatText("trailing %", {}), "trailing %");
}

TEST(TextTable, LanguageFromName) {
  EXPECT_EQ(LanguageFromName("english"), TLanguageDispatcher::English);
  EXPECT_EQ(LanguageFromName("English"), TLanguageDispatcher::English);
  EXPECT_EQ(LanguageFromName("german"), TLanguageDispatcher::German);
  EXPECT_EQ(LanguageFromName("French"), TLanguageDispatcher::German);
  EXPECT_EQ(LanguageFromName(""), TLanguageDispatcher::German);
}
