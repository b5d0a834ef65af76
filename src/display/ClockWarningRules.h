#pragma once
// The cells of the "Clock Warnings" dialog as text: nominal frequencies with
// thousands separators and two decimals, margins as plain numbers, both with
// " Hz"; and the text the user typed read back, with its errors.

#include <optional>
#include <string>
#include <string_view>

#include "platform/NumberFormat.h"

namespace orb {

inline constexpr double kMinNominalFrequency = 4000.0;
inline constexpr double kMaxNominalFrequency = 131'072'000.0;
inline constexpr std::string_view kFrequencyOutOfRange = "Frequency out of range (4kHz ... 130 MHz)";

std::string NominalFrequencyText(double hz, const NumberFormat& format);
std::string MarginText(double hz, const NumberFormat& format);

// A cell read back: upper-cased, trimmed, a trailing "HZ" and every
// thousands separator removed. None with `error` set ("Invalid floating
// point input " + the cell's text) when it is no number.
std::optional<double> ReadHertz(std::string_view cell, const NumberFormat& format, std::string& error);
// As ReadHertz, and refused outside 4 kHz .. 131.072 MHz.
std::optional<double> ReadNominalFrequency(std::string_view cell, const NumberFormat& format, std::string& error);
// A whole number of at least 0 ("Invalid integer input " + text otherwise).
std::optional<int> ReadCount(std::string_view text, std::string& error);

}  // namespace orb
