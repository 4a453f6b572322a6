/*
 * Selects the tunnels to export and writes them to a file, with the questions and messages around
 * that. CollectClients turns the checked tunnels or groups into one vector, and ExportTunnels
 * takes such a vector ready made. The groupsPage flag chooses the source in the first and asks for
 * the groups' sections in the second.
 */
#include "src/ExportTunnels.h"

#include <algorithm>
#include <filesystem>

#include "src/_ClientList.h"

TTextTable ExportTunnelsTexts() {
  return TTextTable{
      {"Caption", "Tunnel exportieren", "Export tunnel"},
      {"lblTitle", "Tunnel exportieren", "Export tunnel"},
      {"lblText", "Hier können Sie die Einstellungen von Tunnels exportieren.", "Export the settings of tunnels."},
      {"tbsTunnelExport", "Tunnel exportieren", "Export tunnel"},
      {"tbsGroupExport", "Gruppen exportieren", "Export groups"},
      {"lblTunnels", "Verfügbare Tunnels:", "Available tunnels:"},
      {"lblGroups", "Verfügbare Gruppen:", "Available groups:"},
      {"cbExportIdentFile", "Identity-Datei exportieren", "Export Identity-file"},
      {"cbExportUserInfo", "Benutzerinformationen exportieren", "Export user information"},
      {"cbNoPWDCrypt", "Passwort nicht verschlüsseln", "Don't encrypt password"},
      {"lblFileName", "Dateiname zum exportieren:", "Filename to export:"},
      {"btnExport", "&Exportieren", "Export"},
      {"btnClose", "&Schliessen", "Close"},
      {"SaveTitle", "Tunnel speichern unter", "Tunnel save as"},
      {"SaveFilter", "Tessaro im XML Format (*.xmlt)|*.xmlt|Alle Dateien|*.*",
       "Tessaro im XML Format (*.xmlt)|*.xmlt|All Files|*.*"},
      {"IDS_OV", "Datei '%s' existiert bereits. Wollen Sie die Datei überschreiben?",
       "File '%s' already exists. Do you want to overwrite?"},
      {"IDS_NoTTE", "Sie haben keine Tunnels zum exportieren ausgewählt. Es wird nichts exportiert.",
       "You have not selected any tunnels. Nothing to export."},
      {"IDS_ExpDne", "Export erfolgreich abgeschlossen.", "Export successfully finished."},
  };
}

std::vector<TClient*> CollectClients(const TClientList& list, bool groupsPage,
                                     const std::vector<TClient*>& checkedTunnels,
                                     const std::vector<TGroup*>& checkedGroups) {
  // The tunnels page's choice goes back as it came, with its order and any duplicates.
  if (!groupsPage) return checkedTunnels;
  std::vector<TClient*> out;
  // The order follows the checked groups first, then the list within each group. With a and c in
  // G2, b in G1 and G1, G2 checked, the list a, b, c gives b, a, c.
  for (TGroup* g : checkedGroups)
    for (int i = 0; i < list.Count(); ++i) {
      TClient* c = list.Items(i);
      // Groups are compared by pointer, not by name. The search in out keeps a group checked twice
      // from adding its tunnels again.
      if (c->Group == g && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    }
  return out;
}

bool ExportTunnels(TClientList& list, const std::string& fileName, const std::vector<TClient*>& tunnels,
                   const TExportOptions& options, bool groupsPage, const TTextTable& texts) {
  // When the existence test itself fails, ec takes the error and no question is asked, leaving the
  // outcome to the write.
  ITunnelPrompts& asked = list.Asked();
  std::error_code ec;
  // A folder of that name is not offered to be overwritten: the write refuses it.
  if (!fileName.empty() && std::filesystem::exists(fileName, ec) && !std::filesystem::is_directory(fileName, ec) &&
      !asked.Confirm(FormatText(texts.GetText("IDS_OV"), {ShortForBox(fileName)})))
    return false;
  // This comes after the overwrite question, so a user may agree to overwrite and still get this
  // message; the old file is then untouched.
  if (tunnels.empty()) {
    asked.Information(texts.GetText("IDS_NoTTE"));
    return false;
  }
  // An exception from here passes to the caller, so the success message below is not shown.
  list.SaveClients(fileName, tunnels,
                   {.Parts = {.UserData = options.ExportUserInfo,
                              .PlainPassword = options.NoPWDCrypt,
                              .KeyData = options.ExportIdentFile},
                    .WithGroups = groupsPage,
                    .DeleteFirst = true});
  asked.Information(texts.GetText("IDS_ExpDne"));
  return true;
}
