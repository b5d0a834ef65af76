#pragma once
// The cells of the sensor warning dialog: a limit is shown as its number and
// the channel's unit after a blank, and read back up to that blank.

#include <optional>
#include <string>
#include <string_view>

#include "platform/NumberFormat.h"

namespace orb {

struct TSensorLimits {
  double Min = 0;
  double Max = 0;
};

// "21.5 °C"; no blank without a unit.
std::string SensorLimitCell(double value, const std::string& unit, const NumberFormat& format);

// The limits of dialog row `row`; none with the error box's text in `error`
// for a cell that holds no number or a minimum above the maximum.
std::optional<TSensorLimits> ReadSensorLimits(int row, std::string_view minCell, std::string_view maxCell,
                                              const NumberFormat& format, std::string& error);

}  // namespace orb
