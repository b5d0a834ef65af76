#pragma once
// The one input form of every estimator: phases in seconds at a fixed
// sampling interval, with the steps between samples that are unknown.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orb::analysis {

class TPhaseData {
 public:
  // Phases in s; a NaN is a missing sample, so both steps next to it are
  // unknown.
  static TPhaseData FromPhases(std::span<const double> phases, double tau0);
  // Fractional frequencies, each the mean over one interval from its phase
  // to the next: x[0] = 0, x[i+1] = x[i] + y[i] * tau0. A NaN makes that one
  // step unknown; the phases after it keep an arbitrary offset.
  static TPhaseData FromFrequencies(std::span<const double> frequencies, double tau0);

  size_t Size() const { return FPhases.size(); }
  double Tau0() const { return FTau0; }
  // A missing phase holds its predecessor, so sums over it stay finite; no
  // estimator uses it, since every term checks HasGap first.
  std::span<const double> Phases() const { return FPhases; }
  // Whether a step between samples first..last is unknown.
  bool HasGap(size_t first, size_t last) const {
    return FBrokenBefore[last] != FBrokenBefore[first];
  }
  bool IsBroken(size_t step) const { return HasGap(step, step + 1); }
  // Sums of the first i phases (i = 0..Size()) after a line through the end
  // points is taken off: differences of them give the modified deviations,
  // whose second differences do not see the line, and without it a large
  // frequency offset would cost digits.
  std::span<const long double> DetrendedPrefixSums() const { return FPrefixSums; }

 private:
  TPhaseData(double tau0) : FTau0(tau0) {}
  void Append(double phase, bool brokenStep);
  void SumPrefixes();

  double FTau0;
  std::vector<double> FPhases;
  // FBrokenBefore[i]: unknown steps among steps 0..i-1 (step j joins j, j+1).
  std::vector<uint32_t> FBrokenBefore;
  std::vector<long double> FPrefixSums;
};

}  // namespace orb::analysis
