#pragma once
// The input rules of the analysis commands: one sample per line, or one
// column of an ORB log file.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <limits>
#include <string_view>

namespace orb::cli {

// A value of larger magnitude is refused: squares and sums of differences
// of such values would overflow the statistics.
constexpr double kLargestSample = 1e100;

// Said when the input holds no value to analyse.
constexpr const char* kNoSamples = "no samples";

// slMissing: "nan", "inf" or "-inf", a value the counter did not have.
enum TSampleLineKind { slSkip, slValue, slMissing, slNoField, slNotANumber, slOutOfRange };

struct TSampleLine {
  TSampleLineKind Kind = slSkip;
  double Value = 0;
  std::string_view Field;  // the field that is not a number
};

// Field `column` (from 1) of a line whose fields are separated by runs of
// blanks or tabs, or by one ";" with optional blanks around it (";;" leaves
// an empty field). "." or "," is the decimal separator. Empty lines and lines
// starting with "#" are skipped.
TSampleLine ParseSampleLine(std::string_view line, int column);

struct TSampleReading {
  int Column = 1;  // field number from 1
  int64_t MaxSamples = std::numeric_limits<int64_t>::max();
};

// Hands the value of field `Column` of every sample line of `input` to
// `onValue`, in order, a missing value as NaN. Returns 0, or 2 after writing
// "line N: ..." to `errors` at the first bad line (control bytes of a bad
// field shown as "\xNN") or at more than `MaxSamples` lines, and 2 with
// "no samples" when no line held a value. A last line without a line end is
// skipped with a warning, and the count of missing values is written to
// `errors`.
int ReadSampleColumn(std::istream& input, std::ostream& errors, const TSampleReading& reading,
                     const std::function<void(double)>& onValue);

}  // namespace orb::cli
