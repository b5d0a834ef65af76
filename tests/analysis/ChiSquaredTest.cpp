/*
 * Checks the chi-squared quantile against tabulated values, and the regularized gamma and normal
 * quantile at known points. It also checks round trips outside the tables, and NaN for zero
 * probability or zero degrees.
 */
#include "analysis/ChiSquared.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orb::analysis {
namespace {

TEST(ChiSquared, QuantilesOfTheTables) {
  const struct {
    double p, nu, x;
  } cases[] = {
      {0.95, 1, 3.841459},  {0.05, 1, 0.00393214}, {0.5, 2, 1.386294},
      {0.05, 10, 3.940299}, {0.975, 10, 20.48318}, {0.99, 100, 135.8067},
      {0.01, 100, 70.06489},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(ChiSquaredQuantile(c.p, c.nu), c.x, c.x * 1e-6)
        << c.p << " " << c.nu;
  }
  // 1.920729 is half of the 0.95 quantile for one degree, 3.841459, because the chi-squared CDF is
  // P(nu/2, x/2).
  EXPECT_NEAR(RegularizedGammaP(0.5, 1.920729), 0.95, 1e-6);
  EXPECT_NEAR(RegularizedGammaP(50, 67.90335), 0.99, 1e-6);
  EXPECT_NEAR(NormalQuantile(0.975), 1.959964, 1e-6);
  EXPECT_NEAR(NormalQuantile(0.841344746), 1.0, 1e-8);
  // Round trips where no table reaches: very few and very many degrees.
  for (const double nu : {0.3, 1.7, 4000.0, 2e5}) {
    for (const double p : {0.001, 0.1585, 0.8415, 0.999}) {
      // Feeding the quantile back through P(nu/2, x/2) must give p again, to 1e-9.
      EXPECT_NEAR(RegularizedGammaP(nu / 2, ChiSquaredQuantile(p, nu) / 2), p, 1e-9) << nu;
    }
  }
  EXPECT_TRUE(std::isnan(ChiSquaredQuantile(0, 3)));
  EXPECT_TRUE(std::isnan(ChiSquaredQuantile(0.5, 0)));
}

}  // namespace
}  // namespace orb::analysis
