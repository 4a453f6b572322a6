#pragma once
// One running program per installation and user: the tunnels and settings live beside the
// program, so two of it on one folder would open the same tunnels twice and write the same
// files. The first start holds a lock in the user's private runtime folder, named after the
// program's folder, and listens there; a later start finds the lock taken, asks the first to
// come forward and ends. Other folders and other users (another runtime folder) are not
// affected.
#include <memory>
#include <string>

#include "platform/FileDescriptor.h"

namespace platform {

class SingleInstance {
 public:
  // Claims the program folder for this user. nullptr when another process holds it: that one
  // has then been asked to come forward. Without a usable runtime folder nothing is guarded
  // and the claim succeeds.
  static std::unique_ptr<SingleInstance> Claim(const std::string& programFolder,
                                               const std::string& runtimeFolder);

  // Readable when a later start asked to come forward (-1 when nothing is guarded).
  int RequestDescriptor() const { return listener_.Get(); }
  // Takes the waiting requests; true when there was one.
  bool TakeRequests();

 private:
  SingleInstance() = default;
  FileDescriptor lock_;
  FileDescriptor listener_;
};

}  // namespace platform
