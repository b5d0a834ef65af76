/*
 * Turns numbers into text and back for a NumberFormat whose decimal separator is '.' or ','.
 * Fixed-point output goes first through FormatFixedBefore, which writes digits backwards into the
 * end of a stack buffer using the double's exact bits and 128-bit integer arithmetic. When
 * FormatFixedBefore returns null, output falls back on std::to_chars or fmt. General output rounds
 * once through to_chars scientific notation and then lays the digits out in fixed or 'E' form.
 * Parsing trims blanks and one leading '+', swaps the separator for '.', and leaves the rest to
 * std::from_chars, which must consume the whole text.
 */
#include "platform/NumberFormat.h"
#include "platform/NumberFormatPrecision.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

namespace orb {

// Any separator except ',' yields the format with '.' as its decimal separator.
NumberFormat NumberFormat::WithDecimalSeparator(char separator) {
  return separator == ',' ? NumberFormat{',', '.'} : NumberFormat{'.', ','};
}

namespace {

// The whole part of the largest double, 1.8e308.
constexpr size_t kMaxWholeDigits = 309;

// Swaps the '.' that fmt and to_chars write for the format's separator.
void UseSeparator(char* first, char* last, char separator) {
  if (separator == '.') return;
  std::replace(first, last, '.', separator);
}

void UseSeparator(std::string& text, size_t from, char separator) {
  if (separator == '.') return;
  std::replace(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), '.', separator);
}

// Appends NAN, INF or -INF and returns true; for a finite value it leaves `out` alone and returns
// false.
bool AppendNonFinite(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NAN";
    return true;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-INF" : "INF";
    return true;
  }
  return false;
}

// Only spaces and tabs are trimmed, so any other whitespace stays and makes a parse fail.
std::string_view TrimBlanks(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// Brings a number text into the form from_chars reads: "." as separator, no
// leading "+". Returns false for texts that can never be numbers of `format`.
template <size_t N>
bool PrepareForParse(std::string_view text, const NumberFormat& format, std::array<char, N>& buffer,
                     std::string& overflow, std::string_view& prepared) {
  text = TrimBlanks(text);
  if (text.empty()) return false;
  // from_chars takes no '+', so one is stripped here; "+-5" and "++5" fail.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return false;
  }
  // With ',' as separator a '.' is never accepted, so "1.5" fails there instead of being read as
  // 1.5 after the swap below.
  if (format.DecimalSeparator != '.' && text.find('.') != std::string_view::npos) return false;
  char* data = buffer.data();
  // A text longer than N characters is copied into `overflow`, so any length still parses;
  // `prepared` then points into `overflow`.
  if (text.size() > N) {
    overflow.assign(text);
    data = overflow.data();
  } else {
    std::memcpy(data, text.data(), text.size());
  }
  // With ',' as separator, " 3,25 " becomes "3.25".
  std::replace(data, data + text.size(), format.DecimalSeparator, '.');
  prepared = std::string_view(data, text.size());
  return true;
}

template <typename Float>
bool ParseFloat(std::string_view text, Float& value, const NumberFormat& format) {
  std::array<char, 64> buffer;
  std::string overflow;
  std::string_view prepared;
  if (!PrepareForParse(text, format, buffer, overflow, prepared)) return false;
  Float parsed{};
  const char* last = prepared.data() + prepared.size();
  // The check `end != last` rejects trailing characters such as "1.5x"; a value out of range fails
  // through `error`.
  const auto [end, error] = std::from_chars(prepared.data(), last, parsed);
  if (error != std::errc() || end != last) return false;
  value = parsed;
  return true;
}

}  // namespace

namespace {

// `significant` digits (1..17), trailing zeros removed; fixed notation for
// 1e-5 <= |x| < 10^significant, else mantissa "E" exponent.
void AppendFloatGeneral(std::string& out, double value, int significant, const NumberFormat& format) {
  if (AppendNonFinite(out, value)) return;
  if (value == 0) {
    out += '0';
    return;
  }
  // "d.ddde+XX", rounded once.
  std::array<char, 40> scientific;
  // Rounding happens here, once, to `significant` digits: 0.000123 with 15 gives
  // "1.23000000000000e-04".
  const auto result = std::to_chars(scientific.data(), scientific.data() + scientific.size(), value,
                                    std::chars_format::scientific, significant - 1);
  const std::string_view text(scientific.data(),
                              static_cast<size_t>(result.ptr - scientific.data()));
  const bool negative = text.front() == '-';
  const size_t mantissaStart = negative ? 1 : 0;
  const size_t exponentMark = text.find('e');
  std::array<char, 17> digits;
  size_t count = 0;
  // Collects the mantissa digits without the point. Trailing zeros are then dropped, keeping at
  // least one, so the example leaves "123".
  for (size_t i = mantissaStart; i < exponentMark; ++i) {
    if (text[i] != '.') digits[count++] = text[i];
  }
  while (count > 1 && digits[count - 1] == '0') --count;
  int exponent = 0;
  // The exponent after 'e' is read with its optional '+' skipped: "-04" reads as -4.
  std::from_chars(text.data() + exponentMark + 1 + (text[exponentMark + 1] == '+' ? 1 : 0),
                  text.data() + text.size(), exponent);

  if (negative) out += '-';
  // Fixed notation: -4 lies in [-5, 15), so the example becomes "0." + three zeros + "123" =
  // "0.000123".
  if (exponent >= -5 && exponent < significant) {
    if (exponent < 0) {
      out += '0';
      out += format.DecimalSeparator;
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out.append(digits.data(), count);
      return;
    }
    // 1234.5 has exponent 3, so whole = 4, and its 5 digits give "1234" and ".5". When count ≤
    // whole, zeros fill the whole part: 1.2e5 gives "12" plus four zeros.
    const size_t whole = static_cast<size_t>(exponent) + 1;
    out.append(digits.data(), std::min(count, whole));
    if (count <= whole) {
      out.append(whole - count, '0');
      return;
    }
    out += format.DecimalSeparator;
    out.append(digits.data() + whole, count - whole);
    return;
  }
  // Exponent notation: 1e20 with 15 digits gives "1E20", and -2.5e-7 gives "-2.5E-7".
  out += digits[0];
  if (count > 1) {
    out += format.DecimalSeparator;
    out.append(digits.data() + 1, count - 1);
  }
  out += 'E';
  fmt::format_to(std::back_inserter(out), "{}", exponent);
}

// The decimal exponent of `value` once rounded to `significant` digits.
int RoundedExponent(double value, int significant) {
  // Zero, NaN and the infinities count as exponent 0.
  if (value == 0 || !std::isfinite(value)) return 0;
  std::array<char, 40> scientific;
  // The exponent after rounding can be one above the plain one: 9.99996 with 5 digits rounds to
  // "1.0000e+01", exponent 1.
  const auto result = std::to_chars(scientific.data(), scientific.data() + scientific.size(), value,
                                    std::chars_format::scientific, significant - 1);
  const char* mark = std::find(scientific.data(), result.ptr, 'e');
  int exponent = 0;
  std::from_chars(mark + 1 + (mark[1] == '+' ? 1 : 0), result.ptr, exponent);
  return exponent;
}

}  // namespace

void AppendFloatText(std::string& out, double value, const NumberFormat& format) {
  // 15 significant digits.
  AppendFloatGeneral(out, value, 15, format);
}

std::string FloatToText(double value, const NumberFormat& format) {
  std::string out;
  AppendFloatText(out, value, format);
  return out;
}

std::string FloatToShortestText(double value, const NumberFormat& format) {
  std::string out;
  if (AppendNonFinite(out, value)) return out;
  std::array<char, 40> buffer;
  // The shortest text that reads back to the same double: 0.1 gives "0.1".
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  UseSeparator(buffer.data(), result.ptr, format.DecimalSeparator);
  return std::string(buffer.data(), result.ptr);
}

namespace {

__extension__ using TUInt128 = unsigned __int128;
constexpr uint64_t kTenPow19 = 10'000'000'000'000'000'000u;

// 10^0 through 10^19, built at compile time; 10^19 is the largest power of ten below 2^64.
constexpr auto kTenPowers = [] {
  std::array<uint64_t, 20> powers{};
  uint64_t power = 1;
  for (uint64_t& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

// 10^n for n in 0..19.
uint64_t TenPow(int n) { return kTenPowers[static_cast<size_t>(n)]; }

// Two characters for each number 00..99; the pair for n sits at offset 2n.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the 8 digits of `value` < 10^8, leading zeros included, so that
// they end just before `end`. The four pairs do not wait for each other.
// Inline in every digit writer: a call costs as much as the work.
[[gnu::always_inline]] inline void WriteEightDigitsBefore(char* end, uint32_t value) {
  // For 12345678, high is 1234 and low is 5678, written as "12", "34", "56", "78".
  const uint32_t high = value / 10000;
  const uint32_t low = value % 10000;
  std::memcpy(end - 8, kDigitPairs + 2 * (high / 100), 2);
  std::memcpy(end - 6, kDigitPairs + 2 * (high % 100), 2);
  std::memcpy(end - 4, kDigitPairs + 2 * (low / 100), 2);
  std::memcpy(end - 2, kDigitPairs + 2 * (low % 100), 2);
}

}  // namespace

// Writes the digits leftwards from `end`, padded with '0' up to `minDigits`, and returns the first
// character. For 123456789012 the block loop writes "56789012", then the pairs "34" and "12".
char* WriteDigitsBefore(char* end, uint64_t value, int minDigits) {
  char* first = end;
  // Blocks of eight digits keep the chain of 64-bit divisions short.
  while (value >= 100'000'000) {
    WriteEightDigitsBefore(first, static_cast<uint32_t>(value % 100'000'000));
    first -= 8;
    value /= 100'000'000;
  }
  auto rest = static_cast<uint32_t>(value);
  while (rest >= 100) {
    first -= 2;
    std::memcpy(first, kDigitPairs + 2 * (rest % 100), 2);
    rest /= 100;
  }
  if (rest >= 10) {
    first -= 2;
    std::memcpy(first, kDigitPairs + 2 * rest, 2);
  } else {
    *--first = static_cast<char>('0' + rest);
  }
  while (end - first < minDigits) *--first = '0';
  return first;
}

namespace {

// `value` / 10^decimals with `decimals` (1..19) digits after the separator,
// ending just before `end`: the fraction is written first, so the separator
// needs no shift of the whole part.
char* WriteFixedDigitsBefore(char* end, uint64_t value, int decimals, char separator) {
  // For value 12345 with 3 decimals: pair "45", digit "3", the separator, then the whole part
  // "12", giving "12.345".
  char* first = end;
  for (; decimals >= 8; decimals -= 8) {
    WriteEightDigitsBefore(first, static_cast<uint32_t>(value % 100'000'000));
    first -= 8;
    value /= 100'000'000;
  }
  for (; decimals >= 2; decimals -= 2) {
    first -= 2;
    std::memcpy(first, kDigitPairs + 2 * (value % 100), 2);
    value /= 100;
  }
  if (decimals == 1) {
    *--first = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  *--first = separator;
  // The whole part gets at least one digit, so 5 with 2 decimals gives "0.05".
  return WriteDigitsBefore(first, value, 1);
}

}  // namespace

// The exact product with 10^decimals, rounded half to even as printf and fmt
// round it. fmt needs its slow exact algorithm whenever the digits asked for
// go beyond the 17 a double holds (a frequency with 11 decimals), which made
// it the most expensive step of a log line.
char* FormatFixedBefore(char* end, double value, int decimals, char separator) {
  // Null tells the caller to format another way: the value is not finite, decimals lie outside
  // 0..19, or the magnitude is 2^63 or more.
  if (!std::isfinite(value) || decimals < 0 || decimals > 19) return nullptr;
  // |value| = mantissa / 2^shift exactly, read from the bits (frexp and
  // ldexp are library calls).
  const auto bits = std::bit_cast<uint64_t>(value);
  // A normal double is |value| = (2^52 + fraction) × 2^(biased-1075); a subnormal has no hidden
  // bit and the fixed scale 2^-1074.
  const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
  uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
  if (biased != 0) mantissa |= uint64_t{1} << 52;
  const int shift = biased != 0 ? 1075 - biased : 1074;
  TUInt128 scaled = 0;
  if (shift <= 0) {
    // A 53-bit mantissa shifted left by at most 10 stays below 2^63, so its product with 10^19
    // fits in 128 bits.
    if (shift < -10) return nullptr;  // 2^63 and above
    scaled = static_cast<TUInt128>(mantissa << -shift) * TenPow(decimals);
  } else if (shift < 64) {
    // Values from 2^-11 on (frequencies, phase fractions): the bits shifted
    // out lie in the low word, which spares the 128-bit shifts back and the
    // 128-bit comparison.
    const TUInt128 product = static_cast<TUInt128>(mantissa) * TenPow(decimals);
    const auto low = static_cast<uint64_t>(product);
    scaled = product >> shift;
    const uint64_t rest = low & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    // Rounds half to even. For 2.5 with 0 decimals: mantissa 1.25·2^52, shift 51, scaled 2, rest
    // exactly half; scaled is even, so it stays 2, as printf gives.
    if (rest > half || (rest == half && (low >> shift & 1) != 0)) ++scaled;
  } else if (shift < 118) {
    // (From a shift of 118 on, mantissa * 10^19 < 2^117 is less than half a
    // unit: the value rounds to 0.)
    const TUInt128 product = static_cast<TUInt128>(mantissa) * TenPow(decimals);
    scaled = product >> shift;
    const TUInt128 rest = product - (scaled << shift);
    const TUInt128 half = static_cast<TUInt128>(1) << (shift - 1);
    // The same rounding with the full 128-bit rest. From shift 118 on, `scaled` stays 0, and the
    // text is zeros with the sign.
    if (rest > half || (rest == half && (scaled & 1) != 0)) ++scaled;
  }
  // At most 20 digits above 10^19 (scaled < 2^127), 19 below, and at
  // least one before the separator.
  char* first = nullptr;
  // A `scaled` below 2^64 fits the 64-bit digit writers.
  if (static_cast<uint64_t>(scaled >> 64) == 0) {
    // The usual case, without the slow 128-bit division.
    const auto small = static_cast<uint64_t>(scaled);
    first = decimals > 0 ? WriteFixedDigitsBefore(end, small, decimals, separator)
                         : WriteDigitsBefore(end, small, 1);
  } else {
    // At 2^64 and above the number has at least 20 digits: the low 19 are written zero-padded, and
    // the rest goes in front of them.
    const auto high = static_cast<uint64_t>(scaled / kTenPow19);
    const auto low = static_cast<uint64_t>(scaled % kTenPow19);
    first = WriteDigitsBefore(WriteDigitsBefore(end, low, 19), high, 1);
    if (decimals > 0) {
      // Moves the whole part one to the left for the separator.
      char* const point = end - decimals;
      // decimals ≤ 19 < 20 digits, so at least one digit stays left of the separator.
      std::memmove(first - 1, first, static_cast<size_t>(point - first));
      --first;
      point[-1] = separator;
    }
  }
  // signbit keeps the '-' for -0.0 and for negatives that round to zero, as printf prints them.
  if (std::signbit(value)) *--first = '-';
  return first;
}

void AppendFloatFixed(std::string& out, double value, int decimals, const NumberFormat& format) {
  // Negative decimals count as 0.
  decimals = std::max(decimals, 0);
  std::array<char, kFixedTextRoom> text;
  char* const end = text.data() + text.size();
  // The fast path writes into the stack buffer and appends once.
  if (const char* first = FormatFixedBefore(end, value, decimals, format.DecimalSeparator)) {
    out.append(first, static_cast<size_t>(end - first));
    return;
  }
  const size_t start = out.size();
  if (!std::isfinite(value)) {
    fmt::format_to(std::back_inserter(out), "{:.{}f}", value, decimals);
  } else {
    // The library's exact conversion gives fmt's digits, without fmt's
    // big-number arithmetic that a value like 1e300 makes very slow.
    // Sign, whole part, separator and decimals.
    out.resize(start + 1 + kMaxWholeDigits + 1 + static_cast<size_t>(decimals));
    // The string was sized for a sign, up to 309 whole digits, the separator and the decimals; it
    // is cut back to what to_chars wrote.
    const auto result = std::to_chars(out.data() + start, out.data() + out.size(), value,
                                      std::chars_format::fixed, decimals);
    out.resize(static_cast<size_t>(result.ptr - out.data()));
  }
  UseSeparator(out, start, format.DecimalSeparator);
}

std::string FloatToFixed(double value, int decimals, const NumberFormat& format) {
  std::string out;
  AppendFloatFixed(out, value, decimals, format);
  return out;
}

void AppendFloatFixedWidth(std::string& out, double value, int width, int decimals,
                           const NumberFormat& format) {
  std::array<char, kFixedTextRoom> text;
  char* const end = text.data() + text.size();
  if (const char* first =
          FormatFixedBefore(end, value, std::max(decimals, 0), format.DecimalSeparator)) {
    // The padding goes into the buffer too, so that the column is one append.
    char* begin = text.data() + (first - text.data());
    while (begin > text.data() && end - begin < width) *--begin = ' ';
    // Pads inside the buffer while it has room, and appends any remaining spaces first. A width
    // narrower than the text adds no padding.
    if (std::cmp_less(end - begin, width))
      out.append(static_cast<size_t>(width - (end - begin)), ' ');
    out.append(begin, static_cast<size_t>(end - begin));
    return;
  }
  const size_t start = out.size();
  AppendFloatFixed(out, value, decimals, format);
  const size_t length = out.size() - start;
  // The fallback right-aligns by inserting spaces before the appended text.
  if (std::cmp_less(length, width)) out.insert(start, static_cast<size_t>(width) - length, ' ');
}

std::string FloatToFixedWidth(double value, int width, int decimals, const NumberFormat& format) {
  std::string out;
  AppendFloatFixedWidth(out, value, width, decimals, format);
  return out;
}

void AppendFloatFixedSignificant(std::string& out, double value, int decimals,
                                 int significantDigits, const NumberFormat& format) {
  if (!std::isfinite(value)) {
    AppendFloatText(out, value, format);
    return;
  }
  decimals = std::max(decimals, 0);
  const int significant = std::clamp(significantDigits, 1, 17);
  // Decimals beyond the significant digits are filled with '0'. For 123.456 with 4 decimals and 5
  // digits: exponent 2, kept 2, so "123.46" then "00" gives "123.4600".
  const int exponent = RoundedExponent(value, significant);
  const int kept = std::clamp(significant - 1 - exponent, 0, decimals);
  AppendFloatFixed(out, value, kept, format);
  if (kept == decimals) return;
  // With nothing kept after the separator, the separator is added before the zeros: 123456 with 3
  // digits and 4 decimals gives "123456.0000".
  if (kept == 0) out += format.DecimalSeparator;
  out.append(static_cast<size_t>(decimals - kept), '0');
}

void AppendFloatFixedPrecision(std::string& out, double value, int decimals, int precision,
                               const NumberFormat& format) {
  precision = std::clamp(precision, 1, 17);
  // A value whose rounded whole part has more digits than `precision` goes to general notation:
  // 1.5e20 with 6 gives "1.5E20".
  if (std::isfinite(value) && RoundedExponent(value, precision) >= precision) {
    AppendFloatGeneral(out, value, precision, format);
    return;
  }
  AppendFloatFixedSignificant(out, value, decimals, precision, format);
}

std::string FloatToFixedPrecision(double value, int decimals, int precision, const NumberFormat& format) {
  std::string out;
  AppendFloatFixedPrecision(out, value, decimals, precision, format);
  return out;
}

std::string LongDoubleToFixed(long double value, int decimals, const NumberFormat& format) {
  // Formatted by fmt, with its '.' swapped afterwards.
  std::string out = fmt::format("{:.{}f}", value, std::max(decimals, 0));
  UseSeparator(out, 0, format.DecimalSeparator);
  return out;
}

std::string FloatToScientific(double value, int decimals, const NumberFormat& format) {
  std::string out = fmt::format("{:.{}e}", value, std::max(decimals, 0));
  UseSeparator(out, 0, format.DecimalSeparator);
  return out;
}

std::string FloatToGeneral(double value, int significantDigits, const NumberFormat& format) {
  std::string out = fmt::format("{:.{}g}", value, std::max(significantDigits, 1));
  UseSeparator(out, 0, format.DecimalSeparator);
  return out;
}

// Groups of three from the right: -1234567 with ',' gives "-1,234,567".
std::string IntToGroupedText(int64_t value, char separator) {
  const std::string digits = fmt::format("{}", value);
  const size_t signLength = value < 0 ? 1 : 0;
  const size_t digitCount = digits.size() - signLength;
  std::string out(digits, 0, signLength);
  for (size_t i = 0; i < digitCount; ++i) {
    if (i > 0 && (digitCount - i) % 3 == 0) out += separator;
    out += digits[signLength + i];
  }
  return out;
}

std::string IntToHex(uint64_t value, int digits) {
  return fmt::format("{:0{}X}", value, std::max(digits, 0));
}

bool TryTextToFloat(std::string_view text, double& value, const NumberFormat& format) {
  return ParseFloat(text, value, format);
}

bool TryTextToLongDouble(std::string_view text, long double& value, const NumberFormat& format) {
  return ParseFloat(text, value, format);
}

bool TryTextToInt64(std::string_view text, int64_t& value) {
  text = TrimBlanks(text);
  // from_chars for integers takes no '+', so it is stripped here; "+-5" fails.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  if (text.empty()) return false;
  int64_t parsed = 0;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, parsed);
  if (error != std::errc() || end != last) return false;
  value = parsed;
  return true;
}

bool TryTextToInt32(std::string_view text, int32_t& value) {
  int64_t wide = 0;
  // Parsed as 64-bit and then range-checked, so "3000000000" fails instead of wrapping.
  if (!TryTextToInt64(text, wide) || wide < INT32_MIN || wide > INT32_MAX) return false;
  value = static_cast<int32_t>(wide);
  return true;
}

void AppendIntText(std::string& out, int64_t value) {
  // 24 bytes hold the 20 characters of INT64_MIN.
  std::array<char, 24> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  out.append(buffer.data(), static_cast<size_t>(result.ptr - buffer.data()));
}

std::string IntToText(int64_t value) {
  std::string text;
  AppendIntText(text, value);
  return text;
}

void AppendIntHex(std::string& out, uint64_t value, int digits) {
  // 16 bytes hold the 16 hex digits of any uint64_t; the do-loop writes "0" for zero.
  std::array<char, 16> buffer;
  char* const end = buffer.data() + buffer.size();
  char* first = end;
  do {
    *--first = "0123456789ABCDEF"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  const auto count = static_cast<int>(end - first);
  // `digits` is a minimum, so a wider value is never cut.
  if (digits > count) out.append(static_cast<size_t>(digits - count), '0');
  out.append(first, static_cast<size_t>(count));
}

bool TryHexTextToUInt32(std::string_view text, uint32_t& value) {
  // At most 8 hex digits, so a uint32_t cannot overflow; neither a "0x" prefix nor a sign is
  // accepted.
  if (text.empty() || text.size() > 8) return false;
  uint32_t parsed = 0;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, parsed, 16);
  if (error != std::errc() || end != last) return false;
  value = parsed;
  return true;
}

std::string NormalizeDecimalSeparator(std::string_view text, char separator) {
  std::string out(text);
  NormalizeDecimalSeparatorInPlace(out, separator);
  return out;
}

char ForeignDecimalSeparator(std::string_view text, char separator) {
  // The first character is never examined, so a leading '.' or ',' is not taken for a separator,
  // and '.' wins when both occur. "1.5" with ',' returns '.'; 0 means nothing needs changing.
  if (text.size() < 2) return 0;
  char found = 0;
  if (text.find('.', 1) != std::string_view::npos) {
    found = '.';
  } else if (text.find(',', 1) != std::string_view::npos) {
    found = ',';
  }
  return found == separator ? 0 : found;
}

void NormalizeDecimalSeparatorInPlace(std::string& text, char separator) {
  const char found = ForeignDecimalSeparator(text, separator);
  // Every occurrence of the foreign separator from the second character on is replaced: "1.5"
  // becomes "1,5".
  if (found != 0) std::replace(text.begin() + 1, text.end(), found, separator);
}

}  // namespace orb
