/*
 * Measures the width of UTF-8 text in the given font at any pixel size, building one QFontMetricsF
 * per size on first use and keeping it in FMetrics.
 */
#include "ui/widgets/QtTextMeasurer.h"

#include <QString>
#include <algorithm>

namespace orb {

double TQtTextMeasurer::Width(std::string_view text, int pixelSize) const {
  // Sizes below 1 use the size-1 entry.
  pixelSize = std::max(1, pixelSize);
  auto found = FMetrics.find(pixelSize);
  if (found == FMetrics.end()) {
    QFont font = FFont;
    font.setPixelSize(pixelSize);
    found = FMetrics.emplace(pixelSize, QFontMetricsF(font)).first;
  }
  return found->second.horizontalAdvance(
      QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

}  // namespace orb
