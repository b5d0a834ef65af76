/*
 * Decodes binary report bodies from a counter: value records laid out every 7 bytes become phases,
 * frequencies or signed differences, and LTV records become doubles. The read functions take the
 * scale from the report header kept in TSourceCodecState and write each channel's last value,
 * exponent and nibble back into that state. ReadPhaseRecords uses these stored values, through
 * ExtendPhase, to add whole cycles when the counter wraps. ResetPhaseData clears them, so the next
 * record of each channel starts without history. ReadLTV chooses a format, stores good results in
 * the state and marks LTV as received, which ReportLtvSyncError checks.
 */
#include "protocol/QM_BinaryValues.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "debuglog/LogUnit.h"
#include "protocol/QM_Header.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace {

// Exponent offsets and divisors of the average modes by scale index.
constexpr std::array<int, 21> kExponentOffset = {0,  1,  3,  4, 5,  6,  7,  8,  9,  10, 11,
                                                 13, 14, 15, 8, 15, 15, 15, 15, 15, 15};
// Indexed by the same scale index as kExponentOffset; both hold 21 entries, so ScaleIndex can
// bound k by kDivisor.size().
constexpr std::array<double, 21> kDivisor = {1,   2,    5,    10,   20,    50,    100,
                                             200, 500,  1000, 2000, 5000,  1e4,   2e4,
                                             250, 25e3, 25e3, 25e3, 31250, 31250, 31250};

// Whole-cycle counts live in 62 bits, and AddHigh masks every sum with this.
constexpr uint64_t kHighMask = (uint64_t{1} << 62) - 1;

constexpr double kLtvLimit = 999999999.999;
// Stored for an LTV record whose c or d is zero, in place of a value.
constexpr double kLtvInvalid = -9.99;

// Start of the index-th record, which sits 7 bytes after the previous one, so index 3 begins at
// byte 21. There is no bounds check; callers derive the index from the body size.
const uint8_t* RecordAt(std::string_view body, int index) {
  return reinterpret_cast<const uint8_t*>(body.data()) + static_cast<size_t>(index) * 7;
}

// Adds `delta` to a channel's whole cycles, modulo 2^62.
void AddHigh(int64_t& high, int64_t delta) {
  // The sum is done in unsigned arithmetic so that a negative delta wraps: high 0 plus delta -5
  // gives 2^62 - 5.
  high = static_cast<int64_t>((static_cast<uint64_t>(high) + static_cast<uint64_t>(delta)) &
                              kHighMask);
}

// Whole cycles gained when the counter wrapped between the channel's last
// value and `h`; depends on how the exponent moved.
void ExtendPhase(TSourceCodecState& state, size_t channel, const TValueRecord& record, double h) {
  const double low = state.Low[channel];
  // Low stays 0 after ResetPhaseData, so the first record of a channel adds no cycles.
  if (low <= 0) return;
  int64_t& high = state.High[channel];
  const int e = record.Exponent;
  const int previous = state.ExpoAlt[channel];
  // Example: e = 2 gives step16 = 2^18 = 262144 and step17 = 524288.
  const int64_t step16 = int64_t{1} << (e + 16);
  const int64_t step17 = int64_t{1} << (e + 17);
  if (previous + 1 == e) {
    if (h < low) AddHigh(high, step16);
    // With a rising exponent, a new value below the old one gained one step16, and a new value
    // more than step16 above the old one lost one.
    if (h > low + static_cast<double>(step16)) AddHigh(high, -step16);
  } else if (previous == e) {
    if (h < low) AddHigh(high, step17);
  } else if (previous - 1 == e) {
    if (h >= low) return;
    const bool topBit = (record.Nibble & 0x08) != 0;
    // When the exponent fell, bits 2..3 of the previous record's nibble and bit 3 of the new one
    // choose how many cycles to add; the value 0 adds none.
    switch ((state.NumAlt[channel] >> 2) & 3) {
      case 1:
        if (!topBit) AddHigh(high, step17);
        break;
      case 2:
        AddHigh(high, step17);
        break;
      case 3:
        AddHigh(high, topBit ? step17 : int64_t{1} << (e + 18));
        break;
      default:
        break;
    }
  } else {
    // An exponent jump of more than one drops the cycle count.
    high = 0;
  }
}

// The scale of mode values: 2^(e-35), in average modes 2^(e+A(k)-35)/D(k).
double Scaled(double magnitude, int exponent, bool average, int k) {
  // Example: magnitude 2^35 with exponent 1 gives 2^1 = 2.
  if (!average) return std::ldexp(magnitude, exponent - 35);
  const size_t index = static_cast<size_t>(k);
  // Example: k = 3 gives 2^(e+4-35)/10.
  return std::ldexp(magnitude, exponent + kExponentOffset[index] - 35) / kDivisor[index];
}

// The LTV value of counts c and d and whole part n.
double LtvValue(double count, int n) { return std::min((count / 2000.0 + n) * 100.0, kLtvLimit); }

// Record j is written to values[r-j-1], so the records fill values in reverse order, and only the
// last record may lack the continuation flag. Example r = 3: record 0 goes to values[2] with
// continued true, and record 2 goes to values[0] with continued false. A body under 7 bytes gives
// count 0 and Ok; a ragged length, or more records than values can hold, gives LengthSyncError.
TLtvStatus ReadLtvFormat2(std::string_view body, TQM_Doubles& values, int& count) {
  count = 0;
  if (body.size() < 7) return TLtvStatus::Ok;
  if (body.size() % 7 != 0) return TLtvStatus::LengthSyncError;
  const size_t records = body.size() / 7;
  if (records > values.size()) return TLtvStatus::LengthSyncError;
  const int r = static_cast<int>(records);
  for (int j = 0; j < r; ++j) {
    if (!DecodeLtvRecord(RecordAt(body, j), r - j > 1, values[static_cast<size_t>(r - j - 1)])) {
      return TLtvStatus::SyncError;
    }
  }
  // count is set only after every record has decoded, so a SyncError leaves it at 0.
  count = r;
  return TLtvStatus::Ok;
}

void ReadLtvFormat1(std::string_view body, TQM_Doubles& values, int& count) {
  count = 0;
  if (body.size() != 6) return;
  const auto* b = reinterpret_cast<const uint8_t*>(body.data());
  // Example: bytes 0x10, 0x01, 0x00 give (256 + 16) - 0 - 0 = 272.
  const int c = ((b[1] * 256) % 4096 + b[0]) - (b[1] / 16) - 16 * b[2];
  // n is the little-endian 24-bit value of bytes 3..5.
  const int n = b[3] + 256 * b[4] + 65536 * b[5];
  values[0] = LtvValue(c, n);
  count = 1;
}

}  // namespace

bool DecodeLtvRecord(const uint8_t* b, bool continued, double& value) {
  // Bit 7 frames the record. It must be set in b[0], equal continued in b[1], and be clear in b[2]
  // and b[3]; any mismatch becomes a SyncError for the caller.
  if ((b[0] & 0x80) == 0 || ((b[1] & 0x80) != 0) != continued || (b[2] & 0x80) != 0 ||
      (b[3] & 0x80) != 0) {
    return false;
  }
  // c and d are 14-bit values built from 7 bits of each byte pair, low byte first; b[0] = 0x81 and
  // b[1] = 0x01 give c = 128 + 1 = 129.
  const int c = (b[1] & 0x7F) * 128 + (b[0] & 0x7F);
  const int d = (b[3] & 0x7F) * 128 + (b[2] & 0x7F);
  const int n = b[4] + 256 * b[5] + 65536 * b[6];
  // Example: c = 3000, d = 1000 and n = 5 give (2000/2000 + 5) * 100 = 600.
  value = c * d == 0 ? kLtvInvalid : LtvValue(c - d, n);
  return true;
}

TValueRecord DecodeValueRecord(const uint8_t* bytes, bool isSigned) {
  TValueRecord record;
  // The upper nibble is the exponent, with 0 meaning 16. The lower nibble forms the top 4 bits of
  // a 52-bit mantissa, which bytes 1..6 complete.
  record.Exponent = bytes[0] >> 4;
  if (record.Exponent == 0) record.Exponent = 16;
  record.Nibble = bytes[0] & 0x0F;
  uint64_t mantissa = record.Nibble;
  for (int i = 1; i < 7; ++i) mantissa = (mantissa << 8) | bytes[i];
  // Signed records sign-extend from bit 51, so 0x8000000000000 becomes -2^51.
  if (isSigned && (mantissa & (uint64_t{1} << 51)) != 0) mantissa |= ~((uint64_t{1} << 52) - 1);
  record.Mantissa = static_cast<int64_t>(mantissa);
  return record;
}

int ScaleIndex(uint32_t header) {
  // The index is bits 8..11, plus 14 when bit 1 is set. Header 0x0302 gives 3 + 14 = 17; 0x0F02
  // gives 29, which lies outside the tables, so the result is -1.
  const int k = static_cast<int>((header >> 8) & 0x0F) + ((header & 0x02) != 0 ? 14 : 0);
  return k < static_cast<int>(kDivisor.size()) ? k : -1;
}

int ValueRecordCount(std::string_view body) {
  // The cap keeps a long body from writing past the per-channel arrays.
  return static_cast<int>(std::min<size_t>(body.size() / kValueRecordSize, kMaxChannels));
}

int ReadPhaseRecords(TSourceCodecState& state, std::string_view body, TQM_ReportPhases& phases) {
  const bool average = HeaderIsAverage(state.FDataHeader);
  const int k = ScaleIndex(state.FDataHeader);
  // Outside average mode k is never used, so a bad index fails only average reports.
  if (average && k < 0) return -1;
  const int count = ValueRecordCount(body);
  for (int i = 0; i < count; ++i) {
    const size_t channel = static_cast<size_t>(i);
    const TValueRecord record = DecodeValueRecord(RecordAt(body, i), false);
    const double h = Scaled(static_cast<double>(record.Mantissa), record.Exponent, average, k);
    // This must run before Low, ExpoAlt and NumAlt are overwritten, because it compares the new
    // value with the stored ones.
    ExtendPhase(state, channel, record, h);
    state.Low[channel] = h;
    state.ExpoAlt[channel] = record.Exponent;
    state.NumAlt[channel] = record.Nibble;
    Phase& phase = phases[channel];
    phase = Phase{state.High[channel], h};
    phase.Normalize();
  }
  return count;
}

int ReadFrequencyRecords(TSourceCodecState& state, std::string_view body, TQM_Doubles& values) {
  const bool average = HeaderIsAverage(state.FDataHeader);
  const int k = ScaleIndex(state.FDataHeader);
  // Unlike phases and differences, frequencies always need a valid scale index for the divisor.
  if (k < 0) return -1;
  const double divisor = kDivisor[static_cast<size_t>(k)];
  const int count = ValueRecordCount(body);
  for (int i = 0; i < count; ++i) {
    const size_t channel = static_cast<size_t>(i);
    const TValueRecord record = DecodeValueRecord(RecordAt(body, i), false);
    const double h =
        Scaled(static_cast<double>(record.Mantissa), record.Exponent, average, k) / divisor;
    state.Low[channel] = h;
    state.ExpoAlt[channel] = record.Exponent;
    values[channel] = h;
  }
  return count;
}

int ReadDifferenceRecords(TSourceCodecState& state, std::string_view body, TQM_Doubles& values) {
  const bool average = HeaderIsAverage(state.FDataHeader);
  const int k = ScaleIndex(state.FDataHeader);
  if (average && k < 0) return -1;
  const int count = ValueRecordCount(body);
  for (int i = 0; i < count; ++i) {
    const size_t channel = static_cast<size_t>(i);
    const TValueRecord record = DecodeValueRecord(RecordAt(body, i), true);
    // Channel 1 of a report with several channels is never averaged.
    const bool scaled = average && !(i == 0 && count > 1);
    const double magnitude =
        Scaled(static_cast<double>(std::llabs(record.Mantissa)), record.Exponent, scaled, k);
    state.Low[channel] = magnitude;
    state.ExpoAlt[channel] = record.Exponent;
    // Keeps the low 32 bits of the signed mantissa.
    state.NumAlt[channel] = static_cast<uint32_t>(record.Mantissa);
    values[channel] = record.Mantissa < 0 ? -magnitude : magnitude;
  }
  return count;
}

void ResetPhaseData(TSourceCodecState& state) {
  // A zeroed Low makes ExtendPhase add no cycles for the next record of each channel.
  state.High.fill(0);
  state.Low.fill(0);
  state.ExpoAlt.fill(0);
  state.NumAlt.fill(0);
  state.LTVDoubles.fill(0);
  state.ResetTimestampDataCounter();
  state.LogText(".ResetPhaseData -> reset data/timestamp checks");
}

int LtvFormat(const TSourceCodecState& state, size_t bodySize) {
  // A configured FLTV of 1 or 2 wins; otherwise a body under 7 bytes is format 1.
  if (state.FLTV == 1 || state.FLTV == 2) return state.FLTV;
  return bodySize < 7 ? 1 : 2;
}

TLtvStatus ReadLTV(TSourceCodecState& state, std::string_view body, TQM_Doubles& values,
                   int& count) {
  TLtvStatus status = TLtvStatus::Ok;
  if (LtvFormat(state, body.size()) == 1) {
    ReadLtvFormat1(body, values, count);
  } else {
    status = ReadLtvFormat2(body, values, count);
  }
  if (status != TLtvStatus::Ok) {
    if (body.size() / 7 > static_cast<size_t>(kMaxChannels) && LogActive(state.FLogId)) {
      std::string text = ".ReadLTV: ";
      AppendIntText(text, static_cast<int64_t>(body.size() / 7));
      text += " LTV records, more than 24 channels";
      state.LogWarningText(text);
    }
    // Zeroed so callers never use partly decoded values.
    count = 0;
    return status;
  }
  // Only a successful read updates the state's copy and sets FLTVReceived.
  std::copy_n(values.begin(), count, state.LTVDoubles.begin());
  state.FLTVReceived = true;
  return TLtvStatus::Ok;
}

bool ReportLtvSyncError(const TSourceCodecState& state, std::string_view operation,
                        TLtvStatus status, std::string_view body) {
  // Once any LTV has been received, the function returns true so the caller treats the sync error
  // as real. Before that, it logs the error at debug level with the body in hex and returns false.
  if (state.FLTVReceived) return true;
  LogDebugLazy(state.FLogId, [&] {
    std::string text = state.FDebugTag;
    text += operation;
    text += status == TLtvStatus::LengthSyncError ? " ignore first 7900 SyncError (Length): "
                                                  : " ignore first 7900 SyncError ";
    AppendBytesAsHex(text, body);
    return text;
  });
  return false;
}

}  // namespace orb
