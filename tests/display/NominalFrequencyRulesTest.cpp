// The nominal frequency texts: shown and read back, the range's edges, the
// thousands separators of both window formats, unreadable entries.

#include <gtest/gtest.h>

#include "display/NominalFrequencyRules.h"

namespace orb {
namespace {

TEST(NominalFrequencyRulesTest, ValuesAreShownWithSeparatorsAndOutsideTheRangeAsDashes) {
  const NumberFormat dot = NumberFormat::WithDecimalSeparator('.');
  const NumberFormat comma = NumberFormat::WithDecimalSeparator(',');
  EXPECT_EQ(NomFreqText(0, dot), "0");
  EXPECT_EQ(NomFreqText(3999, dot), "----");
  EXPECT_EQ(NomFreqText(131072001, dot), "----");
  EXPECT_EQ(NomFreqText(4000, dot), "4,000.00000000000");
  EXPECT_EQ(NomFreqText(10e6, dot), "10,000,000.00000000000");
  EXPECT_EQ(NomFreqText(131072000, comma), "131.072.000,00000000000");
  EXPECT_EQ(GroupedFixed(-1234.5, 1, dot), "-1,234.5");
  EXPECT_EQ(GroupedFixed(123, 0, dot), "123");
}

TEST(NominalFrequencyRulesTest, EntriesReadBackWithTheRangeChecked) {
  const NumberFormat dot = NumberFormat::WithDecimalSeparator('.');
  struct {
    const char* Text;
    bool Ok;
    double Value;
    std::string Error;
  } const cases[] = {
      {"0", true, 0, ""},
      {"", true, 0, ""},
      {"----", true, 0, ""},  // shown for an unknown value: no change
      {"3999", false, 0, kNomFreqOutOfRange},
      {"4,000", true, 4000, ""},
      {"131,072,000.00000000000", true, 131072000, ""},
      {"131072000.5", false, 0, kNomFreqOutOfRange},
      {"-10000000", false, 0, kNomFreqOutOfRange},
      {"10 MHz", false, 0, std::string(kInvalidFloatInput) + "10 MHz"},
  };
  for (const auto& c : cases) {
    const TNomFreqEntry entry = ReadNomFreqText(c.Text, dot);
    EXPECT_EQ(entry.Ok, c.Ok) << c.Text;
    EXPECT_EQ(entry.Value, c.Value) << c.Text;
    EXPECT_EQ(entry.Error, c.Error) << c.Text;
  }
  // A shown value reads back as itself, in either window format.
  for (const char separator : {'.', ','}) {
    const NumberFormat format = NumberFormat::WithDecimalSeparator(separator);
    const TNomFreqEntry entry = ReadNomFreqText(NomFreqText(10000000.25, format), format);
    EXPECT_TRUE(entry.Ok);
    EXPECT_DOUBLE_EQ(entry.Value, 10000000.25);
  }
}

}  // namespace
}  // namespace orb
