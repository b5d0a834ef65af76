// Noise identification, degrees of freedom and intervals on seeded noise.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "analysis/DegreesOfFreedom.h"
#include "analysis/NoiseIdentification.h"
#include "analysis/StabilityAnalysis.h"

namespace orb::analysis {
namespace {

enum TGenerated { gWhitePm, gWhiteFm, gRandomWalkFm };

TPhaseData Generate(TGenerated kind, size_t size, uint64_t seed) {
  std::mt19937_64 random(seed);
  std::normal_distribution<double> noise;
  std::vector<double> x;
  double phase = 0, frequency = 0;
  for (size_t i = 0; i < size; ++i) {
    if (kind == gWhitePm) {
      x.push_back(noise(random));
    } else {
      frequency = kind == gWhiteFm ? noise(random) : frequency + noise(random);
      x.push_back(phase += frequency);
    }
  }
  return TPhaseData::FromPhases(x, 1.0);
}

double Slope(TDeviationKind kind, const TPhaseData& data, int64_t m1, int64_t m2) {
  return std::log(ComputeDeviation(kind, data, m2).Value / ComputeDeviation(kind, data, m1).Value) /
         std::log(static_cast<double>(m2) / static_cast<double>(m1));
}

TEST(Confidence, SlopesAndNoiseTypesOfGeneratedNoise) {
  const struct {
    TGenerated kind;
    double adevSlope, mdevSlope;
    int alpha;
  } cases[] = {
      {gWhitePm, -1.0, -1.5, 2},
      {gWhiteFm, -0.5, -0.5, 0},
      {gRandomWalkFm, 0.5, 0.5, -2},
  };
  for (const auto& c : cases) {
    const TPhaseData data = Generate(c.kind, 100000, 11);
    EXPECT_NEAR(Slope(dkOadev, data, 4, 400), c.adevSlope, 0.08) << c.kind;
    EXPECT_NEAR(Slope(dkMdev, data, 4, 400), c.mdevSlope, 0.08) << c.kind;
    for (const int64_t m : {1, 10, 100, 1000}) {
      const TNoiseType lag1 = IdentifyNoise(data, m, 2);
      EXPECT_EQ(lag1.Method, nmLag1);
      EXPECT_EQ(lag1.Alpha, c.alpha) << c.kind << " m " << m;
    }
    // Too few points left for the autocorrelation: B1 decides.
    const TNoiseType b1 = IdentifyNoise(data, 5000, 2);
    EXPECT_EQ(b1.Method, nmB1);
    EXPECT_EQ(b1.Alpha, c.alpha) << c.kind;
  }
}

TEST(Confidence, EdfOfNonOverlappingAllanMatchesTheCorrelationOfItsTerms) {
  // Non-overlapping second differences of M terms: white FM has lag-1
  // correlation -1/2, white PM -2/3 and lag-2 correlation 1/6; then
  // edf = M^2 / (M + 2 sum_k (M - k) rho_k^2). The continuous-time white FM
  // model meets the sampled one as m grows.
  for (const int64_t terms : {2, 10, 99, 5000}) {
    const double M = static_cast<double>(terms);
    const double whiteFm = M * M / (M + 2 * (M - 1) * 0.25);
    const double whitePm = M * M / (M + 2 * (M - 1) * 4.0 / 9 + 2 * std::max(M - 2, 0.0) / 36);
    EXPECT_NEAR(GreenhallEdf(0, 2, 1000, 1000, false, terms), whiteFm, 2e-4 * whiteFm) << terms;
    EXPECT_NEAR(GreenhallEdf(2, 2, 10, 10, false, terms), whitePm, 1e-9 * whitePm) << terms;
  }
  // Overlapping terms add information, but never more than their number.
  const double overlapping = GreenhallEdf(0, 2, 100, 1, false, 99000);
  EXPECT_GT(overlapping, GreenhallEdf(0, 2, 100, 100, false, 990));
  EXPECT_LT(overlapping, 99000);
  EXPECT_TRUE(std::isnan(GreenhallEdf(-1, 1, 10, 1, false, 100)));  // does not converge
}

// The simple closed forms for OADEV in the stability handbooks (N phases):
// white PM (N+1)(N-2m)/(2(N-m)); white FM (3(N-1)/(2m) - 2(N-2)/N) 4m^2/(4m^2+5);
// flicker FM 5N^2/(4m(N+3m)); random-walk FM (N-2)/m ((N-1)^2 - 3m(N-1) + 4m^2)/(N-3)^2.
double OadevEdfApproximation(int alpha, double n, double m) {
  switch (alpha) {
    case 2: return (n + 1) * (n - 2 * m) / (2 * (n - m));
    case 0: return (3 * (n - 1) / (2 * m) - 2 * (n - 2) / n) * 4 * m * m / (4 * m * m + 5);
    case -1: return 5 * n * n / (4 * m * (n + 3 * m));
    default: return (n - 2) / m * ((n - 1) * (n - 1) - 3 * m * (n - 1) + 4 * m * m) / ((n - 3) * (n - 3));
  }
}

TEST(Confidence, OverlappingEdfNearTheClosedFormsWithEveryLagAndOnTheGrid) {
  // m = 10 sums every lag; m = 20000 needs up to 60000 lags and uses the grid.
  for (const int alpha : {2, 0, -1, -2}) {
    for (const double m : {10.0, 20000.0}) {
      for (const double ratio : {5.0, 50.0}) {
        const double n = ratio * m;
        const double edf =
            GreenhallEdf(alpha, 2, static_cast<int64_t>(m), 1, false, static_cast<int64_t>(n - 2 * m));
        EXPECT_NEAR(edf / OadevEdfApproximation(alpha, n, m), 1.0, 0.15)
            << alpha << " m " << m << " N " << n;
      }
    }
  }
}

TEST(Confidence, IntervalsCoverTheTrueValueAboutTwoThirdsOfTheTime) {
  // White FM of unit variance per sample: OADEV(tau) = 1 / sqrt(tau) exactly,
  // and white PM of unit variance: ADEV(tau) = sqrt(3) / tau.
  const struct {
    TGenerated kind;
    TDeviationKind statistic;
    int64_t m;
    double truth;
  } cases[] = {
      {gWhiteFm, dkOadev, 8, 1 / std::sqrt(8.0)},
      {gWhitePm, dkAdev, 4, std::sqrt(3.0) / 4},
      {gWhiteFm, dkOhdev, 8, 1 / std::sqrt(8.0)},
      {gWhiteFm, dkMdev, 8, 0},  // truth from the mean of the trials
  };
  constexpr int kTrials = 300;
  for (const auto& c : cases) {
    std::vector<TStabilityPoint> points;
    const int64_t factors[] = {c.m};
    for (int trial = 0; trial < kTrials; ++trial) {
      const TPhaseData data = Generate(c.kind, 512, 1000 + trial);
      points.push_back(AnalyzeStability(c.statistic, data, factors, true).at(0));
    }
    double truth = c.truth;
    if (truth == 0) {
      double variance = 0;
      for (const auto& p : points) variance += p.Deviation * p.Deviation / kTrials;
      truth = std::sqrt(variance);
    }
    int covered = 0;
    for (const auto& p : points) covered += p.Lower <= truth && truth <= p.Upper;
    const double share = static_cast<double>(covered) / kTrials;
    EXPECT_GT(share, 0.58) << DeviationName(c.statistic);
    EXPECT_LT(share, 0.78) << DeviationName(c.statistic);
  }
}

}  // namespace
}  // namespace orb::analysis
