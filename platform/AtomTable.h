#pragma once
// Stands in for the Windows global atom table: reference-counted names shared by the processes
// of one user's desktop session. Tessaro adds the key file's name before it starts pageant and
// the agent helper deletes it once the key is loaded.
//
// Kept as one small file in a per-user folder ($XDG_RUNTIME_DIR/tessaro, else
// /tmp/tessaro-<uid>; mode 0700, owned by the user, not a symlink), changed under flock.
// A folder that fails these checks is never used: every call then fails.
#include <cstdint>
#include <string>

#include "platform/FileDescriptor.h"

namespace platform {

// The per-user folder (made when `create` and missing) when it is a folder of ours that nobody
// else can enter, else none: a folder someone else made in /tmp, or a symlink to one, could be
// used to read or plant names.
FileDescriptor OpenPrivateFolder(const std::string& folder, bool create);

using Atom = std::uint16_t;  // 0: none; string atoms from 0xC000; "#n" (n < 0xC000) is integer atom n
constexpr Atom kFirstStringAtom = 0xC000;
constexpr std::size_t kMaxAtomNameLength = 255;  // in UTF-16 units, as Windows counts them

class AtomTable {
 public:
  // The per-user folder of the table (not created by this call).
  static std::string DefaultFolder();
  explicit AtomTable(std::string folder = DefaultFolder());

  // GlobalAddAtom: adds the name or raises its reference count, creating the folder if needed.
  // 0 on failure (unsafe folder, empty or too long name, table full, I/O error).
  Atom Add(const std::string& name);
  // GlobalFindAtom: names compare without regard to case. 0 when absent. Never creates anything.
  Atom Find(const std::string& name) const;
  // GlobalDeleteAtom: lowers the reference count of a string atom, removing it at zero.
  // Integer atoms are never deleted. Returns true when a reference was removed.
  // Never creates anything.
  bool Delete(Atom atom);

  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
};

}  // namespace platform
