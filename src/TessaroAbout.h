#pragma once
// The about box's and the PuTTY licence window's texts and data: the version line of the
// running program, PuTTY's licence as Debian ships it, and the logo decoded with libpng.
#include <cstdint>
#include <string>
#include <vector>

#include "Tools/_TextTable.h"

TTextTable TessaroAboutTexts();
TTextTable PuttyLicenseTexts();

// "Version: " and the four numbers of the program file's version, joined by points.
std::string AboutVersionText(const std::string& programFile);

// Where Debian's PuTTY packages put PuTTY's copyright and licence.
std::vector<std::string> PuttyCopyrightFiles();
// PuTTY's notice of rights, permission notice and warranty disclaimer, from the first of the
// files that exists, as the licence reads (Debian's machine-readable layout taken apart: the
// copyright and licence fields of the paragraph for all files). Empty when none is there.
std::string PuttyLicenseText(const std::vector<std::string>& files = PuttyCopyrightFiles());

// A picture as rows of 8-bit RGBA pixels.
struct TRgbaImage {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint8_t> Pixels;  // Width * Height * 4 bytes
};
// Decodes PNG bytes with libpng; raises platform::Exception with libpng's message when they
// are no PNG picture.
TRgbaImage DecodePng(const std::vector<std::uint8_t>& bytes);
