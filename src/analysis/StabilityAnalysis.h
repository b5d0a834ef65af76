#pragma once
// One statistic over a set of taus, each point with its noise type and its
// 68.3 % confidence interval.

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/Deviations.h"
#include "analysis/NoiseIdentification.h"
#include "analysis/PhaseData.h"

namespace orb::analysis {

enum TTauSetKind { tsDecade, tsOctave, tsAll };

// Averaging factors up to maxFactor: decade 1, 2, 4, 10, 20, 40, ...;
// octave 1, 2, 4, 8, ...; all 1, 2, 3, ...
std::vector<int64_t> AveragingFactors(TTauSetKind kind, int64_t maxFactor);
// Factors for taus given in s: each rounded to a whole multiple of tau0, at
// least 1; duplicates and factors above maxFactor left out, ascending.
std::vector<int64_t> AveragingFactorsOf(std::span<const double> taus, double tau0,
                                        int64_t maxFactor);

// Half of 1 - 0.683 in each tail: the one-sigma interval.
inline constexpr double kConfidenceTail = (1.0 - 0.683) / 2.0;

struct TStabilityPoint {
  double Tau = 0;  // s
  int64_t Factor = 0;
  int64_t Terms = 0;
  double Deviation = 0;
  TNoiseType Noise;       // only with confidence intervals
  double Edf = 0;         // NaN where there is no chi-squared law
  double Lower = 0;       // NaN without an interval
  double Upper = 0;
};

// The points of `kind` at `factors` with at least one term; factors above the
// statistic's largest are left out.
std::vector<TStabilityPoint> AnalyzeStability(TDeviationKind kind, const TPhaseData& data,
                                              std::span<const int64_t> factors,
                                              bool withConfidence);

}  // namespace orb::analysis
