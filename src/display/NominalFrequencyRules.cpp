/*
 * Formats and reads the nominal frequency and calibration values of the dialog. GroupedFixed
 * inserts thousands separators into fixed-notation text, and NomFreqText uses it within the
 * allowed range. The readers strip blanks (for nominal frequency also thousands separators), parse
 * with the format, and return a TNomFreqEntry with Ok, a Value or an error text.
 */
#include "display/NominalFrequencyRules.h"

#include <cmath>

namespace orb {

std::string GroupedFixed(double value, int decimals, const NumberFormat& format) {
  std::string text = FloatToFixed(value, decimals, format);
  // A leading minus sign is skipped, so no separator follows it.
  const size_t start = !text.empty() && text.front() == '-' ? 1 : 0;
  size_t end = text.find(format.DecimalSeparator, start);
  if (end == std::string::npos) end = text.size();
  // Inserting right to left leaves the earlier positions valid. With ',' as separator, "1234567.5"
  // becomes "1234,567.5" and then "1,234,567.5".
  for (size_t at = end; at > start + 3; at -= 3) text.insert(at - 3, 1, format.ThousandSeparator);
  return text;
}

std::string NomFreqText(double value, const NumberFormat& format) {
  if (value == 0) return "0";
  // The negated test also catches NaN, which shows as the unknown text.
  if (!(value >= kMinNomFreq && value <= kMaxNomFreq)) return kNomFreqUnknown;
  return GroupedFixed(value, kNomFreqDecimals, format);
}

namespace {

// The text without thousands separators and blanks.
std::string PlainNumber(std::string_view text, const NumberFormat& format) {
  std::string plain;
  for (const char c : text) {
    if (c != format.ThousandSeparator && c != ' ') plain += c;
  }
  return plain;
}

}  // namespace

TNomFreqEntry ReadNomFreqText(std::string_view text, const NumberFormat& format) {
  const std::string plain = PlainNumber(text, format);
  TNomFreqEntry entry;
  // Empty or unknown text is accepted without setting a value.
  if (plain.empty() || plain == kNomFreqUnknown) {
    entry.Ok = true;
    return entry;
  }
  double value = 0;
  if (!TryTextToFloat(plain, value, format) || !std::isfinite(value)) {
    entry.Error = std::string(kInvalidFloatInput) + std::string(text);
    return entry;
  }
  // Zero stays allowed even though it lies outside the range.
  if (value != 0 && (value < kMinNomFreq || value > kMaxNomFreq)) {
    entry.Error = kNomFreqOutOfRange;
    return entry;
  }
  entry.Ok = true;
  entry.Value = value;
  return entry;
}

std::string CalibrationText(double value, const NumberFormat& format) {
  if (value == 0) return "0";
  return FloatToFixed(value, kCalibrationDecimals, format);
}

TNomFreqEntry ReadCalibrationText(std::string_view text, const NumberFormat& format) {
  // Shown without thousands separators, so either separator is a decimal one.
  std::string plain;
  for (const char c : text) {
    if (c != ' ') plain += c;
  }
  // Normalizing turns either separator into the format's decimal separator before parsing.
  NormalizeDecimalSeparatorInPlace(plain, format.DecimalSeparator);
  TNomFreqEntry entry;
  if (plain.empty()) {
    entry.Ok = true;
    return entry;
  }
  if (!TryTextToFloat(plain, entry.Value, format) || !std::isfinite(entry.Value)) {
    // TryTextToFloat may have written into Value, so it is reset on failure.
    entry.Value = 0;
    entry.Error = std::string(kInvalidFloatInput) + std::string(text);
    return entry;
  }
  entry.Ok = true;
  return entry;
}

std::string CalibrationOutOfRange(std::string_view text) {
  return "Calibration value " + std::string(text) + " out of range";
}

}  // namespace orb
