#pragma once
// The settings files of older versions, root element "Section-list": read, and written in that
// layout, without an XML parser, by searching the text for start and end tags. TXMLIniFile of the
// current format reads such a file through this class once and from then on keeps it in its own.
//
// The layout: `<?xml version = "1.0" ?>`, an internal DOCTYPE, then per section
// <Section><SectionData> the keys as <Data><Ident>..</Ident><Value>..</Value></Data>
// </SectionData><SectionName>..</SectionName></Section>, one element a line (CR LF), texts
// escaped as "&#x" + upper-case hexadecimal UTF-16 code + ";" except blank, comma, hyphen, digits
// and ASCII letters.
#include <string>
#include <vector>

#include "platform/CustomIniFile.h"

namespace XMLIniFile_xmlworks {

struct TDataCollectionItem {
  std::string Ident;
  std::string Value;
};

struct TSectionCollectionItem {
  std::string SectionName;
  std::vector<TDataCollectionItem> SectionData;
};

class TXMLIniFile : public platform::TCustomIniFile {
 public:
  // Reads the file when it exists. Raises platform::Exception, naming the file, when it cannot be
  // read or holds what the reader cannot take in completely (see LoadLegacyCollection).
  explicit TXMLIniFile(const std::string& fileName);
  // Writes the file back while the write-back flag is set (it is, after creation). Never throws.
  ~TXMLIniFile() override;

  std::string ReadString(const std::string& section, const std::string& ident,
                         const std::string& def) const override;
  void WriteString(const std::string& section, const std::string& ident,
                   const std::string& value) override;
  void ReadSection(const std::string& section, std::vector<std::string>& strings) const override;
  using TCustomIniFile::ReadSections;
  void ReadSections(std::vector<std::string>& strings) const override;
  void ReadSectionValues(const std::string& section, std::vector<std::string>& strings) const override;
  void EraseSection(const std::string& section) override;
  void DeleteKey(const std::string& section, const std::string& ident) override;
  void UpdateFile() override;  // the whole content in the legacy layout

  void SetWriteBack(bool value) { writeBack_ = value; }
  const std::vector<TSectionCollectionItem>& Sections() const { return sections_; }

 private:
  std::vector<TSectionCollectionItem> sections_;
  bool writeBack_ = true;
};

// The parts of the layout, for the reader above and for tests. The reading takes one pass over
// the text. Raises platform::Exception (the reason and its line) for a section it cannot take in
// completely: a tag with a blank or attributes, an empty-element or unclosed tag, a comment.
std::vector<TSectionCollectionItem> LoadLegacyCollection(const std::u16string& text);
// "The settings file "<path>" in the older layout cannot be read completely."
std::string LegacyUnreadableText(const std::string& fileName);
std::string SaveLegacyCollection(const std::vector<TSectionCollectionItem>& sections);

}  // namespace XMLIniFile_xmlworks
