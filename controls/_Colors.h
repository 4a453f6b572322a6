#pragma once
// Colours as the system writes them: a TColor is $BBGGRR, blue in the high byte, so $AA6212 is
// red 0x12, green 0x62, blue 0xAA.
#include <cstdint>

using TColor = uint32_t;

constexpr TColor RGBColor(uint8_t r, uint8_t g, uint8_t b) { return TColor(r) | TColor(g) << 8 | TColor(b) << 16; }
constexpr uint8_t GetRValue(TColor c) { return uint8_t(c & 0xFF); }
constexpr uint8_t GetGValue(TColor c) { return uint8_t(c >> 8 & 0xFF); }
constexpr uint8_t GetBValue(TColor c) { return uint8_t(c >> 16 & 0xFF); }

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
