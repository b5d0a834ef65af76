#include "app/SampleInput.h"

#include <istream>
#include <ostream>
#include <string>

#include "platform/NumberFormat.h"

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
  const NumberFormat format =
      NumberFormat::WithDecimalSeparator(field.find(',') != std::string_view::npos ? ',' : '.');
  TSampleLine result = LineOf(slValue);
  if (!TryTextToFloat(field, result.Value, format)) {
    result.Kind = slNotANumber;
    result.Field = field;
  }
  return result;
}

// A field as the terminal may show it: control bytes become "\xNN".
std::string Printable(std::string_view field) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const char c : field) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xF];
    } else {
      text += c;
    }
  }
  return text;
}

}  // namespace

TSampleLine ParseSampleLine(std::string_view line, int column) {
  size_t pos = 0;
  while (pos < line.size() && IsBlank(line[pos])) ++pos;
  if (pos == line.size() || line[pos] == '#') return LineOf(slSkip);
  if (column < 1) return LineOf(slNoField);
  for (int field = 1;; ++field) {
    const size_t start = pos;
    while (pos < line.size() && !IsBlank(line[pos]) && line[pos] != ';') ++pos;
    if (field == column) return ParseField(line.substr(start, pos - start));
    while (pos < line.size() && IsBlank(line[pos])) ++pos;
    if (pos == line.size()) return LineOf(slNoField);
    if (line[pos] == ';') {
      ++pos;
      while (pos < line.size() && IsBlank(line[pos])) ++pos;
    }
  }
}

int ReadSampleColumn(std::istream& input, std::ostream& errors, int column,
                     const std::function<void(double)>& onValue) {
  std::string line;
  int64_t lineNumber = 0;
  while (std::getline(input, line)) {
    ++lineNumber;
    if (input.eof()) {
      // A log cut off by a crash ends in the middle of a line.
      errors << "line " << lineNumber << ": no line end, skipped as cut off\n";
      break;
    }
    const TSampleLine sample = ParseSampleLine(line, column);
    if (sample.Kind == slSkip) continue;
    if (sample.Kind == slValue) {
      onValue(sample.Value);
      continue;
    }
    std::string message = "line " + std::to_string(lineNumber) + ": ";
    if (sample.Kind == slNoField) {
      message += "no field " + std::to_string(column);
    } else {
      message += "field " + std::to_string(column) + " is not a number: \"" +
                 Printable(sample.Field.substr(0, kShownFieldLength)) + "\"";
    }
    errors << message << "\n";
    return 2;
  }
  if (input.bad()) {
    errors << "line " << std::to_string(lineNumber + 1) << ": read error\n";
    return 2;
  }
  return 0;
}

}  // namespace orb::cli
