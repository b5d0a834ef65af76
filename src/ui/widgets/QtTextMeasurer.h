#pragma once
// Text widths in a window's font at any pixel size, for the fitting rules.

#include <QFont>
#include <QFontMetricsF>
#include <map>

#include "display/TextMeasurer.h"

namespace orb {

class TQtTextMeasurer final : public ITextMeasurer {
 public:
  explicit TQtTextMeasurer(const QFont& font) : FFont(font) {}
  double Width(std::string_view text, int pixelSize) const override;

 private:
  QFont FFont;
  mutable std::map<int, QFontMetricsF> FMetrics;  // by pixel size
};

}  // namespace orb
