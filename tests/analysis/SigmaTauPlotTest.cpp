#include "analysis/SigmaTauPlot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orb::analysis {
namespace {

TStabilityPoint Point(double tau, double deviation, double lower = NAN, double upper = NAN) {
  TStabilityPoint p;
  p.Tau = tau;
  p.Deviation = deviation;
  p.Lower = lower;
  p.Upper = upper;
  return p;
}

TEST(SigmaTauPlot, OnlyDrawablePointsReachTheDrawing) {
  const TPlotSeries series[] = {
      {"A<&>", false, {Point(1, 1e-11, 9e-12, 1.2e-11), Point(10, 3e-12), Point(100, 0)}},
      {"MTIE", true, {Point(1, NAN), Point(1000, INFINITY), Point(100, 2e-9, -1, 3e-9)}},
  };
  const std::string svg = SigmaTauSvg(series, "x & y");
  for (const char* bad : {"nan", "inf", "A<&>", "x & y"}) {
    EXPECT_EQ(svg.find(bad), std::string::npos) << bad;
  }
  EXPECT_NE(svg.find(">A&lt;&amp;&gt;</text>"), std::string::npos);
  EXPECT_NE(svg.find(">MTIE (s)</text>"), std::string::npos);
  // Decades 1e-12 .. 1e-8 on y, 1 .. 100 on x: the labels of both ends.
  for (const char* label : {">-12</tspan>", ">-8</tspan>", ">0</tspan>", ">2</tspan>"}) {
    EXPECT_NE(svg.find(label), std::string::npos) << label;
  }
  // One error bar of three lines: only the first point has both ends drawable.
  size_t lines = 0;
  for (size_t at = svg.find("stroke-width=\"1.3\""); at != std::string::npos;
       at = svg.find("stroke-width=\"1.3\"", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 3u);
  EXPECT_NE(SigmaTauSvg({}, "").find(">no data</text>"), std::string::npos);
}

}  // namespace
}  // namespace orb::analysis
