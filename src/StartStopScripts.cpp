/*
 * Supplies the dialog's texts as rows of key, German and English, and moves script pairs between a
 * tunnel and the dialog. ScriptsOf hands out copies, so an edit reaches the tunnel only through
 * StoreScripts, called with the same `local` flag.
 */
#include "src/StartStopScripts.h"

#include "src/_ClientList.h"

TTextTable StartStopScriptsTexts() {
  return TTextTable{
      {"Caption", "Start / Stop Scripts", "Start / Stop Scripts"},
      {"lblText", "Hier können Scripts definiert werden, die beim Start / Stop ausgeführt werden.",
       "Define start/stop script."},
      {"lblStartScript", "Start Script:", "Start Script:"},
      {"lblStopScript", "Stop Script:", "Stop Script:"},
      {"btnSave", "Ü&bernehmen", "Apply"},
      {"btnClose", "&Schliessen", "Close"},
      {"IDS_Remote", "Remote Start- und Stopskripts", "Remote Start/Stop Scripts"},
      {"IDS_Local", "Lokale Start- und Stopskripts", "Local Start/Stop Scripts"},
      {"BrowseTitle", "Lokales Programm oder Skript", "Local Application or Script"},
      {"BrowseFilter",
       "Ausführbare Dateien (*.exe)|*.exe|Shell-Skripte (*.cmd;*.bat)|*.cmd;*.bat|Alle Dateien (*.*)|*.*",
       "Executable Files (*.exe)|*.exe|Shell-Scripts (*.cmd;*.bat)|*.cmd;*.bat|All Files (*.*)|*.*"},
  };
}

TScriptPair ScriptsOf(const TClient& client, bool local) {
  if (local) return {client.LocalStartScript, client.LocalStopScript};
  return {client.StartScript, client.StopScript};
}

// Overwrites both scripts of the chosen pair, so an empty one clears what the tunnel had; the
// other pair stays as it was. Nothing is saved to the tunnel's file here.
void StoreScripts(TClient& client, bool local, const TScriptPair& scripts) {
  (local ? client.LocalStartScript : client.StartScript) = scripts.StartScript;
  (local ? client.LocalStopScript : client.StopScript) = scripts.StopScript;
}
