/*
 * Builds the TPhaseData series from phase or fractional-frequency samples. Append keeps a running
 * count of unknown steps per sample, so HasGap is one comparison of two counts. Both factories
 * append every sample first and call SumPrefixes last, since the prefix sums need the whole series
 * for their detrending line.
 */
#include "analysis/PhaseData.h"

#include <cmath>

namespace orb::analysis {

void TPhaseData::Append(double phase, bool brokenStep) {
  if (FPhases.empty()) {
    FBrokenBefore.push_back(0);
  } else {
    // Counts are cumulative: steps 0 and 2 broken gives 0, 1, 1, 2, so HasGap(1, 2) sees no gap.
    FBrokenBefore.push_back(FBrokenBefore.back() + (brokenStep ? 1 : 0));
  }
  FPhases.push_back(phase);
}

void TPhaseData::SumPrefixes() {
  const size_t n = FPhases.size();
  FPrefixSums.assign(n + 1, 0.0L);
  if (n == 0) return;
  const double first = FPhases[0];
  // The line runs through the first and last phase; a single sample gets slope 0.
  const double slope = n > 1 ? (FPhases[n - 1] - first) / static_cast<double>(n - 1) : 0.0;
  for (size_t i = 0; i < n; ++i) {
    FPrefixSums[i + 1] = FPrefixSums[i] + (FPhases[i] - first - slope * static_cast<double>(i));
  }
}

TPhaseData TPhaseData::FromPhases(std::span<const double> phases, double tau0) {
  TPhaseData data(tau0);
  data.FPhases.reserve(phases.size());
  data.FBrokenBefore.reserve(phases.size());
  bool previousMissing = false;
  double last = 0;
  for (const double x : phases) {
    const bool missing = !std::isfinite(x);
    // A missing sample repeats the last known phase; the steps on both sides of it are marked
    // broken.
    if (!missing) last = x;
    data.Append(last, missing || previousMissing);
    previousMissing = missing;
  }
  data.SumPrefixes();
  return data;
}

TPhaseData TPhaseData::FromFrequencies(std::span<const double> frequencies, double tau0) {
  TPhaseData data(tau0);
  data.FPhases.reserve(frequencies.size() + 1);
  data.FBrokenBefore.reserve(frequencies.size() + 1);
  double x = 0;
  // Frequencies describe steps, so n values give n + 1 phases starting at 0.
  data.Append(x, false);
  for (const double y : frequencies) {
    const bool missing = !std::isfinite(y);
    if (!missing) x += y * tau0;
    data.Append(x, missing);
  }
  data.SumPrefixes();
  return data;
}

}  // namespace orb::analysis
