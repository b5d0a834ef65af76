#pragma once
// The 1000-point test series of frequency-stability analysis: fractional
// frequencies from the Lehmer generator n[i+1] = 16807 n[i] mod (2^31 - 1),
// n[0] = 1234567890, y[i] = n[i] / (2^31 - 1), at tau0 = 1 s.

#include <cstdint>
#include <vector>

namespace orb::analysis {

inline std::vector<double> Nbs1000Frequencies() {
  constexpr int64_t kModulus = 2147483647;
  std::vector<double> y;
  int64_t n = 1234567890;
  for (int i = 0; i < 1000; ++i) {
    y.push_back(static_cast<double>(n) / kModulus);
    n = 16807 * n % kModulus;
  }
  return y;
}

}  // namespace orb::analysis
