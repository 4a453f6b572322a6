#pragma once
// TXMLIniFile: the operations of an ini file over an XML document, the one settings-file format of
// the system (tunnel, group and export files, the hand-over file, the setup tools' XML files).
//
// The file: `<?xml version="1.0" encoding="UTF-8"?>` CR LF, then the whole tree on one line, then
// CR LF. Root "inifile", sections "section" and keys "data", each named by its "name" attribute,
// the value as text. Reading takes any root and any tags; names compare exactly and the first
// element of a name wins. A file in the older "Section-list" layout is converted when opened.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Tools/_TextTable.h"
#include "platform/CustomIniFile.h"
#include "platform/Exception.h"

// The file is not well-formed XML (an empty or truncated file, bytes that are no text of its
// encoding, an undeclared entity, ...). The message is "Parser error." and, on a line of its own,
// the file and Detail(): what the parser found, and where (line and column, or byte offset).
class EXMLParserError : public platform::Exception {
 public:
  explicit EXMLParserError(std::string detail)
      : platform::Exception("Parser error."), detail_(std::move(detail)) {}
  EXMLParserError(const std::string& fileName, std::string detail)
      : platform::Exception("Parser error.\r\n" + ShortForBox(fileName) + ": " + detail), detail_(std::move(detail)) {}
  const std::string& Detail() const { return detail_; }

 private:
  std::string detail_;
};

class TXMLIniFile : public platform::TCustomIniFile {
 public:
  // When the free writes the document back: after a change (every program but one), or whenever
  // the file was opened successfully (the update helper's copy, which re-serialises what it read).
  enum class TWriteBack { WhenModified, Always };

  // Opens the file at once; a missing file gives an empty document and is not created until a
  // change is written. Raises EXMLParserError for a damaged file, which is left untouched; with a
  // size limit, platform::EFileTooLarge for a larger file, of which nothing is read.
  explicit TXMLIniFile(const std::string& fileName, TWriteBack writeBack = TWriteBack::WhenModified,
                       std::optional<std::uint64_t> sizeLimit = std::nullopt);
  // How deeply the file read nests its elements (the root is 1; 0 for a file that was missing),
  // so that an owner can refuse what no file of its own would hold.
  int Depth() const;
  // An empty document for the file, which is not read: the next write replaces it whole.
  struct TFresh {};
  TXMLIniFile(const std::string& fileName, TFresh);
  // Writes the document back as said above. Never throws: a failed write is reported on standard
  // error and leaves the old file; owners that must know call UpdateFile themselves.
  ~TXMLIniFile() override;

  // Section missing: "" (not def). Key missing in an existing section: def.
  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& def) const override;
  // Raises for an empty section or key name, and for text XML 1.0 cannot hold (control characters
  // other than tab, LF and CR; bytes that are not UTF-8); the document is then unchanged.
  void WriteString(const std::string& section, const std::string& ident,
                   const std::string& value) override;
  void ReadSection(const std::string& section, std::vector<std::string>& strings) const override;
  using TCustomIniFile::ReadSections;
  void ReadSections(std::vector<std::string>& strings) const override;
  // The values of the section's keys, without names.
  void ReadSectionValues(const std::string& section, std::vector<std::string>& strings) const override;
  void EraseSection(const std::string& section) override;
  void DeleteKey(const std::string& section, const std::string& ident) override;
  // As the base's, without listing the section first.
  bool ValueExists(const std::string& section, const std::string& ident) const override;
  // Replaces the file atomically. On failure raises and keeps Modified set.
  void UpdateFile() override;

  // False while loading, true once the file is open; an owner that writes itself may clear it.
  bool AutoUpdate() const;
  void SetAutoUpdate(bool value);
  bool Modified() const;  // the document differs from the file
  // The permission bits the file gets when it is written (0600 for a file holding secrets);
  // unset: an existing file keeps its own, a new one gets the default.
  void SetFileMode(std::optional<mode_t> mode);
  // A document larger than this is not written: UpdateFile raises platform::EFileTooLarge.
  void SetWriteLimit(std::optional<std::uint64_t> bytes);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
