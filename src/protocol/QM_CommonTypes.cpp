/*
 * Implements the protocol's shared value types: result and report-type names, the Phase value
 * (whole cycles in an int64 High plus a double fraction Low), the fixed byte block of a report
 * record, device information, debug switches, FPGA frames and high-resolution channel settings.
 * Phase text is first read by a one-pass parser that takes eight characters at a time, and by a
 * general reader when the text does not have the plain shape. Phase formatting writes backwards
 * into stack buffers that end at `end` and then appends once; phases that cannot be normalised, or
 * that need more than 19 decimals, take string-based fallbacks. The value setters of a report go
 * through SetValues, which clears the block but keeps its device time. Every setter empties the
 * FDbgString cache that ToString fills.
 */
#include "protocol/QM_CommonTypes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#include "protocol/ByteOrder.h"
#include "protocol/PhaseFixedWidth.h"
#include "protocol/QM_Header.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace {

// Indexed by the low seven bits of a result code, as ResultName does it, so entry i is the name
// shown for code i.
constexpr std::string_view kResultNames[kResultCount] = {
    "QM_No_Err",
    "QM_No_Err",  // QM_No_Err_ASCII shows as success
    "QM_No_Err_Recovered",
    "QM_System_Err",
    "QM_Err_BadFormat",
    "QM_Err_BadFormatIgnore",
    "QM_Err_ReceiveBufferCleared",
    "QM_Err_ReceiveBufferOverflow",
    "QM_Err_DataTransferInterrupted",
    "QM_DLL_internalError",
    "QM_CmdIgnored",
    "QM_WriteError",
    "QM_DeviceNotConnected",
    "QM_DeviceNotFound",
    "QM_TooManyUser",
    "QM_HardwareFault",
    "QM_Err_Exception",
    "QM_Err_SourceNotFound",
    "QM_Err_DeviceResetted",
    "QM_CAN_Err",
    "QM_Err_EndOfFile",
    "QM_FTDI_ConfigError",
    "QM_FTDI_LoadError",
    "QM_FTDI_ReadError",
    "QM_FTDI_VCPError",
    "QM_Err_ServerDown",
    "QM_RpcCallFailed",
    "QM_RpcCallDenied",
    "QM_RpcResponseBadFormat",
    "QM_ServerNotConnected",
    "QM_NetworkNotConnected",
    "QM_SocketError",
    "QM_Err_CreateServerFailed",
    "QM_Err_StartServerFailed",
    "QM_Err_StopServerFailed",
    "QM_Err_ConnectFailed",
    "QM_Err_RequestTimeout",
    "QM_Err_RequestDenied",
    "QM_Err_RequestFailed",
    "QM_Err_ReceiveServerFailed",
    "QM_Err_RepeatRequest",
    "QM_Err_PingFailed",
    "QM_Err_Reconnected",
    "QM_Err_Disconnected",
    "QM_Err_AlreadyConnected",
    "QM_Err_NoWatch",
    "QM_Err_WatchErrorMsg",
};

// Indexed by TQM_ReportType value; ReportTypeName returns an empty view for any other value.
constexpr std::string_view kReportTypeNames[] = {"None",  "Error",  "Message",
                                                 "Phase", "Double", "Int32"};

// Doubles in [-2^63, 2^63) convert to int64 without undefined behaviour.
bool FitsInt64(double x) { return x >= -9223372036854775808.0 && x < 9223372036854775808.0; }

// Splits q into whole cycles and fraction; a whole part that High cannot hold
// stays in the fraction.
Phase SplitWhole(double q, double extraLow) {
  Phase result;
  // Example: q=7.25 and extraLow=0.5 give High 7 and Low 0.75 before Normalize. If the whole part
  // is out of range, High keeps its default-constructed value and all of q goes into Low.
  const double whole = std::trunc(q);
  if (FitsInt64(whole)) {
    result.High = static_cast<int64_t>(whole);
    result.Low = (q - whole) + extraLow;
  } else {
    result.Low = q + extraLow;
  }
  result.Normalize();
  return result;
}

// 10^0 to 10^15: fractions of up to 15 digits are read exactly.
constexpr std::array<double, 16> kPowersOfTen = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// Also true for empty text, so FromText accepts a text that has a separator but no fraction
// digits.
bool IsDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

template <typename Table>
bool InTable(int index, const Table& table) {
  // Negative indexes fail before the size_t cast, which would otherwise wrap them to huge values.
  return index >= 0 && static_cast<size_t>(index) < std::size(table);
}

}  // namespace

std::string_view ResultName(uint8_t code) {
  // The top bit of the code is dropped before the lookup, so 0x83 and 0x03 name the same result.
  // Codes past the table get a fixed fallback text.
  const int index = code & 0x7F;
  return index < kResultCount ? kResultNames[index] : "kein QM_Result";
}

std::string_view ReportTypeName(uint8_t type) {
  return InTable(type, kReportTypeNames) ? kReportTypeNames[type] : std::string_view();
}

// ---- Phase ----------------------------------------------------------------

void Phase::FromDouble(double x) { *this = SplitWhole(x, 0.0); }

// Moves the whole cycles gathered in Low into High, so that Low keeps the sign of the total.
// Example: {5, 2.75} gives {7, 0.75}; for {-5, -2.25} the total is negative, ceil gives -2, and
// the result is {-7, -0.25}. If Low is not finite, its whole part is outside int64, or High would
// overflow, p comes back unchanged and moved stays false.
Phase Phase::WithWholeMoved(Phase p, bool& moved) {
  moved = false;
  if (!std::isfinite(p.Low)) return p;
  // The sign of the whole phase, not of Low alone, picks floor or ceil, so the fraction that is
  // left has the same sign as the total.
  const bool negative = static_cast<double>(p.High) + p.Low < 0;
  const double whole = negative ? std::ceil(p.Low) : std::floor(p.Low);
  if (!FitsInt64(whole)) return p;
  int64_t high = 0;
  if (__builtin_add_overflow(p.High, static_cast<int64_t>(whole), &high)) return p;
  // Case for the correction below: High 3 and Low -1e-20 give a positive total, and floor gives
  // -1, so high becomes 2. Then -1e-20 + 1 rounds to exactly 1.0, and the step that follows makes
  // it High 3, Low 0. If adding one would overflow, low stays at 1.0.
  double low = p.Low - whole;
  // A tiny fraction of the other sign rounds to a whole cycle.
  if (!negative && low >= 1.0 && !__builtin_add_overflow(high, int64_t{1}, &high)) low -= 1.0;
  if (negative && low <= -1.0 && !__builtin_add_overflow(high, int64_t{-1}, &high)) low += 1.0;
  moved = true;
  return Phase{high, low};
}

namespace {

// Repeats byte c in all eight bytes of a word, to give a constant that works on each byte at once.
constexpr uint64_t kEightBytes(char c) { return 0x0101010101010101u * static_cast<uint8_t>(c); }

// Eight characters at `p` as one little-endian word.
uint64_t LoadEight(const char* p) {
  // memcpy reads the eight bytes at any alignment. The swap on big-endian hosts keeps the first
  // character in the lowest byte, as the digit helpers expect. The caller must have eight readable
  // bytes from p.
  uint64_t word = 0;
  std::memcpy(&word, p, 8);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// How many of the eight characters, from the lowest byte on, are digits
// before the first other character. Carries of the addition run only from
// a non-digit into later bytes, so they never hide the first one.
int LeadingDigits(uint64_t word) {
  // A byte is a digit when its upper nibble equals that of '0' and still does after adding 6,
  // which rules out low nibbles above 9. Each non-digit leaves set bits in its byte of `other`,
  // and countr_zero/8 is the index of the first one. Example: "12a45678" gives 2.
  const uint64_t other = ((word & kEightBytes('\xF0')) ^ kEightBytes('0')) |
                         (((word + kEightBytes('\x06')) & kEightBytes('\xF0')) ^ kEightBytes('0'));
  return other == 0 ? 8 : std::countr_zero(other) / 8;
}

// The value of eight decimal digits, the first in the lowest byte.
uint32_t EightDigitsValue(uint64_t word) {
  // Example for "12345678", first digit lowest: after the subtraction the bytes hold 1 to 8. The
  // next step pairs neighbours into 12, 34, 56 and 78 in 16-bit lanes, then 1234 and 5678 in
  // 32-bit lanes, and the last step gives 12345678. All eight bytes must be digits.
  word -= kEightBytes('0');
  word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FFu;
  word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFFu;
  return static_cast<uint32_t>((word * 10000 + (word >> 32)) & 0xFFFFFFFFu);
}

// The value of the first `digits` (1..8) characters of `word`, all digits.
uint32_t LeadingDigitsValue(uint64_t word, int digits) {
  if (digits == 8) return EightDigitsValue(word);
  // Moved to the top, with zeros in front.
  const int shift = 8 * (8 - digits);
  return EightDigitsValue((word << shift) | (kEightBytes('0') >> (8 * digits)));
}

// kTenTo[d] scales the value read so far before d more digits are appended; d is never above 8.
constexpr std::array<uint64_t, 9> kTenTo = {1,       10,        100,        1'000,      10'000,
                                            100'000, 1'000'000, 10'000'000, 100'000'000};

// Reads the run of digits from p on into `value`; false when the run has
// more than `limit` digits. Texts of eight characters or more (from `begin`)
// are read a word at a time; the last word of such a text is the one that
// ends at `end`.
// Inline, so that the position and the value stay in registers.
[[gnu::always_inline]] inline bool ReadDigits(const char*& p, const char* begin, const char* end,
                                              int limit, uint64_t& value, int& count) {
  // The word path needs at least eight bytes from begin, so that LoadEight(end - 8) stays inside
  // the text; shorter texts are read byte by byte below.
  if (end - begin >= 8) {
    while (p != end) {
      const int available = static_cast<int>(std::min<ptrdiff_t>(end - p, 8));
      // For a tail shorter than eight bytes, the eight bytes that end at end are loaded and
      // shifted right so the tail sits in the low bytes. Example: with available 3 the shift is 40
      // bits, which leaves the last three characters with zero bytes above them.
      const uint64_t word =
          available == 8 ? LoadEight(p) : LoadEight(end - 8) >> (8 * (8 - available));
      const int digits = LeadingDigits(word);  // the zero bytes above a short word stop it
      // A word is taken whole or not at all, so going over the limit returns false before value
      // changes.
      if (count + digits > limit) return false;
      if (digits > 0)
        value = value * kTenTo[static_cast<size_t>(digits)] + LeadingDigitsValue(word, digits);
      p += digits;
      count += digits;
      // Fewer than eight digits means a non-digit or the end was reached, so the run is over.
      if (digits < 8) break;
    }
    return true;
  }
  while (p != end && *p >= '0' && *p <= '9') {
    // Checked before the digit is added, so count never exceeds limit and a longer run returns
    // false.
    if (count == limit) return false;
    value = value * 10 + static_cast<uint64_t>(*p++ - '0');
    ++count;
  }
  return true;
}

// The shape of nearly every phase field, read in one pass: blanks, an
// optional '-', 1 to 18 digits, a decimal separator and at most 15 digits.
// False for anything else, which the general reading below handles.
bool ReadPlainPhase(std::string_view text, int64_t& high, double& low, int& decimals) {
  const char* p = text.data();
  const char* const end = p + text.size();
  // Skips spaces eight at a time. XOR with a word of spaces leaves zero bytes where the spaces
  // were, so countr_zero/8 is the offset of the first other character. Tabs, and a tail shorter
  // than eight, go to the loop that follows.
  while (end - p >= 8) {
    const uint64_t blanks = LoadEight(p) ^ kEightBytes(' ');
    if (blanks != 0) {
      p += std::countr_zero(blanks) / 8;
      break;
    }
    p += 8;
  }
  while (p != end && (*p == ' ' || *p == '\t')) ++p;
  const bool negative = p != end && *p == '-';
  if (negative) ++p;
  uint64_t whole = 0;
  int wholeDigits = 0;
  // At most 18 whole digits, so whole stays below 10^18 and fits int64 with either sign.
  if (!ReadDigits(p, text.data(), end, 18, whole, wholeDigits)) return false;
  // A text without a separator, or with no whole digits as in ".5", is left to the general reader.
  if (wholeDigits == 0 || p == end || (*p != '.' && *p != ',')) return false;
  ++p;
  uint64_t digits = 0;
  // The fraction may have 0 to 15 digits and must run to the end of the text; trailing blanks or
  // other characters send the text to the general reader. Example: "  -12.50" gives high -12, low
  // -0.5 and decimals 2.
  int fractionDigits = 0;
  if (!ReadDigits(p, text.data(), end, static_cast<int>(kPowersOfTen.size()) - 1, digits,
                  fractionDigits) ||
      p != end) {
    return false;
  }
  // For "-0.5" high is 0, so only low carries the sign.
  high = negative ? -static_cast<int64_t>(whole) : static_cast<int64_t>(whole);
  // Both below 2^53, so exact: their quotient is the correctly rounded
  // fraction, as the parser would read it.
  const double fraction =
      static_cast<double>(digits) / kPowersOfTen[static_cast<size_t>(fractionDigits)];
  low = negative ? -fraction : fraction;
  decimals = fractionDigits;
  return true;
}

}  // namespace

// Returns the number of fraction digits read, 0 when there is no separator, or -1 when the whole
// part or the fraction is not a number. On -1, High and Low are left as they were. The stored
// result is not normalised.
int Phase::FromText(std::string_view text) {
  int decimals = 0;
  if (ReadPlainPhase(text, High, Low, decimals)) return decimals;
  // Searched by hand: find_first_of with a set calls memchr per character,
  // and reports are made of these fields.
  const auto separator =
      std::find_if(text.begin(), text.end(), [](char c) { return c == '.' || c == ','; });
  // Everything before the separator, blanks and sign included, goes to TryTextToInt64 as the whole
  // part.
  const std::string_view whole(text.begin(), separator);
  const std::string_view fraction =
      separator == text.end() ? std::string_view() : std::string_view(separator + 1, text.end());
  int64_t high = 0;
  if (!IsDigits(fraction) || !TryTextToInt64(whole, high)) return -1;
  double low = 0;
  // Up to 15 fraction digits use the exact integer division; longer fractions are parsed as "0."
  // followed by at most 40 digits.
  if (fraction.size() < kPowersOfTen.size()) {
    // Both below 2^53, so exact: their quotient is the correctly rounded
    // fraction, as the parser would read it.
    uint64_t digits = 0;
    for (const char c : fraction) digits = digits * 10 + static_cast<uint64_t>(c - '0');
    low = static_cast<double>(digits) / kPowersOfTen[fraction.size()];
  } else {
    // Digits beyond the 40th cannot change the double.
    std::array<char, 42> buffer{'0', '.'};
    const size_t used = std::min(fraction.size(), buffer.size() - 2);
    std::copy_n(fraction.begin(), used, buffer.begin() + 2);
    TryTextToFloat(std::string_view(buffer.data(), used + 2), low);
  }
  // The sign comes from the first non-blank character, not from high, because a whole part of "-0"
  // parses to 0. Example: " -0.25" gives High 0 and Low -0.25.
  const auto sign =
      std::find_if(text.begin(), text.end(), [](char c) { return c != ' ' && c != '\t'; });
  High = high;
  Low = sign != text.end() && *sign == '-' ? -low : low;
  return static_cast<int>(fraction.size());
}

Phase Phase::DivBy(const Phase& a, double x) {
  // Example: a={3, 0.5} and x=2 give q 1.5, so High 1 and Low 0.5 + 0.25 = 0.75, which is then
  // normalised.
  return SplitWhole(static_cast<double>(a.High) / x, a.Low / x);
}

Phase Phase::MulBy(const Phase& a, double x) {
  // Same split as DivBy, with both parts multiplied by x.
  return SplitWhole(static_cast<double>(a.High) * x, a.Low * x);
}

std::string PhaseToFixed(const Phase& phase, int decimals, const NumberFormat& format) {
  std::string text;
  AppendPhaseFixed(text, phase, decimals, format);
  return text;
}

namespace {

// Room for a phase in fixed notation: sign, 20 whole digits, separator and
// up to 19 decimals.
constexpr size_t kPhaseTextRoom = kFixedTextRoom;

// The sign and the whole cycles of a normalised phase, one more when its
// fraction rounds up to a whole cycle, written so that they end just before
// `end`.
char* WriteSignedWholeBefore(char* end, const Phase& p, bool carry) {
  // Either part being negative makes the text negative, so High 0 with Low -0.25 still gets its
  // '-'.
  const bool negative = p.High < 0 || p.Low < 0;
  // The negation is done in unsigned arithmetic, so INT64_MIN gives a magnitude of 2^63 without
  // signed overflow.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(p.High) : static_cast<uint64_t>(p.High);
  if (carry) ++magnitude;
  char* first = WriteDigitsBefore(end, magnitude, 1);
  if (negative) *--first = '-';
  return first;
}

// The fixed text of a normalised phase, written backwards so that it ends
// just before `end`: "0.ddd" of the fraction (or "1.000" when it rounds up)
// with the whole cycles in place of its leading digit. nullptr when the
// fraction takes the general path (more than 19 decimals).
char* FormatNormalisedPhaseBefore(char* end, const Phase& p, int decimals, char separator) {
  // fraction points at the leading '0' or '1' of the formatted fraction.
  char* const fraction = FormatFixedBefore(end, std::fabs(p.Low), decimals, separator);
  if (fraction == nullptr) return nullptr;
  // The whole digits end at fraction+1 and overwrite that leading digit; a leading '1' carries
  // into the whole count. Example: {-3, -0.9996} with 3 decimals formats the fraction as "1.000",
  // so the magnitude becomes 4 and the text "-4.000".
  return WriteSignedWholeBefore(fraction + 1, p, *fraction == '1');
}

}  // namespace

char* FormatPhaseFixedBefore(char* end, const Phase& phase, int decimals, char separator) {
  Phase p = phase;
  // Works on a copy. A phase that cannot be normalised gives nullptr, and the caller falls back;
  // negative decimals count as 0.
  if (!p.Normalize()) return nullptr;
  return FormatNormalisedPhaseBefore(end, p, std::max(decimals, 0), separator);
}

void AppendPhaseFixed(std::string& out, const Phase& phase, int decimals,
                      const NumberFormat& format) {
  Phase p = phase;
  if (!p.Normalize()) {
    // A phase that cannot be normalised is printed from its double value with 17 significant
    // digits.
    AppendFloatFixedSignificant(out, p.ToDouble(), decimals, 17, format);
    return;
  }
  decimals = std::max(decimals, 0);
  std::array<char, kPhaseTextRoom> text;
  char* const end = text.data() + text.size();
  if (const char* first = FormatNormalisedPhaseBefore(end, p, decimals, format.DecimalSeparator)) {
    out.append(first, static_cast<size_t>(end - first));
    return;
  }
  // "0.ddd" or, when the fraction rounds up, "1.000".
  std::string fraction;
  // This path formats the fraction as a string and writes the sign and whole digits at the end of
  // the buffer. It then appends the fraction from its separator on, dropping its leading digit.
  AppendFloatFixed(fraction, std::fabs(p.Low), decimals, format);
  const char* const whole = WriteSignedWholeBefore(end, p, fraction[0] == '1');
  out.append(whole, static_cast<size_t>(end - whole));
  out.append(fraction, 1);
}

void AppendPhaseFixedWidth(std::string& out, const Phase& phase, int width, int decimals,
                           const NumberFormat& format) {
  // The extra kMaxFieldWidth bytes in front of the text leave room to write the padding into the
  // same buffer.
  std::array<char, kPhaseTextRoom + kMaxFieldWidth> text;
  char* const end = text.data() + text.size();
  const char* const first = FormatPhaseFixedBefore(end, phase, decimals, format.DecimalSeparator);
  // The width is clamped to 0..kMaxFieldWidth. Text longer than the width is cut on the right,
  // which keeps the sign and leading digits. Example: "12.50" at width 8 becomes "   12.50", and
  // "123456.789" at width 6 becomes "123456".
  const auto wanted = static_cast<size_t>(std::clamp(width, 0, kMaxFieldWidth));
  if (first == nullptr) {
    const size_t start = out.size();
    AppendPhaseFixed(out, phase, decimals, format);
    const size_t length = out.size() - start;
    if (length < wanted) out.insert(start, wanted - length, ' ');
    if (length > wanted) out.resize(start + wanted);
    return;
  }
  // The padding goes into the buffer too, so that the field is one append.
  const auto length = static_cast<size_t>(end - first);
  if (length >= wanted) {
    out.append(first, wanted);
    return;
  }
  char* const begin = end - wanted;
  std::fill_n(begin, wanted - length, ' ');
  out.append(begin, wanted);
}

std::string Phase::ToFixedText(const Phase& phase, int decimals, const NumberFormat& format) {
  std::string text;
  AppendFixedText(text, phase, decimals, format);
  return text;
}

void Phase::AppendFixedText(std::string& out, const Phase& phase, int decimals,
                            const NumberFormat& format) {
  const size_t start = out.size();
  // Right-aligns the whole part in 25 - decimals columns, so separators line up whatever the
  // decimals, and caps the field at 26 characters. Example: "-12.500" with 3 decimals has width 22
  // and a whole part 3 long, so it gets 19 spaces and is 26 characters in all.
  const size_t width = static_cast<size_t>(std::max(25 - std::max(decimals, 0), 0));
  std::array<char, kPhaseTextRoom> text;
  char* const end = text.data() + text.size();
  if (const char* const first =
          FormatPhaseFixedBefore(end, phase, decimals, format.DecimalSeparator)) {
    // Straight into place, without shifting the text for the padding.
    const auto length = static_cast<size_t>(end - first);
    // The whole part is the text without the separator and the decimals; with decimals 0 it is the
    // whole text.
    const size_t wholeLength = decimals > 0 ? length - static_cast<size_t>(decimals) - 1 : length;
    if (wholeLength < width) out.append(width - wholeLength, ' ');
    out.append(first, static_cast<size_t>(end - first));
    if (out.size() - start > 26) out.resize(start + 26);
    return;
  }
  AppendPhaseFixed(out, phase, decimals, format);
  // Here the whole part is found by scanning the leading '-' and digits of the text just appended.
  size_t wholeEnd = start;
  while (wholeEnd < out.size() &&
         (out[wholeEnd] == '-' || (out[wholeEnd] >= '0' && out[wholeEnd] <= '9'))) {
    ++wholeEnd;
  }
  const size_t wholeLength = wholeEnd - start;
  if (wholeLength < width) out.insert(start, width - wholeLength, ' ');
  if (out.size() - start > 26) out.resize(start + 26);
}

// ---- TQM_ReportStruct ------------------------------------------------------

namespace rl = report_layout;

// Zeroes the whole block, type included, so the record reads as rt_None.
void TQM_ReportStruct::Clear() {
  FIntern.fill(0);
  FDbgString.clear();
}

void TQM_ReportStruct::SetValues(TQM_ReportType type, uint16_t header, int length) {
  // The device time is read before Clear wipes it, so a record rebuilt by any value setter keeps
  // its millisecond stamp.
  const int64_t ms = GetDeviceMs();
  Clear();
  FIntern[rl::kType] = type;
  StoreLE<int64_t>(&FIntern[rl::kDeviceMs], ms);
  StoreLE<uint16_t>(&FIntern[rl::kHeader], header);
  StoreLE<int32_t>(&FIntern[rl::kLength], length);
}

namespace {

// One copy, not a loop over the bytes: the payloads come at every report.
void CopyPayload(uint8_t* to, std::string_view bytes) {
  if (!bytes.empty()) std::memcpy(to, bytes.data(), bytes.size());
}

}  // namespace

// Text longer than kMaxPayload is replaced by a QM_Err_BadFormat record that names the length; the
// nested call carries only that short text.
void TQM_ReportStruct::SetError(TQM_Result code, std::string_view text) {
  if (text.size() > rl::kMaxPayload) {
    std::string replaced = "Error text too long (";
    AppendIntText(replaced, static_cast<int64_t>(text.size()));
    replaced += ')';
    SetError(QM_Err_BadFormat, replaced);
    return;
  }
  SetValues(rt_Error, 0, static_cast<int>(text.size()));
  // The result code sits in its own byte, which GetErrorCode and ToString read only for rt_Error
  // records.
  FIntern[rl::kResult] = code;
  CopyPayload(&FIntern[rl::kPayload], text);
}

// An overlong payload turns the record into an error, as in SetError.
void TQM_ReportStruct::SetMessage(uint16_t header, std::string_view payload) {
  if (payload.size() > rl::kMaxPayload) {
    std::string text = "Message too long (";
    AppendIntText(text, static_cast<int64_t>(payload.size()));
    text += ')';
    SetError(QM_Err_BadFormat, text);
    return;
  }
  SetValues(rt_Message, header, static_cast<int>(payload.size()));
  CopyPayload(&FIntern[rl::kPayload], payload);
}

namespace {

// The error that a value count outside 0..24 turns a record into.
void SetCountError(TQM_ReportStruct& record, int count) {
  std::string text = "Invalid value count ";
  AppendIntText(text, count);
  record.SetError(QM_Err_BadFormat, text);
}

// count may not exceed kMaxChannels, the number of values the payload arrays hold.
bool ValidCount(int count) { return count >= 0 && count <= kMaxChannels; }

}  // namespace

void TQM_ReportStruct::SetDoubles(uint16_t header, int count, const TQM_Doubles& values) {
  if (!ValidCount(count)) return SetCountError(*this, count);
  SetValues(rt_Double, header, count * 8);
  for (int i = 0; i < count; ++i) {
    StoreLE<double>(&FIntern[rl::kPayload + static_cast<size_t>(i) * 8],
                    values[static_cast<size_t>(i)]);
  }
}

void TQM_ReportStruct::SetDoublesRaw(uint16_t header, std::string_view bytes) {
  // Raw bytes must be a whole number of doubles and must fit the payload; otherwise the record
  // becomes an error that names the length.
  if (bytes.size() > rl::kMaxPayload || bytes.size() % 8 != 0) {
    std::string text = "Invalid data len ";
    AppendIntText(text, static_cast<int64_t>(bytes.size()));
    SetError(QM_Err_BadFormat, text);
    return;
  }
  SetValues(rt_Double, header, static_cast<int>(bytes.size()));
  CopyPayload(&FIntern[rl::kPayload], bytes);
}

void TQM_ReportStruct::SetPhases(uint16_t header, int count, const TQM_ReportPhases& phases) {
  if (!ValidCount(count)) return SetCountError(*this, count);
  // Each phase takes 16 bytes: High as a little-endian int64, then Low as a double.
  SetValues(rt_Phase, header, count * 16);
  for (int i = 0; i < count; ++i) {
    uint8_t* at = &FIntern[rl::kPayload + static_cast<size_t>(i) * 16];
    StoreLE<int64_t>(at, phases[static_cast<size_t>(i)].High);
    StoreLE<double>(at + 8, phases[static_cast<size_t>(i)].Low);
  }
}

void TQM_ReportStruct::SetInt32(uint16_t header, int count, const TQM_Int32& values) {
  if (!ValidCount(count)) return SetCountError(*this, count);
  // count counts pairs of 32-bit words: the length is count*8 and 2*count words are stored.
  // Example: count 3 stores 6 words with length 24, which GetValueCount reads back as 6.
  SetValues(rt_Int32, header, count * 8);
  for (int i = 0; i < 2 * count; ++i) {
    StoreLE<uint32_t>(&FIntern[rl::kPayload + static_cast<size_t>(i) * 4],
                      values[static_cast<size_t>(i)]);
  }
}

void TQM_ReportStruct::SetDeviceMs(int64_t ms) {
  // The cache is emptied because the debug text shows the ms value.
  StoreLE<int64_t>(&FIntern[rl::kDeviceMs], ms);
  FDbgString.clear();
}

void TQM_ReportStruct::SetTimestamp(uint32_t tenths) {
  uint8_t bytes[4];
  // Stored big-endian, unlike the block fields, so GetCardinal and GetTimestamp read it back with
  // LoadBE32.
  StoreBE32(bytes, tenths);
  SetMessage(kHeaderTimestampTenths, std::string_view(reinterpret_cast<const char*>(bytes), 4));
}

void TQM_ReportStruct::SetIntern(const TQM_ReportStructBase& block) {
  // Copies a block as received; its stored length is used only through the clamp in GetLength.
  FIntern = block;
  FDbgString.clear();
}

TQM_ReportType TQM_ReportStruct::GetReportType() const {
  return static_cast<TQM_ReportType>(FIntern[rl::kType]);
}

int64_t TQM_ReportStruct::GetDeviceMs() const { return LoadLE<int64_t>(&FIntern[rl::kDeviceMs]); }

TQM_Result TQM_ReportStruct::GetErrorCode() const {
  // Non-error records report QM_No_Err whatever their result byte holds.
  return GetReportType() == rt_Error ? static_cast<TQM_Result>(FIntern[rl::kResult]) : QM_No_Err;
}

int TQM_ReportStruct::GetHeader() const {
  switch (GetReportType()) {
    case rt_Message:
    case rt_Phase:
    case rt_Double:
    case rt_Int32:
      // Only message and value records have a header; rt_None, rt_Error and unknown types give -1.
      return LoadLE<uint16_t>(&FIntern[rl::kHeader]);
    default:
      return -1;
  }
}

int TQM_ReportStruct::GetLength() const {
  // The clamp to 0..kMaxPayload keeps views and getters within the payload area, even for a block
  // set through SetIntern.
  return std::clamp(LoadLE<int32_t>(&FIntern[rl::kLength]), 0, rl::kMaxPayload);
}

int TQM_ReportStruct::GetValueCount() const {
  int size = 0;
  switch (GetReportType()) {
    case rt_Phase:
      size = 16;
      break;
    case rt_Double:
      size = 8;
      break;
    case rt_Int32:
      size = 4;
      break;
    default:
      return 0;
  }
  const int length = GetLength();
  // Example: an rt_Int32 record of length 24 gives 6; a length that is not a multiple of the value
  // size gives 0.
  return length % size == 0 ? length / size : 0;
}

std::string_view TQM_ReportStruct::PayloadView() const {
  return std::string_view(reinterpret_cast<const char*>(&FIntern[rl::kPayload]),
                          static_cast<size_t>(GetLength()));
}

std::string TQM_ReportStruct::GetPayload() const { return std::string(PayloadView()); }

uint16_t TQM_ReportStruct::GetWord() const {
  // Needs at least two payload bytes, otherwise 0xFFFF stands for no value; GetCardinal works the
  // same way with four bytes and 0xFFFFFFFF.
  return GetLength() > 1 ? LoadBE16(&FIntern[rl::kPayload]) : 0xFFFF;
}

uint32_t TQM_ReportStruct::GetCardinal() const {
  return GetLength() > 3 ? LoadBE32(&FIntern[rl::kPayload]) : 0xFFFFFFFF;
}

uint32_t TQM_ReportStruct::GetTimestamp() const {
  const int header = GetHeader();
  // Only the two timestamp headers give a value; any other header gives 0xFFFFFFFF, the same as a
  // too-short payload.
  return header == kHeaderTimestamp || header == kHeaderTimestampTenths ? GetCardinal()
                                                                        : 0xFFFFFFFF;
}

std::string TQM_ReportStruct::GetErrorText() const {
  return GetReportType() == rt_Error ? GetPayload() : std::string();
}

double TQM_ReportStruct::DoubleAt(int index) const {
  // Expects index below GetLength()/8; PhaseAt and UInt32At expect the same with 16 and 4.
  return LoadLE<double>(&FIntern[rl::kPayload + static_cast<size_t>(index) * 8]);
}

Phase TQM_ReportStruct::PhaseAt(int index) const {
  const uint8_t* at = &FIntern[rl::kPayload + static_cast<size_t>(index) * 16];
  return Phase{LoadLE<int64_t>(at), LoadLE<double>(at + 8)};
}

uint32_t TQM_ReportStruct::UInt32At(int index) const {
  return LoadLE<uint32_t>(&FIntern[rl::kPayload + static_cast<size_t>(index) * 4]);
}

TQM_Doubles TQM_ReportStruct::GetDoubles() const {
  TQM_Doubles values{};
  // At most kMaxChannels values are copied, and slots past the stored count stay zero; the record
  // type is not checked.
  const int count = std::min(GetLength() / 8, kMaxChannels);
  for (int i = 0; i < count; ++i) values[static_cast<size_t>(i)] = DoubleAt(i);
  return values;
}

TQM_ReportPhases TQM_ReportStruct::GetPhases() const {
  TQM_ReportPhases phases{};
  const int count = std::min(GetLength() / 16, kMaxChannels);
  for (int i = 0; i < count; ++i) phases[static_cast<size_t>(i)] = PhaseAt(i);
  return phases;
}

TQM_Int32 TQM_ReportStruct::GetInt32() const {
  TQM_Int32 values{};
  // Int32 arrays hold two words per channel, hence the limit of 2*kMaxChannels.
  const int count = std::min(GetLength() / 4, 2 * kMaxChannels);
  for (int i = 0; i < count; ++i) values[static_cast<size_t>(i)] = UInt32At(i);
  return values;
}

namespace {

// Message headers whose payload the debug text shows as text, not hex.
bool ShowsPayloadAsText(int header) {
  return header == kHeaderVersion || header == kHeaderBufferCleared ||
         header == kHeaderConnectedUsers || header == kHeaderBufferOverflow ||
         header == kHeaderAppData || header >= kHeaderUnsupportedMode;
}

}  // namespace

const std::string& TQM_ReportStruct::ToString() const {
  // FDbgString is filled on the first call and emptied by the setters. An rt_None record leaves it
  // empty, so each call rebuilds it and returns at once.
  if (!FDbgString.empty()) return FDbgString;
  const TQM_ReportType type = GetReportType();
  std::string& out = FDbgString;
  if (type == rt_None) return out;
  if (type == rt_Error) {
    out += "Error ";
    out += ResultName(FIntern[rl::kResult]);
    out += ": ";
    out += PayloadView();
    return out;
  }
  const int header = LoadLE<uint16_t>(&FIntern[rl::kHeader]);
  const int length = GetLength();
  // Room for the longest form of the values (a double in 23 characters per
  // 8 bytes), so that the text is not moved while it grows.
  out.reserve(64 + 3 * static_cast<size_t>(std::max(length, 0)));
  out += ReportTypeName(type);
  out += " ms=";
  out += IntToGroupedText(GetDeviceMs(), '.');
  out += " header=0x";
  AppendIntHex(out, static_cast<uint64_t>(header), 4);
  out += " len=";
  // The raw stored length is shown rather than the clamped one, while the loops below use the
  // clamped length.
  AppendIntText(out, LoadLE<int32_t>(&FIntern[rl::kLength]));
  switch (type) {
    case rt_Message:
      // Two- and four-byte payloads show as one big-endian hex number, as GetWord and GetCardinal
      // read them. Other lengths show as text for the headers in ShowsPayloadAsText and as hex
      // bytes otherwise.
      if (length == 2) {
        out += " 0x";
        AppendIntHex(out, GetWord(), 4);
      } else if (length == 4) {
        out += " 0x";
        AppendIntHex(out, GetCardinal(), 8);
      } else {
        out += ' ';
        if (ShowsPayloadAsText(header)) {
          out += PayloadView();
        } else {
          AppendBytesAsHex(out, PayloadView());
        }
      }
      break;
    case rt_Phase:
      out += " Phases: ";
      for (int i = 0; i < length / 16; ++i) {
        const Phase phase = PhaseAt(i);
        out += ' ';
        AppendIntText(out, phase.High);
        out += ' ';
        AppendFloatText(out, phase.Low);
      }
      break;
    case rt_Double:
      out += " Doubles:";
      for (int i = 0; i < length / 8; ++i) {
        out += ' ';
        AppendFloatText(out, DoubleAt(i));
      }
      break;
    case rt_Int32:
      out += " Int32:  ";
      for (int i = 0; i < length / 4; ++i) {
        out += ' ';
        AppendIntHex(out, UInt32At(i), 8);
      }
      break;
    default:
      break;
  }
  return out;
}

std::string TQM_ReportStruct::DoublesToText() const {
  std::string out;
  if (GetReportType() != rt_Double) return out;
  for (int i = 0; i < GetLength() / 8; ++i) {
    // Each value goes in a 14-wide field with 3 decimals followed by ';', so three doubles give
    // three fields and three semicolons. Other record types give an empty text.
    out += FloatToFixedWidth(DoubleAt(i), 14, 3);
    out += ';';
  }
  return out;
}

// ---- Enumeration names -----------------------------------------------------

std::string_view PeerTypeName(int type) {
  static constexpr std::string_view kNames[] = {"unknown", "Coldfire", "ESP"};
  // Out-of-range types fall back to the "unknown" entry here. CmdResponseTypeName adds the number
  // to that word, DeviceStartStateName gives an empty view, and DeviceTypeName gives only the
  // number.
  return InTable(type, kNames) ? kNames[type] : kNames[0];
}

std::string_view FPGATypeName(int type) {
  static constexpr std::string_view kNames[] = {"unknown", "Altera", "MicroSemi"};
  return InTable(type, kNames) ? kNames[type] : kNames[0];
}

std::string CmdResponseTypeName(int type) {
  static constexpr std::string_view kNames[] = {"none",    "interval",   "mode",  "scrambler",
                                                "channel", "PhaseReset", "Login", "readNVS"};
  if (InTable(type, kNames)) return std::string(kNames[type]);
  std::string text = "unknown ";
  AppendIntText(text, type);
  return text;
}

std::string_view DeviceStartStateName(int type) {
  static constexpr std::string_view kNames[] = {"unknown", "ColdStart", "WarmStart"};
  return InTable(type, kNames) ? kNames[type] : std::string_view();
}

std::string DeviceTypeName(int type) {
  static constexpr std::string_view kNames[] = {
      "QM_Serial",  "QM_HID",     "QM_CDC",      "QM_Remote",     "QM_BinFile",
      "QM_TxtFile", "QM_RawFile", "QM_CAN_Rack", "QM_TCP_Device", "QM_TCP_Archive",
      "QM_Simul",   "QM_FPGAUSB", "QM_FPGANet"};
  if (InTable(type, kNames)) return std::string(kNames[type]);
  std::string text;
  AppendIntText(text, type);
  return text;
}

// ---- Device information ----------------------------------------------------

namespace {

// User slots are numbered 1 to 4 and channels 1 to kMaxChannels. Outside these ranges, getters
// return empty or 0 and setters do nothing.
bool ValidUser(int n) { return n >= 1 && n <= 4; }
bool ValidChannel(int channel) { return channel >= 1 && channel <= kMaxChannels; }

}  // namespace

std::string TQM_DeviceInfo::GetConnectedUser(int n) const {
  return ValidUser(n) ? FConnectedUser[static_cast<size_t>(n - 1)] : std::string();
}

void TQM_DeviceInfo::SetConnectedUser(int n, std::string_view user) {
  if (ValidUser(n)) FConnectedUser[static_cast<size_t>(n - 1)] = user;
}

std::string TQM_DeviceInfo::GetConnectedUserU2(int n) const {
  return ValidUser(n) ? FConnectedUserU2[static_cast<size_t>(n - 1)] : std::string();
}

void TQM_DeviceInfo::SetConnectedUserU2(int n, std::string_view user) {
  if (ValidUser(n)) FConnectedUserU2[static_cast<size_t>(n - 1)] = user;
}

double TQM_DeviceInfo::GetNominalFreq(int channel) const {
  return ValidChannel(channel) ? FNominalFreq[static_cast<size_t>(channel - 1)] : 0.0;
}

void TQM_DeviceInfo::SetNominalFreq(int channel, double frequency) {
  if (ValidChannel(channel)) FNominalFreq[static_cast<size_t>(channel - 1)] = frequency;
}

std::string TQM_DeviceInfo::GetNominalFreqString() const {
  std::string text;
  // Every channel is listed, unset ones as 0, each followed by ';'.
  for (const double frequency : FNominalFreq) {
    AppendFloatText(text, frequency);
    text += ';';
  }
  return text;
}

int TQM_DeviceInfoList::AddInfo(const TQM_DeviceInfo& info) {
  // An info with the unknown serial is refused with -1. For a known serial, only the stored
  // entry's fields that are still zero or empty take the new values, so stored data is not
  // overwritten; the stored entry's index is returned.
  if (info.FSerialNumber == TQM_DeviceInfo::kUnknownSerial) return -1;
  if (TQM_DeviceInfo* entry = GetInfo(info.FSerialNumber)) {
    if (entry->FHardFeature == 0) entry->FHardFeature = info.FHardFeature;
    if (entry->FIPAddress.empty()) entry->FIPAddress = info.FIPAddress;
    for (size_t i = 0; i < entry->FNominalFreq.size(); ++i) {
      if (entry->FNominalFreq[i] == 0) entry->FNominalFreq[i] = info.FNominalFreq[i];
    }
    if (entry->FPeerType == ptUnknown) entry->FPeerType = info.FPeerType;
    return entry->FIndex;
  }
  FItems.push_back(std::make_unique<TQM_DeviceInfo>(info));
  // A new entry's index is its position at the end of the list.
  FItems.back()->FIndex = Count() - 1;
  return FItems.back()->FIndex;
}

TQM_DeviceInfo* TQM_DeviceInfoList::GetInfo(uint32_t serialNumber) {
  for (size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i]->FSerialNumber == serialNumber) {
      // FIndex is reset to the entry's place on each lookup, so it matches the list at the time of
      // the call.
      FItems[i]->FIndex = static_cast<int>(i);
      return FItems[i].get();
    }
  }
  return nullptr;
}

// ---- Debug switches --------------------------------------------------------

std::string TDebugSettings::ToText() const {
  std::string text;
  // Four characters in the order OwnLogFile, DebugLog, LowLevelLog, ReportLog, which is the order
  // FromText reads.
  for (const bool flag : {OwnLogFile, DebugLog, LowLevelLog, ReportLog}) text += flag ? '1' : '0';
  return text;
}

void TDebugSettings::FromText(std::string_view text) {
  // A text shorter than four characters leaves all switches unchanged. Any character other than
  // '1' reads as false, and characters after the fourth are ignored.
  if (text.size() < 4) return;
  OwnLogFile = text[0] == '1';
  DebugLog = text[1] == '1';
  LowLevelLog = text[2] == '1';
  ReportLog = text[3] == '1';
}

// ---- FPGA report -----------------------------------------------------------

void TQM_FpgaReport::FromBytes(std::string_view bytes) {
  *this = TQM_FpgaReport{};
  // The report is reset first, so fewer than four bytes give an empty report. The frame is a
  // big-endian Len, a big-endian Header, then the content; Len counts the two header bytes plus
  // the content.
  if (bytes.size() < 4) return;
  const auto* raw = reinterpret_cast<const uint8_t*>(bytes.data());
  Len = LoadBE16(raw);
  Header = LoadBE16(raw + 2);
  // A Len below 3 means no content, and substr stops at the end of the bytes. Example: bytes 00 05
  // 12 34 AA BB CC give Len 5, Header 0x1234 and three content bytes.
  if (Len >= 3) Content.assign(bytes.substr(4, Len - 2u));
}

std::string TQM_FpgaReport::ToBytes() {
  // Content is cut to 65533 bytes so that Len, the content plus two, fits 16 bits; both fields are
  // updated in place, which is why the method is not const.
  if (Content.size() > 0xFFFF - 2u) Content.resize(0xFFFF - 2u);
  Len = static_cast<uint16_t>(Content.size() + 2);
  std::string bytes(4, '\0');
  auto* raw = reinterpret_cast<uint8_t*>(bytes.data());
  StoreBE16(raw, Len);
  StoreBE16(raw + 2, Header);
  bytes += Content;
  return bytes;
}

std::string TQM_FpgaReport::ToDebugText() const {
  std::string text;
  AppendIntText(text, Len);
  text += ' ';
  AppendIntHex(text, Header, 4);
  text += ' ';
  AppendBytesAsHex(text, Content);
  return text;
}

// ---- High-resolution channel settings ---------------------------------------

void TOHRSettings::Clear() {
  for (TOHRSetting& setting : OHRChannels) setting.Clear();
  ErrorStr.clear();
  OHRChannelCount = 0;
}

std::string TOHRSettings::ToText() const {
  // "0;0;0/" for each channel that is not set.
  std::string text;
  text.reserve(OHRChannels.size() * 6);
  const auto appendFrequency = [&](double frequency) {
    // Zero is written as a bare '0'; other frequencies go through AppendFloatFixedSignificant with
    // FormatSettings.
    if (frequency == 0) {
      text += '0';
    } else {
      AppendFloatFixedSignificant(text, frequency, 12, 22, FormatSettings);
    }
  };
  for (size_t i = 0; i < OHRChannels.size(); ++i) {
    const TOHRSetting& channel = OHRChannels[i];
    // A channel with both frequencies zero is written as "0;0;1" or "0;0;0" according to its flag,
    // but FromText reads it back as disabled because it needs both frequencies nonzero.
    if (channel.NomFreq == 0 && channel.LOFreq == 0) {
      const std::string_view unset = channel.enabled ? "/0;0;1" : "/0;0;0";
      // The first channel has no leading '/'.
      text += i > 0 ? unset : unset.substr(1);
      continue;
    }
    if (i > 0) text += '/';
    appendFrequency(channel.NomFreq);
    text += ';';
    appendFrequency(channel.LOFreq);
    text += channel.enabled ? ";1" : ";0";
  }
  return text;
}

bool TOHRSettings::FromText(std::string_view text) {
  // Clears first. On failure, the channels read before the bad entry keep their values, the rest
  // stay cleared, and ErrorStr gives the reason.
  Clear();
  const std::vector<std::string> entries = SplitText(text, "/");
  // Entries past the channel count are ignored, and channels without an entry stay cleared.
  const size_t count = std::min(entries.size(), OHRChannels.size());
  for (size_t i = 0; i < count; ++i) {
    const std::vector<std::string> fields = SplitText(entries[i], ";");
    if (fields.size() < 3) {
      ErrorStr = "Format error";
      return false;
    }
    double frequencies[2] = {0, 0};
    for (size_t f = 0; f < 2; ++f) {
      // Each frequency field passes through NormalizeDecimalSeparator with FormatSettings'
      // separator before parsing; if parsing fails, ErrorStr names the field.
      const std::string normalized =
          NormalizeDecimalSeparator(fields[f], FormatSettings.DecimalSeparator);
      if (!TryTextToFloat(normalized, frequencies[f], FormatSettings)) {
        ErrorStr = NotAFloatMessage(fields[f]);
        return false;
      }
    }
    TOHRSetting& setting = OHRChannels[i];
    setting.NomFreq = frequencies[0];
    setting.LOFreq = frequencies[1];
    // Enabled only with both frequencies nonzero and a third field other than "0"; further fields
    // are ignored.
    setting.enabled = setting.NomFreq != 0 && setting.LOFreq != 0 && fields[2] != "0";
  }
  return true;
}

void TOHRSettings::UpdateFactors() {
  OHRChannelCount = 0;
  for (TOHRSetting& setting : OHRChannels) {
    // Factor is 1e7 divided by the difference, in long double. A channel without both frequencies,
    // or with LOFreq not below NomFreq, gets 1. Example: NomFreq 10e6 and LOFreq 9e6 give 1e7/1e6
    // = 10. OHRChannelCount counts enabled channels, usable or not.
    const bool usable =
        setting.NomFreq != 0 && setting.LOFreq != 0 && setting.NomFreq > setting.LOFreq;
    setting.Factor =
        usable ? 1e7L / (static_cast<long double>(setting.NomFreq) - setting.LOFreq) : 1.0L;
    if (setting.enabled) ++OHRChannelCount;
  }
}

std::array<uint8_t, TOHRSettings::kBlockSize> TOHRSettings::ToDeviceBlock() const {
  constexpr size_t kGroupSize = 128;
  constexpr size_t kEntrySize = 17;
  constexpr size_t kChannelsPerGroup = 6;
  static_assert(1 + kChannelsPerGroup * kEntrySize + 25 == kGroupSize);
  static_assert(4 * kGroupSize == kBlockSize && 4 * kChannelsPerGroup == kMaxChannels);
  // Four groups of 128 bytes, starting zeroed. Byte 0 of each group is its number, 1 to 4,
  // followed by six 17-byte entries: NomFreq and LOFreq as little-endian doubles, then an enabled
  // byte. The last 25 bytes stay zero, and channel group*6+k goes to entry k of its group.
  std::array<uint8_t, kBlockSize> block{};
  for (size_t group = 0; group < 4; ++group) {
    uint8_t* at = &block[group * kGroupSize];
    at[0] = static_cast<uint8_t>(group + 1);
    for (size_t k = 0; k < kChannelsPerGroup; ++k) {
      const TOHRSetting& setting = OHRChannels[group * kChannelsPerGroup + k];
      uint8_t* entry = at + 1 + k * kEntrySize;
      StoreLE<double>(entry, setting.NomFreq);
      StoreLE<double>(entry + 8, setting.LOFreq);
      entry[16] = setting.enabled ? 1 : 0;
    }
  }
  return block;
}

}  // namespace orb
