/*
 * Checks the two-language text tables, the dispatcher that switches them, and the helpers that
 * format and shorten texts. Tables attached to one dispatcher follow its active language, while a
 * table without one keeps its own setting. Listeners are told only about real changes, so the
 * tests count calls across switches, repeats and removals.
 */
#include "Tools/_TextTable.h"

#include <gtest/gtest.h>

TEST(TextTable, FollowsItsDispatcher) {
  TLanguageDispatcher dispatcher;
  // Each row holds the key, the German text and the English text; German is what a table shows at
  // first.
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
  // Removing the listener must not detach the tables, which still follow the switch back to German
  // below.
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
  // The first switch calls both listeners, the second only the one still there: 2 + 1 = 3. A
  // listener that removes itself must not make the other one miss its turn.
  EXPECT_EQ(calls, 3);
}

TEST(TextTable, FormatText) {
  EXPECT_EQ(FormatText("%s SSH Tunnel verbunden", {"3"}), "3 SSH Tunnel verbunden");
  EXPECT_EQ(FormatText("Tunnel '%s' aborted with error:\r\n%s", {"web", "Access denied"}),
            "Tunnel 'web' aborted with error:\r\nAccess denied");
  // A placeholder without an argument becomes empty text, and "%%" becomes a single percent sign.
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

TEST(TextTable, ShortForBoxKeepsStartAndEndOfALongName) {
  EXPECT_EQ(ShortForBox(std::string(100, 'x')), std::string(100, 'x'));
  const std::string longName = "start" + std::string(10'000'000, 'm') + ".xmlt";
  const std::string shown = ShortForBox(longName);
  // The result has 100 characters: 5 + 44 before the ellipsis, the ellipsis itself, and 45 + 5
  // after it.
  EXPECT_EQ(shown, "start" + std::string(44, 'm') + "…" + std::string(45, 'm') + ".xmlt");
  // Characters, not bytes: no "ü" is cut in two.
  std::string umlauts;
  for (int i = 0; i < 150; ++i) umlauts += "ü";
  std::string expected;
  for (int i = 0; i < 49; ++i) expected += "ü";
  expected += "…";
  for (int i = 0; i < 50; ++i) expected += "ü";
  EXPECT_EQ(ShortForBox(umlauts), expected);
  // A limit of 5 counts the ellipsis too: 2 + 1 + 2.
  EXPECT_EQ(ShortForBox("abcdefgh", 5), "ab…gh");
}
