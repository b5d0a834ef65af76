#pragma once
// The chi-squared distribution with a real number of degrees of freedom, for
// the confidence intervals of the deviations.

namespace orb::analysis {

// The regularised lower incomplete gamma function P(a, x), a > 0, x >= 0:
// its series below x = a + 1, else Lentz's continued fraction of Q = 1 - P
// (Numerical Recipes, section 6.2).
double RegularizedGammaP(double a, double x);

// The standard normal quantile: Acklam's rational approximation (relative
// error below 1.2e-9), refined by one Halley step on erfc.
double NormalQuantile(double p);

// The x with P(chi-squared(nu) <= x) = p, 0 < p < 1, nu > 0: Wilson-Hilferty's
// cube-root normal approximation as the start, then Newton steps on
// RegularizedGammaP(nu / 2, x / 2) until the relative step is below 1e-12.
double ChiSquaredQuantile(double p, double nu);

}  // namespace orb::analysis
