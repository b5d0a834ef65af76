/*
 * Checks that FormatMemoryValue writes a byte count as a grouped number followed by a size in
 * Bytes, KB or MB, and that TMemoryStatistic tracks the lowest value, the highest value and the
 * last direction as values are fed to Update one by one.
 */
#include "display/MemoryFigures.h"

#include <gtest/gtest.h>

namespace orb {
namespace {

TEST(MemoryFigures, ReadsAsGroupedBytesAndASize) {
  const NumberFormat comma = NumberFormat::WithDecimalSeparator(',');
  // 1024 still reads as Bytes and 1536 as KB. 1048576 is still 1024,00 KB, and one byte more
  // switches to MB. With ',' as the decimal separator, the groups are split by '.'.
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 = 0 Bytes"},
      {1024, "1.024 = 1024 Bytes"},
      {1536, "1.536 = 1,50 KB"},
      {1048576, "1.048.576 = 1024,00 KB"},
      {1048577, "1.048.577 = 1,00 MB"},
      // Above 4 GiB the figure goes on instead of wrapping.
      {5368709120, "5.368.709.120 = 5120,00 MB"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(FormatMemoryValue(bytes, comma), text) << bytes;
  // With '.' as the decimal separator, the expected text still groups "1.536" with a dot, while
  // the KB figure takes the dot as its decimal point.
  EXPECT_EQ(FormatMemoryValue(1536, NumberFormat::WithDecimalSeparator('.')), "1.536 = 1.50 KB");
}

TEST(MemoryFigures, KeepsLowestHighestAndDirection) {
  TMemoryStatistic statistic;
  struct TStep {
    uint64_t Value;
    uint64_t Min;
    uint64_t Max;
    int Direction;
    bool NewMin;
    bool NewMax;
  };
  // The first value sets both limits and counts as a new minimum and a new maximum. After that,
  // Direction is -1 on a fall, 0 on a repeat and 1 on a rise, and each New flag is set only in the
  // step that moves its limit.
  const TStep steps[] = {
      {100, 100, 100, 1, true, true},
      {50, 50, 100, -1, true, false},
      {50, 50, 100, 0, false, false},
      {300, 50, 300, 1, false, true},
  };
  for (const TStep& step : steps) {
    statistic.Update(step.Value);
    EXPECT_EQ(statistic.Min, step.Min) << step.Value;
    EXPECT_EQ(statistic.Max, step.Max) << step.Value;
    EXPECT_EQ(statistic.Direction, step.Direction) << step.Value;
    EXPECT_EQ(statistic.NewMin, step.NewMin) << step.Value;
    EXPECT_EQ(statistic.NewMax, step.NewMax) << step.Value;
  }
}

}  // namespace
}  // namespace orb
