#pragma once
// The texts of the update wizard's download page: sizes, transfer speed and remaining time,
// from the byte counts of the download (64-bit, so archives past 2 GiB count right).
#include <cstdint>
#include <functional>
#include <string>

class TIndySpeed {
 public:
  // The millisecond tick count, a 32-bit value that wraps around.
  using TTickCount = std::function<std::uint32_t()>;
  static std::uint32_t SystemTickCount();

  explicit TIndySpeed(TTickCount TickCount = SystemTickCount) : tickCount_(std::move(TickCount)) {}

  // The download begins now.
  void Start() { start_ = tickCount_(); }
  // "0 Kb", "2 Kb", "1.00 Mb" (the locale's decimal separator).
  std::string SizeText(std::int64_t Bytes) const;
  // Bytes per second since Start, "12.50 Kb/s" or "1.20 Mb/s"; "0 Kb/s" within the first millisecond.
  std::string SpeedText(std::int64_t Done) const;
  // The time left at the speed so far, "nn:ss" or "hh:nn:ss"; empty within the first second,
  // and when the total is unknown (0 or less) or already passed.
  std::string RemainingTimeText(std::int64_t Done, std::int64_t Total) const;

 private:
  std::uint32_t Elapsed() const { return tickCount_() - start_; }  // wraps like the tick count
  TTickCount tickCount_;
  std::uint32_t start_ = 0;
};
