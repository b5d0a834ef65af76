/*
 * Makes the value and unit cells of the sensor text view; values are right-aligned on their
 * integer part using a width that only grows across calls until Reset, and NoConnection gives the
 * placeholder rows.
 */
#include "display/SensorTextRows.h"

#include <algorithm>

#include "platform/NumberFormatPrecision.h"

namespace orb {

std::vector<TSensorTextRow> TSensorTextRows::Rows(std::span<const double> newest,
                                                  std::span<const int> channels,
                                                  std::span<const std::string> units,
                                                  const NumberFormat& format) {
  std::vector<TSensorTextRow> rows;
  std::vector<std::string> texts;
  for (size_t i = 0; i < channels.size(); ++i) {
    const int channel = channels[i];
    // A channel outside 1..newest.size() gets no row, yet its unit index i is still consumed, so
    // units stay paired with channels.
    if (channel < 1 || static_cast<size_t>(channel) > newest.size()) continue;
    std::string text = FloatToFixedPrecision(newest[static_cast<size_t>(channel - 1)], 2, kPrecision, format);
    const size_t point = text.find(format.DecimalSeparator);
    // The width is a member, so once 1234.56 has been shown a later 3.14 is still padded to four
    // integer characters.
    FIntegerWidth = std::max(FIntegerWidth, point == std::string::npos ? text.size() : point);
    texts.push_back(std::move(text));
    rows.push_back({"", i < units.size() ? units[i] : std::string()});
  }
  // Padded once the widest integer part of this update is known too.
  for (size_t i = 0; i < rows.size(); ++i) {
    const size_t point = texts[i].find(format.DecimalSeparator);
    const size_t integer = point == std::string::npos ? texts[i].size() : point;
    // Width 4 and "3.14" (integer part 1) give three leading blanks; min guards against a part
    // wider than the recorded width.
    rows[i].Value = std::string(FIntegerWidth - std::min(integer, FIntegerWidth), ' ') + texts[i];
  }
  return rows;
}

std::vector<TSensorTextRow> TSensorTextRows::NoConnection(size_t rows) {
  // At least one row, so out[0] exists even for 0.
  std::vector<TSensorTextRow> out(std::max<size_t>(rows, 1));
  out[0].Value = "no connection";
  return out;
}

}  // namespace orb
