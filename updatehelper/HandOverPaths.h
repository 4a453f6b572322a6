#pragma once
// Where the paths of the hand-over file pravlo.xml may lead, and which Pravlo may work on an
// installation: the rules Pravlo installs by, and the update client clears up by.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/FileDescriptor.h"

// The folder as one normalised absolute path without a trailing '/'; symbolic links in the part
// that exists are resolved. Empty when it cannot be resolved.
std::filesystem::path ResolvedFolder(const std::string& path);

// Whether `folder` is where the update client unpacks an update for the installation `root`:
// written as an absolute path without "..", no link or file in its place, directly in
// `tempFolder`, and neither inside the installation nor holding it.
bool IsExtractFolder(const std::string& folder, const std::string& tempFolder, const std::string& root);

// One Pravlo per installation at a time: an advisory lock on the installation folder itself,
// which the kernel drops when the process ends, however it ends, so a killed Pravlo never keeps
// the next one out. Empty when another Pravlo holds it; a folder that cannot be locked for
// another reason is not guarded.
std::optional<platform::FileDescriptor> ClaimInstallation(const std::string& folder);
