/*
 * Turns ESP binary reports into text and decodes their values. A phase value carries a 4-bit wrap
 * index K in bits 58..61 of its double; RestoreESPPhase recovers the double and K, and
 * ChannelPhase uses the per-channel Low and High state in TSourceCodecState to continue the phase
 * across wraps. ESPBinaryToText splits off the 2-byte big-endian header and routes data headers to
 * DataText, the version and LTV headers to paths of their own, and all other messages to
 * ProcessBinData. ProcessESPRecord routes parsed report structures in the same way. Channel state
 * lasts between calls, so the reports of one stream must arrive in order.
 */
#include "protocol/QM_ESPReport.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "protocol/ByteOrder.h"
#include "protocol/QM_BinaryText.h"
#include "protocol/QM_BinaryValues.h"
#include "protocol/QM_Header.h"

namespace orb {

namespace {

// One 8-byte group per channel.
constexpr size_t kGroupSize = 8;
// Whole parts beyond this do not fit the cycle count.
constexpr double kMaxPhase = 0x1p62;

// Adding as unsigned makes an overflow wrap around instead of being undefined.
int64_t WrappingAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Little-endian. The caller keeps index below GroupCount.
uint64_t GroupBits(std::string_view bytes, size_t index) {
  return LoadLE<uint64_t>(reinterpret_cast<const uint8_t*>(bytes.data()) + index * kGroupSize);
}

// Only whole groups count, up to kMaxChannels: 20 bytes make 2 groups.
int GroupCount(std::string_view bytes) {
  return static_cast<int>(std::min<size_t>(bytes.size() / kGroupSize, kMaxChannels));
}

// For example, channel 3 gives "ProcessESPreport Phase[3] " followed by `what`.
std::string ChannelText(std::string_view what, int channel) {
  std::string text = "ProcessESPreport Phase[";
  AppendIntText(text, channel);
  text += "] ";
  text += what;
  return text;
}

// The phase of one channel, continued across wraps: when the value falls
// below the last one, the step of its wrap index is added for good.
Phase ChannelPhase(TSourceCodecState& state, int channel, uint64_t bits) {
  const size_t i = static_cast<size_t>(channel);
  const TESPPhase restored = RestoreESPPhase(bits);
  double value = restored.Value;
  // The negated test also catches NaN and infinity. The channel state is left untouched and a zero
  // Phase is returned.
  if (!(std::abs(value) < kMaxPhase)) {
    state.LogWarningText(ChannelText("invalid Phase", channel));
    return Phase{};
  }
  // Negative values are clamped to 0. The text is built only when the log is active.
  if (value < 0) {
    if (LogActive(state.FLogId)) {
      std::string text = ChannelText("Double < 0 =", channel);
      AppendFloatText(text, value);
      state.LogText(text);
    }
    value = 0;
  }
  const double whole = std::trunc(value);
  // A drop below the previous value counts as a wrap and adds 2^(K+18) to High for good. With K=2
  // the step is 1048576, so going from 1048575.9 to 0.3 raises High by 1048576.
  if (value < state.Low[i]) state.High[i] = WrappingAdd(state.High[i], ESPWrapStep(restored.K));
  state.Low[i] = value;
  // Keeps K so that DataText can choose how many decimals to print.
  state.ExpoAlt[i] = restored.K;
  return Phase{WrappingAdd(static_cast<int64_t>(whole), state.High[i]), value - whole};
}

// Renders into `line` and aligns the result right in `width` characters.
template <typename Render>
void AppendRight(std::string& line, size_t width, Render render) {
  const size_t start = line.size();
  render(line);
  const size_t length = line.size() - start;
  // Pads on the left of the rendered part only; a longer result is not cut.
  if (length < width) line.insert(start, width - length, ' ');
}

// Prints the header as 4 hex digits, then per group one of: a phase in modes 0 and 1, a double in
// modes 2..5 (divided by 1000 in modes 2 and 3), or three 16-bit hex words in any higher mode.
void DataText(TSourceCodecState& state, uint16_t header, std::string_view values,
              std::string& line) {
  const NumberFormat& format = state.FFormatSettings;
  const int mode = HeaderMode(header);
  const int count = GroupCount(values);
  AppendIntHex(line, header, 4);
  for (int i = 0; i < count; ++i) {
    const uint64_t bits = GroupBits(values, static_cast<size_t>(i));
    if (mode <= 1) {
      const Phase phase = ChannelPhase(state, i, bits);
      line += "; ";
      AppendRight(line, 25, [&](std::string& out) {
        AppendPhaseFixed(out, phase, ESPDecimals(state.ExpoAlt[static_cast<size_t>(i)]), format);
      });
    } else if (mode <= 5) {
      const double value = std::bit_cast<double>(bits) / (mode <= 3 ? 1000.0 : 1.0);
      line += ';';
      AppendRight(line, 26, [&](std::string& out) {
        // The decimals come from bits 58..61 of the raw bits, the same field that holds K.
        AppendFloatFixed(out, value, ESPDecimals(static_cast<int>((bits >> 58) & 0x0F)), format);
      });
    } else {
      line += "; ";
      // Prints the words at bytes 4, 2 and 0 of the group, in that order; bytes 6..7 are not
      // shown.
      const auto* word = reinterpret_cast<const uint8_t*>(values.data()) + i * kGroupSize;
      AppendIntHex(line, LoadLE<uint16_t>(word + 4), 4);
      line += ',';
      AppendIntHex(line, LoadLE<uint16_t>(word + 2), 4);
      line += ',';
      AppendIntHex(line, LoadLE<uint16_t>(word), 4);
    }
  }
}

}  // namespace

// Bits 2..5 of the top byte hold K. The restore keeps the sign and bits 0..1 and 6..7, then sets
// bits 2..5 to all ones when bit 6 (double bit 62) is clear. For example, 1.5 has top byte 0x3F;
// encoded with K=2 it becomes 0x0B, and restoring gives K=2 and 0x03 | 0x3C = 0x3F again.
TESPPhase RestoreESPPhase(uint64_t bits) {
  const auto top = static_cast<uint8_t>(bits >> 56);
  TESPPhase phase;
  phase.K = (top & 0x3C) >> 2;
  uint8_t restored = top & 0xC3;
  if ((restored & 0x40) == 0) restored |= 0x3C;
  phase.Value = std::bit_cast<double>((bits & 0x00FF'FFFF'FFFF'FFFF) | uint64_t{restored} << 56);
  return phase;
}

// k is masked to 4 bits and replaces bits 58..61. The rest of the double is kept.
uint64_t ESPEncodePhase(double value, int k) {
  const auto bits = std::bit_cast<uint64_t>(value);
  const auto top = static_cast<uint8_t>(bits >> 56);
  const auto encoded = static_cast<uint8_t>((top & 0xC3) | (k & 0x0F) << 2);
  return (bits & 0x00FF'FFFF'FFFF'FFFF) | uint64_t{encoded} << 56;
}

// K=0 gives a step of 262144 and K=14 gives 2^32; any K outside 0..14 gives 0, so no wrap is
// added.
int64_t ESPWrapStep(int k) { return k >= 0 && k <= 14 ? int64_t{1} << (k + 18) : 0; }

// A larger K means fewer decimals: 11 for K up to 2, falling to 7 from K 13 on.
int ESPDecimals(int k) {
  if (k <= 2) return 11;
  if (k <= 6) return 10;
  if (k <= 9) return 9;
  if (k <= 12) return 8;
  return 7;
}

void ProcessESPreport(TSourceCodecState& state, TQM_ReportStruct& record) {
  const int header = record.GetHeader();
  // Only double reports with headers 0..0x5FFF are handled; everything else passes through
  // unchanged.
  if (record.GetReportType() != rt_Double || header < 0 || header >= 0x6000) return;
  const std::string_view values = record.PayloadView();
  // Never more than both the whole groups and the record's value count.
  const int count = std::min(GroupCount(values), record.GetValueCount());
  const auto dataHeader = static_cast<uint16_t>(header);
  // Below 0x2000 means modes 0 and 1 (phases), up to 0x3FFF modes 2 and 3 (scaled by 1/1000), and
  // the rest modes 4 and 5, which are cleared.
  if (header < 0x2000) {
    TQM_ReportPhases phases{};
    for (int i = 0; i < count; ++i) {
      phases[static_cast<size_t>(i)] = ChannelPhase(state, i, GroupBits(values, size_t(i)));
    }
    record.SetPhases(dataHeader, count, phases);
  } else if (header < 0x4000) {
    TQM_Doubles doubles = record.GetDoubles();
    for (int i = 0; i < count; ++i) doubles[static_cast<size_t>(i)] /= 1000.0;
    record.SetDoubles(dataHeader, count, doubles);
  } else {
    record.Clear();
  }
}

void ProcessESP_LTVreport(TSourceCodecState& state, IBinaryReportHost& host,
                          TQM_ReportStruct& record) {
  if (record.GetReportType() != rt_Double || record.GetHeader() != kHeaderLTV) return;
  const std::string_view groups = record.PayloadView();
  const int n = std::min(GroupCount(groups), record.GetValueCount());
  TQM_Doubles values{};
  for (int c = 1; c <= n; ++c) {
    // Groups are read from last to first, so values[0] comes from the final group. The flag is
    // false only for the payload's first group.
    const auto* group =
        reinterpret_cast<const uint8_t*>(groups.data()) + static_cast<size_t>(n - c) * kGroupSize;
    if (!DecodeLtvRecord(group, c != n, values[static_cast<size_t>(c - 1)])) {
      // On a decode failure, the record becomes the sync-error message or is cleared, depending on
      // ReportLtvSyncError, and none of the LTV state is updated.
      if (ReportLtvSyncError(state, ".ProcessESP_LTVreport:", TLtvStatus::LengthSyncError,
                             groups)) {
        record.SetMessage(kHeaderLTVSyncError, kLtvSyncErrorText);
      } else {
        record.Clear();
      }
      return;
    }
  }
  record.SetDoubles(kHeaderLTV, n, values);
  std::copy_n(values.begin(), n, state.LTVDoubles.begin());
  // Marks the host as having received data only if it had no second yet.
  if (host.ReceivedSec() == 0) host.SetReceivedSec(1);
  state.FLTVReceived = true;
}

void ProcessESPRecord(TSourceCodecState& state, IBinaryReportHost& host, TQM_ReportStruct& record) {
  const int header = record.GetHeader();
  if (header == kHeaderLTV) {
    ProcessESP_LTVreport(state, host, record);
  } else if (header == kHeaderConnectedUsers && record.GetReportType() == rt_Message) {
    // The host's text for the user table follows this fixed prefix.
    std::string text = "; Connected users:";
    text += host.ConnectedUsersText(record.PayloadView());
    record.SetMessage(kHeaderConnectedUsers, text);
  } else {
    ProcessESPreport(state, record);
  }
}

void ESPBinaryToText(TSourceCodecState& state, IBinaryReportHost& host, std::string_view report,
                     std::string& line) {
  line.clear();
  // A report shorter than 2 bytes leaves the line empty.
  if (report.size() < 2) return;
  const uint16_t header = LoadBE16(reinterpret_cast<const uint8_t*>(report.data()));
  const std::string_view body = report.substr(2);
  state.FHeader = header;
  state.FIsData = !IsMessageHeader(header);
  if (state.FIsData) {
    // The stored data header drops the lost-data bit, but DataText still prints the full header.
    state.FDataHeader = header & ~kLostDataBit;
    DataText(state, header, body, line);
    return;
  }
  if (header == kHeaderVersion) {
    // The body text follows "7001", and then the library version.
    line += "7001";
    line += body;
    line += " / SW: ";
    line += host.LibraryVersionText();
    return;
  }
  if (header == kHeaderLTV) {
    TQM_ReportStruct record;
    // The body is trimmed to whole groups before it becomes the record's raw doubles.
    record.SetDoublesRaw(header,
                         body.substr(0, kGroupSize * static_cast<size_t>(GroupCount(body))));
    ProcessESP_LTVreport(state, host, record);
    AppendReportStructText(line, state, record);
    return;
  }
  // Every other message header goes to ProcessBinData.
  ProcessBinData(state, host, body, line);
}

}  // namespace orb
