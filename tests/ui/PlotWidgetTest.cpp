// Exact pixels of the plot: grid lines, frame, cursor, clipped values,
// the gap at the wrap, persistence, and a plot without data columns.

#include <cmath>
#include <limits>

#include "ui/widgets/Colors.h"
#include "ui/widgets/PlotWidget.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kRed = 0x0000FF;

class PlotWidgetTest : public ::testing::Test {
 protected:
  // 300 x 200: bottom line at 170, centre at 85, grid lines 50 apart.
  PlotWidgetTest() {
    plot.resize(300, 200);
    plot.DrawBitmaps();
  }
  QColor At(int x, int y) {
    plot.DrawBitmaps();
    return plot.Composite().pixelColor(x, y);
  }
  int CountInRow(int y, int fromX, int toX, const QColor& color) {
    plot.DrawBitmaps();
    int count = 0;
    for (int x = fromX; x <= toX; ++x) count += plot.Composite().pixelColor(x, y) == color ? 1 : 0;
    return count;
  }

  QApplication& app = TestApp();
  PlotWidget plot{400};
};

TEST_F(PlotWidgetTest, FrameAndDottedGridLines) {
  const TPlotGeometry& g = plot.Geometry();
  ASSERT_EQ(g.Unten, 170);
  ASSERT_EQ(g.Mitte, 85);
  ASSERT_EQ(g.Rechts, 296);
  const QColor grey = ToQColor(PlotWidget::kGridColor);
  EXPECT_EQ(At(4, 50), QColor(Qt::black));
  EXPECT_EQ(At(296, 50), QColor(Qt::black));
  EXPECT_EQ(At(150, 8), QColor(Qt::black));
  EXPECT_EQ(At(150, 170), QColor(Qt::black));
  for (const int y : {35, 85, 135}) {
    const int dots = CountInRow(y, 40, 99, grey);
    EXPECT_GT(dots, 10) << y;
    EXPECT_LT(dots, 60) << y;  // dotted, not solid
  }
  EXPECT_EQ(CountInRow(60, 40, 99, grey), 0);
  int column = 0;
  for (int y = 40; y < 80; ++y) column += At(104, y) == grey ? 1 : 0;
  EXPECT_GT(column, 10);
  EXPECT_EQ(CountInRow(60, 105, 203, grey), 0);
}

TEST_F(PlotWidgetTest, CursorAndClearRange) {
  const QColor purple = ToQColor(PlotWidget::kCursorColor);
  plot.DrawCursor(10);
  EXPECT_EQ(At(14, 9), purple);
  EXPECT_EQ(At(14, 169), purple);
  EXPECT_EQ(At(14, 8), QColor(Qt::black));
  plot.DrawCursor(10 + plot.MeasCount());  // positions wrap
  plot.ClearRange(10, 1);
  EXPECT_NE(At(14, 100), purple);
}

TEST_F(PlotWidgetTest, ValuesOutsideTheFrameRunAlongItsEdgesPerChannel) {
  const QColor red = ToQColor(kRed);
  const struct {
    double Value;
    int Channel;
    int Y;
  } cases[] = {{kNaN, 3, 11}, {1000, 3, 11}, {77, 5, 13}, {-1000, 3, 167}, {-86, 2, 168}, {-85, 2, 170}, {10, 1, 75}};
  for (const auto& c : cases) {
    plot.ClearBitmaps();
    plot.ResetYOld();
    plot.DrawMeasurement(1, {c.Value, c.Value}, kRed, c.Channel, 20);
    EXPECT_EQ(At(25, c.Y), red) << c.Value;
    EXPECT_EQ(At(24, c.Y), red) << c.Value;
    EXPECT_NE(At(24, c.Y - 1), red) << c.Value;
  }
}

TEST_F(PlotWidgetTest, NoLineAcrossTheWrap) {
  const QColor red = ToQColor(kRed);
  const int last = plot.MeasCount() - 1;  // x = 295
  plot.DrawMeasurement(1, {0, 0, 40, 40}, kRed, 1, last - 1);
  EXPECT_EQ(At(295, 85), red);
  EXPECT_EQ(CountInRow(85, 5, 293, red), 0);
  EXPECT_EQ(CountInRow(45, 5, 294, red), 1);  // x = 5: joined to x = 4 only
  // A later call goes on from the last point.
  plot.DrawMeasurement(1, {40}, kRed, 1, 2);
  EXPECT_EQ(At(6, 45), red);
}

TEST_F(PlotWidgetTest, PersistenceWordsAndBits) {
  const QColor red = ToQColor(kRed);
  // Tallest screen 400: word k bit b lies at y = 85 - 200 + 32 k + b.
  std::vector<uint32_t> column(8, 0);
  column[4] = 0xFFFFFFFFU;  // y 13..44
  column[5] = 1U << 3;      // y 48
  column[0] = 0xFFFFFFFFU;  // above the frame: not drawn
  plot.DrawPersist(1, {column, column}, kRed, 2, 0);
  EXPECT_EQ(At(4, 13), red);
  EXPECT_EQ(At(5, 44), red);
  EXPECT_EQ(At(4, 48), red);
  EXPECT_NE(At(4, 47), red);
  EXPECT_NE(At(4, 12), red);
  EXPECT_NE(At(6, 13), red);  // two columns only
}

TEST_F(PlotWidgetTest, APlotWithoutDataColumnsDrawsNothing) {
  plot.resize(250, 200);
  plot.SetAdjustWidth(256);  // the graphic view sets it before the first layout
  ASSERT_LE(plot.MeasCount(), 0);
  plot.DrawBitmaps();
  const QImage before = plot.Composite();
  plot.DrawMeasurement(1, {1, 2, 3}, kRed, 1, 7);
  plot.DrawCursor(3);
  plot.ClearRange(0, 5);
  plot.DrawPersist(1, {{0xFFFFFFFFU}}, kRed, 1, 0);
  plot.DrawBitmaps();
  EXPECT_EQ(plot.Composite(), before);
}

}  // namespace
}  // namespace orb::test
