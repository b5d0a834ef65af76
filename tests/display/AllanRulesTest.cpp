// The Allan views' rules: one decade of hysteresis of the auto scale, the
// manual limits, the averaging factors and their captions past 32 bits,
// the exponent texts of a saved table and its file names.

#include <gtest/gtest.h>

#include <set>

#include "display/AllanRules.h"

namespace orb::test {
namespace {

// With -13..-8 shown, a limit moving outward by one decade (-14 or -7) is taken, while one moving
// inward is taken only at two decades (-11 or -10), not at one (-12 or -9).
TEST(AllanRulesTest, TheAutoScaleMovesOnlyBeyondOneDecade) {
  // Five decades over 500 pixels give 100 pixels each.
  const TAllanScale shown = AllanScale(-13, -8, 500);
  EXPECT_EQ(shown.AnzDekaden, 5);
  EXPECT_EQ(shown.PixelPerDekade, 100);
  const struct {
    int Min;
    int Max;
    bool Taken;
  } cases[] = {
      {-12, -8, false}, {-11, -8, true}, {-14, -8, true},  // the minimum
      {-13, -9, false}, {-13, -10, true}, {-13, -7, true}, // the maximum
      {-13, -8, false},
  };
  for (const auto& c : cases) EXPECT_EQ(TakeAutoScale(shown, c.Min, c.Max), c.Taken) << c.Min << ".." << c.Max;
  EXPECT_TRUE(TakeAutoScale(TAllanScale{}, -12, -9));  // nothing shown yet
  // With nothing shown, a real range is taken, but the inverted INT_MAX..INT_MIN pair is not.
  EXPECT_FALSE(TakeAutoScale(TAllanScale{}, INT_MAX, INT_MIN));
  EXPECT_FALSE(AllanScale(-9, -9, 500).HasDecades());
  // A limit equal to the other end is refused; one a decade away is allowed.
  EXPECT_TRUE(TopAllowed(-9, -10));
  EXPECT_FALSE(TopAllowed(-10, -10));
  EXPECT_FALSE(BottomAllowed(-8, -8));
}

TEST(AllanRulesTest, FactorsAndCaptionsCoverSixDecadesWithoutOverflow) {
  EXPECT_EQ(AllanFactor(0), 1);
  EXPECT_EQ(AllanFactor(4), 20);
  EXPECT_EQ(AllanFactor(18), 1000000);
  // Index 19 lies past the factors and yields 0.
  EXPECT_EQ(AllanFactor(19), 0);
  const struct {
    int Index;
    int IntervalMs;
    const char* Caption;
  } cases[] = {{0, 1, "1 ms"}, {2, 100, "500 ms"}, {3, 100, "1 s"}, {18, 5000, "5000000 s"}, {18, 20000, "20000000 s"}};
  // The caption is factor times interval: index 2 with 100 ms is 5 × 100 = 500 ms, and 18 with
  // 20000 ms is 2·10^10 ms, past 32 bits.
  for (const auto& c : cases) EXPECT_EQ(AllanColumnCaption(c.Index, c.IntervalMs), c.Caption);
  // 100 ms reads 1.0E-1 in seconds; index 3 times 1000 ms is 10 s, 1,0E1 with a comma.
  EXPECT_EQ(AllanAxisLabel(0, 100, {}), "1.0E-1");
  EXPECT_EQ(AllanAxisLabel(3, 1000, NumberFormat::WithDecimalSeparator(',')), "1,0E1");
}

TEST(AllanRulesTest, SavedLinesCarryFourDigitExponentsRightAligned) {
  const NumberFormat format = NumberFormat::WithDecimalSeparator(',');
  EXPECT_EQ(AllanExponent(1.23456e-11, {}), "1.235E-11");
  EXPECT_EQ(AllanExponent(1.0, {}), "1.000E+00");
  EXPECT_EQ(AllanExponent(0, {}), "0");
  // Each value fills an 11-character right-aligned field, and a zero is a bare 0.
  EXPECT_EQ(AllanSaveLine(3, {1.5e-11, 2e-12, 0}, format), "Channel  3:  1,500E-11  2,000E-12          0");
  EXPECT_EQ(AllanSaveLine(12, {1e-9}, format), "Channel 12:  1,000E-09");
  std::set<std::string> taken = {"ADEV_A_261213_101010", "ADEV_A_261213_101010_2"};
  const auto exists = [&](const std::string& name) { return taken.count(name) > 0; };
  // The base name and _2 are taken, so _3 is used; a free name gets no suffix.
  EXPECT_EQ(AllanSaveName("A", "261213_101010", exists), "ADEV_A_261213_101010_3");
  EXPECT_EQ(AllanSaveName("B", "261213_101010", exists), "ADEV_B_261213_101010");
}

}  // namespace
}  // namespace orb::test
