#pragma once
// The export dialog's logic: which tunnels an export takes, its options, and the export itself.
#include <string>
#include <vector>

#include "Tools/_TextTable.h"

class TClient;
class TClientList;
class TGroup;

TTextTable ExportTunnelsTexts();

struct TExportOptions {
  bool ExportIdentFile = false;  // the key file's bytes
  bool ExportUserInfo = false;   // user name and password
  bool NoPWDCrypt = false;       // the password in plain text
};
// Groups page: the tunnels of the checked groups, in list order, each once; tunnels page: the
// checked tunnels.
std::vector<TClient*> CollectClients(const TClientList& list, bool groupsPage,
                                     const std::vector<TClient*>& checkedTunnels,
                                     const std::vector<TGroup*>& checkedGroups);

// The Export button, asking through the list's prompts: asks before replacing an existing file, reports an empty choice, writes
// the file (replaced as a whole; with the groups' sections from the groups page) and reports
// success. True when it wrote the file. A failed write raises and leaves an old file as it was,
// and so does a file larger than the list's FileSizeLimit, which no import would read.
bool ExportTunnels(TClientList& list, const std::string& fileName, const std::vector<TClient*>& tunnels,
                   const TExportOptions& options, bool groupsPage, const TTextTable& texts);
