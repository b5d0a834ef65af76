#pragma once
// The cells of a sensor session's text view: for every shown channel its
// newest value with two decimals, padded on the left so the integer parts
// line up at the widest seen so far, and its unit in the next column.

#include <span>
#include <string>
#include <vector>

#include "platform/NumberFormat.h"

namespace orb {

struct TSensorTextRow {
  std::string Value;
  std::string Unit;
  bool operator==(const TSensorTextRow&) const = default;
};

class TSensorTextRows {
 public:
  // Significant digits shown; a larger integer part takes the exponent form.
  static constexpr int kPrecision = 5;

  // `newest[k - 1]` is channel k; `channels` the shown channels in order
  // (1..24; others and channels without a value are left out); `units[i]`
  // the unit of channels[i] (missing: empty).
  std::vector<TSensorTextRow> Rows(std::span<const double> newest, std::span<const int> channels,
                                   std::span<const std::string> units,
                                   const NumberFormat& format);
  // A session without connection: "no connection" in the first cell.
  static std::vector<TSensorTextRow> NoConnection(size_t rows);
  // The widest integer part seen so far (characters); a new session starts again.
  size_t IntegerWidth() const { return FIntegerWidth; }
  void Reset() { FIntegerWidth = 0; }

 private:
  size_t FIntegerWidth = 0;
};

}  // namespace orb
