/*
 * Writes the warning dialog's limit cells as number plus unit, and reads a row's min and max back
 * by parsing each cell up to its first blank, refusing unparsable cells and a minimum above the
 * maximum.
 */
#include "display/SensorWarningRules.h"

namespace orb {
namespace {

// Leading blanks are skipped and the rest cut at the next blank: "  21.5 °C" gives "21.5"; a cell
// of blanks gives empty.
std::string_view UpToBlank(std::string_view cell) {
  const size_t start = cell.find_first_not_of(' ');
  if (start == std::string_view::npos) return {};
  cell.remove_prefix(start);
  return cell.substr(0, cell.find(' '));
}

}  // namespace

std::string SensorLimitCell(double value, const std::string& unit, const NumberFormat& format) {
  std::string cell = FloatToShortestText(value, format);
  // The unit follows a blank, which is where UpToBlank stops when the cell is read back.
  if (!unit.empty()) cell += " " + unit;
  return cell;
}

std::optional<TSensorLimits> ReadSensorLimits(int row, std::string_view minCell, std::string_view maxCell,
                                              const NumberFormat& format, std::string& error) {
  const std::string channel = "Channel " + IntToText(row) + ": ";
  TSensorLimits limits;
  const std::string_view minText = UpToBlank(minCell);
  const std::string_view maxText = UpToBlank(maxCell);
  if (!TryTextToFloat(minText, limits.Min, format)) {
    // The message quotes the whole cell, unit included, not just the part that was parsed.
    error = channel + "Invalid floating point input = " + std::string(minCell);
    return std::nullopt;
  }
  if (!TryTextToFloat(maxText, limits.Max, format)) {
    error = channel + "Invalid floating point input = " + std::string(maxCell);
    return std::nullopt;
  }
  // Equal limits pass; only a minimum strictly above the maximum is refused.
  if (limits.Min > limits.Max) {
    error = channel + "Min(" + std::string(minText) + ") > Max(" + std::string(maxText) + ")";
    return std::nullopt;
  }
  return limits;
}

}  // namespace orb
