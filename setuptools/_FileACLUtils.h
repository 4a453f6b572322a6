#pragma once
// Grants a well-known group an access right on an existing file or folder by adding an allow
// entry to its POSIX access list. Well-known names: "users" and "powerusers" are the group
// users, "admins" the group sudo, "everyone" and "authusers" the other class, "system" the user
// root. Rights: "full" and "modify" are rwx, "readexec" r-x. A folder gets the same entry in its
// default access list too, so files and folders made in it inherit it.
#include <string>

// Adds the entry to the object at the path itself: a symbolic link there is never followed (false).
// True only when the access list(s) were written. Unknown names raise platform::Exception before
// the path is touched; every system failure gives false.
bool GrantAccess(const std::string& path, const std::string& sidName, const std::string& maskName);

// Creates dir with all missing parents, then grants the group users full access to the folder
// itself; false when the grant fails. Raises platform::Exception, changing no rights, when no
// folder is there after all: it cannot be created, or a file or a symbolic link is in its place.
bool ForceSharedDirectory(const std::string& dir);
