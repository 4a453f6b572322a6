#pragma once
// The logged-on user's name and the shell's known folders, on a Linux desktop: the folders are
// the XDG base and user directories, so every known folder has one fixed place per user.
#include <cstdint>
#include <string>

#include "platform/Guid.h"

// Known folders with a Linux counterpart (the Windows identifiers):
//   FOLDERID_Profile          $HOME
//   FOLDERID_LocalAppData     $XDG_DATA_HOME, else ~/.local/share
//   FOLDERID_RoamingAppData   $XDG_CONFIG_HOME, else ~/.config
//   FOLDERID_Documents        XDG_DOCUMENTS_DIR of user-dirs.dirs, else ~/Documents
//   FOLDERID_Desktop          XDG_DESKTOP_DIR of user-dirs.dirs, else ~/Desktop
//   FOLDERID_ProgramData      $TESSARO_PROGRAM_DATA, else /var/lib (machine-wide data)
//   FOLDERID_PublicDocuments  $TESSARO_PUBLIC_DOCUMENTS, else /srv (data shared by all users)
inline constexpr platform::TGUID FOLDERID_Profile{0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}};
inline constexpr platform::TGUID FOLDERID_LocalAppData{0xF1B32785, 0x6FBA, 0x4FCF, {0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91}};
inline constexpr platform::TGUID FOLDERID_RoamingAppData{0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
inline constexpr platform::TGUID FOLDERID_Documents{0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};
inline constexpr platform::TGUID FOLDERID_Desktop{0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}};
inline constexpr platform::TGUID FOLDERID_ProgramData{0x62AB5D82, 0xFDC1, 0x4DC3, {0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97}};
inline constexpr platform::TGUID FOLDERID_PublicDocuments{0xED4824AF, 0xDCE4, 0x45A8, {0x81, 0xE2, 0xFC, 0x79, 0x65, 0x08, 0x36, 0x34}};

// The user's login name (of the effective user id); empty when the system does not know it.
std::string GetCurrentUserName();

// The folder without a trailing "/"; empty for an unknown folder id, or when the user's home
// cannot be found. Flags and Token (another user's folders) are accepted and not used.
std::string GetKnownFolderPath(const platform::TGUID& FolderId, std::uint32_t Flags = 0, void* Token = nullptr);
