// The graphic view's rules: 1-2-5 range steps within each mode's exponent
// limits, values to pixels per mode, the scale's settings text, what a
// redraw reads back, the common start of two sessions, base 2 on base 1's
// time grid, and persistence images that never write outside themselves.

#include <gtest/gtest.h>

#include <cmath>

#include "display/GraphicRules.h"
#include "display/PersistImage.h"

namespace orb::test {
namespace {

TEST(GraphicRulesTest, RangeButtonsStepOneTwoFiveWithinTheModesExponents) {
  const struct {
    int Mode;
    TScaleRange From;
    int Diff;
    int Faktor;
    TScaleRange To;
  } cases[] = {
      {gmPhase, {1, -9}, 1, 0, {2, -9}},
      {gmPhase, {2, -9}, 1, 0, {5, -9}},
      {gmPhase, {5, -9}, 1, 0, {1, -8}},
      {gmPhase, {1, -9}, -1, 0, {5, -10}},
      {gmPhase, {5, -9}, -1, 0, {2, -9}},
      {gmPhase, {2, -9}, 0, 1, {2, -8}},
      {gmPhase, {2, -9}, 0, -1, {2, -10}},
      // At the limits: "Range - -" sets the mantissa 1, "Range ++" 5.
      {gmPhase, {5, -15}, 0, -1, {1, -15}},
      {gmPhase, {1, -15}, -1, 0, {1, -15}},
      {gmPhase, {2, 8}, 0, 1, {5, 8}},
      {gmPhase, {5, 8}, 1, 0, {5, 8}},
      {gmFreqRel, {5, -1}, 1, 0, {5, -1}},
      {gmFreqRel, {1, -1}, 0, 1, {5, -1}},
      {gmLTVdiff, {2, -11}, 0, -1, {1, -11}},
      {gmLTVdiff, {1, -11}, -1, 0, {1, -11}},
      {gmSensor, {5, -3}, 0, -1, {1, -3}},
      {gmFreqAbs, {1, -16}, 0, 0, {1, -15}},  // a stored exponent beyond the limit is taken back
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StepRange(c.From, c.Diff, c.Faktor, c.Mode), c.To)
        << c.Mode << ": " << c.From.Diff << "e" << c.From.Faktor << " " << c.Diff << "/" << c.Faktor;
  }
  TScaleRange range{1, -9};
  for (int press = 0; press < 3; ++press) range = StepRange(range, 1, 0, gmPhase);
  EXPECT_EQ(range, (TScaleRange{1, -8}));
}

TEST(GraphicRulesTest, ValuesBecomePixelsAboveTheCentreLinePerMode) {
  TScaleInfo scale;
  scale.SetRange(2, -9);  // 2 ns (or 2e-9 of the unit) per division
  scale.CenterVal = 1000;
  TScaleInfo freq = scale;
  freq.CenterVal = 1e-9;
  TScaleInfo sensor;
  sensor.SetRange(5, -1);
  sensor.AvgDisplay = 20;
  sensor.OffsetDiv = 2;
  sensor.UpdateAvgValue();
  EXPECT_DOUBLE_EQ(sensor.AvgValue, 19);
  const struct {
    int Mode;
    double Value;
    const TScaleInfo& Scale;
    double Pixels;
  } cases[] = {
      {gmPhase, 1000 + 2000, scale, 100},       // ps: 2 ns above the centre
      {gmPhaseTheo, 1000 - 1000, scale, -50},
      {gmPhasePredecessor, 1000, scale, 0},
      {gmPhaseTrim, 1000 + 4000, scale, 200},
      {gmLTVdiff, 1000 + 2, scale, 100},        // ns
      {gmFreqAbs, 3e-9, freq, 100},
      {gmFreqRel, 0, freq, -50},
      {gmSensor, 19.5, sensor, 100},
  };
  for (const auto& c : cases) EXPECT_NEAR(ValueToPixels(c.Mode, c.Value, c.Scale), c.Pixels, 1e-6) << c.Mode;
  EXPECT_TRUE(std::isnan(ValueToPixels(gmPhase, std::nan(""), scale)));
}

TEST(GraphicRulesTest, ModesNameTheirUnitsAndDefaultScales) {
  EXPECT_STREQ(GraphicModeInfo(gmFreqAbs).Unit, "Hz");
  EXPECT_STREQ(GraphicModeInfo(gmFreqRel).Unit, "%");
  EXPECT_EQ(GraphicModeInfo(gmSensor).Mantissa, 2);
  EXPECT_EQ(GraphicModeInfo(gmLTVdiff).Exponent, -8);
  EXPECT_STREQ(GraphicModeInfo(gmPhaseTheo).AvgCaption, "Phase Residual Average");
  EXPECT_STREQ(GraphicModeInfo(99).Unit, "s");
  EXPECT_FALSE(ValidGraphicMode(8));
}

TEST(GraphicRulesTest, ScaleSettingsTextRoundTripsAndRefusesShortOrBadEntries) {
  const NumberFormat comma = NumberFormat::WithDecimalSeparator(',');
  TScaleInfo scale;
  scale.SetRange(5, -11);
  scale.AvgDisplay = 21.25;
  scale.OffsetDiv = -3;
  const std::string text = ScaleToText(scale, comma);
  EXPECT_EQ(text, "5, -11, 21,25, -3");
  const std::optional<TScaleInfo> read = ScaleFromText(text, comma);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->RangeDiff, 5);
  EXPECT_EQ(read->RangeFaktor, -11);
  EXPECT_DOUBLE_EQ(read->UnitsPerDiv, 5e-11);
  EXPECT_DOUBLE_EQ(read->AvgDisplay, 21.25);
  EXPECT_DOUBLE_EQ(read->AvgValue, 21.25 + 3 * 5e-11);
  // A file written with the other separator is read as well.
  EXPECT_DOUBLE_EQ(ScaleFromText("2, -3, 1.5, 0", comma)->AvgDisplay, 1.5);
  for (const char* bad : {"", "1, -9, 0", "3, -9, 0, 0", "1, x, 0, 0", "1, -99, 0, 0"}) {
    EXPECT_FALSE(ScaleFromText(bad, comma)) << bad;
  }
}

TEST(GraphicRulesTest, CentreValuesAreShownInTheModesFormat) {
  const NumberFormat comma = NumberFormat::WithDecimalSeparator(',');
  EXPECT_EQ(CenterValueText(1.25e-9, CenterFloatFormat(gmFreqRel), comma), "1,2500000E-09 ");
  EXPECT_EQ(CenterValueText(-12.5, CenterFloatFormat(gmLTVdiff), comma), "-12,50 ");
  EXPECT_EQ(CenterValueText(1234.5, CenterFloatFormat(gmPhase), {}), "1234.50000000000 ");
}

TEST(GraphicRulesTest, ARedrawReadsBackTheColumnsWrittenEndingBeforeTheWritePosition) {
  const struct {
    int PlotX;
    bool Wrapped;
    int Columns;
    int Held;
    TRedrawSpan Span;
  } cases[] = {
      {120, false, 500, 2048, {120, 0}},
      {120, false, 500, 30, {30, 90}},   // fewer values held than columns written
      {120, true, 500, 2048, {500, 120}},
      {120, true, 500, 200, {200, 420}},  // wrapped and short: from before the wrap
      {0, false, 500, 2048, {0, 0}},
      {10, true, 0, 2048, {0, 0}},       // a plot without columns
  };
  for (const auto& c : cases) {
    const TRedrawSpan span = RedrawSpan(c.PlotX, c.Wrapped, c.Columns, c.Held);
    EXPECT_EQ(span.Count, c.Span.Count) << c.PlotX << " " << c.Held;
    EXPECT_EQ(span.StartColumn, c.Span.StartColumn) << c.PlotX << " " << c.Held;
  }
  EXPECT_EQ(ColumnAfterResize(700, 500), 400);
  EXPECT_EQ(ColumnAfterResize(499, 500), 499);
  EXPECT_EQ(ColumnAfterResize(10, 0), 0);
}

TEST(GraphicRulesTest, TwoSessionsStartTogetherByCountsOrByTimeStamps) {
  const TStartSide a{true, 300, 1200, 50'000};
  const TStartSide longer{true, 900, 1200, 50'000};
  const TCommonStart counts = FindCommonStart(false, a, longer);
  EXPECT_TRUE(counts.Found);
  EXPECT_EQ(counts.Back, 300);  // the longer one is cut to the same span
  const TCommonStart stamps = FindCommonStart(true, a, TStartSide{true, 250, 7, 50'000});
  EXPECT_TRUE(stamps.Found);    // one device: the counts do not matter
  EXPECT_EQ(stamps.Back, 250);
  const struct {
    bool SameTimestamps;
    TStartSide First;
    TStartSide Second;
    const char* Abort;
  } aborts[] = {
      {false, {false, 5, 5, 5}, a, " Abbruch Seriennummer unbekannt"},
      {false, a, {true, 0, 1200, -1}, " Abbruch keine Daten: anzData=300/0"},
      {false, a, {true, 300, 1201, 50'000}, " Abbruch Anzahl Timestamps verschieden: 1200/1201"},
      {true, a, {true, 300, 1200, 51'000}, " Abbruch verschiedene Timestamps: 50000/51000"},
  };
  for (const auto& c : aborts) {
    const TCommonStart start = FindCommonStart(c.SameTimestamps, c.First, c.Second);
    EXPECT_FALSE(start.Found);
    EXPECT_EQ(start.Abort, c.Abort);
  }
}

TEST(GraphicRulesTest, BaseTwoAdvancesOnBaseOnesTimeGridCarryingTheRemainder) {
  TZoomMapper zoom;
  zoom.Reset(100, 250);  // base 2 reports less often
  int total = 0;
  std::vector<int> steps;
  for (int column = 0; column < 10; ++column) {
    steps.push_back(zoom.Step());
    total += steps.back();
  }
  EXPECT_EQ(steps, (std::vector<int>{0, 0, 1, 0, 1, 0, 0, 1, 0, 1}));
  EXPECT_EQ(total, 4);  // 1000 ms of base 2
  zoom.Reset(1000, 100);  // base 2 ten times as fast
  EXPECT_EQ(zoom.Step(), 10);
  EXPECT_EQ(zoom.RestMs(), 0);
}

// A sensor beside a counter: both end at their newest values, so the zoom
// mapping must pass exactly Back2 values of base 2 over Back1 columns.
TEST(GraphicRulesTest, ASensorBesideACounterGoesBackOverTheTimeBothHold) {
  const struct {
    int Held1, Interval1, Held2, Interval2, Columns;
    int Back1, Back2;
  } cases[] = {
      {300, 1000, 100, 1000, 900, 100, 100},   // the sensor is younger
      {300, 1000, 2048, 1000, 900, 300, 300},  // the counter is younger
      {2048, 1000, 2048, 1000, 640, 640, 640}, // the plot is narrower
      {300, 100, 50, 1000, 900, 300, 30},      // a slow sensor: one value per ten columns
      {500, 1000, 2048, 100, 900, 204, 2040},  // a fast sensor: ten values per column
      {300, 1000, 0, 1000, 900, 0, 0},         // a sensor without values: both at their newest
      {0, 1000, 40, 1000, 900, 0, 0},
      {300, 100, 7, 250, 900, 17, 6},          // intervals that do not divide
  };
  for (const auto& c : cases) {
    const TSensorStart start = FindSensorStart(c.Held1, c.Interval1, c.Held2, c.Interval2, c.Columns);
    EXPECT_EQ(start.Back1, c.Back1) << c.Held1 << "/" << c.Held2;
    EXPECT_EQ(start.Back2, c.Back2) << c.Held1 << "/" << c.Held2;
    EXPECT_LE(start.Back2, c.Held2);
    TZoomMapper zoom;
    zoom.Reset(c.Interval1, c.Interval2);
    int passed = 0;
    for (int column = 0; column < start.Back1; ++column) passed += zoom.Step();
    EXPECT_EQ(passed, start.Back2) << c.Held1 << "/" << c.Held2;
  }
}

TEST(PersistImageTest, RunsSetBitsAndWritesOutsideChangeNothing) {
  TPersistImage image;
  image.Allocate(800, 600);
  EXPECT_EQ(image.Columns(), 800);
  EXPECT_EQ(image.Words(), 600 / 32 + 1);
  image.SetRun(3, 40, 30);
  EXPECT_TRUE(image.Test(3, 30));
  EXPECT_TRUE(image.Test(3, 40));
  EXPECT_FALSE(image.Test(3, 41));
  EXPECT_FALSE(image.Test(2, 35));
  // Columns beyond the image and heights beyond its words are dropped or
  // clipped instead of written past the end.
  image.SetRun(800, 0, 10);
  image.SetRun(-1, 0, 10);
  image.SetRun(5, -100, 100000);
  EXPECT_TRUE(image.Test(5, 0));
  EXPECT_TRUE(image.Test(5, image.Words() * 32 - 1));
  // A plot wider than the widest screen gets the wider image, cleared.
  image.Allocate(2100, 600);
  EXPECT_EQ(image.Columns(), 2100);
  EXPECT_FALSE(image.Test(3, 30));
  image.SetRun(2099, 1, 1);
  EXPECT_TRUE(image.Test(2099, 1));
  image.Allocate(800, 600);  // smaller: kept, cleared
  EXPECT_EQ(image.Columns(), 2100);
  EXPECT_FALSE(image.Test(2099, 1));
}

}  // namespace
}  // namespace orb::test
