/*
 * Converts high-resolution channel frequencies between numbers and dialog text, and checks a
 * channel set before it is accepted. Values are written with GroupedFixed and read back after
 * stripping thousands separators and blanks. CheckOHRSettings walks the channels in order, stops
 * at the first refused one, and recomputes the factors only when every channel passes.
 */
#include "display/HighResolutionRules.h"

#include <cmath>

#include "display/NominalFrequencyRules.h"

namespace orb {

std::string OHRValueText(double value, const NumberFormat& format) {
  // Zero shows as an empty cell, which ReadOHRValueText reads back as 0.
  if (value == 0) return {};
  return GroupedFixed(value, kOHRDecimals, format);
}

std::optional<double> ReadOHRValueText(std::string_view text, const NumberFormat& format) {
  std::string plain;
  for (const char c : text) {
    if (c != format.ThousandSeparator && c != ' ') plain += c;
  }
  if (plain.empty()) return 0.0;
  double value = 0;
  // Non-finite results such as infinity are refused as well.
  if (!TryTextToFloat(plain, value, format) || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string OHRFactorText(const TOHRSetting& setting, const NumberFormat& format) {
  if (setting.NomFreq == 0 || setting.LOFreq == 0) return {};
  return FloatToText(static_cast<double>(setting.Factor), format);
}

TOHRCheck CheckOHRSettings(TOHRSettings& settings) {
  for (size_t k = 0; k < settings.OHRChannels.size(); ++k) {
    TOHRSetting& channel = settings.OHRChannels[k];
    const int number = static_cast<int>(k + 1);
    const bool nominal = channel.NomFreq != 0;
    const bool lo = channel.LOFreq != 0;
    if (!nominal && !lo) {
      channel.enabled = false;
    } else if (nominal && lo) {
      // Returns at the first refused channel, numbered from 1. Earlier channels may already have
      // been changed in place by then.
      if (channel.NomFreq <= channel.LOFreq) return {kLOTooLarge, number};
    } else if (nominal) {
      if (channel.enabled) return {kLOMissing, number};
      channel.NomFreq = 0;
    } else {
      if (channel.enabled) return {kNominalMissing, number};
      channel.LOFreq = 0;
    }
  }
  settings.UpdateFactors();
  return {};
}

}  // namespace orb
