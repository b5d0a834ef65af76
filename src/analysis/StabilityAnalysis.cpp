/*
 * Turns a choice of taus into averaging factors and computes one statistic at each factor, with a
 * confidence interval if asked. AveragingFactors builds factors from a named set and
 * AveragingFactorsOf from explicit taus. AnalyzeStability drops factors outside
 * 1..MaxAveragingFactor and factors that yield no terms, then fills one point per remaining
 * factor. With confidence on, AddConfidence identifies the noise, derives the degrees of freedom,
 * and scales the deviation by chi-squared quantiles.
 */
#include "analysis/StabilityAnalysis.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "analysis/ChiSquared.h"
#include "analysis/DegreesOfFreedom.h"

namespace orb::analysis {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

bool IsHadamard(TDeviationKind kind) { return kind == dkHdev || kind == dkOhdev; }

void AddConfidence(TStabilityPoint& point, TDeviationKind kind, const TPhaseData& data) {
  point.Noise = IdentifyNoise(data, point.Factor, IsHadamard(kind) ? 3 : 2);
  point.Edf = DeviationEdf(kind, point.Noise.Alpha, point.Factor, point.Terms, data.Size());
  // !(Edf > 0) also catches NaN, which Edf <= 0 would let through. Such a point keeps the NaN
  // bounds set by AnalyzeStability, so it has no interval.
  if (!(point.Edf > 0)) return;
  // The lower bound divides by the upper-tail quantile (1 - kConfidenceTail), and the upper bound
  // by the lower-tail one. A larger chi-squared value gives a smaller multiplier.
  point.Lower = point.Deviation *
                std::sqrt(point.Edf / ChiSquaredQuantile(1 - kConfidenceTail, point.Edf));
  point.Upper =
      point.Deviation * std::sqrt(point.Edf / ChiSquaredQuantile(kConfidenceTail, point.Edf));
}

}  // namespace

std::vector<int64_t> AveragingFactors(TTauSetKind kind, int64_t maxFactor) {
  std::vector<int64_t> factors;
  if (kind == tsAll) {
    for (int64_t m = 1; m <= maxFactor; ++m) factors.push_back(m);
    return factors;
  }
  // The decade set multiplies by 10 per pass and the octave set by 2. For example, decade with
  // maxFactor 50: passes 1 and 10 give 1, 2, 4, 10, 20, 40; the next pass would start at 100 and
  // ends the loop.
  for (int64_t decade = 1; decade <= maxFactor; decade *= (kind == tsDecade ? 10 : 2)) {
    if (kind == tsOctave) {
      factors.push_back(decade);
      continue;
    }
    for (const int64_t step : {1, 2, 4}) {
      if (decade * step <= maxFactor) factors.push_back(decade * step);
    }
  }
  return factors;
}

std::vector<int64_t> AveragingFactorsOf(std::span<const double> taus, double tau0,
                                        int64_t maxFactor) {
  std::vector<int64_t> factors;
  for (const double tau : taus) {
    // A tau shorter than half of tau0 rounds to 0 and is raised to factor 1. For example, tau 2.6
    // s at tau0 1 s gives factor 3.
    const double m = std::max(std::round(tau / tau0), 1.0);
    if (m <= static_cast<double>(maxFactor)) factors.push_back(static_cast<int64_t>(m));
  }
  // unique removes only adjacent repeats, so the sort must come first. Two taus that round to the
  // same factor then give one entry.
  std::sort(factors.begin(), factors.end());
  factors.erase(std::unique(factors.begin(), factors.end()), factors.end());
  return factors;
}

std::vector<TStabilityPoint> AnalyzeStability(TDeviationKind kind, const TPhaseData& data,
                                              std::span<const int64_t> factors,
                                              bool withConfidence) {
  std::vector<TStabilityPoint> points;
  const int64_t maxFactor = MaxAveragingFactor(kind, data.Size());
  for (const int64_t m : factors) {
    if (m < 1 || m > maxFactor) continue;
    const TDeviation deviation = ComputeDeviation(kind, data, m);
    // A factor with no averaged terms gives no point, so the result can be shorter than factors.
    if (deviation.Terms == 0) continue;
    TStabilityPoint point;
    point.Tau = static_cast<double>(m) * data.Tau0();
    point.Factor = m;
    point.Terms = deviation.Terms;
    point.Deviation = deviation.Value;
    // NaN marks "no interval" until AddConfidence replaces it; without confidence the bounds stay
    // NaN.
    point.Edf = point.Lower = point.Upper = kNaN;
    if (withConfidence) AddConfidence(point, kind, data);
    points.push_back(point);
  }
  return points;
}

}  // namespace orb::analysis
