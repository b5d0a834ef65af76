#pragma once
// The frequency-stability estimators on phase data. Each takes the averaging
// factor m (tau = m * tau0), costs O(N) and skips every term that spans an
// unknown step; Terms counts the terms used, and Value is NaN without any.

#include <cstdint>
#include <string_view>

#include "analysis/PhaseData.h"

namespace orb::analysis {

enum TDeviationKind {
  dkAdev,    // Allan, non-overlapping
  dkOadev,   // Allan, overlapping
  dkMdev,    // modified Allan
  dkTdev,    // time deviation, in s
  dkHdev,    // Hadamard, non-overlapping
  dkOhdev,   // Hadamard, overlapping
  dkTotdev,  // total deviation (doubly reflected phases)
  dkMtie,    // maximum time interval error, in s
  dkTieRms,  // rms time interval error, in s
};
inline constexpr int kDeviationKindCount = 9;

struct TDeviation {
  double Value = 0;
  int64_t Terms = 0;
};

// The names used in tables and plots ("ADEV", ..., "TIE rms") and on the
// command line ("adev", ..., "tierms").
std::string_view DeviationName(TDeviationKind kind);
std::string_view DeviationKey(TDeviationKind kind);
bool IsTimeDeviation(TDeviationKind kind);  // in s rather than dimensionless

// The largest m at which `kind` has a term on `size` phases (0: none).
int64_t MaxAveragingFactor(TDeviationKind kind, size_t size);

TDeviation ComputeDeviation(TDeviationKind kind, const TPhaseData& data, int64_t m);

TDeviation Adev(const TPhaseData& data, int64_t m);
TDeviation Oadev(const TPhaseData& data, int64_t m);
TDeviation Mdev(const TPhaseData& data, int64_t m);
TDeviation Tdev(const TPhaseData& data, int64_t m);
TDeviation Hdev(const TPhaseData& data, int64_t m);
TDeviation Ohdev(const TPhaseData& data, int64_t m);
TDeviation Totdev(const TPhaseData& data, int64_t m);
TDeviation Mtie(const TPhaseData& data, int64_t m);
TDeviation TieRms(const TPhaseData& data, int64_t m);

}  // namespace orb::analysis
