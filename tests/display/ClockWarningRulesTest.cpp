/*
 * Tests the cells of the clock warning table. Nominal frequencies and margins are shown in the
 * display's number format with an " Hz" suffix, then read back into numbers. Reading accepts
 * grouping, surrounding blanks and a unit in any case, and refuses text outside the frequency
 * range or not a number with a message. Counts must be non-negative integers.
 */
#include <gtest/gtest.h>

#include <string>

#include "display/ClockWarningRules.h"

namespace orb {
namespace {

TEST(ClockWarningRulesTest, CellsShowAndReadBackInTheDisplayFormat) {
  const NumberFormat comma = NumberFormat::WithDecimalSeparator(',');
  const NumberFormat point = NumberFormat::WithDecimalSeparator('.');
  // Nominal frequencies show with grouping and two fraction digits.
  EXPECT_EQ(NominalFrequencyText(10'000'000, comma), "10.000.000,00 Hz");
  EXPECT_EQ(NominalFrequencyText(4000, point), "4,000.00 Hz");
  EXPECT_EQ(NominalFrequencyText(999.5, point), "999.50 Hz");
  EXPECT_EQ(MarginText(0.001, comma), "0,001 Hz");

  struct TCase {
    std::string cell;
    NumberFormat format;
    std::optional<double> value;
    std::string error;
  };
  // The accepted range runs from 4000 to 131072000 inclusive, even though the message says 130
  // MHz. One hundredth of a hertz above the top is already refused.
  const TCase cases[] = {
      {"10.000.000,00 Hz", comma, 10'000'000, ""},
      {"  5,000,000.5hz ", point, 5'000'000.5, ""},
      {"131072000", point, 131'072'000, ""},
      {"4000 Hz", point, 4000, ""},
      {"131072000.01", point, std::nullopt, "Frequency out of range (4kHz ... 130 MHz)"},
      {"3999", point, std::nullopt, "Frequency out of range (4kHz ... 130 MHz)"},
      {"ten MHz", point, std::nullopt, "Invalid floating point input ten MHz"},
      {"Hz", point, std::nullopt, "Invalid floating point input Hz"},
      {"NAN", point, std::nullopt, "Invalid floating point input NAN"},
  };
  for (const TCase& c : cases) {
    std::string error;
    EXPECT_EQ(ReadNominalFrequency(c.cell, c.format, error), c.value) << c.cell;
    EXPECT_EQ(error, c.error) << c.cell;
  }
  std::string error;
  EXPECT_EQ(ReadHertz("0,002 Hz", comma, error), 0.002);
  EXPECT_EQ(ReadCount("5", error), 5);
  // A negative count gives no value and sets the error text.
  EXPECT_EQ(ReadCount("-1", error), std::nullopt);
  EXPECT_EQ(error, "Invalid integer input -1");
}

}  // namespace
}  // namespace orb
