#include "src/TessaroAbout.h"

#include <png.h>

#include <fstream>

#include "Tools/_SystemFunctions.h"
#include "platform/Exception.h"

TTextTable TessaroAboutTexts() {
  return TTextTable{
      {"Caption", "Über Tessaro", "About Tessaro"},
      {"Label1", "Tessaro", "Tessaro"},
      {"Label8", "Tessaro benötigt PLINK.EXE, welche ein Teil von PuTTY ist.",
       "Tessaro requires PLINK.EXE which is a part of PuTTY."},
      {"Label2", "© Corvane software gmbh. Alle Rechte vorbehalten.", "© Corvane software gmbh. All rights reserved."},
      {"btnPuttyLicense", "PuTTY Lizenz", "PuTTY License"},
      {"btnClose", "&Schliessen", "Clo&se"},
  };
}

TTextTable PuttyLicenseTexts() {
  return TTextTable{
      {"Caption", "PuTTY Lizenz", "PuTTY License"},
      {"lblTitle", "PuTTY Lizenz", "PuTTY License"},
      {"Label1", "PuTTY Lizenz:", "PuTTY License:"},
      {"btnClose", "&Schliessen", "Clo&se"},
  };
}

std::string AboutVersionText(const std::string& programFile) {
  return "Version: " + FileVersionToStr(GetFileVersion(programFile));
}

// The order is the order of preference, since PuttyLicenseText stops at the first file that gives
// it a text.
std::vector<std::string> PuttyCopyrightFiles() {
  return {"/usr/share/doc/putty-tools/copyright", "/usr/share/doc/putty/copyright"};
}

// A file that cannot be opened, or that has neither field in its paragraph for all files, is
// passed over for the next one.
std::string PuttyLicenseText(const std::vector<std::string>& files) {
  for (const auto& name : files) {
    std::ifstream in(name);
    if (!in) continue;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string copyright, license;
    bool allFiles = false;
    for (size_t i = 0; i < lines.size();) {
      const std::string& line = lines[i++];
      if (line.rfind("Files:", 0) == 0) {
        if (allFiles) break;  // the paragraph for all files has ended
        allFiles = line.find_first_not_of(' ', 6) != std::string::npos &&
                   line.substr(line.find_first_not_of(' ', 6)) == "*";
        continue;
      }
      const bool isCopyright = line.rfind("Copyright:", 0) == 0;
      const bool isLicense = line.rfind("License:", 0) == 0;
      if (!allFiles || (!isCopyright && !isLicense)) continue;
      // A field's value: the rest of its first line (for the licence only its short name,
      // left out) and its continuation lines, whose leading blank goes; "." is an empty line.
      std::string value;
      if (isCopyright) {
        size_t from = line.find_first_not_of(' ', 10);
        if (from != std::string::npos) value = line.substr(from);
      }
      for (; i < lines.size() && !lines[i].empty() && (lines[i][0] == ' ' || lines[i][0] == '\t'); ++i) {
        std::string text = lines[i].substr(1);
        if (text == ".") text.clear();
        if (!value.empty()) value += "\n";
        value += text;
      }
      (isCopyright ? copyright : license) = value;
    }
    if (!copyright.empty() || !license.empty()) return copyright + "\n\n" + license + "\n";
  }
  return {};
}

TRgbaImage DecodePng(const std::vector<std::uint8_t>& bytes) {
  png_image image{};
  // libpng checks the version, and the rest of the structure must be zero before the first call.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    throw platform::Exception(std::string("PNG: ") + image.message);
  // Set after the header is read, which fills in the file's own format, and before PNG_IMAGE_SIZE,
  // which counts bytes by it: a picture of 2 by 3 pixels needs 2 * 3 * 4 = 24.
  image.format = PNG_FORMAT_RGBA;
  TRgbaImage out;
  out.Width = static_cast<int>(image.width);
  out.Height = static_cast<int>(image.height);
  out.Pixels.resize(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without padding, which matches the size reserved above. No
  // background colour is needed because the alpha channel is kept.
  if (!png_image_finish_read(&image, nullptr, out.Pixels.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    throw platform::Exception("PNG: " + message);
  }
  return out;
}
