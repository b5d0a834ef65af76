// Reading the limits of the sensor warning dialog back from their cells.

#include <gtest/gtest.h>

#include "display/SensorWarningRules.h"

namespace orb {
namespace {

TEST(SensorWarningRulesTest, LimitsReadUpToTheUnitOrNameTheBadCell) {
  const NumberFormat comma = NumberFormat::WithDecimalSeparator(',');
  // A cell is the number with the window's decimal separator, then a blank and the unit; with no
  // unit there is no trailing blank.
  EXPECT_EQ(SensorLimitCell(21.5, "\xC2\xB0" "C", comma), "21,5 \xC2\xB0" "C");
  EXPECT_EQ(SensorLimitCell(-3, "", comma), "-3");
  struct TCase {
    const char* Min;
    const char* Max;
    double ReadMin;
    double ReadMax;
    const char* Error;  // empty: read
  };
  // The number must use ',' here, so "19.5" fails, and whatever follows the number is ignored. An
  // empty cell fails, min above max fails, and equal limits pass. Each error names the channel
  // given as the first argument.
  const TCase cases[] = {
      {"19,5 \xC2\xB0" "C", "24 \xC2\xB0" "C", 19.5, 24, ""},
      {" -2,25", "-2,25 V", -2.25, -2.25, ""},  // equal limits, leading blank
      {"19.5 V", "24 V", 0, 0, "Channel 3: Invalid floating point input = 19.5 V"},
      {"1", "", 0, 0, "Channel 3: Invalid floating point input = "},
      {"abc %", "5", 0, 0, "Channel 3: Invalid floating point input = abc %"},
      {"25 %", "24,5 %", 0, 0, "Channel 3: Min(25) > Max(24,5)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Min) + " / " + c.Max);
    std::string error;
    const auto limits = ReadSensorLimits(3, c.Min, c.Max, comma, error);
    // An empty Error marks a row that must read successfully.
    if (*c.Error == '\0') {
      ASSERT_TRUE(limits.has_value()) << error;
      EXPECT_EQ(limits->Min, c.ReadMin);
      EXPECT_EQ(limits->Max, c.ReadMax);
    } else {
      EXPECT_FALSE(limits.has_value());
      EXPECT_EQ(error, c.Error);
    }
  }
}

}  // namespace
}  // namespace orb
