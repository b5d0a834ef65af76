/*
 * Checks IdealPhase against a reference built here from long double arithmetic. The reference
 * splits a product with a fraction into a truncated whole part and a remainder, rounds a
 * whole-number per-interval product instead, and puts magnitudes that don't fit an int64 entirely
 * into Low with High 0. Fixed edge cases come first, then 20000 pseudo-random inputs from a seeded
 * xorshift generator, so every run sees the same values.
 */
#include "data/App_PhaseMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace orb {
namespace {

// The ideal phase by the library's own exact truncation and rounding.
Phase ReferenceIdealPhase(long double count, long double perInterval) {
  const long double e = count * perInterval;
  // A per-interval value with a fraction gives a whole part plus a signed remainder; an integer
  // value gives a rounded product.
  if (perInterval != std::trunc(perInterval)) {
    const long double whole = std::trunc(e);
    // 9.2e18 is just below 2^63, so the cast can't overflow; a NaN or infinite product also fails
    // the test and goes to Low.
    if (!(std::fabs(whole) < 9.2e18L)) return Phase{0, static_cast<double>(e)};
    return Phase{static_cast<int64_t>(whole), static_cast<double>(e - whole)};
  }
  // nearbyint rounds in the current rounding mode, which is to nearest by default.
  const long double rounded = std::nearbyint(e);
  if (!(std::fabs(rounded) < 9.2e18L)) return Phase{0, static_cast<double>(rounded)};
  return Phase{static_cast<int64_t>(rounded), 0};
}

void ExpectSame(const Phase& actual, const Phase& expected, long double count,
                long double perInterval) {
  const auto where = [&] {
    return testing::Message() << "count " << static_cast<double>(count) << " per interval "
                              << static_cast<double>(perInterval);
  };
  EXPECT_EQ(actual.High, expected.High) << where();
  // NaN never equals itself, so a NaN expectation is checked with isnan.
  if (std::isnan(expected.Low)) {
    EXPECT_TRUE(std::isnan(actual.Low)) << where();
  } else {
    EXPECT_EQ(actual.Low, expected.Low) << where();
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign is compared separately.
    EXPECT_EQ(std::signbit(actual.Low), std::signbit(expected.Low)) << where();
  }
}

TEST(PhaseMath, IdealPhaseIsTheExactWholePartAndFractionOrTheRoundedProduct) {
  const long double inf = std::numeric_limits<long double>::infinity();
  const long double nan = std::numeric_limits<long double>::quiet_NaN();
  const struct {
    long double count;
    long double perInterval;
  } cases[] = {
      {0, 10000.25L},          {1, 10000.25L},           {3600000, 10000.000123L},
      {7, 0.3L},               {7, -0.3L},               {1, 0.999999L},
      {1, -0.999999L},         {5, 1e-20L},              {1, 0x1p61L + 0.5L},
      {2, 0x1p61L + 0.5L},     {4, 0x1p61L + 0.5L},      {1, -(0x1p61L + 0.5L)},
      {1, 0x1p62L + 0.5L},     {3, 10000},               {2, 2.5e18L},
      {1'000'000, 10000},      {1, 0x1p63L},             {3, 0.5L},
      {4, -0.5L},              {2, -2.5L},
      {1, inf},                {1, nan},                 {0, inf},
  };
  for (const auto& c : cases) {
    ExpectSame(IdealPhase(c.count, c.perInterval), ReferenceIdealPhase(c.count, c.perInterval),
               c.count, c.perInterval);
  }
  // Nominal frequencies near 10 MHz at 1 ms over long runs, and values of
  // every size and sign.
  uint64_t state = 88172645463325252u;
  for (int i = 0; i < 20000; ++i) {
    // Xorshift shifts 13, 7 and 17 from a fixed seed make the sequence reproducible.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    const long double count = static_cast<long double>(state % 400'000'000);
    // The top 44 bits of state divided by 2^44 give a fraction in [0, 1).
    const long double fraction = static_cast<long double>(state >> 20) / 0x1p44L;
    const int exponent = static_cast<int>(state % 80) - 20;
    // Even steps stay near 10000 periods per interval; odd steps scale a value in [-0.5, 0.5) by
    // 2^-20 to 2^59.
    const long double perInterval =
        i % 2 == 0 ? 10000 + fraction - 0.5L : std::ldexp(fraction - 0.5L, exponent);
    ExpectSame(IdealPhase(count, perInterval), ReferenceIdealPhase(count, perInterval), count,
               perInterval);
  }
}

}  // namespace
}  // namespace orb
