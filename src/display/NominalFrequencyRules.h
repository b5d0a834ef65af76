#pragma once
// What the nominal frequency dialog shows and accepts: 0 as "0", a value
// outside the counter's range as "----", others in fixed notation with
// thousands separators; read back with the separators removed, "----" and
// an empty cell as 0, a non-zero value outside the range refused.

#include <string>
#include <string_view>

#include "platform/NumberFormat.h"

namespace orb {

inline constexpr double kMinNomFreq = 4000;
inline constexpr double kMaxNomFreq = 131072000;
inline constexpr int kNomFreqDecimals = 11;
inline constexpr const char* kNomFreqUnknown = "----";
inline constexpr const char* kNomFreqOutOfRange = "Frequency out of range (4kHz ... 130 MHz)";
inline constexpr const char* kInvalidFloatInput = "Invalid floating point input ";

// Fixed notation with `decimals` decimals and the format's thousands
// separator in the integer part.
std::string GroupedFixed(double value, int decimals, const NumberFormat& format);

std::string NomFreqText(double value, const NumberFormat& format);

struct TNomFreqEntry {
  bool Ok = false;
  double Value = 0;
  std::string Error;  // the message box text when not Ok
};
TNomFreqEntry ReadNomFreqText(std::string_view text, const NumberFormat& format);

// The same dialog on an LTV calibration table: values in ns with 3
// decimals, 0 as "0"; the range is the session's to check.
inline constexpr int kCalibrationDecimals = 3;
std::string CalibrationText(double value, const NumberFormat& format);
TNomFreqEntry ReadCalibrationText(std::string_view text, const NumberFormat& format);
std::string CalibrationOutOfRange(std::string_view text);

}  // namespace orb
