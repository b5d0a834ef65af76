/*
 * Checks the deviation statistics against published seven-digit values of the 1000-point frequency
 * series, and their term counts and largest averaging factors. It also checks MTIE and TIE rms
 * against a brute-force scan, gaps given as NaN, MDEV under a large offset, and the
 * averaging-factor sets.
 */
#include "analysis/Deviations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "analysis/Nbs1000.h"
#include "analysis/StabilityAnalysis.h"

namespace orb::analysis {
namespace {

// Equal to the digits printed in the published tables, within one unit of the
// last: HDEV at tau = 100 is 3.91086056e-02, printed as 3.910860e-02.
void ExpectDigits(double actual, double expected, int digits, const char* what) {
  // Example: an expected 3.910860e-02 with 7 digits gives floor(log10) = -2 and scale 10^(-2-7+1)
  // = 1e-8, one unit of its last printed digit.
  const double scale = std::pow(10.0, std::floor(std::log10(std::fabs(expected))) - digits + 1);
  EXPECT_NEAR(actual, expected, scale) << what;
}

TEST(Deviations, PublishedValuesOfTheThousandPointSeries) {
  const std::vector<double> y = Nbs1000Frequencies();
  // Pins the series to an exact fraction before any statistic is compared; ASSERT stops the test
  // if the series differs.
  ASSERT_EQ(y[1], 395529916.0 / 2147483647.0);
  const TPhaseData data = TPhaseData::FromFrequencies(y, 1.0);
  const struct {
    TDeviationKind kind;
    double at1, at10, at100;
  } cases[] = {
      {dkAdev, 2.922319e-01, 9.965736e-02, 3.897804e-02},
      {dkOadev, 2.922319e-01, 9.159953e-02, 3.241343e-02},
      {dkMdev, 2.922319e-01, 6.172376e-02, 2.170921e-02},
      {dkTdev, 1.687202e-01, 3.563623e-01, 1.253382e+00},
      {dkHdev, 2.943883e-01, 1.052754e-01, 3.910860e-02},
      {dkOhdev, 2.943883e-01, 9.581083e-02, 3.237638e-02},
      {dkTotdev, 2.922319e-01, 9.134743e-02, 3.406530e-02},
  };
  for (const auto& c : cases) {
    const auto name = std::string(DeviationName(c.kind));
    ExpectDigits(ComputeDeviation(c.kind, data, 1).Value, c.at1, 7, (name + " 1").c_str());
    ExpectDigits(ComputeDeviation(c.kind, data, 10).Value, c.at10, 7, (name + " 10").c_str());
    ExpectDigits(ComputeDeviation(c.kind, data, 100).Value, c.at100, 7, (name + " 100").c_str());
  }
  // The same series given as phases.
  std::vector<double> x{0};
  // Phases are the running sum of the frequencies from 0 with tau0 = 1, so 1000 frequencies give
  // 1001 phases, and OADEV must not change.
  for (const double v : y) x.push_back(x.back() + v);
  ExpectDigits(Oadev(TPhaseData::FromPhases(x, 1.0), 10).Value, 9.159953e-02, 7, "from phases");
}

TEST(Deviations, TermCountsAndLimits) {
  const TPhaseData data = TPhaseData::FromFrequencies(Nbs1000Frequencies(), 1.0);  // 1001 phases
  // With N = 1001 phases and m = 10, the counts are: ADEV 100 averages and 99 differences, OADEV N
  // - 2m = 981, MDEV N - 3m + 1 = 972, OHDEV N - 3m = 971, MTIE and TIE rms N - m = 991.
  const struct {
    TDeviationKind kind;
    int64_t m, terms;
  } cases[] = {
      {dkAdev, 10, 99},    {dkOadev, 10, 981},  {dkMdev, 10, 972},  {dkHdev, 10, 98},
      {dkOhdev, 10, 971},  {dkTotdev, 10, 999}, {dkMtie, 10, 991},  {dkTieRms, 10, 991},
      {dkAdev, 500, 1},    {dkMdev, 333, 3},    {dkOhdev, 333, 2},  {dkMtie, 1000, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ComputeDeviation(c.kind, data, c.m).Terms, c.terms) << DeviationName(c.kind);
    EXPECT_LE(c.m, MaxAveragingFactor(c.kind, data.Size())) << DeviationName(c.kind);
  }
  EXPECT_EQ(MaxAveragingFactor(dkAdev, 1001), 500);
  EXPECT_EQ(MaxAveragingFactor(dkMdev, 1001), 333);
  EXPECT_EQ(MaxAveragingFactor(dkHdev, 1001), 333);
}

TEST(Deviations, TimeIntervalErrorsAgainstABruteForceScan) {
  std::mt19937_64 random(7);
  std::normal_distribution<double> noise;
  std::vector<double> x;
  double level = 0;
  for (int i = 0; i < 400; ++i) x.push_back(level += noise(random));
  const TPhaseData data = TPhaseData::FromPhases(x, 0.5);
  for (const int64_t m : {1, 3, 17, 200, 399}) {
    double worst = 0, squares = 0;
    for (size_t i = 0; i + m < x.size(); ++i) {
      double low = x[i], high = x[i];
      // MTIE is the largest peak-to-peak spread over any window of m + 1 phases, and TIE rms
      // averages the squared m-step differences over the N - m windows.
      for (size_t j = i; j <= i + m; ++j) low = std::min(low, x[j]), high = std::max(high, x[j]);
      worst = std::max(worst, high - low);
      squares += (x[i + m] - x[i]) * (x[i + m] - x[i]);
    }
    EXPECT_DOUBLE_EQ(Mtie(data, m).Value, worst) << m;
    EXPECT_NEAR(TieRms(data, m).Value, std::sqrt(squares / (x.size() - m)), 1e-12) << m;
  }
}

TEST(Deviations, GapsAreSkippedNotReadAsZeros) {
  std::vector<double> y = Nbs1000Frequencies();
  const TPhaseData whole = TPhaseData::FromFrequencies(y, 1.0);
  // A gap in the frequencies: the terms that span it go, the rest stay as
  // they were (a zero there would change every later phase).
  y[500] = NAN;
  const TPhaseData gapped = TPhaseData::FromFrequencies(y, 1.0);
  for (int kind = 0; kind < kDeviationKindCount; ++kind) {
    const auto k = static_cast<TDeviationKind>(kind);
    const TDeviation a = ComputeDeviation(k, whole, 10);
    const TDeviation b = ComputeDeviation(k, gapped, 10);
    EXPECT_LT(b.Terms, a.Terms) << DeviationName(k);
    EXPECT_GT(b.Terms, 0) << DeviationName(k);
    EXPECT_NEAR(b.Value / a.Value, 1.0, 0.1) << DeviationName(k);
  }
  // OADEV at m = 1 loses exactly the two terms that read step 500.
  EXPECT_EQ(Oadev(gapped, 1).Terms, Oadev(whole, 1).Terms - 2);

  // A missing phase: the steps on both sides are unknown.
  std::vector<double> x{0};
  for (const double v : Nbs1000Frequencies()) x.push_back(x.back() + v);
  x[300] = NAN;
  const TPhaseData phases = TPhaseData::FromPhases(x, 1.0);
  // OADEV at m = 1 has 999 terms, and the three that start at phases 298, 299 and 300 read the
  // missing phase. MTIE loses the two pairs that touch phase 300.
  EXPECT_EQ(Oadev(phases, 1).Terms, 999 - 3);
  EXPECT_EQ(Mtie(phases, 1).Terms, 1000 - 2);
  // Nothing left: no point at all.
  const std::vector<double> none(10, NAN);
  // Ten NaN phases leave no term, and the value is NaN rather than zero.
  EXPECT_EQ(Adev(TPhaseData::FromPhases(none, 1.0), 1).Terms, 0);
  EXPECT_TRUE(std::isnan(Adev(TPhaseData::FromPhases(none, 1.0), 1).Value));
}

TEST(Deviations, MdevKeepsItsDigitsUnderALargeFrequencyOffset) {
  std::vector<double> y = Nbs1000Frequencies();
  // The constant 1e-3 offset drops out of MDEV, so the expected value is the table's value scaled
  // by 1e-12, checked to 4 digits.
  for (double& v : y) v = 1e-3 + v * 1e-12;
  const TPhaseData data = TPhaseData::FromFrequencies(y, 1.0);
  ExpectDigits(Mdev(data, 100).Value, 2.170921e-02 * 1e-12, 4, "MDEV with offset");
}

TEST(Deviations, TauSets) {
  using F = std::vector<int64_t>;
  EXPECT_EQ(AveragingFactors(tsDecade, 500), (F{1, 2, 4, 10, 20, 40, 100, 200, 400}));
  EXPECT_EQ(AveragingFactors(tsOctave, 100), (F{1, 2, 4, 8, 16, 32, 64}));
  EXPECT_EQ(AveragingFactors(tsAll, 3), (F{1, 2, 3}));
  EXPECT_EQ(AveragingFactors(tsDecade, 0), F{});
  const double taus[] = {10, 0.1, 2.6, 10.2, 1e9};
  // With tau0 = 0.5: 2.6 s gives factor 5, 10 s and 10.2 s both give 20 but it appears once, 1e9 s
  // is beyond the limit of 1000, and the result comes out sorted.
  EXPECT_EQ(AveragingFactorsOf(taus, 0.5, 1000), (F{1, 5, 20}));
}

}  // namespace
}  // namespace orb::analysis
