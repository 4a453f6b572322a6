#pragma once
// Skin data: the file format of skins, the built-in one and the branding module's alike.
//
// All numbers little-endian. The header: the signature "dxSkin" as a 32-bit length (6) and its
// bytes, the format version (1.03) as an 8-byte IEEE double, the number of skins (32-bit), then
// per skin its byte size (32-bit) and its bytes. A skin:
//   text   display name                       (a text is a 32-bit byte count and UTF-8 bytes)
//   32-bit number of base colours, each:      text name, 32-bit TColor
//   32-bit number of elements, each:          text name, 32-bit TColor fill at the top,
//                                             32-bit TColor fill at the bottom (a vertical
//                                             gradient), 32-bit TColor border, 32-bit border width
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "controls/_Colors.h"
#include "platform/Exception.h"

// Skin data that cannot be read.
class ESkinDataError : public platform::Exception {
 public:
  using platform::Exception::Exception;
};

struct TSkinElement {
  TColor top = clWhite;
  TColor bottom = clWhite;
  TColor border = clBlack;
  int borderWidth = 0;
};

struct TSkinData {
  std::string displayName;
  std::map<std::string, TColor, std::less<>> colors;         // base colours by name
  std::map<std::string, TSkinElement, std::less<>> elements;  // painted elements by name

  // A base colour, or `def` when the skin has none of that name.
  TColor Color(std::string_view name, TColor def) const;
  const TSkinElement* Element(std::string_view name) const;
};

// Element names the painters use.
inline constexpr std::string_view kElementPanelContent = "PanelContent";
inline constexpr std::string_view kElementWindowContent = "WindowContent";

// Raises ESkinDataError for anything that is not complete skin data with at least one skin.
std::vector<TSkinData> ReadSkinFile(std::string_view bytes);
std::string WriteSkinFile(const std::vector<TSkinData>& skins);
