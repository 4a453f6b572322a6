#pragma once
// The start and stop scripts dialog's texts and the two script pairs of a tunnel it edits.
#include <string>

#include "Tools/_TextTable.h"

class TClient;

TTextTable StartStopScriptsTexts();

// The tunnel's remote pair (lines for the remote shell) or local pair (local command lines).
struct TScriptPair {
  std::string StartScript;
  std::string StopScript;
};
TScriptPair ScriptsOf(const TClient& client, bool local);
void StoreScripts(TClient& client, bool local, const TScriptPair& scripts);
// The text key of the dialog's title for the pair.
inline const char* ScriptsTitleKey(bool local) { return local ? "IDS_Local" : "IDS_Remote"; }
