#pragma once
// The dominant power-law noise at one averaging factor: the exponent alpha of
// the fractional-frequency spectrum S_y(f) ~ f^alpha (2 white PM, 1 flicker PM,
// 0 white FM, -1 flicker FM, -2 random-walk FM; -3 and -4 for the Hadamard
// family).

#include <cstdint>

#include "analysis/PhaseData.h"

namespace orb::analysis {

enum TNoiseMethod { nmLag1, nmB1, nmNone };

struct TNoiseType {
  int Alpha = 0;
  TNoiseMethod Method = nmNone;
};

// Fewer points than this after decimation leave the lag-1 autocorrelation
// too noisy; the B1 ratio takes over.
inline constexpr int64_t kLag1MinimumPoints = 30;

// Lag-1 autocorrelation of a series (NaN entries and the pairs they are in
// are left out); NaN when there are no two pairs.
double Lag1Autocorrelation(const double* values, int64_t count);

// Riley and Greenhall's lag-1 autocorrelation method on the phases decimated
// by m: difference until r1 / (1 + r1) < 0.25 or `maxDifferences` (2 for the
// Allan family, 3 for Hadamard) is reached; alpha = round(2 - 2 (delta + d)).
// Below kLag1MinimumPoints decimated points: Barnes' B1 ratio (standard over
// Allan variance of the m-averages), with the ratio of modified to Allan
// variance to tell white from flicker phase noise. Method nmNone (alpha 0)
// when not even that is possible.
TNoiseType IdentifyNoise(const TPhaseData& data, int64_t m, int maxDifferences);

}  // namespace orb::analysis
