/*
 * Turns frequencies into the dialog's cell texts and parses typed cells back. Every parser reports
 * failure as an empty optional plus a message in the caller's error string, and
 * ReadNominalFrequency adds a range check to ReadHertz.
 */
#include "display/ClockWarningRules.h"

#include <cctype>
#include <cmath>

namespace orb {

std::string NominalFrequencyText(double hz, const NumberFormat& format) {
  std::string fixed = FloatToFixed(hz, 2, format);
  const size_t separator = fixed.find(format.DecimalSeparator);
  const size_t digitsStart = fixed.starts_with('-') ? 1 : 0;
  // Walks left from the decimal separator in steps of three and inserts a thousands separator
  // while more than three digits remain; a leading minus is not counted. With "." and ",",
  // 10000000 goes "10000000.00", then "10000,000.00", then "10,000,000.00".
  for (size_t at = separator == std::string::npos ? fixed.size() : separator; at > digitsStart + 3;) {
    at -= 3;
    fixed.insert(at, 1, format.ThousandSeparator);
  }
  return fixed + " Hz";
}

std::string MarginText(double hz, const NumberFormat& format) { return FloatToText(hz, format) + " Hz"; }

std::optional<double> ReadHertz(std::string_view cell, const NumberFormat& format, std::string& error) {
  std::string text;
  for (const char c : cell) text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  // The length test keeps a bare "HZ", which then fails as a number; "4,000HZ" becomes "4000" once
  // the separators are gone.
  if (text.size() > 2 && text.ends_with("HZ")) text.resize(text.size() - 2);
  std::string digits;
  for (const char c : text) {
    if (c != format.ThousandSeparator) digits += c;
  }
  double value = 0;
  if (!TryTextToFloat(digits, value, format) || !std::isfinite(value)) {
    error = "Invalid floating point input " + std::string(cell);
    return std::nullopt;
  }
  return value;
}

std::optional<double> ReadNominalFrequency(std::string_view cell, const NumberFormat& format, std::string& error) {
  const std::optional<double> value = ReadHertz(cell, format, error);
  // Both bounds are inclusive. When ReadHertz already failed, its error text stays as it is.
  if (value && (*value < kMinNominalFrequency || *value > kMaxNominalFrequency)) {
    error = kFrequencyOutOfRange;
    return std::nullopt;
  }
  return value;
}

std::optional<int> ReadCount(std::string_view text, std::string& error) {
  int32_t value = 0;
  if (!TryTextToInt32(text, value) || value < 0) {
    error = "Invalid integer input " + std::string(text);
    return std::nullopt;
  }
  return value;
}

}  // namespace orb
