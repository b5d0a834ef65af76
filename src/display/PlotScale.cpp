/*
 * Works out the plot frame from the client size, the spacing of the horizontal grid lines, the
 * unit prefix of a scale and the texts of the time and vertical axis labels; each function is a
 * pure calculation on its arguments and the window number format.
 */
#include "display/PlotScale.h"

#include <cmath>

namespace orb {
namespace {

constexpr int kDivision = 100;

// "#.#E+00": one optional decimal, a signed exponent of at least two digits.
std::string ExponentText(double value, const NumberFormat& format) {
  if (value == 0) return "0";
  // For 0.0047 the logarithm is about -2.33, so the exponent is -3 and the mantissa 4.7.
  int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
  double mantissa = std::round(value / std::pow(10.0, exponent) * 10) / 10;
  // Rounding can carry to 10: 9.96 gives 99.6, rounded 100, divided 10.0, so it becomes 1.0 and
  // the exponent goes up by one.
  if (std::fabs(mantissa) >= 10) {
    mantissa /= 10;
    ++exponent;
  }
  std::string text = FloatToFixed(mantissa, 1, format);
  // A mantissa like 3.0 drops its separator and zero, printing 3E+05.
  if (text.ends_with("0")) text.resize(text.size() - 2);
  text += exponent < 0 ? "E-" : "E+";
  const std::string digits = IntToText(std::abs(exponent));
  // Exponents below 10 get a leading zero: 5 becomes "05".
  if (digits.size() < 2) text += '0';
  return text + digits;
}

}  // namespace

TPlotGeometry PlotGeometry(int clientWidth, int clientHeight, int adjustWidth, bool useY2) {
  TPlotGeometry geometry;
  geometry.Unten = clientHeight - TPlotGeometry::kBottomSpace;
  geometry.Mitte = static_cast<int>(std::lround(geometry.Unten / 2.0));
  geometry.Rechts = geometry.RechtsGrid = clientWidth - 4;
  if (adjustWidth > 0) {
    // The double modulo keeps the rest non-negative when the width is below 8; for width 1030 and
    // 100 the rest is 1022 % 100 = 22, so Rechts goes from 1026 to 1004 and MeasCount is 1000.
    const int rest = ((clientWidth - 8) % adjustWidth + adjustWidth) % adjustWidth;
    geometry.Rechts -= rest;
    if (rest > 4) geometry.RechtsGrid -= 4;
    // The right axis needs 4 more pixels; if the grid border has not moved yet it moves now, and
    // if that puts it left of the data end, one more block of adjustWidth columns is dropped.
    if (useY2 && geometry.RechtsGrid == clientWidth - 4) {
      geometry.RechtsGrid -= 4;
      if (geometry.RechtsGrid < geometry.Rechts) geometry.Rechts -= adjustWidth;
    }
  }
  // Without or with a small adjustment the grid border coincides with the data end.
  if (adjustWidth <= 20) geometry.RechtsGrid = geometry.Rechts;
  return geometry;
}

TGridLines HorizontalGridLines(int mitte) {
  // A centre less than 100 down gets one line each side at Mitte plus or minus 50.
  if (mitte < kDivision) return {1, 2};
  return {mitte / kDivision, 1};
}

TUnitPrefix UnitPrefixFor(double u, bool eNotation) {
  if (eNotation) return {" ", 1};
  if (u >= 999999.9) return {" M", 1e-6};
  if (u >= 999.9) return {" k", 1e-3};
  if (u >= 0.999) return {" ", 1};
  if (u >= 9.99e-4) return {" m", 1e3};
  if (u >= 9.99e-7) return {" \u00b5", 1e6};
  if (u >= 9.99e-10) return {" n", 1e9};
  return {" p", 1e12};
}

int LabelDigits(double unitsPerDiv, double avgValue) {
  // Below one unit the decimals come from the character count of the step's own text less one.
  if (unitsPerDiv < 1) return static_cast<int>(FloatToText(unitsPerDiv).size()) - 1;
  const std::string text = FloatToText(avgValue);
  const size_t separator = text.find('.');
  return separator == std::string::npos ? 0 : static_cast<int>(text.size() - separator - 1);
}

std::string TimeAxisLabel(int i, int intervalMs, const NumberFormat& format) {
  if (intervalMs == 0) return IntToText(int64_t{kDivision} * i);
  // For intervalMs 5 and i 3: 100 * 3 * 5 / 1000 = 1.5 seconds, shown with decimals; 10 ms and
  // more are rounded to whole seconds.
  const double seconds = kDivision * static_cast<double>(i) * intervalMs / 1000;
  if (intervalMs < 10) return FloatToText(seconds, format) + "s";
  return IntToText(std::llround(seconds)) + "s";
}

std::string VerticalLabel(int k, int step, const TAxisScale& scale, const NumberFormat& format) {
  if (k == 0 && !scale.AbsNotation) return "0";
  // In absolute notation the average is added; dividing by the grid step gives the value of a line
  // between the 100-pixel divisions.
  double value = (k * scale.UnitsPerDiv + (scale.AbsNotation ? scale.AvgValue : 0)) / step;
  const double plain = std::fabs(value);
  if (!scale.AbsNotation) value *= scale.UnitsFactor;
  // The switch to exponent form looks at the value before the unit factor is applied.
  if (scale.ENotation || plain <= 9e-13 || plain >= 1.000000001e9) return ExponentText(value, format);
  return " " + FloatToFixed(value, scale.AbsNotation ? scale.Digits : 0, format);
}

}  // namespace orb
