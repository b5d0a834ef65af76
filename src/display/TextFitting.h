#pragma once
// Font size and column widths of a text view: the largest font at which the
// column captions and the widest values fit the window, with the spare room
// shared among the data columns. Every loop is bounded, so any width (a
// window of 10 pixels included) ends.

#include <string>
#include <vector>

#include "display/TextMeasurer.h"

namespace orb {

struct TTextFitInput {
  int ClientWidth = 0;
  int OuterWidth = 0;      // differs from the client width while a scroll bar takes room
  int LineWidth = 1;       // grid line
  int StartFontSize = 13;  // the data font now
  // With a height, the font is also kept small enough for the header row
  // and `Rows` data rows to fit it (0: no limit).
  int ClientHeight = 0;
  int Rows = 0;
  // Per shown column: "0" repeated for its widest value, and its caption.
  std::vector<std::string> Samples;
  std::vector<std::string> Captions;
};

struct TTextFit {
  static constexpr int kMinFontSize = 6;
  static constexpr int kMaxFontSize = 200;
  static constexpr int kMinCaptionFontSize = 8;

  bool Fitted = false;  // false: the window is too narrow, keep the old layout
  int FontSize = 0;
  int RowHeight = 0;
  int HeaderWidth = 0;  // column 0 (channel ids)
  std::vector<int> ColumnWidths;
  int CaptionFontSize = 0;
  int CaptionRowHeight = 0;
};

// Row height and channel-id column width of a font size.
int TextRowHeight(int fontSize);
int TextHeaderWidth(int fontSize);

TTextFit FitTextColumns(const TTextFitInput& input, const ITextMeasurer& measurer);

}  // namespace orb
