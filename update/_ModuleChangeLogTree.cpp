/*
 * Builds the change-log tree from the top down: a module becomes a root row, its changes become
 * child rows, and a description is split so that its lines fill the columns of one row. The last
 * pass drops modules that received no changes, so it belongs after all changes are added. It knows
 * modules by the positive id that AddModuleNode stores in Data.
 */
#include "update/_ModuleChangeLogTree.h"

#include <string_view>

#include "platform/StringList.h"
#include "platform/UnicodeText.h"

TVTNTreeNode* AddModuleNode(TVTNTreeNodes& Nodes, std::int32_t ModuleId, const std::string& Caption) {
  TVTNTreeNode* node = Nodes.Add(nullptr, {Caption});
  node->Data = ModuleId;
  node->ImageIndex = -1;
  return node;
}

std::vector<std::string> ChangeTexts(const std::string& Description) {
  static constexpr std::string_view kQuote = "&#34;";
  std::string text;
  for (size_t at = 0; at < Description.size();) {
    if (Description.compare(at, kQuote.size(), kQuote) == 0) {
      text += '"';
      at += kQuote.size();
    } else {
      text += Description[at++];
    }
  }
  text += "\r\n";
  platform::TStringList lines;
  lines.SetText(platform::Utf8ToUtf16(text));
  std::vector<std::string> texts;
  for (int i = 0; i < lines.Count(); ++i) texts.push_back(platform::Utf16ToUtf8(lines.Get(i)));
  return texts;
}

TVTNTreeNode* AddChangeNode(TVTNTreeNodes& Nodes, TVTNTreeNode* Module, const std::string& Description) {
  TVTNTreeNode* node = Nodes.AddChild(Module, ChangeTexts(Description));
  node->Multiline = true;
  node->ImageIndex = 0;
  return node;
}

void RemoveEmptyModules(TVTNTreeNodes& Nodes) {
  // Counting down keeps the positions still to be visited valid after a row is freed.
  for (int i = Nodes.Count() - 1; i >= 0; --i) {
    if (i >= Nodes.Count()) continue;  // freeing may free more than one object
    TVTNTreeNode* node = Nodes.Items(i);
    if (node->Data > 0 && node->Count() == 0) delete node;
  }
}
