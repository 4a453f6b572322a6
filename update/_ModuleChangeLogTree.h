#pragma once
// The content of the change-log window's tree: one row per module (its caption), below it one
// row per change, the description's lines in the columns. Kept apart from the window so it is
// tested without a display.
#include <cstdint>
#include <string>
#include <vector>

#include "controls/logic/_VTNTreeNodes.h"

// A new root row with Caption as its only text, Data = ModuleId and no image.
TVTNTreeNode* AddModuleNode(TVTNTreeNodes& Nodes, std::int32_t ModuleId, const std::string& Caption);
// A change row below Module (a root row when there is none yet): "&#34;" becomes a double
// quote and each line of the description goes into its own column; multi-line, image 0.
TVTNTreeNode* AddChangeNode(TVTNTreeNodes& Nodes, TVTNTreeNode* Module, const std::string& Description);
// The texts of a description as the change row holds them.
std::vector<std::string> ChangeTexts(const std::string& Description);
// Frees every module row (Data > 0) without change rows, walking from the last object.
void RemoveEmptyModules(TVTNTreeNodes& Nodes);
// A module row is coloured; modules with an id of 0 or less count as change rows.
inline bool IsColouredModuleRow(const TVTNTreeNode& Node) { return Node.Data > 0; }
