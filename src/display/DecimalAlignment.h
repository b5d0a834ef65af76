#pragma once
// Values of one text view column lined up at their decimal separators: the
// column remembers the longest whole part and fraction it has shown, and a
// shorter fraction is padded with blanks as wide as the missing digits.

#include <string>
#include <string_view>

#include "display/TextMeasurer.h"

namespace orb {

struct TColumnSpan {
  int MaxTextLength = 0;  // widest whole + fraction so far; the column's width
  int MaxFraction = 0;    // most characters after the separator
  int MaxWhole = 0;       // most characters up to and including the separator
};

// Every "." after the first character becomes `windowSeparator`; when there
// is none, every "," after the first character does.
std::string ToWindowSeparator(std::string text, char windowSeparator);

struct TAlignedCell {
  // The prefix character first (" ", or "A" for a clock alarm), then the
  // value; a text of blanks only has become as many "-".
  std::string Text;
  bool Wider = false;  // the column's span grew: fit fonts and widths again
};

// `value` as read from the store (blanks around it are removed).
TAlignedCell AlignCell(std::string_view value, char prefix, char windowSeparator,
                       TColumnSpan& column, const ITextMeasurer& measurer, int fontSize);

}  // namespace orb
