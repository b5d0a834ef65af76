// The cells of the sensor text view.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "display/SensorTextRows.h"

namespace orb {
namespace {

TEST(SensorTextRows, ValuesLineUpAtTheWidestIntegerPartSeenSoFar) {
  TSensorTextRows rows;
  const std::array<double, 6> first{8.456, 0.5, 21.7, 48.0, -3.25, 50.0};
  const std::array<int, 4> shown{1, 3, 5, 6};
  const std::array<std::string, 4> units{"V", "\xC2\xB0" "C", "\xC2\xB0" "C", "%"};
  EXPECT_EQ(rows.Rows(first, shown, units, {}),
            (std::vector<TSensorTextRow>{{" 8.46", "V"},
                                         {"21.70", "\xC2\xB0" "C"},
                                         {"-3.25", "\xC2\xB0" "C"},
                                         {"50.00", "%"}}));
  // A wider value widens the column for good.
  const std::array<double, 6> wide{1234.5, 0, 21.7, 0, 3, 5};
  EXPECT_EQ(rows.Rows(wide, shown, units, NumberFormat::WithDecimalSeparator(','))[0].Value,
            "1234,50");
  const std::array<double, 6> narrow{1, 0, 2, 0, 3, 5};
  EXPECT_EQ(rows.Rows(narrow, shown, units, {})[3].Value, "   5.00");
  EXPECT_EQ(rows.IntegerWidth(), 4u);
  // Five significant digits: a value with a longer integer part takes the
  // exponent form and does not widen the column.
  const std::array<double, 6> huge{25000000.0, 0, 12345.678, 0, 3, 5};
  const std::vector<TSensorTextRow> big = rows.Rows(huge, shown, units, {});
  EXPECT_EQ(big[0].Value, "    2.5E7");
  EXPECT_EQ(big[1].Value, "12346.00");
  EXPECT_EQ(rows.IntegerWidth(), 5u);
}

TEST(SensorTextRows, ChannelsWithoutAValueAndNoConnection) {
  TSensorTextRows rows;
  const std::array<double, 2> newest{1, 2};
  const std::array<int, 4> shown{0, 2, 3, 25};
  const std::array<std::string, 1> units{"V"};
  EXPECT_EQ(rows.Rows(newest, shown, units, {}), (std::vector<TSensorTextRow>{{"2.00", ""}}));
  EXPECT_EQ(TSensorTextRows::NoConnection(3),
            (std::vector<TSensorTextRow>{{"no connection", ""}, {"", ""}, {"", ""}}));
  EXPECT_EQ(TSensorTextRows::NoConnection(0).size(), 1u);
}

}  // namespace
}  // namespace orb
