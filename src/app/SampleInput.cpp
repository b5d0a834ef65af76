/*
 * Reads one numeric column from text lines and feeds each value to a callback. ParseSampleLine
 * skips blank and comment lines, walks fields split by blanks, tabs, carriage returns or a ';',
 * and gives the chosen field to ParseField to classify. ReadSampleColumn returns 2 with a
 * line-numbered message at the first bad line, at too many samples or at a read error. A last line
 * with no line end is skipped with a note. It returns 0 only when at least one value was not
 * missing.
 */
#include "app/SampleInput.h"

#include <cmath>
#include <istream>
#include <ostream>
#include <string>

#include "platform/NumberFormat.h"
#include "protocol/QM_TextUtils.h"

namespace orb::cli {

namespace {

// Enough of a bad field to recognise it in the message.
constexpr size_t kShownFieldLength = 40;

TSampleLine LineOf(TSampleLineKind kind) {
  TSampleLine result;
  result.Kind = kind;
  return result;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

TSampleLine ParseField(std::string_view field) {
  // A comma anywhere makes it the decimal separator, so "1,5" reads as 1.5; otherwise '.' is used.
  const NumberFormat format =
      NumberFormat::WithDecimalSeparator(field.find(',') != std::string_view::npos ? ',' : '.');
  TSampleLine result = LineOf(slValue);
  if (!TryTextToFloat(field, result.Value, format)) {
    result.Kind = slNotANumber;
  } else if (!std::isfinite(result.Value)) {
    result.Kind = slMissing;
    result.Value = std::numeric_limits<double>::quiet_NaN();
  } else if (std::fabs(result.Value) > kLargestSample) {
    result.Kind = slOutOfRange;
  }
  // Only rejected fields keep their text, for the error message.
  if (result.Kind != slValue && result.Kind != slMissing) result.Field = field;
  return result;
}

}  // namespace

TSampleLine ParseSampleLine(std::string_view line, int column) {
  size_t pos = 0;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  // Leading blanks are ignored; an empty or all-blank line, or one starting with '#', is skipped.
  if (pos == line.size() || line[pos] == '#') return LineOf(slSkip);
  if (column < 1) return LineOf(slNoField);
  // For "1 ; 2" and column 2: field 1 is "1", the blanks, the ';' and the blanks after it are
  // skipped, and field 2 is "2". In "1;;2" the second ';' leaves field 2 empty.
  for (int field = 1;; ++field) {
    const size_t start = pos;
    while (pos < line.size() && !IsBlank(line[pos]) && line[pos] != ';') ++pos;
    if (field == column) return ParseField(line.substr(start, pos - start));
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    // The line ended after blanks before the wanted column was reached.
    if (pos == line.size()) return LineOf(slNoField);
    if (line[pos] == ';') {
      ++pos;
      while (pos < line.size() && IsBlank(line[pos])) ++pos;
    }
  }
}

int ReadSampleColumn(std::istream& input, std::ostream& errors, const TSampleReading& reading,
                     const std::function<void(double)>& onValue) {
  std::string line;
  int64_t lineNumber = 0;
  int64_t samples = 0;
  int64_t missing = 0;
  while (std::getline(input, line)) {
    ++lineNumber;
    // getline sets eof only when the last line had no '\n', since a terminated line stops at it.
    if (input.eof()) {
      // A log cut off by a crash ends in the middle of a line.
      errors << "line " << lineNumber << ": no line end, skipped as cut off\n";
      break;
    }
    const TSampleLine sample = ParseSampleLine(line, reading.Column);
    if (sample.Kind == slSkip) continue;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    if (sample.Kind == slValue || sample.Kind == slMissing) {
      // Checked before counting, and missing values count too, so exactly MaxSamples values pass
      // and the next one fails.
      if (samples == reading.MaxSamples) {
        errors << where << "more than " << reading.MaxSamples << " samples (--max-samples)\n";
        return 2;
      }
      ++samples;
      missing += sample.Kind == slMissing ? 1 : 0;
      onValue(sample.Value);
      continue;
    }
    const std::string field = "field " + std::to_string(reading.Column);
    if (sample.Kind == slNoField) {
      errors << where << "no " << field << "\n";
    } else {
      errors << where << field << (sample.Kind == slOutOfRange ? " is out of range (beyond ±1e100): \""
                                                                : " is not a number: \"")
             << EscapeControlBytes(sample.Field.substr(0, kShownFieldLength)) << "\"\n";
    }
    return 2;
  }
  if (input.bad()) {
    // lineNumber + 1 names the line that could not be read.
    errors << "line " << std::to_string(lineNumber + 1) << ": read error\n";
    return 2;
  }
  if (missing > 0) errors << missing << " missing values (nan, inf or -inf)\n";
  // Input with no values, or with only missing ones, counts as having no samples.
  if (samples == missing) {
    errors << kNoSamples << "\n";
    return 2;
  }
  return 0;
}

}  // namespace orb::cli
