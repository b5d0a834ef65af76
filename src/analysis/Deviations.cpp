#include "analysis/Deviations.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace orb::analysis {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TDeviation Result(long double sumOfSquares, int64_t terms, double scale) {
  if (terms == 0) return {kNaN, 0};
  return {std::sqrt(static_cast<double>(sumOfSquares / terms) * scale), terms};
}

// Second (order 2) or third (order 3) differences at spacing m, taken every
// `stride` samples: the Allan and Hadamard families.
TDeviation Differences(const TPhaseData& data, int64_t m, int order, int64_t stride) {
  const auto x = data.Phases();
  const auto n = static_cast<int64_t>(x.size());
  const int64_t span = order * m;
  long double sum = 0;
  int64_t terms = 0;
  for (int64_t i = 0; i + span < n; i += stride) {
    if (data.HasGap(i, i + span)) continue;
    const double d = order == 2 ? x[i + 2 * m] - 2 * x[i + m] + x[i]
                                : x[i + 3 * m] - 3 * x[i + 2 * m] + 3 * x[i + m] - x[i];
    sum += static_cast<long double>(d) * d;
    ++terms;
  }
  const double tau = static_cast<double>(m) * data.Tau0();
  return Result(sum, terms, 1.0 / ((order == 2 ? 2.0 : 6.0) * tau * tau));
}

}  // namespace

std::string_view DeviationName(TDeviationKind kind) {
  static constexpr std::string_view kNames[] = {"ADEV", "OADEV", "MDEV",  "TDEV",   "HDEV",
                                                "OHDEV", "TOTDEV", "MTIE", "TIE rms"};
  return kNames[kind];
}

std::string_view DeviationKey(TDeviationKind kind) {
  static constexpr std::string_view kKeys[] = {"adev",  "oadev",  "mdev", "tdev",  "hdev",
                                               "ohdev", "totdev", "mtie", "tierms"};
  return kKeys[kind];
}

bool IsTimeDeviation(TDeviationKind kind) {
  return kind == dkTdev || kind == dkMtie || kind == dkTieRms;
}

int64_t MaxAveragingFactor(TDeviationKind kind, size_t size) {
  const auto n = static_cast<int64_t>(size);
  if (n < 2) return 0;
  switch (kind) {
    case dkMdev:
    case dkTdev:
      return n / 3;
    case dkHdev:
    case dkOhdev:
      return (n - 1) / 3;
    case dkMtie:
    case dkTieRms:
      return n - 1;
    default:
      return (n - 1) / 2;
  }
}

TDeviation ComputeDeviation(TDeviationKind kind, const TPhaseData& data, int64_t m) {
  switch (kind) {
    case dkAdev: return Adev(data, m);
    case dkOadev: return Oadev(data, m);
    case dkMdev: return Mdev(data, m);
    case dkTdev: return Tdev(data, m);
    case dkHdev: return Hdev(data, m);
    case dkOhdev: return Ohdev(data, m);
    case dkTotdev: return Totdev(data, m);
    case dkMtie: return Mtie(data, m);
    case dkTieRms: return TieRms(data, m);
  }
  return {kNaN, 0};
}

TDeviation Adev(const TPhaseData& data, int64_t m) { return Differences(data, m, 2, m); }
TDeviation Oadev(const TPhaseData& data, int64_t m) { return Differences(data, m, 2, 1); }
TDeviation Hdev(const TPhaseData& data, int64_t m) { return Differences(data, m, 3, m); }
TDeviation Ohdev(const TPhaseData& data, int64_t m) { return Differences(data, m, 3, 1); }

TDeviation Mdev(const TPhaseData& data, int64_t m) {
  const auto n = static_cast<int64_t>(data.Size());
  if (m < 1 || 3 * m > n) return {kNaN, 0};
  // Each term is a difference of prefix sums.
  const auto prefix = data.DetrendedPrefixSums();
  long double sum = 0;
  int64_t terms = 0;
  for (int64_t j = 0; j + 3 * m <= n; ++j) {
    if (data.HasGap(j, j + 3 * m - 1)) continue;
    const long double d =
        prefix[j + 3 * m] - 3 * prefix[j + 2 * m] + 3 * prefix[j + m] - prefix[j];
    sum += d * d;
    ++terms;
  }
  const double tau = static_cast<double>(m) * data.Tau0();
  const double md = static_cast<double>(m);
  return Result(sum, terms, 1.0 / (2.0 * md * md * tau * tau));
}

TDeviation Tdev(const TPhaseData& data, int64_t m) {
  TDeviation result = Mdev(data, m);
  result.Value *= static_cast<double>(m) * data.Tau0() / std::sqrt(3.0);
  return result;
}

TDeviation Totdev(const TPhaseData& data, int64_t m) {
  const auto x = data.Phases();
  const auto n = static_cast<int64_t>(x.size());
  if (m < 1 || n < 3 || m > n - 1) return {kNaN, 0};
  // The series reflected about both end points, inverted: x*[-j] = 2 x[0] -
  // x[j], x*[n-1+j] = 2 x[n-1] - x[n-1-j].
  const auto extended = [&](int64_t j) {
    if (j < 0) return 2 * x[0] - x[-j];
    if (j > n - 1) return 2 * x[n - 1] - x[2 * (n - 1) - j];
    return x[j];
  };
  long double sum = 0;
  int64_t terms = 0;
  for (int64_t i = 1; i <= n - 2; ++i) {
    // The real samples a term reads form one range (a reflection reads from
    // the end point inwards).
    const int64_t first = std::max<int64_t>(i - m, 0);
    const int64_t last = std::min(i + m, n - 1);
    if (data.HasGap(first, last)) continue;
    const double d = extended(i - m) - 2 * x[i] + extended(i + m);
    sum += static_cast<long double>(d) * d;
    ++terms;
  }
  const double tau = static_cast<double>(m) * data.Tau0();
  return Result(sum, terms, 1.0 / (2.0 * tau * tau));
}

TDeviation Mtie(const TPhaseData& data, int64_t m) {
  const auto x = data.Phases();
  const auto n = static_cast<int64_t>(x.size());
  if (m < 1 || m >= n) return {kNaN, 0};
  // Van Herk and Gil-Werman: cut the series into blocks of w = m + 1 samples.
  // A window [i, i + m] starting in one block ends in the next, so its max is
  // the larger of the running max from i to its block's end and the running
  // max from the next block's start to i + m (the same for the min). Three
  // comparisons per sample and two blocks of memory.
  const int64_t w = m + 1;
  std::vector<double> maxToEnd(w), minToEnd(w), maxFromStart(w), minFromStart(w);
  double worst = 0;
  int64_t windows = 0;
  for (int64_t start = 0; start + m < n; start += w) {
    const int64_t end = std::min(start + w, n);  // one past the block
    maxToEnd[end - 1 - start] = minToEnd[end - 1 - start] = x[end - 1];
    for (int64_t i = end - 2; i >= start; --i) {
      maxToEnd[i - start] = std::max(maxToEnd[i + 1 - start], x[i]);
      minToEnd[i - start] = std::min(minToEnd[i + 1 - start], x[i]);
    }
    // The next block up to the last window's end.
    const int64_t nextEnd = std::min(end + w, n);
    for (int64_t i = end; i < nextEnd; ++i) {
      const int64_t k = i - end;
      maxFromStart[k] = std::max(k == 0 ? x[i] : maxFromStart[k - 1], x[i]);
      minFromStart[k] = std::min(k == 0 ? x[i] : minFromStart[k - 1], x[i]);
    }
    for (int64_t i = start; i < end && i + m < n; ++i) {
      if (data.HasGap(i, i + m)) continue;
      const int64_t last = i + m;  // in the next block, or the block is the window
      double high, low;
      if (last < end) {
        high = maxToEnd[0];
        low = minToEnd[0];
      } else {
        high = std::max(maxToEnd[i - start], maxFromStart[last - end]);
        low = std::min(minToEnd[i - start], minFromStart[last - end]);
      }
      worst = std::max(worst, high - low);
      ++windows;
    }
  }
  if (windows == 0) return {kNaN, 0};
  return {worst, windows};
}

TDeviation TieRms(const TPhaseData& data, int64_t m) {
  const auto x = data.Phases();
  const auto n = static_cast<int64_t>(x.size());
  long double sum = 0;
  int64_t terms = 0;
  for (int64_t i = 0; i + m < n; ++i) {
    if (data.HasGap(i, i + m)) continue;
    const double d = x[i + m] - x[i];
    sum += static_cast<long double>(d) * d;
    ++terms;
  }
  return Result(sum, terms, 1.0);
}

}  // namespace orb::analysis
