/*
 * Checks how a change log becomes tree rows: descriptions are split into lines, modules and their
 * changes are added as nodes, and modules left without changes are pruned. Pruning belongs after
 * the last change is added, because a module is empty until its first change arrives.
 */
#include "update/_ModuleChangeLogTree.h"

#include <gtest/gtest.h>

using Texts = std::vector<std::string>;

// Only the complete entity with its semicolon becomes a quote, CRLF counts as one break, and an
// empty description still gives one empty line.
TEST(ModuleChangeLogTree, ChangeTexts) {
  struct Case {
    const char* description;
    Texts texts;
  } cases[] = {
      {"Fixed a crash", {"Fixed a crash"}},
      {"Menu &#34;Datei&#34; renamed", {"Menu \"Datei\" renamed"}},
      {"&#34;&#34;", {"\"\""}},
      {"&#34", {"&#34"}},
      {"first\r\nsecond", {"first", "second"}},
      {"first\nsecond\rthird", {"first", "second", "third"}},
      {"", {""}},
      {"Größe geändert", {"Größe geändert"}},
  };
  for (const Case& c : cases) EXPECT_EQ(ChangeTexts(c.description), c.texts) << c.description;
}

TEST(ModuleChangeLogTree, RowsAndPruning) {
  TVTNTreeNodes nodes;
  TVTNTreeNode* orphan = AddChangeNode(nodes, nullptr, "before any module");
  TVTNTreeNode* empty = AddModuleNode(nodes, 3, "Empty module");
  (void)empty;
  TVTNTreeNode* main = AddModuleNode(nodes, 5, "Tessaro");
  TVTNTreeNode* change = AddChangeNode(nodes, main, "line 1\r\nline 2");
  TVTNTreeNode* zero = AddModuleNode(nodes, 0, "Id zero");
  TVTNTreeNode* negative = AddModuleNode(nodes, -2, "Negative id");
  TVTNTreeNode* last = AddModuleNode(nodes, 9, "Last, empty");
  (void)last;

  EXPECT_EQ(main->Texts, Texts{"Tessaro"});
  EXPECT_EQ(main->ImageIndex, -1);
  EXPECT_EQ(main->Data, 5);
  EXPECT_EQ(change->Parent(), main);
  EXPECT_EQ(change->Texts, (Texts{"line 1", "line 2"}));
  EXPECT_TRUE(change->Multiline);
  EXPECT_EQ(change->ImageIndex, 0);
  EXPECT_EQ(change->Data, 0);
  EXPECT_EQ(orphan->Parent(), nullptr);
  EXPECT_TRUE(IsColouredModuleRow(*main));
  EXPECT_FALSE(IsColouredModuleRow(*zero));
  EXPECT_FALSE(IsColouredModuleRow(*change));

  RemoveEmptyModules(nodes);
  // Six roots were added. Ids 3 and 9 go because they have no children, which leaves four, and the
  // change under main brings the count to five.
  ASSERT_EQ(nodes.RootCount(), 4);
  EXPECT_EQ(nodes.RootItems(0), orphan);
  EXPECT_EQ(nodes.RootItems(1), main);
  EXPECT_EQ(nodes.RootItems(2), zero);  // an id of 0 or less is never removed
  EXPECT_EQ(nodes.RootItems(3), negative);
  EXPECT_EQ(nodes.Count(), 5);
}
