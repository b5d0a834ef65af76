#pragma once
// The number module's fixed notation under a precision: what the sensor
// values (text view and log lines) are written with.

#include <string>

#include "platform/NumberFormat.h"

namespace orb {

// Fixed notation with `decimals` decimals from the first `precision`
// significant digits (as AppendFloatFixedSignificant); a value whose integer
// part has more than `precision` digits is written with `precision`
// significant digits in the exponent form of FloatToText ("1.2346E6").
void AppendFloatFixedPrecision(std::string& out, double value, int decimals, int precision,
                               const NumberFormat& format = {});
std::string FloatToFixedPrecision(double value, int decimals, int precision,
                                  const NumberFormat& format = {});

}  // namespace orb
