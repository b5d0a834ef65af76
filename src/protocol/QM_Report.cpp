/*
 * Turns text report lines of the form "HHHH;body" into TQM_ReportStruct records and writes records
 * back as text, keeping per-source state in TSourceCodecState. DecodeTextReport runs
 * CheckTextHeader first, which parses the hex header and classifies it through TakeHeader, then
 * hands the body to the measurement, LTV or message converter. ProcessTxtReport parses the same
 * header separately and drives the state: first-data and first-timestamp flags, data and timestamp
 * counters, the reference-clock flag and the last ORC header. It returns an action for the caller.
 * AppendReportStructText reverses decoding: 4 hex header digits, then values padded by
 * TValueWriter to a per-header field width.
 */
#include "protocol/QM_Report.h"

#include <cmath>

#include "debuglog/LogUnit.h"
#include "protocol/ByteOrder.h"
#include "protocol/PhaseFixedWidth.h"
#include "protocol/QM_Header.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace {

// The line is built inside the lambda handed to LogDebugLazy, so the caller pays for the
// concatenation only there.
void LogWithBody(const TSourceCodecState& state, std::string_view what, std::string_view body) {
  LogDebugLazy(state.FLogId, [&] {
    std::string line(what);
    line += body;
    return line;
  });
}

// Returns the code it stores so callers can finish with a single `return ConvertFailed(...)`.
TQM_Result ConvertFailed(TQM_ReportStruct& record, const std::string& message) {
  std::string text = "EXCEP(EConvertError) ";
  text += message;
  record.SetError(QM_Err_Exception, text);
  return QM_Err_Exception;
}

// Calls `take` with each trimmed ";" part of `body`, without the empty parts
// at the end, until it returns false.
template <typename Take>
void ForEachPart(std::string_view body, Take take) {
  body = TrimControl(body);
  while (!body.empty() && body.back() == ';') body = TrimControl(body.substr(0, body.size() - 1));
  // An empty or all-control body never calls `take`.
  if (body.empty()) return;
  while (true) {
    const size_t end = body.find(';');
    // On the last part `end` is npos and substr takes the rest. For example "a; b" gives "a", then
    // "b".
    if (!take(TrimControl(body.substr(0, end)))) return;
    if (end == std::string_view::npos) return;
    body.remove_prefix(end + 1);
  }
}

// Any separator other than ',' is treated as '.', so it maps to ','.
char OtherSeparator(char separator) { return separator == ',' ? '.' : ','; }

// Reads at most the first four characters as hex. A failed parse leaves `header` untouched.
bool ParseHeader(std::string_view line, uint16_t& header) {
  uint32_t value = 0;
  if (!TryHexTextToUInt32(line.substr(0, 4), value)) return false;
  header = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

// After a reset, counting starts again only once both flags are set anew. Data is counted only
// after the first time stamp, and time stamps only after the first data.
void TSourceCodecState::ResetTimestampDataCounter() {
  FirstTimestampReceived = false;
  FirstDataReceived = false;
  FTimestampCounter = 0;
  dataPerSecondCounter = 0;
  FFirstCheckDataPerSecondCounter = true;
}

void TSourceCodecState::CountTimestamp(std::string_view operation) {
  // Only the first time stamp after a reset is logged as such.
  if (!FirstTimestampReceived) {
    LogDebugLazy(FLogId, [&] {
      std::string text = FDebugTag;
      text += operation;
      text += ": FirstTimestampReceived";
      return text;
    });
  }
  FirstTimestampReceived = true;
  if (FirstDataReceived) {
    ++FTimestampCounter;
    LogDebugLazy(FLogId, [&] {
      std::string text = FDebugTag;
      text += operation;
      text += ": timestampCounter=";
      AppendIntText(text, FTimestampCounter);
      return text;
    });
  }
  // Keeps the number of data reports seen since the previous time stamp, then restarts the count.
  // For example, five data reports between two time stamps leave dataPerSecondCounter_copy at 5.
  dataPerSecondCounter_copy = dataPerSecondCounter;
  dataPerSecondCounter = 0;
}

namespace {

// Lines that name their operation (".Op...") follow the source's tag; the
// others are complete as they are.
std::string_view TagFor(const TSourceCodecState& state, std::string_view text) {
  // ".ProcessTxtReport: ..." gets FDebugTag in front. "ProcessTxtReport: ..." without the dot is
  // logged bare, as several texts below are.
  return !text.empty() && text.front() == '.' ? std::string_view(state.FDebugTag)
                                              : std::string_view();
}

}  // namespace

void TSourceCodecState::LogText(std::string_view text) const {
  LogDebugLazy(FLogId, [&] {
    std::string line(TagFor(*this, text));
    line += text;
    return line;
  });
}

void TSourceCodecState::LogWarningText(std::string_view text) const {
  // Returns before building the line when the log is inactive.
  if (!LogActive(FLogId)) return;
  std::string line(TagFor(*this, text));
  line += text;
  LogWarning(FLogId, line);
}

// The larger the channel's exponent, the fewer decimals. For example, 5 gives 10, 13 gives 7, and
// 0 or a negative exponent gives 11.
int DecimalsForExponent(int exponent) {
  if (exponent <= 3) return 11;
  if (exponent <= 6) return 10;
  if (exponent <= 9) return 9;
  if (exponent <= 12) return 8;
  return 7;
}

// ---- Decoding ---------------------------------------------------------------

namespace {

// Classification shared by the header check and the state update.
void TakeHeader(TSourceCodecState& state, uint16_t header) {
  // FHeader keeps bit 15 as received. FDataHeader changes only for data headers, so a message
  // leaves the last data header in place for later bodies.
  state.FHeader = header;
  state.FPacked = false;
  state.FIsData = !IsMessageHeader(header);
  if (!state.FIsData) return;
  // IsMessageHeader ignores bit 15, so only data headers can trigger this reset.
  if ((header & kLostDataBit) != 0) {
    state.ResetTimestampDataCounter();
    state.LogText(".ProcessTxtReport: Device reports lost data -> reset data/timestamp checks");
  }
  state.FDataHeader = header & ~kLostDataBit;
}

}  // namespace

// The state changes only when the header parses. On failure the error shows "$" plus the first
// four characters, such as "$12G4".
TQM_Result CheckTextHeader(TSourceCodecState& state, std::string_view line, std::string_view& body,
                           TQM_ReportStruct& record) {
  uint16_t header = 0;
  if (!ParseHeader(line, header)) {
    std::string text = "$";
    text += line.substr(0, 4);
    return ConvertFailed(record, NotAnIntegerMessage(text));
  }
  // Drops the four header characters, then one ";", then surrounding control bytes. For example
  // "7015;  123\r" leaves body "123".
  body = line.substr(std::min<size_t>(4, line.size()));
  if (!body.empty() && body.front() == ';') body.remove_prefix(1);
  body = TrimControl(body);
  TakeHeader(state, header);
  return QM_No_Err;
}

// Headers up to 0x1FFF carry phases; the others carry doubles. Doubles of headers below 0x4000 are
// multiplied by 1000, so "1.5" under 0x2100 becomes 1500.0, while under 0x4100 it stays 1.5.
TQM_Result ConvertAsciiORCMeasurmentReport(TSourceCodecState& state, std::string_view body,
                                           TQM_ReportStruct& record) {
  LogWithBody(state, "ConvertAsciiORCMeasurmentReport ", body);
  record.Clear();
  const char separator = state.FFormatSettings.DecimalSeparator;
  const char other = OtherSeparator(separator);
  const uint32_t dataHeader = state.FDataHeader;
  const bool phases = dataHeader <= 0x1FFF;

  // The body counts as written with one decimal separator: the first of "."
  // and "," found after its first character stands for the format's one.
  // Phases read either separator, so only the values of other reports need
  // the body rewritten; for phases the rewriting decides only which parts
  // still hold the other separator.
  std::string_view text = body;
  // One buffer per thread is reused across calls. `text` and the parts taken from it point into
  // this buffer, so they must not outlive this call.
  thread_local std::string normalized;
  if (!phases) {
    normalized.assign(body);
    NormalizeDecimalSeparatorInPlace(normalized, separator);
    text = normalized;
  }
  // For phases: the separator the rewriting would replace (the other one),
  // or 0 when it would change nothing.
  const char found = phases ? ForeignDecimalSeparator(body, separator) : 0;
  // When a rewrite would happen, every other occurrence of the other separator would be replaced.
  // Only a part starting at the body's first character can therefore still hold it.
  const auto holdsOther = [&](std::string_view part) {
    // The first character of the body is never rewritten.
    if (found != 0) return part.data() == body.data() && !part.empty() && part[0] == other;
    return part.find(other) != std::string_view::npos;
  };
  const double scale = dataHeader < 0x4000 ? 1000.0 : 1.0;
  TQM_ReportPhases phaseValues{};
  TQM_Doubles doubleValues{};
  int count = 0;
  std::string_view failed;
  bool ok = true;
  // Values beyond the channel limit are ignored.
  ForEachPart(text, [&](std::string_view part) {
    // Values beyond kMaxChannels stop the walk, and count stays at kMaxChannels.
    if (count == kMaxChannels) return false;
    if (phases) {
      // Phase parts holding the other separator are rejected outright. FromText signals failure
      // with a negative result.
      ok = !holdsOther(part) && phaseValues[static_cast<size_t>(count)].FromText(part) >= 0;
    } else {
      double& value = doubleValues[static_cast<size_t>(count)];
      ok = TryTextToFloat(part, value, state.FFormatSettings);
      value *= scale;
    }
    // The walk stops at the first failing part, which `failed` keeps for the message.
    if (!ok) failed = part;
    ++count;
    return ok;
  });
  if (!ok && found != 0) {
    // The message shows the part as rewritten.
    std::string shown(failed);
    // For example, with separator ',' and body "1.5;2.x", found is '.' and the message shows
    // "2,x".
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] == found && failed.data() + i != body.data()) shown[i] = separator;
    }
    return ConvertFailed(record, NotAFloatMessage(shown));
  }
  if (!ok) return ConvertFailed(record, NotAFloatMessage(failed));
  const auto header = static_cast<uint16_t>(dataHeader);
  if (phases) {
    record.SetPhases(header, count, phaseValues);
  } else {
    record.SetDoubles(header, count, doubleValues);
  }
  return QM_No_Err;
}

// The LTV body is only logged; the record is left cleared with no values.
TQM_Result ConvertAsciiLTVMeasurmentReport(TSourceCodecState& state, std::string_view body,
                                           TQM_ReportStruct& record) {
  LogWithBody(state, "ConvertAsciiLTVMeasurmentReport ", body);
  record.Clear();
  return QM_No_Err;
}

TQM_Result ConvertAsciiMessageReport(TSourceCodecState& state, std::string_view body,
                                     TQM_ReportStruct& record) {
  LogWithBody(state, "ConvertAsciiMessageReport ", body);
  const uint16_t header = state.FHeader;
  // Time stamps become a 4-byte big-endian payload in the range 0..UINT32_MAX. For example "300"
  // becomes 00 00 01 2C, which GetCardinal turns back when encoding.
  if (header == kHeaderTimestamp || header == kHeaderTimestampTenths) {
    int64_t value = 0;
    // A time stamp counts up from 0: a negative one is no count.
    if (!TryTextToInt64(body, value) || value < 0 || value > UINT32_MAX) {
      return ConvertFailed(record, NotAnIntegerMessage(body));
    }
    uint8_t bytes[4];
    StoreBE32(bytes, static_cast<uint32_t>(value));
    record.SetMessage(header, std::string_view(reinterpret_cast<const char*>(bytes), 4));
    return QM_No_Err;
  }
  // Up to values.size() calibration doubles are read and are not scaled. The record always claims
  // kMaxChannels values, and missing ones stay 0 from the zero initialisation.
  if (header == kHeaderCalibration) {
    TQM_Doubles values{};
    size_t count = 0;
    bool ok = true;
    std::string_view failed;
    ForEachPart(body, [&](std::string_view part) {
      if (count == values.size()) return false;
      ok = TryTextToFloat(part, values[count++], state.FFormatSettings);
      if (!ok) failed = part;
      return ok;
    });
    if (!ok) return ConvertFailed(record, NotAFloatMessage(failed));
    record.SetDoubles(kHeaderCalibration, kMaxChannels, values);
    return QM_No_Err;
  }
  // Every other message keeps its trimmed body as the payload.
  record.SetMessage(header, body);
  return QM_No_Err;
}

TQM_Result DecodeTextReport(TSourceCodecState& state, std::string_view line,
                            TQM_ReportStruct& record) {
  std::string_view body;
  const TQM_Result result = CheckTextHeader(state, line, body, record);
  if (result != QM_No_Err) return result;
  // Routing relies on CheckTextHeader having just set FIsData and FHeader.
  if (state.FIsData) return ConvertAsciiORCMeasurmentReport(state, body, record);
  if (state.FHeader == kHeaderLTV) return ConvertAsciiLTVMeasurmentReport(state, body, record);
  return ConvertAsciiMessageReport(state, body, record);
}

TTextReportAction ProcessTxtReport(TSourceCodecState& state, std::string_view line) {
  uint16_t header = 0;
  // An unparsable line leaves the state untouched.
  if (!ParseHeader(line, header)) return taNone;
  TakeHeader(state, header);
  TTextReportAction action = taNone;
  if (state.FIsData) {
    if (!state.FirstDataReceived) state.LogText(".ProcessTxtReport: FirstDataReceived");
    state.FirstDataReceived = true;
    // Data reports before the first time stamp set the flag but are not counted.
    if (state.FirstTimestampReceived) {
      ++state.dataPerSecondCounter;
      LogDebugLazy(state.FLogId, [&] {
        std::string text = state.FDebugTag + ".ProcessTxtReport: dataCounter=";
        AppendIntText(text, state.dataPerSecondCounter);
        return text;
      });
    }
  } else {
    // The cases compare the full header, so a message header with bit 15 set matches none of them.
    switch (header) {
      case kHeaderVersion:
        action = taRefreshLtvOnly;
        break;
      case kHeaderTimestamp:
        state.CountTimestamp(".ProcessTxtReport");
        break;
      case kHeaderSettingsChanged:
        state.ResetTimestampDataCounter();
        state.LogText("ProcessTxtReport: header changed -> reset data/timestamp checks");
        break;
      case kHeaderBufferCleared:
      // A buffer overflow is handled like a cleared buffer.
      case kHeaderBufferOverflow:
        state.ResetTimestampDataCounter();
        state.LogText("ProcessTxtReport: receive buffer cleared -> reset data/timestamp checks");
        break;
      case kHeaderReSync:
        state.ResetTimestampDataCounter();
        action = taReSync;
        state.LogText("ProcessTxtReport: Re-Sync -> reset data/timestamp checks");
        break;
      case kHeaderInputOverrun:
        state.ResetTimestampDataCounter();
        state.LogText(
            ".ProcessTxtReport: receive input data overrun -> reset data/timestamp checks");
        break;
      case kHeaderClockOk:
        state.FReferenceClockError = false;
        state.LogText("ProcessTxtReport: Reference Clock Ok");
        break;
      case kHeaderClockError:
        state.FReferenceClockError = true;
        state.LogText("ProcessTxtReport: Reference Clock Error");
        break;
      default:
        break;
    }
  }
  // Per the declaration of HeaderIsTimestampOrORC, this keeps data headers and 0x7016, 0x7114 and
  // 0x7115; 0x7015 is excluded here.
  if (HeaderIsTimestampOrORC(header) && header != kHeaderTimestamp) state.FLastOrcHeader = header;
  return action;
}

// ---- Encoding ---------------------------------------------------------------

namespace {

// Width 0 means values are neither padded nor cut, and AppendReportStructText puts a blank after
// the ";".
int FieldWidth(int header) {
  if (header < 0x6000) return 26;
  switch (header) {
    case kHeaderLTV:
      return 13;
    case kHeaderCalibration:
      return 14;
    case kHeaderHeartbeat:
      return 9;
    default:
      return 0;
  }
}

int ChannelDecimals(const TSourceCodecState& state, int index) {
  // Channels beyond ExpoAlt use exponent 0, which gives 11 decimals.
  return DecimalsForExponent(index < kMaxChannels ? state.ExpoAlt[static_cast<size_t>(index)] : 0);
}

// The joined values of a value record: each padded on the left or cut to the
// field width, a value that renders empty adds nothing.
class TValueWriter {
 public:
  TValueWriter(std::string& out, int width) : FOut(out), FWidth(static_cast<size_t>(width)) {}

  template <typename Render>
  void Add(Render render) {
    // `mark` is taken before the separator, so a value that renders empty removes its ";" as well.
    const size_t mark = FOut.size();
    if (!FFirst) FOut += ';';
    const size_t start = FOut.size();
    render(FOut);
    const size_t length = FOut.size() - start;
    if (length == 0) {
      FOut.resize(mark);
      return;
    }
    FFirst = false;
    if (FWidth == 0) return;
    // Pads on the left or cuts on the right. For example, width 26 and "1.5" give 23 blanks then
    // "1.5".
    if (length < FWidth) FOut.insert(start, FWidth - length, ' ');
    if (length > FWidth) FOut.resize(start + FWidth);
  }

  // Add for a phase, written in place when the field has a width.
  void AddPhase(const Phase& phase, int decimals, const NumberFormat& format) {
    if (FWidth == 0) {
      Add([&](std::string& text) { AppendPhaseFixed(text, phase, decimals, format); });
      return;
    }
    // With a width, the separator is always written and AppendPhaseFixedWidth fills the field
    // itself.
    if (!FFirst) FOut += ';';
    FFirst = false;
    AppendPhaseFixedWidth(FOut, phase, static_cast<int>(FWidth), decimals, format);
  }

 private:
  std::string& FOut;
  size_t FWidth;
  bool FFirst = true;
};

constexpr int kDoubleDigits = 17;

void AppendDoubleValues(const TSourceCodecState& state, const TQM_ReportStruct& record, int header,
                        TValueWriter& writer) {
  const NumberFormat& format = state.FFormatSettings;
  const TQM_Doubles values = record.GetDoubles();
  const int count = std::min(record.GetValueCount(), kMaxChannels);
  for (int i = 0; i < count; ++i) {
    const double value = values[static_cast<size_t>(i)];
    const int decimals = ChannelDecimals(state, i);
    writer.Add([&](std::string& text) {
      // Reverses the ×1000 applied when decoding and adds 5 decimals, so 11 decimals become 16.
      if (header >= 0x2000 && header <= 0x3FFF) {
        AppendFloatFixedSignificant(text, value / 1000.0, decimals + 5, 18, format);
      } else if (header >= 0x4000 && header <= 0x5FFF) {
        // The sign comes from the value itself, so (-1, 0) keeps its "-".
        if (std::signbit(value) && !std::isnan(value)) text += '-';
        AppendFloatFixedSignificant(text, std::fabs(value), decimals, kDoubleDigits, format);
      } else if (header <= 0x1FFF) {
        AppendFloatFixedSignificant(text, value, decimals, kDoubleDigits, format);
      } else if (header == kHeaderLTV) {
        AppendFloatFixedSignificant(text, value, 2, 13, format);
      } else if (header == kHeaderCalibration) {
        AppendFloatFixedSignificant(text, value, 3, 14, format);
      }
    });
  }
}

}  // namespace

void AppendReportStructText(std::string& out, const TSourceCodecState& state,
                            const TQM_ReportStruct& record) {
  const TQM_ReportType type = record.GetReportType();
  const int header = record.GetHeader();
  // A negative header appends nothing at all.
  if (header < 0) return;
  const int width = FieldWidth(header);
  AppendIntHex(out, static_cast<uint64_t>(header), 4);
  // The version text follows its header without a ";". With width 0 the result is like "7001
  // text", against "7015; 123".
  if (header != kHeaderVersion) out += ';';
  if (width == 0) out += ' ';
  TValueWriter writer(out, width);
  switch (type) {
    case rt_Message:
      if (header == kHeaderTimestamp || header == kHeaderTimestampTenths) {
        AppendIntText(out, record.GetCardinal());
      } else if (header == kHeaderStorageValue || header == kHeaderSettingsChanged) {
        AppendIntHex(out, record.GetCardinal(), 8);
      } else if (header == kHeaderDigitalInputs && record.PayloadView().starts_with(' ')) {
        // Each card's word comes with its blank: "7100; 0000FFFF 00000001".
        out.pop_back();
        out += record.PayloadView();
      } else {
        out += record.PayloadView();
      }
      break;
    case rt_Phase: {
      const TQM_ReportPhases phases = record.GetPhases();
      const int count = std::min(record.GetValueCount(), kMaxChannels);
      for (int i = 0; i < count; ++i) {
        writer.AddPhase(phases[static_cast<size_t>(i)], ChannelDecimals(state, i),
                        state.FFormatSettings);
      }
      break;
    }
    case rt_Double:
      AppendDoubleValues(state, record, header, writer);
      break;
    case rt_Int32:
      // Only heartbeats write Int32 values, up to 2*kMaxChannels of them. Width 9 gives each
      // 8-digit word one leading blank, such as " 0000FFFF". Other Int32 records end after the
      // header.
      if (header == kHeaderHeartbeat) {
        const int count = record.GetValueCount();
        const TQM_Int32 values = record.GetInt32();
        for (int i = 0; i < std::min(count, 2 * kMaxChannels); ++i) {
          writer.Add(
              [&](std::string& text) { AppendIntHex(text, values[static_cast<size_t>(i)], 8); });
        }
      }
      break;
    default:
      break;
  }
}

std::string ReportStructToText(const TSourceCodecState& state, const TQM_ReportStruct& record) {
  std::string out;
  AppendReportStructText(out, state, record);
  return out;
}

}  // namespace orb
