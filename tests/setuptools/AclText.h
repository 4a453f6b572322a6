#pragma once
// The whole access list of a file or folder, and a folder's default list, as text: two reads
// compare equal exactly when no right changed.
#include <acl/libacl.h>
#include <sys/acl.h>

#include <string>

inline std::string AclText(const std::string& path) {
  std::string text;
  for (acl_type_t type : {ACL_TYPE_ACCESS, ACL_TYPE_DEFAULT}) {
    acl_t acl = acl_get_file(path.c_str(), type);
    if (!acl) continue;  // a file has no default list
    char* t = acl_to_text(acl, nullptr);
    text += std::string(t ? t : "?") + "--\n";
    acl_free(t);
    acl_free(acl);
  }
  return text;
}
