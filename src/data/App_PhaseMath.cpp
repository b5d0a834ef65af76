#include "data/App_PhaseMath.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace orb {
namespace {

// trunc, nearbyint and the conversion of a long double to an integer switch
// the x87 rounding mode at every call, which stalls the unit; with one ideal
// phase per channel and report that was the most expensive step of a report.
// rint rounds in the current mode (to nearest) without a switch.

// Toward zero; for |x| up to 2^64, where every integer is exact.
long double TruncExtended(long double x) {
  const long double nearest = std::rint(x);
  if (x >= 0) return nearest > x ? nearest - 1 : nearest;
  return nearest < x ? nearest + 1 : nearest;
}

// A whole value below 2^63 in magnitude as an integer.
int64_t WholeToInt64(long double whole) {
  // Below 2^53 the double holds it exactly and converts without a switch.
  if (std::fabs(whole) < 0x1p53L) return static_cast<int64_t>(static_cast<double>(whole));
  return static_cast<int64_t>(whole);
}

// Whole part and fraction of an extended value; a whole part beyond 64 bits
// stays in the fraction.
Phase SplitExtended(long double whole, long double fraction) {
  if (!(std::fabs(whole) < 9.2e18L)) return Phase{0, static_cast<double>(whole + fraction)};
  return Phase{WholeToInt64(whole), static_cast<double>(fraction)};
}

// The x87 format, read from its bits: whether a value is whole and its whole
// part cost a few integer steps instead of rint. The whole part comes back
// as an integer, never written into the value's bits, so no load has to wait
// for a store it overlaps only in part.
constexpr bool kBitsReadable = std::numeric_limits<long double>::digits == 64 &&
                               std::endian::native == std::endian::little;

struct TExtendedBits {
  uint64_t mantissa;  // with the explicit integer bit on top
  int exponent;       // of the top bit; very large for NaN and infinities
  bool negative;
};

TExtendedBits BitsOf(long double x) {
  uint64_t mantissa = 0;
  uint16_t signExponent = 0;
  std::memcpy(&mantissa, &x, sizeof mantissa);
  std::memcpy(&signExponent, reinterpret_cast<const char*>(&x) + sizeof mantissa,
              sizeof signExponent);
  return {mantissa, (signExponent & 0x7FFF) - 16383, (signExponent & 0x8000) != 0};
}

bool IsWhole(long double x) {
  if constexpr (kBitsReadable) {
    const TExtendedBits bits = BitsOf(x);
    if (bits.exponent >= 63) return true;
    if (bits.exponent < 0) return bits.mantissa == 0;
    return (bits.mantissa << (bits.exponent + 1)) == 0;
  } else {
    return x == TruncExtended(x);
  }
}

// The whole part toward zero of x, when |x| < 2^62.
bool WholePartBelow2To62(long double x, int64_t& whole) {
  if constexpr (kBitsReadable) {
    const TExtendedBits bits = BitsOf(x);
    if (bits.exponent >= 62) return false;
    const auto magnitude =
        bits.exponent < 0 ? int64_t{0} : static_cast<int64_t>(bits.mantissa >> (63 - bits.exponent));
    whole = bits.negative ? -magnitude : magnitude;
    return true;
  } else {
    return false;
  }
}

}  // namespace

Phase IdealPhase(long double count, long double perInterval) {
  const long double e = count * perInterval;
  if (!IsWhole(perInterval)) {
    int64_t whole = 0;
    if (WholePartBelow2To62(e, whole)) {
      return Phase{whole, static_cast<double>(e - static_cast<long double>(whole))};
    }
    const long double truncated = TruncExtended(e);
    return SplitExtended(truncated, e - truncated);
  }
  return RoundedPhase(e);
}

Phase RoundedPhase(long double periods) { return SplitExtended(std::rint(periods), 0); }

}  // namespace orb
