/*
 * Holds the rules behind the groups dialog, working directly on the tunnel list and its tunnels.
 * Changes of membership and duplicates are saved at once, while AddNewGroup only sets up the group
 * in memory. Where opening a tunnel or writing a copy fails, the data is first put in order and
 * the error then goes on to the caller.
 */
#include "src/TunnelGroups.h"

#include "src/_ClientList.h"

TTextTable TunnelGroupsTexts() {
  return TTextTable{
      {"Caption", "Gruppen", "Groups"},
      {"lblTitle", "Tunnel Gruppen", "Tunnel groups"},
      {"lblText", "Hier können Sie Gruppen definieren und Tunnels zuordnen.", "Define groups and assign tunnels."},
      {"lblGroups", "Gruppen:", "Groups:"},
      {"btnAddGroup", "Neue Gruppe", "New group"},
      {"btnDeleteGroup", "Gruppe löschen", "Delete group"},
      {"cbHideClients", "Tunnels der Gruppe ausblenden", "Hide group tunnels"},
      {"cbAutoConnect", "Gruppe automatisch verbinden", "Automatically connect group"},
      {"lblTunnels", "Tunnels in der Gruppe:", "Tunnels in group:"},
      {"pmnuAdd", "Hinzufügen...", "Add..."},
      {"pmnuEdit", "Bearbeiten...", "Edit..."},
      {"pmnuDuplicate", "Duplizieren", "Duplicate"},
      {"pmnuDelete", "Löschen", "Delete"},
      {"btnClose", "&Schliessen", "Close"},
      {"IDS_NewGrp", "Neue Gruppe", "New Group"},
      {"IDS_RealyDelete", "Wollen Sie die ausgewählte Gruppe wirklich löschen?", "Do you really want delete this group?"},
      {"ReallyDelete", "Wollen Sie den ausgewählten Eintrag wirklich löschen?", "Do you really want delete this entry?"},
  };
}

std::vector<TClient*> GroupTunnels(const TClientList& list, const TGroup* group) {
  std::vector<TClient*> out;
  for (int i = 0; i < list.Count(); ++i) {
    TClient* c = list.Items(i);
    // With a null group both tests ask the same, so only the tunnels without a group are listed.
    if (c->Group == nullptr || c->Group == group) out.push_back(c);
  }
  return out;
}

TGroup* AddNewGroup(TClientList& list, const std::string& caption) {
  TGroup* g = list.NewGroup();
  g->Caption = caption;
  g->HideClients = true;
  return g;
}

// Checked without a selected group changes no membership and only saves the tunnel.
void SetMembership(TClient& tunnel, TGroup* selected, bool checked) {
  std::exception_ptr failure;
  if (checked && selected) {
    tunnel.ChooseGroup(selected);
    try {
      if (tunnel.IsConnected() != selected->Connected) tunnel.SetActive(selected->Connected);
    } catch (...) {
      // Kept rather than raised here, so that Save below still records the new group when the
      // tunnel could not be opened or closed.
      failure = std::current_exception();
    }
  } else if (!checked) {
    tunnel.ChooseGroup(nullptr);
  }
  tunnel.Save();
  if (failure) std::rethrow_exception(failure);
}

TTunnelMenuState TunnelMenuState(const TGroup* selected, TClient* tunnel) {
  TTunnelMenuState s;
  s.Add = selected != nullptr;
  // A running tunnel is shut out of Duplicate and Delete as well, since both take their value from
  // Edit.
  s.Edit = selected && tunnel && !tunnel->IsConnected();
  s.Duplicate = s.Delete = s.Edit;
  return s;
}

TClient* DuplicateTunnel(TClientList& list, TClient& source) {
  // Checked before NewClient, so a taken name leaves the list untouched. Duplicating "web" looks
  // for "copy of web"; a second try fails while the first copy still has that name.
  list.CheckNameFree("copy of " + source.Name(), nullptr);
  TClient* copy = list.NewClient();
  try {
    copy->Assign(source);
    copy->Save();
  } catch (...) {
    // The new tunnel is already in the list at this point, so a failed Assign or Save must take it
    // out before the error goes on.
    copy->Delete();
    throw;
  }
  return copy;
}
