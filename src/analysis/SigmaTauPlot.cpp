/*
 * Renders stability results as a self-contained SVG sigma-tau plot on log-log axes. SigmaTauSvg
 * first scans every plottable point and error bound to fix whole-decade ranges for both axes,
 * which a TCanvas turns into pixel positions. It then draws the grid, each series with its error
 * bars and markers, and a legend, using the same colour index in Series and Legend so they match.
 * Text that comes from callers is escaped, and values go out with two decimals.
 */
#include "analysis/SigmaTauPlot.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/NumberFormat.h"

namespace orb::analysis {

namespace {

// Layout in SVG pixels: the margins leave a plot area 564 wide and 452 high, with the right margin
// holding the legend.
constexpr double kWidth = 860, kHeight = 580;
constexpr double kLeft = 96, kRight = 200, kTop = 56, kBottom = 72;
constexpr double kMarkerRadius = 3.5;
constexpr double kCapHalfWidth = 4;
constexpr double kLegendRow = 22;
// A palette that stays apart in colour and in grey print.
constexpr const char* kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e",
                                    "#8c564b", "#e377c2", "#17becf", "#7f7f7f"};

// Two decimals are enough for pixel coordinates.
std::string Number(double value) { return FloatToFixed(value, 2); }

// Series names and the title are user text placed inside elements and attributes, so markup
// characters must be replaced.
std::string Escaped(std::string_view text) {
  std::string result;
  for (const char c : text) {
    switch (c) {
      case '&': result += "&amp;"; break;
      case '<': result += "&lt;"; break;
      case '>': result += "&gt;"; break;
      case '"': result += "&quot;"; break;
      default: result += c;
    }
  }
  return result;
}

// The default of decades 0 to 1 is used when there is nothing to plot.
struct TDecades {
  int First = 0, Last = 1;
};

// The whole decades that hold every value (one decade at least).
TDecades DecadesOf(double low, double high) {
  // Also catches the empty scan, where low is still infinity and high is 0, and any NaN.
  if (!(low > 0) || !(high >= low)) return {};
  TDecades decades{static_cast<int>(std::floor(std::log10(low))),
                   static_cast<int>(std::ceil(std::log10(high)))};
  // A single exact power of ten, for example low = high = 1e-3, gives First = Last = -3; widening
  // to -2 keeps the division in TCanvas from being by zero.
  if (decades.Last == decades.First) ++decades.Last;
  return decades;
}

class TCanvas {
 public:
  TCanvas(TDecades x, TDecades y) : FX(x), FY(y) {}
  // With decades 0 to 3, tau = 10 lands one third across: 96 + 564 / 3 = 284.
  double X(double tau) const {
    return kLeft + (std::log10(tau) - FX.First) / (FX.Last - FX.First) * PlotWidth();
  }
  // SVG y grows downwards, so the top decade maps to kTop and smaller values sit lower.
  double Y(double value) const {
    return kTop + (FY.Last - std::log10(value)) / (FY.Last - FY.First) * PlotHeight();
  }
  static double PlotWidth() { return kWidth - kLeft - kRight; }
  static double PlotHeight() { return kHeight - kTop - kBottom; }
  const TDecades& XDecades() const { return FX; }
  const TDecades& YDecades() const { return FY; }

 private:
  TDecades FX, FY;
};

void Line(std::string& svg, double x1, double y1, double x2, double y2, std::string_view style) {
  svg += "<line x1=\"" + Number(x1) + "\" y1=\"" + Number(y1) + "\" x2=\"" + Number(x2) +
         "\" y2=\"" + Number(y2) + "\" " + std::string(style) + "/>\n";
}

// "10" with the exponent raised.
std::string PowerOfTen(int exponent) {
  return "10<tspan dy=\"-7\" font-size=\"11\">" + IntToText(exponent) + "</tspan>";
}

void Grid(std::string& svg, const TCanvas& canvas) {
  const double right = kLeft + TCanvas::PlotWidth(), bottom = kTop + TCanvas::PlotHeight();
  constexpr std::string_view kMajor = "stroke=\"#c8c8c8\" stroke-width=\"1\"";
  constexpr std::string_view kMinor = "stroke=\"#ececec\" stroke-width=\"1\"";
  for (int e = canvas.XDecades().First; e <= canvas.XDecades().Last; ++e) {
    const double x = canvas.X(std::pow(10.0, e));
    Line(svg, x, kTop, x, bottom, kMajor);
    svg += "<text x=\"" + Number(x) + "\" y=\"" + Number(bottom + 24) +
           "\" text-anchor=\"middle\">" + PowerOfTen(e) + "</text>\n";
    for (int k = 2; k <= 9 && e < canvas.XDecades().Last; ++k) {
      const double minor = canvas.X(k * std::pow(10.0, e));
      Line(svg, minor, kTop, minor, bottom, kMinor);
    }
  }
  for (int e = canvas.YDecades().First; e <= canvas.YDecades().Last; ++e) {
    const double y = canvas.Y(std::pow(10.0, e));
    Line(svg, kLeft, y, right, y, kMajor);
    svg += "<text x=\"" + Number(kLeft - 10) + "\" y=\"" + Number(y + 5) +
           "\" text-anchor=\"end\">" + PowerOfTen(e) + "</text>\n";
    for (int k = 2; k <= 9 && e < canvas.YDecades().Last; ++k) {
      const double minor = canvas.Y(k * std::pow(10.0, e));
      Line(svg, kLeft, minor, right, minor, kMinor);
    }
  }
  svg += "<rect x=\"" + Number(kLeft) + "\" y=\"" + Number(kTop) + "\" width=\"" +
         Number(TCanvas::PlotWidth()) + "\" height=\"" + Number(TCanvas::PlotHeight()) +
         "\" fill=\"none\" stroke=\"#404040\" stroke-width=\"1.2\"/>\n";
}

bool Plottable(double value) { return std::isfinite(value) && value > 0; }

void Series(std::string& svg, const TCanvas& canvas, const TPlotSeries& series,
            const char* colour) {
  std::string path;
  std::string marks;
  const std::string stroke = "stroke=\"" + std::string(colour) + "\" stroke-width=\"1.3\"";
  for (const TStabilityPoint& p : series.Points) {
    // Log axes cannot show zero, negative or non-finite values, so such points are dropped from
    // both the line and the markers.
    if (!Plottable(p.Deviation) || !Plottable(p.Tau)) continue;
    const double x = canvas.X(p.Tau), y = canvas.Y(p.Deviation);
    // The first kept point starts the path and each later one extends it, so a dropped point is
    // bridged by a straight segment.
    path += (path.empty() ? "M" : " L") + Number(x) + " " + Number(y);
    // Error bars appear only when both bounds are plottable; a point can still show without them.
    if (Plottable(p.Lower) && Plottable(p.Upper)) {
      const double low = canvas.Y(p.Lower), high = canvas.Y(p.Upper);
      Line(marks, x, low, x, high, stroke);
      Line(marks, x - kCapHalfWidth, low, x + kCapHalfWidth, low, stroke);
      Line(marks, x - kCapHalfWidth, high, x + kCapHalfWidth, high, stroke);
    }
    marks += "<circle cx=\"" + Number(x) + "\" cy=\"" + Number(y) + "\" r=\"" +
             Number(kMarkerRadius) + "\" fill=\"" + colour + "\"/>\n";
  }
  if (!path.empty()) {
    svg += "<path d=\"" + path + "\" fill=\"none\" stroke=\"" + colour +
           "\" stroke-width=\"1.8\" stroke-linejoin=\"round\"/>\n";
  }
  // Markers and bars are appended after the path so they are drawn over the line.
  svg += marks;
}

void Legend(std::string& svg, std::span<const TPlotSeries> series) {
  const double x = kWidth - kRight + 18;
  double y = kTop + 8;
  for (size_t i = 0; i < series.size(); ++i) {
    // The palette repeats after nine series, with the same index as the one Series uses.
    const char* colour = kColours[i % std::size(kColours)];
    Line(svg, x, y, x + 26, y, "stroke=\"" + std::string(colour) + "\" stroke-width=\"1.8\"");
    svg += "<circle cx=\"" + Number(x + 13) + "\" cy=\"" + Number(y) + "\" r=\"" +
           Number(kMarkerRadius) + "\" fill=\"" + colour + "\"/>\n";
    svg += "<text x=\"" + Number(x + 34) + "\" y=\"" + Number(y + 5) + "\">" +
           Escaped(series[i].Name) + (series[i].InSeconds ? " (s)" : "") + "</text>\n";
    y += kLegendRow;
  }
}

}  // namespace

std::string SigmaTauSvg(std::span<const TPlotSeries> series, std::string_view title) {
  // Ranges start empty, infinity for the low ends and 0 for the high ends, so the first plottable
  // value sets them.
  double tauLow = std::numeric_limits<double>::infinity(), tauHigh = 0;
  double low = tauLow, high = 0;
  bool seconds = false, dimensionless = false;
  for (const TPlotSeries& s : series) {
    (s.InSeconds ? seconds : dimensionless) = true;
    for (const TStabilityPoint& p : s.Points) {
      if (!Plottable(p.Deviation) || !Plottable(p.Tau)) continue;
      tauLow = std::min(tauLow, p.Tau);
      tauHigh = std::max(tauHigh, p.Tau);
      // Error bounds widen the y range so bars are not clipped; tau only comes from points that
      // are drawn.
      for (const double v : {p.Deviation, p.Lower, p.Upper}) {
        if (Plottable(v)) low = std::min(low, v), high = std::max(high, v);
      }
    }
  }
  const TCanvas canvas(DecadesOf(tauLow, tauHigh), DecadesOf(low, high));

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(kWidth) +
         "\" height=\"" + Number(kHeight) + "\" viewBox=\"0 0 " + Number(kWidth) + " " +
         Number(kHeight) + "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" " +
         "font-size=\"14\" fill=\"#202020\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  Grid(svg, canvas);
  // tauHigh stays 0 only when no point was plottable; the grid is then drawn on the default
  // decades with a notice.
  if (tauHigh == 0) {
    svg += "<text x=\"" + Number(kLeft + TCanvas::PlotWidth() / 2) + "\" y=\"" +
           Number(kTop + TCanvas::PlotHeight() / 2) + "\" text-anchor=\"middle\">no data</text>\n";
  }
  for (size_t i = 0; i < series.size(); ++i) {
    Series(svg, canvas, series[i], kColours[i % std::size(kColours)]);
  }
  Legend(svg, series);

  // Mixed units get a label saying which series are in seconds; the legend marks those series with
  // "(s)".
  const std::string yLabel = seconds && dimensionless ? "σ(τ), time deviations in s"
                             : seconds                ? "deviation (s)"
                                                      : "σ(τ)";
  svg += "<text x=\"" + Number(kLeft + TCanvas::PlotWidth() / 2) + "\" y=\"" +
         Number(kHeight - 18) + "\" text-anchor=\"middle\" font-size=\"15\">τ (s)</text>\n";
  svg += "<text transform=\"translate(26 " + Number(kTop + TCanvas::PlotHeight() / 2) +
         ") rotate(-90)\" text-anchor=\"middle\" font-size=\"15\">" + yLabel + "</text>\n";
  // An empty title adds no element.
  if (!title.empty()) {
    svg += "<text x=\"" + Number(kLeft + TCanvas::PlotWidth() / 2) + "\" y=\"" + Number(kTop - 20) +
           "\" text-anchor=\"middle\" font-size=\"16\" font-weight=\"bold\">" + Escaped(title) +
           "</text>\n";
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace orb::analysis
