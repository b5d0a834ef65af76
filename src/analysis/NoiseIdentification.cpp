#include "analysis/NoiseIdentification.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "analysis/Deviations.h"

namespace orb::analysis {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDeltaLimit = 0.25;

// Phases at 0, m, 2m, ...; a point is NaN when the step to it from the point
// before is unknown, so its differences drop out.
std::vector<double> Decimated(const TPhaseData& data, int64_t m) {
  const auto x = data.Phases();
  std::vector<double> points;
  points.reserve(x.size() / m + 1);
  for (size_t i = 0; i < x.size(); i += m) {
    points.push_back(i >= static_cast<size_t>(m) && data.HasGap(i - m, i) ? kNaN : x[i]);
  }
  return points;
}

void Difference(std::vector<double>& values) {
  for (size_t i = 0; i + 1 < values.size(); ++i) values[i] = values[i + 1] - values[i];
  values.pop_back();
}

int Lag1Alpha(std::vector<double> z, int maxDifferences) {
  for (int d = 0;; ++d) {
    const double r1 = Lag1Autocorrelation(z.data(), static_cast<int64_t>(z.size()));
    const double delta = r1 / (1 + r1);
    if (delta < kDeltaLimit || d >= maxDifferences || z.size() < 3) {
      // p = -2 (delta + d) is the exponent of the phase spectrum.
      const double alpha = 2 - 2 * (delta + d);
      if (!std::isfinite(alpha)) return 0;
      return static_cast<int>(std::lround(std::clamp(alpha, -8.0, 8.0)));
    }
    Difference(z);
  }
}

// The expected B1 for n averages under S_y ~ f^alpha, with mu = -1 - alpha.
double ExpectedB1(double n, int mu) {
  if (mu == 0) return n * std::log(n) / (2 * (n - 1) * std::log(2.0));
  return n * (1 - std::pow(n, mu)) / (2 * (n - 1) * (1 - std::pow(2.0, mu)));
}

TNoiseType B1Noise(const TPhaseData& data, int64_t m) {
  const auto x = data.Phases();
  const double tau = static_cast<double>(m) * data.Tau0();
  std::vector<double> averages;
  double allanSum = 0;
  int64_t allanTerms = 0;
  for (size_t i = 0; i + m < x.size(); i += m) {
    const bool known = !data.HasGap(i, i + m);
    if (known) averages.push_back((x[i + m] - x[i]) / tau);
    if (known && i >= static_cast<size_t>(m) && !data.HasGap(i - m, i)) {
      const double d = (x[i + m] - 2 * x[i] + x[i - m]) / tau;
      allanSum += d * d / 2;
      ++allanTerms;
    }
  }
  const auto n = static_cast<double>(averages.size());
  if (averages.size() < 3 || allanTerms == 0 || allanSum == 0) return {};
  double mean = 0;
  for (const double y : averages) mean += y / n;
  double variance = 0;
  for (const double y : averages) variance += (y - mean) * (y - mean) / (n - 1);
  const double b1 = variance / (allanSum / static_cast<double>(allanTerms));

  // The nearest expected value on a log scale, from random walk FM down.
  int mu = 1;
  for (; mu > -2; --mu) {
    if (b1 > std::sqrt(ExpectedB1(n, mu) * ExpectedB1(n, mu - 1))) break;
  }
  if (mu > -2) return {-1 - mu, nmB1};
  // Phase noise: modified over Allan variance is 1/m for white PM and about
  // 3.37 / (1.038 + 3 ln(pi m)) for flicker PM (bandwidth 1 / (2 tau0)).
  if (m == 1) return {2, nmB1};
  const double adev = Oadev(data, m).Value;
  const double ratio = std::pow(Mdev(data, m).Value / adev, 2);
  const double white = 1.0 / static_cast<double>(m);
  const double flicker = 3.37 / (1.038 + 3 * std::log(M_PI * static_cast<double>(m)));
  return {ratio < std::sqrt(white * flicker) ? 2 : 1, nmB1};
}

}  // namespace

double Lag1Autocorrelation(const double* values, int64_t count) {
  double sum = 0;
  int64_t known = 0;
  for (int64_t i = 0; i < count; ++i) {
    if (std::isfinite(values[i])) {
      sum += values[i];
      ++known;
    }
  }
  if (known < 3) return kNaN;
  const double mean = sum / static_cast<double>(known);
  double numerator = 0, denominator = 0;
  int64_t pairs = 0;
  for (int64_t i = 0; i < count; ++i) {
    if (!std::isfinite(values[i])) continue;
    const double a = values[i] - mean;
    denominator += a * a;
    if (i + 1 < count && std::isfinite(values[i + 1])) {
      numerator += a * (values[i + 1] - mean);
      ++pairs;
    }
  }
  if (pairs < 2 || denominator == 0) return kNaN;
  return numerator / denominator;
}

TNoiseType IdentifyNoise(const TPhaseData& data, int64_t m, int maxDifferences) {
  if (m < 1) return {};
  std::vector<double> z = Decimated(data, m);
  const auto known = std::count_if(z.begin(), z.end(), [](double v) { return std::isfinite(v); });
  if (known >= kLag1MinimumPoints) {
    const int alpha = Lag1Alpha(std::move(z), maxDifferences);
    return {std::clamp(alpha, 2 - 2 * maxDifferences, 2), nmLag1};
  }
  return B1Noise(data, m);
}

}  // namespace orb::analysis
