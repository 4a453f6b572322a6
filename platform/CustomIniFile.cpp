/*
 * Layers typed values over the string reads and writes of an ini store: each typed write formats
 * its value and hands it to WriteString, and each typed read parses what ReadString returns,
 * falling back to the caller's default when the text does not parse. Dates and times travel as a
 * count of days whose fraction is the time of day, written in a fixed ISO-like form that ignores
 * the locale. The parsers share a position that moves through the text, and their public wrappers
 * demand that it ends at the end of the text.
 */
#include "platform/CustomIniFile.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/Convert.h"
#include "platform/UnicodeText.h"

namespace platform {
namespace {

using namespace std::chrono;
// Day 0 of a TDateTime, so 1900-01-01 is 2 and earlier dates are negative.
constexpr sys_days kEpoch = sys_days(year(1899) / December / 30);
constexpr double kMsPerDay = 86400000.0;

// Reads `count` decimal digits at text[i].
bool Digits(std::string_view text, size_t& i, size_t count, int& value) {
  // i moves only on success; value may already be overwritten when a later character fails.
  if (i + count > text.size()) return false;
  value = 0;
  for (size_t k = 0; k < count; ++k) {
    char c = text[i + k];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  i += count;
  return true;
}

// Needs exactly four, two and two digits, and leaves i behind the day so that a time can follow.
// Each bound is tested before the character is read, so a text cut short fails cleanly.
bool ParseDate(std::string_view text, size_t& i, TDateTime& value) {
  int y, m, d;
  if (!Digits(text, i, 4, y) || i >= text.size() || text[i++] != '-' || !Digits(text, i, 2, m) ||
      i >= text.size() || text[i++] != '-' || !Digits(text, i, 2, d))
    return false;
  year_month_day ymd{year(y), month(static_cast<unsigned>(m)), day(static_cast<unsigned>(d))};
  // Refuses days the calendar lacks, such as 2023-02-29, before the conversion to a day count,
  // which needs a valid date.
  if (!ymd.ok()) return false;
  value = static_cast<double>((sys_days(ymd) - kEpoch).count());
  return true;
}

// Seconds are optional, and so are milliseconds after them, but those need exactly three digits.
// "06:00" gives 21600000 ms of 86400000, which is 0.25; the result stays below 1 because 24:00 is
// refused.
bool ParseTime(std::string_view text, size_t& i, TDateTime& value) {
  int h, n, s = 0, z = 0;
  if (!Digits(text, i, 2, h) || i >= text.size() || text[i++] != ':' || !Digits(text, i, 2, n))
    return false;
  if (i < text.size() && text[i] == ':') {
    ++i;
    if (!Digits(text, i, 2, s)) return false;
    if (i < text.size() && text[i] == '.') {
      ++i;
      if (!Digits(text, i, 3, z)) return false;
    }
  }
  if (h > 23 || n > 59 || s > 59) return false;
  value = (((h * 60 + n) * 60 + s) * 1000 + z) / kMsPerDay;
  return true;
}

}  // namespace

std::string DateToStr(TDateTime value) {
  // floor, not truncation, keeps negative values on the right day: -0.25 is 18:00 on 1899-12-29,
  // day -1 plus 0.75.
  year_month_day ymd{kEpoch + days(static_cast<long>(std::floor(value)))};
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buffer;
}

std::string TimeToStr(TDateTime value) {
  // Rounding to the millisecond first keeps a fraction a hair under a whole second from showing
  // the second before. Milliseconds are then dropped, and the modulo turns a fraction that rounds
  // up to a full day into 00:00:00 instead of 24:00:00.
  auto ms = static_cast<long>(std::llround((value - std::floor(value)) * kMsPerDay));
  long seconds = (ms / 1000) % 86400;
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return buffer;
}

std::string DateTimeToStr(TDateTime value) {
  // Rounded to the millisecond first, so a time that rounds up to midnight moves the date along.
  value = std::floor(value) + static_cast<double>(std::llround((value - std::floor(value)) * kMsPerDay)) / kMsPerDay;
  // Midnight is written as the date alone, which TryStrToDateTime reads back with time 0. With the
  // rounding above, 1.99999999999 becomes 2 and gives "1900-01-01".
  if (value == std::floor(value)) return DateToStr(value);
  return DateToStr(value) + " " + TimeToStr(value);
}

bool TryStrToDate(std::string_view text, TDateTime& value) {
  size_t i = 0;
  // value may be set even when trailing text makes the result false, so callers must go by the
  // result.
  return ParseDate(text, i, value) && i == text.size();
}

bool TryStrToTime(std::string_view text, TDateTime& value) {
  size_t i = 0;
  return ParseTime(text, i, value) && i == text.size();
}

bool TryStrToDateTime(std::string_view text, TDateTime& value) {
  size_t i = 0;
  TDateTime date, time = 0;
  // A time without a date is accepted too and falls on day 0. Parsing restarts at the beginning,
  // whatever ParseDate consumed.
  if (!ParseDate(text, i, date)) return TryStrToTime(text, value);
  // Exactly one blank separates date and time; a blank with no time behind it fails.
  if (i < text.size() && (text[i++] != ' ' || !ParseTime(text, i, time))) return false;
  if (i != text.size()) return false;
  value = date + time;
  return true;
}

std::int32_t TCustomIniFile::ReadInteger(const std::string& section, const std::string& ident,
                                         std::int32_t def) const {
  // Empty text is no integer, so it yields def, as does malformed or out-of-range text.
  return StrToIntDef(ReadString(section, ident, ""), def);
}

void TCustomIniFile::WriteInteger(const std::string& section, const std::string& ident,
                                  std::int32_t value) {
  WriteString(section, ident, std::to_string(value));
}

bool TCustomIniFile::ReadBool(const std::string& section, const std::string& ident, bool def) const {
  // Any nonzero integer counts as true, so "2" is true, while a word such as "true" is no integer
  // and gives def.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& section, const std::string& ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

// Decodes pairs of hex digits in either case. Decoding ends at the first bad pair and keeps the
// bytes before it, and an odd last digit is ignored: "41427" gives the two bytes 41 and 42.
std::string TCustomIniFile::ReadBinaryStream(const std::string& section,
                                             const std::string& ident) const {
  std::string text = ReadString(section, ident, "");
  auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    int hi = nibble(text[i]), lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) break;
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return bytes;
}

void TCustomIniFile::WriteBinaryStream(const std::string& section, const std::string& ident,
                                       std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (char c : bytes) {
    // The cast matters where char is signed: a byte of 80 or above would otherwise give a negative
    // index into kHex.
    text += kHex[static_cast<unsigned char>(c) >> 4];
    text += kHex[static_cast<unsigned char>(c) & 15];
  }
  WriteString(section, ident, text);
}

TDateTime TCustomIniFile::ReadDate(const std::string& section, const std::string& ident,
                                   TDateTime def) const {
  TDateTime value;
  // Text that also carries a time is refused here and gives def.
  return TryStrToDate(ReadString(section, ident, ""), value) ? value : def;
}

TDateTime TCustomIniFile::ReadDateTime(const std::string& section, const std::string& ident,
                                       TDateTime def) const {
  TDateTime value;
  return TryStrToDateTime(ReadString(section, ident, ""), value) ? value : def;
}

TDateTime TCustomIniFile::ReadTime(const std::string& section, const std::string& ident,
                                   TDateTime def) const {
  TDateTime value;
  return TryStrToTime(ReadString(section, ident, ""), value) ? value : def;
}

double TCustomIniFile::ReadFloat(const std::string& section, const std::string& ident,
                                 double def) const {
  return TryStrToFloat(ReadString(section, ident, "")).value_or(def);
}

void TCustomIniFile::WriteDate(const std::string& section, const std::string& ident, TDateTime value) {
  WriteString(section, ident, DateToStr(value));
}

void TCustomIniFile::WriteDateTime(const std::string& section, const std::string& ident,
                                   TDateTime value) {
  WriteString(section, ident, DateTimeToStr(value));
}

void TCustomIniFile::WriteFloat(const std::string& section, const std::string& ident, double value) {
  // The shortest exact form is written, so ReadFloat gets the same finite number back.
  WriteString(section, ident, FloatToStr(value));
}

void TCustomIniFile::WriteTime(const std::string& section, const std::string& ident, TDateTime value) {
  // Only the time of day is stored, in whole seconds; the date part of value is lost.
  WriteString(section, ident, TimeToStr(value));
}

void TCustomIniFile::ReadSections(const std::string& prefix, std::vector<std::string>& strings) const {
  std::vector<std::string> all;
  ReadSections(all);
  strings.clear();
  for (auto& name : all) {
    // The prefix is compared with regard to case, unlike the keys in ValueExists, and stays part
    // of the returned names. An empty prefix keeps every section.
    if (name.compare(0, prefix.size(), prefix) == 0) strings.push_back(std::move(name));
  }
}

bool TCustomIniFile::ValueExists(const std::string& section, const std::string& ident) const {
  std::vector<std::string> keys;
  ReadSection(section, keys);
  for (const auto& key : keys) {
    if (SameTextIgnoreCase(key, ident)) return true;
  }
  return false;
}

bool TCustomIniFile::SectionExists(const std::string& section) const {
  std::vector<std::string> keys;
  ReadSection(section, keys);
  // A section for which ReadSection lists no keys counts as absent.
  return !keys.empty();
}

}  // namespace platform
