// Feeds arbitrary bytes to the settings-file reader as a file. Beyond "no crash, no leak":
// whatever opens must write back into a file that opens to the same content, and writing that
// again gives the same bytes.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Tools/_XMLIniFile_openxml.h"

namespace {

std::string WorkFile() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/settings-fuzz-XXXXXX";
  if (!mkdtemp(dir.data())) std::abort();
  return dir + "/input.xml";
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Everything a caller can read: sections, keys and values in order.
std::string Content(const TXMLIniFile& ini) {
  std::string out;
  std::vector<std::string> sections, keys, values;
  ini.ReadSections(sections);
  for (const auto& section : sections) {
    ini.ReadSection(section, keys);
    ini.ReadSectionValues(section, values);
    out += "[" + section + "]";
    for (const auto& key : keys) out += key + "=" + ini.ReadString(section, key, "\x01") + ";";
    for (const auto& value : values) out += value + ";";
  }
  return out;
}

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  static const std::string path = WorkFile();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  std::string content;
  try {
    TXMLIniFile ini(path, TXMLIniFile::TWriteBack::Always);
    ini.WriteString("fuzz", "key", "a&<>\"\r\n\t]]>");
    content = Content(ini);
  } catch (const platform::Exception&) {
    return 0;  // refused: fine, as long as nothing crashed or leaked
  }
  std::string written = ReadAll(path);
  {
    TXMLIniFile again(path, TXMLIniFile::TWriteBack::Always);
    Check(Content(again) == content);
  }
  Check(ReadAll(path) == written);
  return 0;
}
