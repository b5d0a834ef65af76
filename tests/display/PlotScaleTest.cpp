// Geometry, prefixes and labels of the strip-chart plot.

#include <gtest/gtest.h>

#include "display/PlotScale.h"

namespace orb {
namespace {

// Without a block size, the right edge is the width less a 4-pixel border. With blocks of 256, the
// edges depend on whole blocks, on what is left over and on whether axis 2 takes its share, as the
// row notes say.
TEST(PlotScaleTest, RightEdgeAndColumns) {
  const struct {
    int Width, Adjust;
    bool Y2;
    int Rechts, RechtsGrid;
  } cases[] = {
      {300, 0, false, 296, 296},
      {300, 0, true, 296, 296},
      {520, 256, false, 516, 516},   // 512 columns, no rest
      {530, 256, false, 516, 522},   // rest 10: the border keeps 4 more
      {520, 256, true, 260, 512},    // axis 2 takes 4: one block less
      {250, 256, false, 4, 242},     // narrower than a block: no column
      {100, 16, false, 100 - 4 - 12, 100 - 4 - 12},
  };
  for (const auto& c : cases) {
    const TPlotGeometry g = PlotGeometry(c.Width, 200, c.Adjust, c.Y2);
    EXPECT_EQ(g.Rechts, c.Rechts) << c.Width << " " << c.Adjust;
    EXPECT_EQ(g.RechtsGrid, c.RechtsGrid) << c.Width << " " << c.Adjust;
  }
  // For a 150-pixel height, Mitte is expected to be 60.
  EXPECT_EQ(PlotGeometry(300, 150, 0, false).Mitte, 60);
  // When the width is narrower than one block, there are no measurement columns.
  EXPECT_LE(PlotGeometry(250, 150, 256, false).MeasCount(), 0);
}

TEST(PlotScaleTest, GridLinesPrefixesAndDigits) {
  // A 60-pixel plot gets one grid line with step 2, and a 250-pixel plot gets two lines with step
  // 1.
  EXPECT_EQ(HorizontalGridLines(60).Count, 1);
  EXPECT_EQ(HorizontalGridLines(60).Step, 2);
  EXPECT_EQ(HorizontalGridLines(250).Count, 2);
  EXPECT_EQ(HorizontalGridLines(250).Step, 1);

  const struct {
    double U;
    const char* Size;
    double Factor;
  } cases[] = {{2e6, " M", 1e-6}, {5000, " k", 1e-3}, {1, " ", 1},       {2e-3, " m", 1e3},
               {5e-6, " \u00b5", 1e6}, {5e-9, " n", 1e9},  {1e-12, " p", 1e12}};
  // The prefix follows the size of U, and UnitsFactor rescales into it; for example, 5e-6 takes "
  // µ" and factor 1e6, so it reads as 5.
  for (const auto& c : cases) {
    const TUnitPrefix prefix = UnitPrefixFor(c.U, false);
    EXPECT_EQ(prefix.UnitSize, c.Size) << c.U;
    EXPECT_EQ(prefix.UnitsFactor, c.Factor) << c.U;
  }
  // With true as the second argument no prefix is chosen, even for 5e-9.
  EXPECT_EQ(UnitPrefixFor(5e-9, true).UnitSize, " ");
  EXPECT_EQ(LabelDigits(0.001, 0), 4);
  EXPECT_EQ(LabelDigits(0.5, 0), 2);
  EXPECT_EQ(LabelDigits(2, 20.125), 3);
  EXPECT_EQ(LabelDigits(2, 20), 0);
}

TEST(PlotScaleTest, Labels) {
  const NumberFormat comma = NumberFormat::WithDecimalSeparator(',');
  // The labels with a unit fit tenths of a second: 3 × 20 / 10 gives 6s, and 3 × 1 / 10 gives
  // 0,3s. A second argument of 0 gives a bare "300".
  EXPECT_EQ(TimeAxisLabel(3, 1, comma), "0,3s");
  EXPECT_EQ(TimeAxisLabel(3, 20, comma), "6s");
  EXPECT_EQ(TimeAxisLabel(3, 0, comma), "300");
  EXPECT_EQ(TimeAxisLabel(0, 1, comma), "0s");

  TAxisScale nano{5e-9, 1e9, 0, false, false, 0};
  EXPECT_EQ(VerticalLabel(0, 1, nano, comma), "0");
  // A label is the division index × UnitsPerDiv × UnitsFactor, so 1 × 5e-9 × 1e9 = 5. Non-zero
  // values get a leading blank, and zero does not.
  EXPECT_EQ(VerticalLabel(1, 1, nano, comma), " 5");
  EXPECT_EQ(VerticalLabel(2, 1, nano, comma), " 10");
  const TAxisScale six{6e-9, 1e9, 0, false, false, 0};
  // A divisor of 2 gives half divisions: -1 × 6 / 2 = -3.
  EXPECT_EQ(VerticalLabel(-1, 2, six, comma), " -3");  // half divisions
  TAxisScale absolute{0.5, 1, 2, false, true, 10};
  // This scale adds an offset of 10 and shows 2 decimals: 1 × 0.5 + 10 reads as " 10,50".
  EXPECT_EQ(VerticalLabel(1, 1, absolute, comma), " 10,50");
  EXPECT_EQ(VerticalLabel(0, 1, absolute, comma), " 10,00");
  TAxisScale exponent{2e-13, 1, 0, false, false, 0};
  // A factor of 1 on a very small step falls back to exponent form, and ENotation forces that form
  // for large values too.
  EXPECT_EQ(VerticalLabel(1, 1, exponent, comma), "2E-13");
  exponent.ENotation = true;
  exponent.UnitsPerDiv = 1.5e10;
  EXPECT_EQ(VerticalLabel(-1, 1, exponent, comma), "-1,5E+10");
}

}  // namespace
}  // namespace orb
