/*
 * Lines up a column's values at the decimal separator. AlignCell normalises the separator, widens
 * the column's TColumnSpan and pads a short fraction with blanks measured in the given font. The
 * span must persist per column across calls, since it only ever grows.
 */
#include "display/DecimalAlignment.h"

#include <algorithm>
#include <cmath>

namespace orb {
namespace {

std::string_view Trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Starts at index 1, so a separator in the first position is never changed.
void ReplaceAfterFirst(std::string& text, char from, char to) {
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] == from) text[i] = to;
  }
}

// Characters after the separator; "," is looked for first.
int FractionLength(const std::string& text) {
  size_t separator = text.find(',');
  if (separator == std::string::npos) separator = text.find('.');
  if (separator == std::string::npos) return 0;
  return static_cast<int>(text.size() - separator - 1);
}

// Blanks at least as wide as `digits` zeros.
int BlanksForZeros(int digits, const ITextMeasurer& measurer, int fontSize) {
  const double zeros = measurer.Width(std::string(static_cast<size_t>(digits), '0'), fontSize);
  const double blank = measurer.Width(" ", fontSize);
  if (blank <= 0) return digits;
  // Rounds, then adds one blank if the blanks fall short. With zeros 13 wide and a blank 4 wide,
  // lround(3.25) is 3, and 12 < 13 gives 4.
  int count = static_cast<int>(std::lround(zeros / blank));
  if (measurer.Width(std::string(static_cast<size_t>(count), ' '), fontSize) < zeros) ++count;
  return count;
}

}  // namespace

std::string ToWindowSeparator(std::string text, char windowSeparator) {
  // A "." after the first character marks dots as the separators, so "3.25" with "," becomes
  // "3,25".
  if (text.find('.', 1) != std::string::npos) {
    ReplaceAfterFirst(text, '.', windowSeparator);
  } else {
    ReplaceAfterFirst(text, ',', windowSeparator);
  }
  return text;
}

TAlignedCell AlignCell(std::string_view value, char prefix, char windowSeparator,
                       TColumnSpan& column, const ITextMeasurer& measurer, int fontSize) {
  std::string text = ToWindowSeparator(std::string(Trimmed(value)), windowSeparator);
  const int fraction = FractionLength(text);
  column.MaxWhole = std::max(column.MaxWhole, static_cast<int>(text.size()) - fraction);
  // A longer fraction only raises the column's maximum, and this cell gets no padding.
  if (fraction > column.MaxFraction) {
    column.MaxFraction = fraction;
  } else if (fraction < column.MaxFraction) {
    text.append(static_cast<size_t>(BlanksForZeros(column.MaxFraction - fraction, measurer, fontSize)),
                ' ');
  }
  TAlignedCell cell;
  cell.Text = prefix + text;
  // An empty value with a blank prefix and any padding becomes all dashes; " " alone gives "-".
  if (cell.Text.find_first_not_of(' ') == std::string::npos) cell.Text.assign(cell.Text.size(), '-');
  if (column.MaxFraction + column.MaxWhole > column.MaxTextLength) {
    column.MaxTextLength = column.MaxFraction + column.MaxWhole;
    cell.Wider = true;
  }
  return cell;
}

}  // namespace orb
