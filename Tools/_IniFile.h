#pragma once
// Plain Windows-style ini files: the program settings, Tools.ini, the proxy settings, the
// service configuration and the branding module's configuration all go through this one
// reader/writer.
//
// Reading follows the Windows profile functions: "[Section]" lines open a section, "key=value"
// lines belong to the last section opened, blanks round names and values are trimmed, lines
// starting with ';', lines without '=' and lines before the first section are ignored, and
// sections and keys are found without regard to letter case; the first of two equal names
// wins. Writing keeps every other line of the file as it was: a key that exists is rewritten in
// its line, a new key goes after the last key of its section, a new section at the end.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CustomIniFile.h"

class TIniLines : public platform::TCustomIniFile {
 public:
  using platform::TCustomIniFile::TCustomIniFile;

  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& def) const override;
  // A value is one line: it ends at a line break.
  void WriteString(const std::string& section, const std::string& ident, const std::string& value) override;
  // Key names of a section, and its "key=value" lines, in file order, each key once.
  void ReadSection(const std::string& section, std::vector<std::string>& strings) const override;
  void ReadSectionValues(const std::string& section, std::vector<std::string>& strings) const override;
  // Section names in file order, each once.
  void ReadSections(std::vector<std::string>& strings) const override;
  using platform::TCustomIniFile::ReadSections;
  void EraseSection(const std::string& section) override;
  void DeleteKey(const std::string& section, const std::string& ident) override;

  std::vector<std::string> Sections() const;
  std::vector<std::string> Keys(const std::string& section) const;
  bool Modified() const { return modified_; }

 protected:
  // Replaces the content; text may start with a UTF-8 byte-order mark or be UTF-16 with its
  // byte-order mark (as Windows' profile functions read it, and written back so), lines may end
  // in CR LF, LF or CR.
  void Parse(std::string_view text);
  std::string Serialize() const;
  // Windows' profile reader drops one pair of matching quotes round a value.
  bool stripQuotes_ = false;
  bool modified_ = false;

 private:
  struct Line {
    enum Kind { Other, Section, Key } kind = Other;
    std::string text;   // the line as it stands in the file
    std::string name;   // section or key name, trimmed
    std::string value;  // key value, trimmed
  };
  // Index of the first section header with that name, or npos.
  size_t FindSection(std::string_view section) const;
  // Index of the first key line of that name in the section starting at `header`, or npos.
  size_t FindKey(size_t header, std::string_view key) const;
  size_t SectionEnd(size_t header) const;

  std::vector<Line> lines_;
  std::string eol_ = "\n";
  enum class Encoding { Utf8, Utf8Bom, Utf16Le, Utf16Be } encoding_ = Encoding::Utf8;
};

// An ini file on disk. Writes change the copy in memory; UpdateFile writes it back atomically
// when something changed.
class TIniFile : public TIniLines {
 public:
  // A missing file reads as empty. A file that exists but cannot be read also reads as empty,
  // and UpdateFile then refuses to replace it.
  explicit TIniFile(std::string fileName);
  // Raises platform::Exception when the file cannot be written; the old file then stays.
  void UpdateFile() override;
  // The file's permission bits at the next write (0600 for secrets); by default an old file
  // keeps its own and a new one gets 0666 less the umask.
  void SetFileMode(mode_t mode) { fileMode_ = mode; }

 private:
  bool unreadable_ = false;
  std::optional<mode_t> fileMode_;
};

// An ini text held in memory only (the branding module's configuration); never written.
class TMemIniFile : public TIniLines {
 public:
  TMemIniFile() : TIniLines("") {}
  void SetText(std::string_view text) { Parse(text); }
  void Clear() { Parse(""); }
  void UpdateFile() override {}
};
