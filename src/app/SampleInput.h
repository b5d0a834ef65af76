#pragma once
// The input rules of the analysis commands: one sample per line, or one
// column of an ORB log file.

#include <functional>
#include <iosfwd>
#include <string_view>

namespace orb::cli {

enum TSampleLineKind { slSkip, slValue, slNoField, slNotANumber };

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

// Hands the value of field `column` of every sample line of `input` to
// `onValue`, in order. Returns 0, or 2 after writing "line N: ..." to `errors`
// at the first bad line (control bytes of a bad field shown as "\xNN"). A
// last line without a line end is skipped with a warning to `errors`.
int ReadSampleColumn(std::istream& input, std::ostream& errors, int column,
                     const std::function<void(double)>& onValue);

}  // namespace orb::cli
