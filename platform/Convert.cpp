/*
 * Turns text into 32-bit integers and doubles, and doubles into text, without consulting the
 * locale. An integer is parsed by hand in one pass over sign, base mark and digits, then checked
 * for range; floating point goes through charconv. Both parsers return nothing for malformed or
 * out-of-range text, which leaves the fallback to the caller.
 */
#include "platform/Convert.h"

#include <charconv>
#include <cmath>

namespace platform {

std::optional<std::int32_t> TryStrToInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16, ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16, i += 2;
  }
  std::string_view digits = text.substr(i);
  // Reached by a lone sign, "$" or "0x" as well as by empty text.
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return std::nullopt;
    }
    value = value * base + d;
    // Checking after every digit keeps the 64-bit value from overflowing, however long the text
    // is.
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  if (base == 16) {
    // "$FFFFFFFF" gives -1. The negation below is done unsigned because negating the pattern
    // 80000000 as signed would overflow.
    auto pattern = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    return negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(pattern)) : pattern;
  }
  // The negative side reaches one further: "-2147483648" passes, "2147483648" does not.
  if (negative ? value > 0x80000000ull : value > 0x7FFFFFFFull) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value)
                                            : static_cast<std::int64_t>(value));
}

std::string FloatToStr(double value) {
  char buffer[64];
  // to_chars writes no terminating zero, so the length comes from r.ptr.
  auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, r.ptr);
}

std::optional<double> TryStrToFloat(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // from_chars accepts a minus sign but no plus.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value;
  auto r = std::from_chars(text.data(), text.data() + text.size(), value);
  // A failed parse leaves value unset, so r.ec must be tested before isfinite; the r.ptr test
  // refuses "1.5x".
  if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

}  // namespace platform
