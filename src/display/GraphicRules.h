#pragma once
// The rules of the graphic view without its widgets: the graphic modes and
// their units and scale limits, the per-channel scale with its 1-2-5 steps,
// values to pixels, the settings text of a scale, the part of the ring a
// redraw reads back, the common start of two sessions and the mapping of a
// second session onto the first one's time grid.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/NumberFormat.h"

namespace orb {

enum TGraphicMode : int {
  gmPhase = 0,
  gmFreqAbs = 1,
  gmFreqRel = 2,
  gmSensor = 3,
  gmPhaseTrim = 4,
  gmLTVdiff = 5,
  gmPhaseTheo = 6,
  gmPhasePredecessor = 7,
};
inline constexpr int kGraphicModes = 8;

struct TGraphicModeInfo {
  const char* Caption;
  const char* AvgCaption;     // in average counter modes
  const char* Short;          // session caption of the centre dialog
  const char* ShortAvg;
  const char* Unit;
  int Mantissa;               // default scale
  int Exponent;
  int MinExponent;
  int MaxExponent;
};
// Modes outside 0..7 give mode 0's entry.
const TGraphicModeInfo& GraphicModeInfo(int mode);
bool ValidGraphicMode(int mode);

// One channel's scale.
struct TScaleInfo {
  double AvgDisplay = 0;  // centre value entered for sensor channels
  int OffsetDiv = 0;      // divisions by which the sensor centre is shifted
  double AvgValue = 0;    // sensor value at the centre line
  double CenterVal = 0;   // value on the centre line (counter and LTV modes)
  int RangeDiff = 1;      // 1, 2 or 5
  int RangeFaktor = -3;   // decimal exponent
  double UnitsPerDiv = 1e-3;
  std::string UnitName;

  void SetRange(int diff, int faktor);
  // AvgValue = AvgDisplay - OffsetDiv x UnitsPerDiv.
  void UpdateAvgValue() { AvgValue = AvgDisplay - OffsetDiv * UnitsPerDiv; }
};

struct TScaleRange {
  int Diff = 1;
  int Faktor = -3;
  bool operator==(const TScaleRange&) const = default;
};
// One press of a range button: diff +1/-1 steps the mantissa 1-2-5, faktor
// +1/-1 the exponent, within the mode's exponent limits.
TScaleRange StepRange(TScaleRange current, int diff, int faktor, int mode);

// Pixels above the centre line of one value; NaN stays NaN.
double ValueToPixels(int mode, double value, const TScaleInfo& scale);

// The settings text of a scale: "RangeDiff, RangeFaktor, AvgDisplay, OffsetDiv".
std::string ScaleToText(const TScaleInfo& scale, const NumberFormat& format);
// Fewer than four items, or an item that is no number: none.
std::optional<TScaleInfo> ScaleFromText(const std::string& text, const NumberFormat& format);

// What a redraw reads back: `Count` values ending just before the write
// column, drawn from column `StartColumn`.
struct TRedrawSpan {
  int Count = 0;
  int StartColumn = 0;
};
// plotX: the write column; wrapped: the write position passed the right
// edge since the last clear; columns: data columns of the plot; held: values
// in the ring before the next one to draw.
TRedrawSpan RedrawSpan(int plotX, bool wrapped, int columns, int held);

// A centre value as the centre dialog shows it, followed by a blank:
// floatFormat 1 in exponent form with 8 significant digits, 2 with two
// decimals, any other with eleven decimals.
std::string CenterValueText(double value, int floatFormat, const NumberFormat& format);
// The graphic mode's float format for the centre dialog.
int CenterFloatFormat(int mode);

// A write column beyond the plot after a resize continues at 80 %.
int ColumnAfterResize(int plotX, int columns);

// One session at the common-start search.
struct TStartSide {
  bool SerialKnown = false;
  int Held = 0;            // values in the ring
  int64_t Count = 0;       // reports stored (with the session's count offset)
  int64_t NewestTime = -1; // time stamp of the newest report, -1: none
};
struct TCommonStart {
  bool Found = false;
  int Back = 0;       // both series start this many values back from their ends
  std::string Abort;  // the reason when not found
};
// Two devices (different serial numbers) match their report counts, one
// device seen twice its newest time stamps; both start the same number of
// values back, so they cover the same time span.
TCommonStart FindCommonStart(bool sameTimestampsNeeded, const TStartSide& first, const TStartSide& second);

// A sensor's samples carry neither serial number nor time stamp: beside a
// counter the newest values of both count as simultaneous, and both series
// go back over the time that both hold (at most `columns` of base 1), base 2
// by as many of its own intervals as base 1's columns span.
struct TSensorStart {
  int Back1 = 0;
  int Back2 = 0;
};
TSensorStart FindSensorStart(int held1, int intervalMs1, int held2, int intervalMs2, int columns);

// Base 2 drawn on base 1's time grid: per column of base 1 the time of one
// base-1 interval accumulates, and base 2's ring position advances each time
// the time reaches its interval. The remainder carries over between ticks.
class TZoomMapper {
 public:
  void Reset(int intervalMs1, int intervalMs2);
  // The number of base-2 values the next base-1 column passes.
  int Step();
  int RestMs() const { return FRestMs; }
  // The mapping was made for these intervals.
  bool SameIntervals(int intervalMs1, int intervalMs2) const;

 private:
  int FInterval1 = 1;
  int FInterval2 = 1;
  int FRestMs = 0;
};

}  // namespace orb
