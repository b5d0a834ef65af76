#include "analysis/DegreesOfFreedom.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orb::analysis {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Lags on each side of a multiple of S that are summed one by one.
constexpr int64_t kKnotLags = 3;

// t^2 ln|t| and its kin, continued by 0 at t = 0.
double PowerLog(double t, int power) {
  const double a = std::fabs(t);
  return a == 0 ? 0 : std::pow(a, power) * std::log(a);
}

// The generalised autocovariance of the phase for S_y ~ f^alpha.
double Sw(double t, int alpha) {
  switch (alpha) {
    case 2: return -std::fabs(t);
    case 1: return PowerLog(t, 2);
    case 0: return std::pow(std::fabs(t), 3);
    case -1: return -PowerLog(t, 4);
    case -2: return -std::pow(std::fabs(t), 5);
    case -3: return PowerLog(t, 6);
    default: return std::pow(std::fabs(t), 7);
  }
}

// After the averaging filter of width 1/F (F = 0 stands for no filter).
double Sx(double t, double f, int alpha) {
  if (f == 0) return Sw(t, alpha + 2);
  return f * f * (2 * Sw(t, alpha) - Sw(t - 1 / f, alpha) - Sw(t + 1 / f, alpha));
}

// After the d-th difference: the binomial coefficients with alternating signs.
double Sz(double t, double f, int alpha, int d) {
  static constexpr double kBinomial[4][4] = {
      {1, 0, 0, 0}, {2, 1, 0, 0}, {6, 4, 1, 0}, {20, 15, 6, 1}};
  double sum = kBinomial[d][0] * Sx(t, f, alpha);
  for (int k = 1; k <= d; ++k) {
    const double sign = (k % 2 == 1) ? -1.0 : 1.0;
    sum += sign * kBinomial[d][k] * (Sx(t - k, f, alpha) + Sx(t + k, f, alpha));
  }
  return sum;
}

}  // namespace

double GreenhallEdf(int alpha, int d, int64_t m, int64_t stride, bool modified, int64_t terms) {
  if (m < 1 || terms < 1 || alpha + 2 * d <= 1 || d < 1 || d > 3) return kNaN;
  const double f = modified ? 1.0 : static_cast<double>(m);
  // Covariances are taken at lags j / S, S samples per unit of tau.
  const double s = static_cast<double>(m / stride);
  const double M = static_cast<double>(terms);
  const double J = std::min(M, (d + 1) * s);
  const double sz0 = Sz(0, f, alpha, d);
  double sum = sz0 * sz0 + (1 - J / M) * std::pow(Sz(J / s, f, alpha, d), 2);
  // Lags 1 .. J-1. Unmodified filters are narrow spikes at whole multiples
  // of tau (lags k S): the lags next to them are summed one by one, the
  // smooth stretches between them on a grid.
  const auto term = [&](double j) { return 2 * (1 - j / M) * std::pow(Sz(j / s, f, alpha, d), 2); };
  const auto last = static_cast<int64_t>(J) - 1;
  const auto lagsPerTau = static_cast<int64_t>(s);
  const int64_t gridPoints = kSumPoints / (d + 2);
  int64_t j = 1;
  while (j <= last) {
    const int64_t knot = (j / lagsPerTau + 1) * lagsPerTau;  // the next multiple of S
    const int64_t smoothEnd = std::min(knot - kKnotLags, last + 1);
    if (smoothEnd - j > gridPoints) {
      const double width = static_cast<double>(smoothEnd - j) / static_cast<double>(gridPoints);
      for (int64_t k = 0; k < gridPoints; ++k) {
        sum += width * term(static_cast<double>(j) - 0.5 + (static_cast<double>(k) + 0.5) * width);
      }
      j = smoothEnd;
    }
    for (const int64_t end = std::min(knot + kKnotLags, last); j <= end; ++j) {
      sum += term(static_cast<double>(j));
    }
  }
  return M * sz0 * sz0 / sum;
}

double DeviationEdf(TDeviationKind kind, int alpha, int64_t m, int64_t terms, size_t size) {
  switch (kind) {
    case dkAdev: return GreenhallEdf(alpha, 2, m, m, false, terms);
    case dkOadev: return GreenhallEdf(alpha, 2, m, 1, false, terms);
    case dkMdev:
    case dkTdev: return GreenhallEdf(alpha, 2, m, 1, true, terms);
    case dkHdev: return GreenhallEdf(alpha, 3, m, m, false, terms);
    case dkOhdev: return GreenhallEdf(alpha, 3, m, 1, false, terms);
    case dkTotdev: {
      const int64_t overlapping = std::max<int64_t>(static_cast<int64_t>(size) - 2 * m, 1);
      if (alpha > 0) return GreenhallEdf(alpha, 2, m, 1, false, overlapping);
      static constexpr double kB[] = {0.93, 1.17, 1.50};
      static constexpr double kC[] = {0.36, 0.22, 0.0};
      const int row = std::clamp(alpha, -2, 0) + 2;
      const double ratio = static_cast<double>(size - 1) / static_cast<double>(m);
      return std::max(kB[row] * ratio - kC[row], 1.0);
    }
    default: return kNaN;
  }
}

}  // namespace orb::analysis
