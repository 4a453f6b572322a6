#pragma once
// The password prompt's texts and its one rule: the tunnel's name goes into the texts that
// hold "%s".
#include <string>

#include "Tools/_TextTable.h"

// The prompt's texts: "Caption", "lblTitle", "Label8", "Label1", "btnOk", "btnCancel".
TTextTable EnterPasswordTexts();

// Every "%s" of text (exact, case-sensitive) replaced by name, shortened as a box quotes it; the
// inserted name is not scanned again.
std::string InsertTunnelName(const std::string& text, const std::string& name);
