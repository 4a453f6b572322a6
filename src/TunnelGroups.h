#pragma once
// The groups dialog's logic: which tunnels a group's list shows, new groups, joining and
// leaving a group, the tunnel menu's rules, and duplicating a tunnel.
#include <string>
#include <vector>

#include "Tools/_TextTable.h"

class TClient;
class TClientList;
class TGroup;

TTextTable TunnelGroupsTexts();

// The tunnels of the group and those of no group, in list order.
std::vector<TClient*> GroupTunnels(const TClientList& list, const TGroup* group);

// A new group with the caption, hiding its tunnels from the main list.
TGroup* AddNewGroup(TClientList& list, const std::string& caption);

// A tunnel checked into the selected group joins it and is opened or closed to the group's
// state, only when its own state differs (so its scripts do not run twice); unchecked, it
// leaves its group and keeps running or not. Its file is written in any case; an error of the
// open or close is raised after that.
void SetMembership(TClient& tunnel, TGroup* selected, bool checked);

// The tunnel menu: Add with a group selected; Edit, Duplicate and Delete also need a selected
// tunnel that is not running.
struct TTunnelMenuState {
  bool Add = false;
  bool Edit = false;
  bool Duplicate = false;
  bool Delete = false;
};
TTunnelMenuState TunnelMenuState(const TGroup* selected, TClient* tunnel);

// A saved copy named "copy of " + the name. A taken name raises IDS_TAREX before anything is
// added; a copy whose file cannot be written is removed again.
TClient* DuplicateTunnel(TClientList& list, TClient& source);
