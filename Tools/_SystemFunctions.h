#pragma once
// File versions, special folders, the per-user data folder, text files, file lists, the temporary
// folder and temporary file names. (The process runner of the same unit is _RunProcess.h.)
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Guid.h"

// A file's four-part version: all 0 when none is known.
struct TFileVersion {
  std::int32_t Major = 0;
  std::int32_t Minor = 0;
  std::int32_t Release = 0;
  std::int32_t Build = 0;
  bool operator==(const TFileVersion&) const = default;
};

// The version of a program or library: the version note our build puts into every ELF file, or
// the fixed file version of a Windows PE file's version resource. Never raises: a file without
// one, or one that cannot be read, gives 0.0.0.0.
TFileVersion GetFileVersion(const std::string& FileName);
std::string FileVersionToStr(const TFileVersion& Version);  // "2.1.0.17"

// The shell's special folders by CSIDL number, where Linux has them (see _WindowsKnownFolders.h):
// 0 desktop, 5 documents, 26 roaming application data, 28 local application data, 35 common
// application data, 40 profile, 46 common documents. Empty for any other.
std::string GetSpecialFolderPath(int Csidl);

// The per-user application-data folder, without a trailing "/". Raises platform::Exception when
// it cannot be determined (no home folder).
std::string GetUserAppDataDir();

// What GetVersionEx tells: a Linux desktop counts as the current NT generation (platform 2,
// version 10.0), so callers that branch on the system take their newest way; the kernel's name
// and release stand in the service-pack text.
struct OSVERSIONINFOW {
  std::uint32_t dwOSVersionInfoSize = 0;
  std::uint32_t dwMajorVersion = 0;
  std::uint32_t dwMinorVersion = 0;
  std::uint32_t dwBuildNumber = 0;
  std::uint32_t dwPlatformId = 0;
  std::u16string szCSDVersion;
};
constexpr std::uint32_t VER_PLATFORM_WIN32s = 0;
constexpr std::uint32_t VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr std::uint32_t VER_PLATFORM_WIN32_NT = 2;
bool GetOSVersionInfo(OSVERSIONINFOW& Info);

// A whole text file as UTF-8. Without Encoding a byte order mark selects UTF-8, UTF-16 LE or
// UTF-16 BE and is skipped, and text without one is read in the ANSI code page; with Encoding
// only that encoding's mark is skipped. Raises platform::Exception when the file cannot be read.
enum class TTextEncoding { ANSI, UTF8, UTF16LE, UTF16BE };
std::string ReadTextFile(const std::string& FileName, std::optional<TTextEncoding> Encoding = std::nullopt);

// Attributes of directory entries. Hidden: the name begins with "."; system: neither a regular
// file nor a folder (a device, pipe, socket or broken link); no entry is a volume.
constexpr int faReadOnly = 0x01, faHidden = 0x02, faSysFile = 0x04, faVolumeID = 0x08, faDirectory = 0x10,
              faArchive = 0x20, faSymLink = 0x40, faAnyFile = 0x1FF;
// A listed name with its last-write time in the packed 32-bit DOS date-and-time form.
struct TListedFile {
  std::string Name;
  std::uint32_t DateTime = 0;
};
// Appends the name (without folder) of every entry matching Mask ("folder/*.xmlt": "*" and "?"
// in the name part) unless it is hidden, a system entry, a volume or a folder and that attribute
// is missing from Attributes. Names come sorted (byte order). List is not cleared; a missing
// folder adds nothing.
void ListFiles(const std::string& Mask, std::vector<std::string>& List, int Attributes);
void ListFiles(const std::string& Mask, std::vector<TListedFile>& List, int Attributes);  // with dates

// The temporary folder ($TMPDIR, else /tmp), absolute and normalised, with one trailing "/".
std::string GetTempDir();
// A new file name (no folder): 32 upper-case hexadecimal digits of a new GUID and ".tmp".
std::string NewTempFileName();

bool IsSameGUID(const platform::TGUID& A, const platform::TGUID& B);

// The machine-wide data folder, the documents folder shared by all users and the user's own
// documents folder (see _WindowsKnownFolders.h), each without a trailing "/".
std::string GetCommonAppDataDir();
std::string GetPublicDocumentsDir();
std::string GetUserDocumentsDir();
