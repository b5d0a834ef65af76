#pragma once
// Equivalent degrees of freedom of the variance estimates, for chi-squared
// confidence intervals.

#include <cstdint>

#include "analysis/Deviations.h"

namespace orb::analysis {

// Greenhall and Riley's algorithm ("Uncertainty of stability variances based
// on finite differences", 2003) for a variance of d-th phase differences
// (d = 2 Allan, 3 Hadamard) at averaging factor m, with `terms` terms taken
// every `stride` samples (m: non-overlapping, 1: overlapping), unmodified
// (filter factor F = m) or modified (F = 1). alpha from -4 to 2, alpha + 2d > 1.
// Long correlation sums are evaluated on about kSumPoints points (midpoint
// rule between the lags next to multiples of tau), which keeps the cost
// independent of m.
double GreenhallEdf(int alpha, int d, int64_t m, int64_t stride, bool modified, int64_t terms);
inline constexpr int64_t kSumPoints = 2000;

// The degrees of freedom of one deviation of `kind` with `terms` terms at
// averaging factor m on `size` phases; NaN for MTIE and TIE rms, which have
// no chi-squared law. TOTDEV uses Howe's b T / tau - c for white, flicker and
// random-walk FM, and the overlapping Allan value for phase noise.
double DeviationEdf(TDeviationKind kind, int alpha, int64_t m, int64_t terms, size_t size);

}  // namespace orb::analysis
