#pragma once
// The rules of the Allan views without widgets: the decades of the log-log
// plot with one decade of hysteresis in auto mode, the manual scale limits,
// the 19 averaging factors and their captions, and the texts of a saved
// table.

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/NumberFormat.h"

namespace orb {

inline constexpr int kAllanTaus = 19;  // averaging factors 1, 2, 5 ... 1000000

struct TAllanScale {
  int AnzDekaden = 0;
  int PixelPerDekade = 0;
  int PowerMin = INT_MAX;
  int PowerMax = INT_MIN;

  void Clear() { *this = TAllanScale{}; }
  bool HasDecades() const { return AnzDekaden > 0; }
  bool operator==(const TAllanScale&) const = default;
};

// A scale from `minPower` to `maxPower` over `height` pixels; no decades
// when max <= min.
TAllanScale AllanScale(int minPower, int maxPower, int height);

// Whether the shown scale takes over new auto powers: only for a minimum
// below the shown one or more than a decade above it, or a maximum above the
// shown one or more than a decade below it.
bool TakeAutoScale(const TAllanScale& shown, int autoMin, int autoMax);

// The manual up-downs: the top stays above the bottom and the bottom below
// the top.
inline bool TopAllowed(int top, int bottom) { return top > bottom; }
inline bool BottomAllowed(int bottom, int top) { return bottom < top; }

// Averaging factor of tau index 0..18 (1, 2, 5, 10 ...); 0 outside.
int64_t AllanFactor(int index);
// The text view's column caption: factor x interval, "n ms" below a second,
// else whole seconds "n s".
std::string AllanColumnCaption(int index, int intervalMs);
// The x-axis label: factor x interval in seconds, two significant digits in
// exponent form ("1.0E-1").
std::string AllanAxisLabel(int index, int intervalMs, const NumberFormat& format);

// An ADEV in exponent form with four significant digits and a signed
// two-digit exponent ("1.234E-11"); "0" for 0.
std::string AllanExponent(double value, const NumberFormat& format);
// One line of the saved table: "Channel  " + n + ":" (one blank less from
// channel 10 on), then each value right-aligned in 11 characters.
std::string AllanSaveLine(int channel, const std::vector<double>& values, const NumberFormat& format);

// "ADEV_" + letter + "_" + stamp, with "_2", "_3" ... when `taken` says the
// name (without extension) exists already.
template <typename Taken>
std::string AllanSaveName(const std::string& letter, const std::string& stamp, Taken taken) {
  const std::string base = "ADEV_" + letter + "_" + stamp;
  std::string name = base;
  for (int n = 2; taken(name) && n < 1000; ++n) name = base + "_" + IntToText(n);
  return name;
}

}  // namespace orb
