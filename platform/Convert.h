#pragma once
// The platform's conversions between numbers and text (StrToInt, FloatToStr and their kin), in
// one locale-independent form: "." as the decimal separator whatever the user's locale is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A signed 32-bit integer: leading blanks, an optional sign, decimal digits or hexadecimal digits
// after "$", "0x" or "0X" (up to 8 of them, taken as the 32-bit pattern). Nothing may follow.
std::optional<std::int32_t> TryStrToInt(std::string_view text);
inline std::int32_t StrToIntDef(std::string_view text, std::int32_t def) {
  return TryStrToInt(text).value_or(def);
}

// The shortest text that reads back as exactly the same number.
std::string FloatToStr(double value);
// Blanks around the number are allowed; "inf" and "nan" are not numbers here.
std::optional<double> TryStrToFloat(std::string_view text);

}  // namespace platform
