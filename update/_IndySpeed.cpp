#include "update/_IndySpeed.h"

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>

namespace {

// Whole numbers and halves away from zero, as the pattern "0" formats them.
std::string Whole(double value) { return std::to_string(static_cast<long long>(std::round(value))); }

// The pattern "0.00": two decimals, halves away from zero, the locale's decimal separator.
std::string TwoDecimals(double value) {
  long long hundredths = std::llround(value * 100);
  const char* point = std::localeconv()->decimal_point;
  char text[64];
  std::snprintf(text, sizeof text, "%lld%s%02lld", hundredths / 100, point && *point ? point : ".", hundredths % 100);
  return text;
}

std::string TwoDigits(long long n) {
  char text[8];
  std::snprintf(text, sizeof text, "%02lld", n);
  return text;
}

}  // namespace

std::uint32_t TIndySpeed::SystemTickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
  return static_cast<std::uint32_t>(ms.count());
}

std::string TIndySpeed::SizeText(std::int64_t Bytes) const {
  double k = static_cast<double>(Bytes) / 1024;
  if (k >= 1024) return TwoDecimals(k / 1024) + " Mb";
  return Whole(k) + " Kb";
}

std::string TIndySpeed::SpeedText(std::int64_t Done) const {
  std::uint32_t elapsed = Elapsed();
  if (elapsed < 1) return "0 Kb/s";
  double k = static_cast<double>(Done) / elapsed * 1000 / 1024;
  if (k >= 1024) return TwoDecimals(k / 1024) + " Mb/s";
  return TwoDecimals(k) + " Kb/s";
}

std::string TIndySpeed::RemainingTimeText(std::int64_t Done, std::int64_t Total) const {
  std::uint32_t elapsed = Elapsed();
  if (elapsed <= 1000) return "";
  if (Total <= 0 || Done > Total) return "";  // nothing sensible to count down to
  double remaining = Done == 0 ? 0 : static_cast<double>(Total - Done) * elapsed / static_cast<double>(Done) / 1000;
  // As a time of day: whole days drop out, and so do fractions of a second.
  long long seconds = static_cast<long long>(std::floor(remaining)) % 86400;
  std::string text = TwoDigits(seconds / 60 % 60) + ":" + TwoDigits(seconds % 60);
  if (remaining >= 3600) text = TwoDigits(seconds / 3600) + ":" + text;
  return text;
}
