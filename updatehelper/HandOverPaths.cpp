/*
 * Judges folders by their resolved paths and locks an installation against a second run.
 * ResolvedFolder reports failure as an empty path, which has to be tested before comparing, since
 * two failures would compare equal.
 */
#include "updatehelper/HandOverPaths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace fs = std::filesystem;

namespace {

// a is b or lies below it.
bool SameOrBelow(const fs::path& a, const fs::path& b) {
  // Compares whole path components, so /opt/app2 is not below /opt/app although the text starts
  // alike.
  auto ai = a.begin(), bi = b.begin();
  for (; bi != b.end(); ++ai, ++bi)
    if (ai == a.end() || *ai != *bi) return false;
  return true;
}

}  // namespace

fs::path ResolvedFolder(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(fs::path(path), ec);
  if (ec) return {};
  std::string text = p.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool IsExtractFolder(const std::string& folder, const std::string& tempFolder, const std::string& root) {
  // The folder as written, without any "..": its parent must be the temporary folder.
  std::string extracted = folder;
  while (extracted.size() > 1 && extracted.back() == '/') extracted.pop_back();
  const fs::path written(extracted);
  if (!written.is_absolute() || written.lexically_normal() != written) return false;
  struct stat st {};
  // The trailing slashes had to go first, since with one lstat would follow a link; a path that
  // does not exist passes here.
  if (lstat(extracted.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return false;
  const fs::path temp = ResolvedFolder(tempFolder), own = ResolvedFolder(root), resolved = ResolvedFolder(extracted);
  if (temp.empty() || own.empty() || resolved.parent_path() != temp || resolved.filename().empty()) return false;
  return !SameOrBelow(resolved, own) && !SameOrBelow(own, resolved);
}

std::optional<platform::FileDescriptor> ClaimInstallation(const std::string& folder) {
  platform::FileDescriptor lock(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Only a lock held elsewhere gives nullopt; a failed open returns an engaged optional holding an
  // empty descriptor. The caller keeps the descriptor open for as long as it needs the lock.
  if (lock && flock(lock.Get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return std::nullopt;
  return lock;
}
