/*
 * Picks a font size for a tabular text view by stepping it up while the captions fit and down
 * while captions, the sample row, a scroll bar or the height do not, then lays out the columns at
 * that size, shares the spare width and shrinks the caption font until each caption fits its
 * column.
 */
#include "display/TextFitting.h"

#include <algorithm>
#include <cmath>

namespace orb {
namespace {

int Round(double value) { return static_cast<int>(std::lround(value)); }

std::string Joined(const std::vector<std::string>& parts, const char* after) {
  std::string joined;
  for (const std::string& part : parts) joined += part + after;
  return joined;
}

}  // namespace

// Font 10 gives rows of 16 pixels; the header column is never narrower than 18.
int TextRowHeight(int fontSize) { return Round(fontSize * 1.6); }
int TextHeaderWidth(int fontSize) { return std::max(18, TextRowHeight(fontSize)); }

TTextFit FitTextColumns(const TTextFitInput& input, const ITextMeasurer& measurer) {
  TTextFit fit;
  const size_t columns = input.Captions.size();
  // One grid line per column plus two more, each LineWidth wide.
  const int lines = input.LineWidth * static_cast<int>(columns + 2);
  const std::string sample = Joined(input.Samples, "");
  const std::string captions = Joined(input.Captions, " ");
  // Captions are counted at 70 percent of their width, matching the caption font at 0.7 of the
  // data font.
  auto need = [&](int s) { return Round(0.7 * measurer.Width(captions, s)); };
  auto room = [&](int s) { return input.ClientWidth - TextHeaderWidth(s) - lines; };

  int s = std::clamp(input.StartFontSize, TTextFit::kMinFontSize, TTextFit::kMaxFontSize);
  // Too narrow even at the smallest font: Fitted stays false and the old layout is kept.
  if (input.ClientWidth <= TextHeaderWidth(TTextFit::kMinFontSize) + lines) return fit;
  while (room(s) > need(s) && s < TTextFit::kMaxFontSize) ++s;
  while (need(s) >= room(s) && s > TTextFit::kMinFontSize) --s;
  while (measurer.Width(sample, s) >= room(s) && s > TTextFit::kMinFontSize) --s;
  // While a scroll bar takes room the font goes one size smaller.
  if (input.ClientWidth != input.OuterWidth && s > TTextFit::kMinFontSize) --s;
  auto height = [&](int size) {
    // Caption row, then Rows data rows each with its grid line, then the closing line.
    const int caption = TextRowHeight(std::max(TTextFit::kMinCaptionFontSize, Round(0.7 * size)));
    return caption + input.Rows * (TextRowHeight(size) + input.LineWidth) + input.LineWidth;
  };
  while (input.ClientHeight > 0 && height(s) > input.ClientHeight && s > TTextFit::kMinFontSize) --s;

  auto layOut = [&](int size) {
    fit.FontSize = size;
    fit.RowHeight = TextRowHeight(size);
    fit.HeaderWidth = TextHeaderWidth(size);
    fit.ColumnWidths.clear();
    for (size_t k = 0; k < columns; ++k) {
      const int zeros = Round(measurer.Width(input.Samples[k], size));
      fit.ColumnWidths.push_back(std::max(zeros, Round(0.7 * measurer.Width(input.Captions[k], size))));
    }
  };
  auto used = [&] {
    int sum = fit.HeaderWidth + lines;
    for (int width : fit.ColumnWidths) sum += width;
    return sum;
  };
  layOut(s);
  // Each column takes the wider of its sample and caption, so the sum may still exceed the window;
  // one smaller size is tried once.
  if (used() >= input.ClientWidth && s > TTextFit::kMinFontSize) layOut(s - 1);
  if (columns > 0) {
    // Client 500, used 440, 3 columns: each gets 20 more; a negative share leaves the widths
    // alone.
    const int spare = (input.ClientWidth - used()) / static_cast<int>(columns);
    if (spare > 0) {
      for (int& width : fit.ColumnWidths) width += spare;
    }
  }

  // 70 percent of the data font, at least 8: size 13 gives 9.
  fit.CaptionFontSize = std::max(TTextFit::kMinCaptionFontSize, Round(0.7 * fit.FontSize));
  auto captionTooWide = [&] {
    for (size_t k = 0; k < columns; ++k) {
      if (measurer.Width(input.Captions[k], fit.CaptionFontSize) > fit.ColumnWidths[k]) return true;
    }
    return false;
  };
  while (fit.CaptionFontSize > TTextFit::kMinCaptionFontSize && captionTooWide()) --fit.CaptionFontSize;
  fit.CaptionRowHeight = TextRowHeight(fit.CaptionFontSize);
  fit.Fitted = true;
  return fit;
}

}  // namespace orb
