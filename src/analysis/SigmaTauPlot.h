#pragma once
// The log-log sigma-tau plot of one or more statistics, with their confidence
// intervals as error bars, as a self-contained SVG document.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/StabilityAnalysis.h"

namespace orb::analysis {

struct TPlotSeries {
  std::string Name;
  bool InSeconds = false;  // TDEV, MTIE, TIE rms
  std::vector<TStabilityPoint> Points;
};

// Axes span whole decades around every finite positive value and interval;
// grid lines at each decade and at 2..9 within; a legend names the series.
// `title` goes above the plot (may be empty). An empty plot still has its
// frame and says "no data".
std::string SigmaTauSvg(std::span<const TPlotSeries> series, std::string_view title);

}  // namespace orb::analysis
