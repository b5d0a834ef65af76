/*
 * Computes chi-squared quantiles by Newton's method. A normal quantile gives a cube-root start,
 * then each step uses RegularizedGammaP(nu/2, x/2) as the distribution function and
 * ChiSquaredDensity as its derivative. RegularizedGammaP chooses a series or a continued fraction
 * by comparing x with a + 1. No state is shared, so calls need no order.
 */
#include "analysis/ChiSquared.h"

#include <cmath>
#include <limits>

namespace orb::analysis {

namespace {

// Caps the series, the continued fraction and the Newton loop alike; each returns its last value
// when the cap is reached.
constexpr int kMaxIterations = 500;
constexpr double kEpsilon = 1e-15;
// Floor that keeps Lentz's c and d away from zero so their reciprocals stay finite.
constexpr double kTiny = 1e-300;

double GammaSeries(double a, double x) {
  double term = 1.0 / a;
  double sum = term;
  for (int n = 1; n < kMaxIterations; ++n) {
    term *= x / (a + n);
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * kEpsilon) break;
  }
  // Multiplies the sum by x^a e^-x / Gamma(a), formed in logarithms so large a or x does not
  // overflow.
  return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// Q(a, x) by the modified Lentz method.
double GammaContinuedFraction(double a, double x) {
  double b = x + 1.0 - a;
  double c = 1.0 / kTiny;
  double d = 1.0 / b;
  double h = d;
  for (int i = 1; i < kMaxIterations; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1.0) < kEpsilon) break;
  }
  return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

double ChiSquaredDensity(double x, double nu) {
  const double k = nu / 2.0;
  // Density x^(k-1) e^(-x/2) / (2^k Gamma(k)) with k = nu/2, also evaluated in logarithms.
  return std::exp((k - 1.0) * std::log(x) - x / 2.0 - k * std::log(2.0) - std::lgamma(k));
}

}  // namespace

double RegularizedGammaP(double a, double x) {
  if (x <= 0) return 0;
  // For example, a = 2 and x = 2.5 take the series, since 2.5 < 3.
  if (x < a + 1.0) return GammaSeries(a, x);
  return 1.0 - GammaContinuedFraction(a, x);
}

double NormalQuantile(double p) {
  static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,
                                 -2.759285104469687e+02, 1.383577518672690e+02,
                                 -3.066479806614716e+01, 2.506628277459239e+00};
  static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02,
                                 -1.556989798598866e+02, 6.680131188771972e+01,
                                 -1.328068155288572e+01};
  static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01,
                                 -2.400758277161838e+00, -2.549732539343734e+00,
                                 4.374664141464968e+00,  2.938163982698783e+00};
  static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01,
                                 2.445134137142996e+00, 3.754408661907416e+00};
  constexpr double kLow = 0.02425;
  double z;
  // Tails use q = sqrt(-2 log p). The upper tail is computed at 1 - p, then negated by symmetry.
  if (p < kLow || p > 1 - kLow) {
    const double q = std::sqrt(-2 * std::log(p < kLow ? p : 1 - p));
    z = (((((c[0] * q + c[1]) * q + c[2]) * q + c[3]) * q + c[4]) * q + c[5]) /
        ((((d[0] * q + d[1]) * q + d[2]) * q + d[3]) * q + 1);
    if (p > 1 - kLow) z = -z;
  } else {
    const double q = p - 0.5;
    const double r = q * q;
    z = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * q /
        (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1);
  }
  // Error of z measured in probability. The next two lines apply it as a Halley correction.
  const double e = 0.5 * std::erfc(-z / std::sqrt(2.0)) - p;
  const double u = e * std::sqrt(2 * M_PI) * std::exp(z * z / 2);
  return z - u / (1 + z * u / 2);
}

double ChiSquaredQuantile(double p, double nu) {
  if (!(p > 0 && p < 1 && nu > 0)) return std::numeric_limits<double>::quiet_NaN();
  // Example: nu = 9 gives v ≈ 0.0247. At p = 0.5, z = 0, so root ≈ 0.9753 and x ≈ 9 × 0.9277 ≈
  // 8.35.
  const double v = 2.0 / (9.0 * nu);
  const double root = 1.0 - v + NormalQuantile(p) * std::sqrt(v);
  // A non-positive root, from small nu and low p, would give a negative start, so nu * 1e-3 is
  // used instead.
  double x = root > 0 ? nu * root * root * root : nu * 1e-3;
  for (int i = 0; i < kMaxIterations; ++i) {
    const double step = (RegularizedGammaP(nu / 2.0, x / 2.0) - p) / ChiSquaredDensity(x, nu);
    // Never step to or below zero: halve the distance instead.
    const double next = x - step > 0 ? x - step : x / 2.0;
    if (std::fabs(next - x) <= 1e-12 * x) return next;
    x = next;
  }
  return x;
}

}  // namespace orb::analysis
