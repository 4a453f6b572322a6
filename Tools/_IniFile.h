#pragma once
// Plain Windows-style ini files: the program settings, Tools.ini, the proxy settings, the
// service configuration and the branding module's configuration all go through this one
// reader/writer.
//
// Reading follows the Windows profile functions: "[Section]" lines open a section, "key=value"
// lines belong to the last section opened, blanks round names and values are trimmed, lines
// starting with ';', lines without '=' and lines before the first section are ignored, and
// sections and keys are found without regard to (ASCII) letter case; the first of two equal
// names wins. Writing keeps every other line of the file as it was: a key that exists is
// rewritten in its line, a new key goes after the last key of its section, a new section at the
// end of the file.
#include <string>
#include <string_view>
#include <vector>

class TCustomIniFile {
 public:
  virtual ~TCustomIniFile() = default;

  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // Decimal, or hexadecimal with "0x" or "$"; anything else (or out of range) gives def.
  int ReadInteger(std::string_view section, std::string_view key, int def) const;
  // An integer that is not 0 is true; text that is no number gives def.
  bool ReadBool(std::string_view section, std::string_view key, bool def) const;

  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view key, int value);
  void WriteBool(std::string_view section, std::string_view key, bool value);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;
  // Section names in file order, each once.
  std::vector<std::string> ReadSections() const;
  // Key names of a section in file order, each once.
  std::vector<std::string> ReadSection(std::string_view section) const;
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view key);

  bool Modified() const { return modified_; }

 protected:
  TCustomIniFile() = default;
  // Replaces the content; text may start with a UTF-8 byte-order mark, lines may end in
  // CR LF, LF or CR.
  void Parse(std::string_view text);
  std::string Serialize() const;
  // Windows' profile reader drops one pair of matching quotes round a value.
  bool stripQuotes_ = false;
  bool modified_ = false;

 private:
  struct Line {
    enum Kind { Other, Section, Key } kind = Other;
    std::string text;  // the line as it stands in the file
    std::string name;  // section or key name, trimmed
    std::string value;  // key value, trimmed
  };
  // Index of the first section header with that name, or npos.
  size_t FindSection(std::string_view section) const;
  // Index of the first key line of that name in the section starting at `header`, or npos.
  size_t FindKey(size_t header, std::string_view key) const;
  size_t SectionEnd(size_t header) const;

  std::vector<Line> lines_;
  std::string eol_ = "\n";
  bool bom_ = false;
};

// An ini file on disk. Writes change the copy in memory; UpdateFile writes it back atomically
// (a temporary file in the same folder, renamed over the old one).
class TIniFile : public TCustomIniFile {
 public:
  // A missing file reads as empty. A file that exists but cannot be read also reads as empty,
  // and UpdateFile then refuses to replace it.
  explicit TIniFile(std::string fileName);
  const std::string& FileName() const { return fileName_; }
  // Writes the file when something was changed; raises platform::Exception when that fails
  // (the old file then stays as it was). A new file gets `newFileMode`, an old one keeps its mode.
  void UpdateFile(unsigned newFileMode = 0644);

 private:
  std::string fileName_;
  bool unreadable_ = false;
};

// An ini text held in memory only (the branding module's configuration); never written.
class TMemIniFile : public TCustomIniFile {
 public:
  TMemIniFile() = default;
  void SetText(std::string_view text) { Parse(text); }
  void Clear() { Parse(""); }
};
