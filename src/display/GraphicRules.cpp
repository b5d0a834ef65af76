/*
 * Holds the graphic view's numeric rules as free functions over small value types. A constant
 * table of per-mode captions, units and exponent limits feeds GraphicModeInfo, and StepRange uses
 * it to keep a 1-2-5 scale inside the mode's limits. TScaleInfo carries the scale that
 * ValueToPixels, ScaleToText and ScaleFromText read and write; SetRange must run before
 * UpdateAvgValue, since the average depends on UnitsPerDiv. RedrawSpan and ColumnAfterResize place
 * the write column in the ring, and FindCommonStart and FindSensorStart choose how far back two
 * series start. TZoomMapper then steps base 2 along base 1's columns, carrying the millisecond
 * remainder between calls.
 */
#include "display/GraphicRules.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orb {
namespace {

// The index is the TGraphicMode value, so the order must follow the enum. The last four numbers
// are the default mantissa, default exponent, minimum exponent and maximum exponent.
constexpr std::array<TGraphicModeInfo, kGraphicModes> kModes = {{
    {"Phase Difference ( \xCE\x94 Chan. 1)", "Phase Average Difference ( \xCE\x94 Chan. 1)", "Phase Difference",
     "Phase Average Difference", "s", 1, -9, -15, 8},
    {"Absolute Frequency Offset", "Absolute Frequency Avg. Offset", "Absolute Frequency Offset",
     "Absolute Frequency Avg. Offset", "Hz", 1, -3, -15, 8},
    {"Relative Frequency Offset", "Relative Frequency Avg. Offset", "Relative Frequency Offset",
     "Relative Frequency Avg. Offset", "%", 1, -9, -15, -1},
    {"Sensor", "Sensor", "Sensor", "Sensor", "", 2, -2, -3, 8},
    {"Phase Trim", "Phase Trim Average", "Phase Trim", "Phase Trim Average", "s", 1, -9, -15, 8},
    {"Interval Difference", "Interval Difference", "Interval Difference", "Interval Difference", "s", 1, -8, -11, 8},
    {"Phase Residual", "Phase Residual Average", "Phase", "Phase Average", "s", 1, -9, -15, 8},
    {"Phase Difference ( \xCE\x94 Chan. n-1)", "Phase Average Difference ( \xCE\x94 Chan. n-1)",
     "Phase Predecessor Difference", "Phase Average Predecessor Difference", "s", 1, -9, -15, 8},
}};

constexpr double kDivision = 100;  // pixels of one division

}  // namespace

bool ValidGraphicMode(int mode) { return mode >= 0 && mode < kGraphicModes; }

const TGraphicModeInfo& GraphicModeInfo(int mode) {
  // An invalid mode falls back to entry 0, so the returned reference always points into the table.
  return kModes[static_cast<size_t>(ValidGraphicMode(mode) ? mode : 0)];
}

void TScaleInfo::SetRange(int diff, int faktor) {
  RangeDiff = diff;
  RangeFaktor = faktor;
  // For example, diff 2 and faktor -9 give 2e-9 units per division.
  UnitsPerDiv = diff * std::pow(10.0, faktor);
}

TScaleRange StepRange(TScaleRange current, int diff, int faktor, int mode) {
  const TGraphicModeInfo& info = GraphicModeInfo(mode);
  TScaleRange r = current;
  // Clamping first pulls a stored range that lies outside this mode's limits back inside before
  // any step is taken.
  r.Faktor = std::clamp(r.Faktor, info.MinExponent, info.MaxExponent);
  // Any mantissa other than 1, 2 or 5 restarts at 1.
  if (r.Diff != 1 && r.Diff != 2 && r.Diff != 5) r.Diff = 1;
  if (diff > 0) {
    if (r.Diff == 1) {
      r.Diff = 2;
    } else if (r.Diff == 2) {
      r.Diff = 5;
    } else if (r.Faktor < info.MaxExponent) {
      r.Diff = 1;
      ++r.Faktor;
    }
  } else if (diff < 0) {
    if (r.Diff == 5) {
      r.Diff = 2;
    } else if (r.Diff == 2) {
      r.Diff = 1;
    } else if (r.Faktor > info.MinExponent) {
      r.Diff = 5;
      --r.Faktor;
    }
  }
  // The exponent step runs after the mantissa step, so a call that sets both works on the
  // mantissa's result. At a limit the mantissa jumps to the end of its range instead: 5 at the
  // maximum, 1 at the minimum.
  if (faktor > 0) {
    if (r.Faktor < info.MaxExponent) {
      ++r.Faktor;
    } else {
      r.Diff = 5;
    }
  } else if (faktor < 0) {
    if (r.Faktor > info.MinExponent) {
      --r.Faktor;
    } else {
      r.Diff = 1;
    }
  }
  return r;
}

double ValueToPixels(int mode, double value, const TScaleInfo& scale) {
  // A NaN value or a zero UnitsPerDiv gives NaN, so no division by zero happens.
  if (std::isnan(value) || scale.UnitsPerDiv == 0) return std::nan("");
  switch (mode) {
    // Sensor values are offset by AvgValue and scaled directly. The LTV mode is divided by 1e9 and
    // the default modes by 1e12 before scaling. Example (default mode): value 5000, CenterVal 0
    // and 1e-9 per division give 5000/1e12*100/1e-9 = 500 pixels.
    case gmSensor:
      return (value - scale.AvgValue) / scale.UnitsPerDiv * kDivision;
    case gmLTVdiff:
      return (value - scale.CenterVal) / 1e9 * kDivision / scale.UnitsPerDiv;
    case gmFreqAbs:
    case gmFreqRel:
      return (value - scale.CenterVal) * kDivision / scale.UnitsPerDiv;
    default:
      return (value - scale.CenterVal) / 1e12 * kDivision / scale.UnitsPerDiv;
  }
}

// The four items are joined by ", " in the order ScaleFromText reads them back.
std::string ScaleToText(const TScaleInfo& scale, const NumberFormat& format) {
  return IntToText(scale.RangeDiff) + ", " + IntToText(scale.RangeFaktor) + ", " +
         FloatToText(scale.AvgDisplay, format) + ", " + IntToText(scale.OffsetDiv);
}

std::optional<TScaleInfo> ScaleFromText(const std::string& text, const NumberFormat& format) {
  std::vector<std::string> items;
  size_t from = 0;
  // Splits on the two-character separator ", ". A trailing separator leaves an empty last item,
  // which then fails to parse.
  while (from <= text.size()) {
    const size_t comma = text.find(", ", from);
    items.push_back(text.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (comma == std::string::npos) break;
    from = comma + 2;
  }
  // Items beyond the fourth are ignored.
  if (items.size() < 4) return std::nullopt;
  int32_t diff = 0;
  int32_t faktor = 0;
  int32_t offset = 0;
  double avg = 0;
  if (!TryTextToInt32(items[0], diff) || !TryTextToInt32(items[1], faktor) || !TryTextToInt32(items[3], offset) ||
      !TryTextToFloat(NormalizeDecimalSeparator(items[2], format.DecimalSeparator), avg, format)) {
    return std::nullopt;
  }
  // The mode's own exponent limits are not applied here, only the fixed -20..20 range.
  if ((diff != 1 && diff != 2 && diff != 5) || faktor < -20 || faktor > 20) return std::nullopt;
  TScaleInfo scale;
  scale.SetRange(diff, faktor);
  scale.AvgDisplay = avg;
  scale.OffsetDiv = offset;
  // UpdateAvgValue needs the UnitsPerDiv that SetRange just set. For example, avg 20, offset 2 and
  // range 5e-1 give an AvgValue of 19.
  scale.UpdateAvgValue();
  return scale;
}

TRedrawSpan RedrawSpan(int plotX, bool wrapped, int columns, int held) {
  // With no columns or nothing held, the span is empty.
  if (columns <= 0 || held <= 0) return {};
  plotX = std::clamp(plotX, 0, columns - 1);
  const int wanted = wrapped ? columns : plotX;
  const int count = std::min(wanted, held);
  // The start lies count columns left of the write column, wrapped into 0..columns-1. With 100
  // columns, write column 10, wrapped and 50 held: count is 50 and the start is (10-50) mod 100 =
  // 60.
  return {count, ((plotX - count) % columns + columns) % columns};
}

std::string CenterValueText(double value, int floatFormat, const NumberFormat& format) {
  std::string text;
  if (floatFormat == 1) {
    text = FloatToScientific(value, 7, format);
    // Only the exponent letter is changed, to upper case.
    std::replace(text.begin(), text.end(), 'e', 'E');
  } else {
    text = FloatToFixed(value, floatFormat == 2 ? 2 : 11, format);
  }
  return text + " ";
}

// Relative frequency uses exponent form, LTV two decimals, and every other mode eleven decimals.
int CenterFloatFormat(int mode) { return mode == gmFreqRel ? 1 : mode == gmLTVdiff ? 2 : 0; }

int ColumnAfterResize(int plotX, int columns) {
  if (columns <= 0) return 0;
  // For example, 500 columns and a write column of 600 continue at 400; a column inside the plot
  // stays where it is.
  return plotX >= columns ? columns * 8 / 10 : plotX;
}

TCommonStart FindCommonStart(bool sameTimestampsNeeded, const TStartSide& first, const TStartSide& second) {
  TCommonStart result;
  // The checks run in this order, and the first failure sets the abort text, which starts with a
  // blank.
  if (!first.SerialKnown || !second.SerialKnown) {
    result.Abort = " Abbruch Seriennummer unbekannt";
    return result;
  }
  if (first.Held <= 0 || second.Held <= 0) {
    result.Abort = " Abbruch keine Daten: anzData=" + IntToText(first.Held) + "/" + IntToText(second.Held);
    return result;
  }
  // Only one of the two comparisons runs, chosen by sameTimestampsNeeded.
  if (sameTimestampsNeeded) {
    if (first.NewestTime != second.NewestTime) {
      result.Abort =
          " Abbruch verschiedene Timestamps: " + IntToText(first.NewestTime) + "/" + IntToText(second.NewestTime);
      return result;
    }
  } else if (first.Count != second.Count) {
    result.Abort = " Abbruch Anzahl Timestamps verschieden: " + IntToText(first.Count) + "/" + IntToText(second.Count);
    return result;
  }
  // Both newest values belong to the same report: the longer series is cut
  // to the shorter one.
  result.Found = true;
  result.Back = std::min(first.Held, second.Held);
  return result;
}

TSensorStart FindSensorStart(int held1, int intervalMs1, int held2, int intervalMs2, int columns) {
  // Intervals below 1 ms count as 1, so the divisions below never divide by zero.
  const int64_t interval1 = std::max(1, intervalMs1);
  const int64_t interval2 = std::max(1, intervalMs2);
  // Base 1's columns that base 2's values span: by base 1's k-th column the
  // zoom mapping has passed floor(k x interval1 / interval2) values of base 2.
  const int64_t spanned = std::max(0, held2) * interval2 / interval1;
  TSensorStart start;
  // Back1 is the smallest of held1, columns and spanned, and never below 0. For example, held1
  // 300, columns 200, held2 50, intervals 1000 and 2000 ms: spanned = 50*2000/1000 = 100, so Back1
  // is 100 and Back2 = 100*1000/2000 = 50.
  start.Back1 = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>({held1, columns, spanned})));
  start.Back2 = static_cast<int>(start.Back1 * interval1 / interval2);
  return start;
}

bool TZoomMapper::SameIntervals(int intervalMs1, int intervalMs2) const {
  // Compares against the clamped intervals, as Reset stores them.
  return FInterval1 == std::max(1, intervalMs1) && FInterval2 == std::max(1, intervalMs2);
}

void TZoomMapper::Reset(int intervalMs1, int intervalMs2) {
  FInterval1 = std::max(1, intervalMs1);
  FInterval2 = std::max(1, intervalMs2);
  // Clears the carried remainder, so Reset must precede the first Step of a new mapping.
  FRestMs = 0;
}

int TZoomMapper::Step() {
  // Each call adds one base-1 interval and returns the whole base-2 intervals reached, keeping the
  // rest. With 1000 and 300 ms, calls return 3, 3 and 4 while the rest runs 100, 200 and 0.
  FRestMs += FInterval1;
  const int steps = FRestMs / FInterval2;
  FRestMs -= steps * FInterval2;
  return steps;
}

}  // namespace orb
