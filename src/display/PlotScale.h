#pragma once
// The arithmetic of the strip-chart plot without the widget: where the
// frame, the data columns and the grid lines are, the unit prefix of a scale,
// and the texts of the axis labels (in the window number format).

#include <string>
#include <vector>

#include "platform/NumberFormat.h"

namespace orb {

struct TPlotGeometry {
  static constexpr int kLeft = 4;  // x of the frame and of the first data column
  static constexpr int kTop = 8;   // y of the frame's top line
  static constexpr int kBottomSpace = 30;

  int Unten = 0;       // y of the bottom grid line
  int Mitte = 0;       // y of the centre line
  int Rechts = 0;      // x after the last data column
  int RechtsGrid = 0;  // x of the right grid border
  // Data columns; 0 or less: nothing is drawn.
  int MeasCount() const { return Rechts - kLeft; }
};

// `adjustWidth` > 0 keeps the number of data columns a multiple of it; the
// right axis takes 4 more pixels.
TPlotGeometry PlotGeometry(int clientWidth, int clientHeight, int adjustWidth, bool useY2);

// Horizontal grid lines lie at Mitte - k * 100 / Step for k = -Count..Count;
// a plot whose centre is less than 100 pixels down has lines 50 apart.
struct TGridLines {
  int Count = 0;
  int Step = 1;
};
TGridLines HorizontalGridLines(int mitte);

struct TUnitPrefix {
  std::string UnitSize;  // " m", " µ" ...
  double UnitsFactor = 1;
};
TUnitPrefix UnitPrefixFor(double unitsPerDiv, bool eNotation);

// Decimals of absolute labels.
int LabelDigits(double unitsPerDiv, double avgValue);

// The label under vertical grid line i (x = 4 + 100 i).
std::string TimeAxisLabel(int i, int intervalMs, const NumberFormat& format);

struct TAxisScale {
  double UnitsPerDiv = 1;
  double UnitsFactor = 1;
  int Digits = 0;
  bool ENotation = false;
  bool AbsNotation = false;
  double AvgValue = 0;
};
// The label of grid line k of an axis.
std::string VerticalLabel(int k, int step, const TAxisScale& scale, const NumberFormat& format);

}  // namespace orb
