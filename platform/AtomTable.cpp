#include "platform/AtomTable.h"
// Implementation follows with the agent helper.
namespace platform {
std::string AtomTable::DefaultFolder() { return {}; }
AtomTable::AtomTable(std::string folder) : folder_(std::move(folder)) {}
Atom AtomTable::Add(const std::string&) { return 0; }
Atom AtomTable::Find(const std::string&) const { return 0; }
bool AtomTable::Delete(Atom) { return false; }
}  // namespace platform
