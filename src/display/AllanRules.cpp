/*
 * Turns scale powers, tau indices and Allan deviations into the scale, captions and saved-table
 * text of the Allan views. Each function works only from its arguments, and AllanFactor feeds both
 * caption functions.
 */
#include "display/AllanRules.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orb {

TAllanScale AllanScale(int minPower, int maxPower, int height) {
  TAllanScale scale;
  if (maxPower <= minPower) return scale;
  scale.PowerMin = minPower;
  scale.PowerMax = maxPower;
  scale.AnzDekaden = maxPower - minPower;
  // Integer division drops the remainder: powers -12..-8 over 402 pixels give 4 decades of 100
  // pixels; a negative height counts as 0.
  scale.PixelPerDekade = std::max(0, height) / scale.AnzDekaden;
  return scale;
}

bool TakeAutoScale(const TAllanScale& shown, int autoMin, int autoMax) {
  // INT_MAX and INT_MIN are TAllanScale's empty values, so an auto range that found no powers
  // never replaces the shown scale.
  if (autoMin == INT_MAX || autoMax == INT_MIN || autoMax <= autoMin) return false;
  if (!shown.HasDecades()) return true;
  if (autoMin == shown.PowerMin && autoMax == shown.PowerMax) return false;
  // With -12..-8 shown, auto -11..-8 is not taken, while -10..-8 or -13..-8 is.
  return autoMin < shown.PowerMin || autoMin > shown.PowerMin + 1 || autoMax > shown.PowerMax ||
         autoMax < shown.PowerMax - 1;
}

int64_t AllanFactor(int index) {
  if (index < 0 || index >= kAllanTaus) return 0;
  constexpr std::array<int64_t, 3> kMantissa = {1, 2, 5};
  int64_t decade = 1;
  // Index 7: 7 / 3 = 2 decades give 100, and mantissa 7 % 3 = 1 gives 2, so 200.
  for (int d = 0; d < index / 3; ++d) decade *= 10;
  return kMantissa[static_cast<size_t>(index % 3)] * decade;
}

std::string AllanColumnCaption(int index, int intervalMs) {
  // 1000000 x an interval of seconds passes 32 bits.
  const int64_t ms = AllanFactor(index) * static_cast<int64_t>(intervalMs);
  return ms < 1000 ? IntToText(ms) + " ms" : IntToText(ms / 1000) + " s";
}

std::string AllanAxisLabel(int index, int intervalMs, const NumberFormat& format) {
  std::string text = FloatToScientific(static_cast<double>(AllanFactor(index)) * intervalMs * 0.001, 1, format);
  std::replace(text.begin(), text.end(), 'e', 'E');
  // One exponent digit is enough on the axis: "1.0E-1".
  const size_t e = text.find('E');
  // Only a two-digit exponent with a leading zero shrinks: "E-01" becomes "E-1", and "E+00"
  // becomes "E0" after the next step.
  if (e != std::string::npos && text.size() == e + 4 && text[e + 2] == '0') text.erase(e + 2, 1);
  if (e != std::string::npos && text[e + 1] == '+') text.erase(e + 1, 1);
  return text;
}

std::string AllanExponent(double value, const NumberFormat& format) {
  if (value == 0) return "0";
  std::string text = FloatToScientific(value, 3, format);
  std::replace(text.begin(), text.end(), 'e', 'E');
  return text;
}

std::string AllanSaveLine(int channel, const std::vector<double>& values, const NumberFormat& format) {
  std::string line = (channel < 10 ? "Channel  " : "Channel ") + IntToText(channel) + ":";
  for (const double value : values) {
    const std::string text = AllanExponent(value, format);
    // Text of 11 or more characters gets no blank before it.
    line += std::string(text.size() < 11 ? 11 - text.size() : 0, ' ') + text;
  }
  return line;
}

}  // namespace orb
