// The three ingestion entry points of the counter store and the course of
// one report: prologue, values, Allan feeding, strings, ring advance.

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "data/ORC_DataManagement.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_Header.h"

namespace orb {
namespace {

// Turns one device report into stored values along three paths: fixed-width text lines
// (ExtractData, optionally using a decoded phase record), decoded reports (ExtractReport) and raw
// T1/T2/T3 hex lines (ExtractRawData). Each holds FLockObj, runs Prologue for device time and sync
// text, rejects malformed input and, during a PLL error, bad lengths or a changed channel count,
// and reads every value before storing one. BeforeExtractData resets per-report state, values are
// added per channel while FLetzterKanal counts them, and AfterExtractData rechecks Allan flags,
// checks alarms, feeds Allan sets, emits sampler and server lines and advances the ring.
constexpr size_t kHeaderLength = 4;

std::string_view TrimRight(std::string_view text) {
  // Strips trailing blanks only; an all-blank text becomes empty.
  const size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string DataLostText(std::string_view line) {
  std::string text = "Transfer error. Data lost: %";
  text.append(line).append("%");
  return text;
}

// A frequency field in kHz with either decimal separator; no number gives 0.
double FrequencyField(std::string_view field, const NumberFormat& log) {
  std::array<char, TORC_DataManagement::kTextField> buffer{};
  // Copies at most kTextField characters and maps '.' or ',' to the log format's separator, so
  // "10,5" and "10.5" both give 10500.
  const size_t size = std::min(field.size(), buffer.size());
  for (size_t i = 0; i < size; ++i) {
    buffer[i] = field[i] == '.' || field[i] == ',' ? log.DecimalSeparator : field[i];
  }
  double value = 0;
  if (!TryTextToFloat(std::string_view(buffer.data(), size), value, log)) return 0;
  return value * 1000;
}

// Whether a decoded phase record stands for the fixed-width line it was
// read from: the decoder split the line at every ";" and trimmed each part,
// so its n parts are the store's n fields only when the line holds exactly
// n separators, each where a field begins, and nothing after the last field.
bool DecodedStandsForLine(std::string_view bufCopy, uint16_t header, int n,
                          const TQM_ReportStruct& decoded) {
  const auto fields = static_cast<size_t>(n);
  // For n = 2 the line must be 4 + 2·kTextField long, hold ';' at offsets 4 and 4 + kTextField and
  // nowhere else, and end in a character above blank, so the last field has no trailing blanks the
  // decoder would have trimmed.
  if (decoded.GetReportType() != rt_Phase || decoded.GetHeader() != header ||
      decoded.GetValueCount() != n || n < 1 ||
      bufCopy.size() != kHeaderLength + fields * TORC_DataManagement::kTextField ||
      static_cast<uint8_t>(bufCopy.back()) <= 0x20) {
    return false;
  }
  for (size_t k = 0; k < fields; ++k) {
    if (bufCopy[kHeaderLength + k * TORC_DataManagement::kTextField] != ';') return false;
  }
  return std::count(bufCopy.begin(), bufCopy.end(), ';') == n;
}

// A field whose decoded part, the field without its leading and trailing
// control characters and blanks, reads the same as the field itself: blanks
// before the value (the phase reader skips them) and nothing after it.
bool FieldReadsAsTrimmed(std::string_view field) {
  const size_t first = field.find_first_not_of(' ');
  // The first non-blank must not be a control character and the last character must be printable,
  // so " 12.5" qualifies and "12.5 " does not.
  return first != std::string_view::npos && static_cast<uint8_t>(field[first]) > 0x20 &&
         static_cast<uint8_t>(field.back()) > 0x20;
}

// The fraction digits of a phase field the decoder read: those after its one
// decimal separator, 0 without one. `likely` (the channel's last count) is
// tried first.
int FractionDigits(std::string_view field, int likely) {
  const auto isSeparator = [](char c) { return c == '.' || c == ','; };
  // Fast path: with field "  1.2345" and likely 4, the character 4 from the end is '.', so 4 is
  // returned without a search.
  if (likely >= 0 && std::cmp_less(likely, field.size()) &&
      isSeparator(field[field.size() - 1 - static_cast<size_t>(likely)])) {
    return likely;
  }
  const auto separator = std::find_if(field.begin(), field.end(), isSeparator);
  // Otherwise counts the characters after the first separator; a field without one has 0.
  return separator == field.end() ? 0 : static_cast<int>(field.end() - separator - 1);
}

bool HexWord(std::string_view text, uint16_t& word) {
  uint32_t value = 0;
  // Exactly four hex digits, so the value always fits the 16-bit word.
  if (text.size() != 4 || !TryHexTextToUInt32(text, value)) return false;
  word = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

int TORC_DataManagement::Mode() const { return ValueHeader().FMode; }

void TORC_DataManagement::Prologue(int64_t deviceMs, bool storeTime, std::string_view operation) {
  FDeviceMs = deviceMs;
  // Raw lines pass false: their slot time is written only when a completed interval is stored.
  if (storeTime) FORCTime[static_cast<size_t>(GetWriteX(hsNone))] = deviceMs;
  // Sync text is rebuilt only on whole 100 ms: deviceMs 12345600 gives "12345", the separator and
  // "6"; whole seconds also set sync to "1".
  if (deviceMs % 100 != 0) return;
  FSyncTime.clear();
  AppendIntText(FSyncTime, deviceMs / 1000);
  FSyncTime += FOptions.Current()->FormatSettingsLog.DecimalSeparator;
  AppendIntText(FSyncTime, deviceMs % 1000 / 100);
  if (deviceMs % 1000 == 0) SetSync("1");
  LogLazy([&] {
    return std::string(operation) + " DeviceMs=" + IntToText(deviceMs) + " Sync=" + Sync() +
           ", SyncTime=" + FSyncTime;
  });
}

void TORC_DataManagement::CheckAllanIgnoreFrequ(std::string_view operation) {
  // Runs before BeforeExtractData resets FLetzterKanal, so it tests the previous report's
  // channels; the flag stays set while any of them has a relative frequency of 0.
  if (!FAllanIgnoreFrequ || !IsFrequencyMode(Mode())) return;
  FAllanIgnoreFrequ = false;
  for (int k = 1; k <= FLetzterKanal; ++k) {
    if (FFrequencyRelative[k - 1] != 0) continue;
    FAllanIgnoreFrequ = true;
    LogLazy([&] {
      return std::string(operation == ".ExtractData" ? ".ExtratData" : ".ExtratReport") +
             " AllanIgnoreFrequ FFrequencyRelative[" + IntToText(k) + "]=0";
    });
  }
  if (!FAllanIgnoreFrequ)
    LogLazy([&] { return std::string(operation) + " reset AllanIgnoreFrequ"; });
}

void TORC_DataManagement::StoreChannelCount(int n) {
  const int old = ChannelCount();
  // The sampler hears of a changed count only when one was already known; the first count, from 0,
  // is not reported.
  if (SetChannelCount(n) && old != 0 && FSampler != nullptr) {
    FSampler->UpdateSession(SessId(), SessIsCopy(), suHeaderChanged, "");
  }
}

bool TORC_DataManagement::ReportInternalException(std::string_view operation,
                                                  const std::exception& e) {
  LogException(LogId(), DbgTag() + "." + std::string(operation) + " failed", e);
  // Every operation other than ExtractRawData is named ExtractData in the error text; the false
  // result lets callers return it directly.
  AddError(51, "Internal Exception " +
                   std::string(operation == "ExtractRawData" ? "ExtractRawData" : "ExtractData") +
                   "(" + ExceptionClassName(e) + "): " + e.what());
  return false;
}

bool TORC_DataManagement::ExtractData(std::string_view BufCopy, int64_t aDeviceMs,
                                      const TQM_ReportStruct* decoded) {
  TLock lock(FLockObj);
  // Runs before the header check, so the device time and this slot's time are written even when
  // the line is then rejected.
  Prologue(aDeviceMs, true, ".ExtractData");
  uint16_t header = 0;
  if (!HexWord(BufCopy.substr(0, kHeaderLength), header)) {
    AddError(31, DataLostText(BufCopy));
    return false;
  }
  if (SetHeader(header) && FSampler != nullptr) {
    FSampler->UpdateSession(SessId(), SessIsCopy(), suSettingsChanged, "");
  }
  CheckAllanIgnoreFrequ(".ExtractData");

  std::string_view line = TrimRight(BufCopy.substr(kHeaderLength));
  // n counts whole fields; a trailing partial field is ignored, except during a PLL error, which
  // rejects the line.
  int n = static_cast<int>(line.size() / kTextField);
  if (FPLLError) {
    if (line.size() % kTextField != 0) {
      LogError(".ExtractData invalid data length" + IntToText(static_cast<int64_t>(line.size())) +
               " -> ignore during PLL error");
      return false;
    }
    // During a PLL error a known channel count must not change; with no count known yet any n is
    // taken.
    if (ChannelCount() != 0 && n != ChannelCount()) {
      LogError(".ExtractData invalid channel count old=" + IntToText(ChannelCount()) +
               ", new=" + IntToText(n) + " -> ignore during PLL error");
      return false;
    }
  }
  if (line.size() > kMaxTextData) {
    AddError(31, "Measurement data too long! Truncated to " + IntToText(kMaxTextData) + " Bytes!");
    line = line.substr(0, kMaxTextData);
    // Truncation keeps kMaxTextData bytes and takes n as the channel maximum.
    n = kMaxDataChannels;
  }
  if (line.size() < kTextField) {
    AddError(31, DataLostText(line));
    return false;
  }
  try {
    // Every value is read before anything is stored, so a bad field leaves
    // the values as they were.
    const auto readValues = [&] {
      // The decoded record is used only in phase or difference modes and only when it matches this
      // line field for field; otherwise the text is parsed.
      if (decoded != nullptr && (IsPhaseMode(Mode()) || IsDifferenceMode(Mode())) &&
          DecodedStandsForLine(BufCopy, header, n, *decoded)) {
        return TakeDecodedValues(line, n, *decoded);
      }
      return ParseTextValues(line, n);
    };
    // While the first phase is ignored nothing is read or added, but the channel count is still
    // stored and AfterExtractData clears the flag.
    if (!FIgnoreFirstPhase && !readValues()) {
      AddError(31, DataLostText(line));
      return false;
    }
    BeforeExtractData(line);
    if (FIgnoreFirstPhase) {
      LogLazy([&] { return ".ExtractData ignore first phase " + std::string(line); });
    } else {
      const int mode = Mode();
      for (int k = 1; k <= n; ++k) {
        FIntervalCount[k - 1] += 1;
        // Phase mode keeps each field's decimal count; frequency mode takes the Hz value from
        // FrequencyField; modes other than these three only count the interval.
        if (IsPhaseMode(mode)) {
          FPhaseDecimals[k - 1] = FParsedDecimals[k - 1];
          AddPhaseValue(FParsed[k - 1], k);
        } else if (IsFrequencyMode(mode)) {
          AddFrequencyValue(FParsedFrequency[k - 1], k);
        } else if (IsDifferenceMode(mode)) {
          AddPhaseDiffValue(FParsed[k - 1], k);
        }
        FLetzterKanal = k;
      }
    }
    StoreChannelCount(n);
    return AfterExtractData();
  } catch (const std::exception& e) {
    return ReportInternalException("ExtractData", e);
  }
}

bool TORC_DataManagement::ParseTextValues(std::string_view line, int n) {
  const int mode = Mode();
  const NumberFormat& log = FOptions.Current()->FormatSettingsLog;
  for (int k = 1; k <= n; ++k) {
    // Field k starts one past its separator at (k−1)·kTextField and spans kTextField − 1
    // characters.
    const std::string_view field =
        line.substr(static_cast<size_t>(k - 1) * kTextField + 1, kTextField - 1);
    const size_t i = static_cast<size_t>(k - 1);
    if (IsFrequencyMode(mode)) {
      // Frequency fields never fail, an unreadable one stores 0; a phase field fails when FromText
      // returns a negative decimal count.
      FParsedFrequency[i] = FrequencyField(field, log);
    } else if (IsPhaseMode(mode) || IsDifferenceMode(mode)) {
      FParsedDecimals[i] = FParsed[i].FromText(field);
      if (FParsedDecimals[i] < 0) return false;
    }
  }
  return true;
}

bool TORC_DataManagement::TakeDecodedValues(std::string_view line, int n,
                                            const TQM_ReportStruct& decoded) {
  const TQM_ReportPhases phases = decoded.GetPhases();
  for (int k = 1; k <= n; ++k) {
    const size_t i = static_cast<size_t>(k - 1);
    const std::string_view field = line.substr(i * kTextField + 1, kTextField - 1);
    // A field the decoder would have read differently, e.g. with trailing blanks, is parsed from
    // text; otherwise the decoded phase is taken and its decimals counted with the channel's last
    // count as first guess.
    if (!FieldReadsAsTrimmed(field)) {
      FParsedDecimals[i] = FParsed[i].FromText(field);
      if (FParsedDecimals[i] < 0) return false;
      continue;
    }
    FParsed[i] = phases[i];
    FParsedDecimals[i] = FractionDigits(field, FPhaseDecimals[i]);
  }
  return true;
}

bool TORC_DataManagement::ExtractReport(const TQM_ReportStruct& report) {
  const TQM_ReportType type = report.GetReportType();
  // Other report types are refused before the lock is taken.
  if (type != rt_Phase && type != rt_Double) {
    LogLazy([&] { return ".ExtractReport no measurement data " + report.ToString(); });
    return false;
  }
  TLock lock(FLockObj);
  Prologue(report.GetDeviceMs(), true, ".ExtractReport");
  if (SetHeader(static_cast<uint16_t>(report.GetHeader())) && FSampler != nullptr) {
    FSampler->UpdateSession(SessId(), SessIsCopy(), suSettingsChanged, "");
  }
  CheckAllanIgnoreFrequ(".ExtractReport");

  int n = report.GetValueCount();
  if (FPLLError) {
    // During a PLL error the count must lie within 1 to kMaxDataChannels and match a known count.
    if (n < 1 || n > kMaxDataChannels) {
      LogError(".ExtractReport invalid channel count" + IntToText(n) +
               " -> ignore during PLL error");
      return false;
    }
    if (ChannelCount() != 0 && n != ChannelCount()) {
      LogError(".ExtractReport invalid channel count old=" + IntToText(ChannelCount()) +
               ", new=" + IntToText(n) + " -> ignore during PLL error");
      return false;
    }
  }
  // No values, or a payload that is not a whole number of them.
  if (n == 0) {
    AddError(31, DataLostText(report.ToString()));
    return false;
  }
  // Outside a PLL error an oversized count is cut to kMaxDataChannels with an error, dropping the
  // remaining values.
  if (n > kMaxDataChannels) {
    AddError(31, "Measurement data too long! Ignore last " + IntToText(n - kMaxDataChannels) +
                     " channels!");
    n = kMaxDataChannels;
  }
  try {
    // No text is passed, so in raw mode the phase string starts with two blanks only.
    BeforeExtractData({});
    if (FIgnoreFirstPhase) {
      LogLazy([&] { return ".ExtractReport ignore first phase " + report.ToString(); });
    } else {
      AddReportValues(report, n);
    }
    StoreChannelCount(n);
    return AfterExtractData();
  } catch (const std::exception& e) {
    return ReportInternalException("ExtractReport", e);
  }
}

void TORC_DataManagement::AddReportValues(const TQM_ReportStruct& report, int n) {
  const int mode = Mode();
  const bool phases = report.GetReportType() == rt_Phase;
  // Only the array matching the report type is read; the other stays empty and is never indexed.
  const TQM_ReportPhases p = phases ? report.GetPhases() : TQM_ReportPhases{};
  const TQM_Doubles d = phases ? TQM_Doubles{} : report.GetDoubles();
  for (int k = 1; k <= n; ++k) {
    const size_t i = static_cast<size_t>(k - 1);
    FIntervalCount[i] += 1;
    Phase value = p[i];
    // Double reports are turned into phases for phase and difference modes; frequency mode takes
    // the doubles directly and adds nothing for phase reports, though the interval is still
    // counted.
    if (!phases) value.FromDouble(d[i]);
    if (IsPhaseMode(mode)) {
      AddPhaseValue(value, k);
    } else if (IsDifferenceMode(mode)) {
      AddPhaseDiffValue(value, k);
    } else if (!phases && IsFrequencyMode(mode)) {
      AddFrequencyValue(d[i], k);
    }
    FLetzterKanal = k;
  }
}

bool TORC_DataManagement::ExtractRawData(std::string_view BufCopy, int64_t aDeviceMs) {
  TLock lock(FLockObj);
  Prologue(aDeviceMs, false, ".ExtractRawData");
  // Unlike ExtractData, a line shorter than its header is tolerated here.
  std::string_view line = TrimRight(BufCopy.substr(std::min(kHeaderLength, BufCopy.size())));
  int n = static_cast<int>(line.size() / kRawField);
  if (FPLLError) {
    if (line.size() % kRawField != 0) {
      LogError(".ExtractRawData invalid data length" +
               IntToText(static_cast<int64_t>(line.size())) + " -> ignore during PLL error");
      return false;
    }
    // During a PLL error n must equal the stored count exactly, including when none is known yet.
    if (n != ChannelCount()) {
      LogError(".ExtractRawData invalid channel count old=" + IntToText(ChannelCount()) +
               ", new=" + IntToText(n) + " -> ignore during PLL error");
      return false;
    }
  }
  if (line.size() > kMaxRawData) {
    AddError(31, "Raw data too long! Truncated to " + IntToText(kMaxRawData) + " Bytes!");
    line = line.substr(0, kMaxRawData);
    n = kMaxDataChannels;
  }
  if (line.size() < kRawField) {
    AddError(31, DataLostText(line));
    return false;
  }
  // T1, T2 and T3 of every channel, read before anything changes.
  std::array<std::array<uint16_t, 3>, kMaxDataChannels> words{};
  for (int k = 0; k < n; ++k) {
    // Each raw field has 2 leading characters, then three 4-digit hex words separated by one
    // character, read at offsets 0, 5 and 10.
    const std::string_view field = line.substr(static_cast<size_t>(k) * kRawField + 2, 14);
    if (!HexWord(field.substr(0, 4), words[k][0]) || !HexWord(field.substr(5, 4), words[k][1]) ||
        !HexWord(field.substr(10, 4), words[k][2])) {
      AddError(31, DataLostText(line));
      return false;
    }
  }
  try {
    BeforeExtractData(line);
    // A line before any channel count is known stores nothing but still seeds FRawData below.
    if (ChannelCount() == 0) {
      Log(".ExtractRawData skip no channels");
    } else if (FRawData.IsPhaseValid()) {
      // The interval the previous lines completed.
      Log(".ExtractRawData FRawData.IsPhaseValid");
      // The completed interval goes into the snapshotted slot FWriteX with this line's time;
      // FeedAllan(false) then feeds all three Allan sets regardless of mode.
      FORCTime[static_cast<size_t>(FWriteX)] = aDeviceMs;
      for (int k = 1; k <= n; ++k) {
        FLetzterKanal = k;
        PPhase[k - 1] = FRawData.GetPhase(k);
        PPhaseRes[k - 1] = FRawData.GetPhaseRes(k);
        CalculateFrequency(k, PPhase[k - 1]);
      }
      FeedAllan(false);
      // Sampler lines are written here because AfterExtractData writes only the raw-data line in
      // raw mode.
      if (FAddLogStrings && aDeviceMs >= 0) {
        GenerateSamplerStrings();
        AddSamplerStrings({});
      } else {
        LogLazy([&] {
          return std::string(".ExtractRawData FAddLogStrings=") +
                 (FAddLogStrings ? "True" : "False") + " DeviceMs=" + IntToText(aDeviceMs);
        });
      }
    } else {
      Log(".ExtractRawData NOT PhaseValid");
    }
    // The new words seed the next interval's phases, computed only after the completed one was
    // stored above.
    FRawData.BeginCalculation();
    for (int k = 1; k <= n; ++k) {
      const auto& w = words[static_cast<size_t>(k - 1)];
      FRawData.Calculate(k, w[0], w[1], w[2]);
      const double f = std::fabs(FRawData.GetFreqRaw(k));
      // Decimal places shrink as the raw frequency grows: 10000000 is above 4096000 and gives 8,
      // while 1000 gives 11.
      FPhaseDecimals[static_cast<size_t>(k - 1)] = f > 32768000  ? 7
                                                   : f > 4096000 ? 8
                                                   : f > 512000  ? 9
                                                   : f > 32000   ? 10
                                                                 : 11;
    }
    FRawData.EndCalculation();
    StoreChannelCount(n);
    return AfterExtractData();
  } catch (const std::exception& e) {
    return ReportInternalException("ExtractRawData", e);
  }
}

bool TORC_DataManagement::BeforeExtractData(std::string_view text) {
  const TQMHeader header = ValueHeader();
  // A new gate time reaches every Allan set and recomputes the theoretical phase offset, called
  // with -1.
  if (header.FGateTime != FIntervalMs) {
    FIntervalMs = header.FGateTime;
    for (auto& allan : FAllanData) allan->SetIntervalMs(static_cast<int>(FIntervalMs));
    CalculateTheoPhaseOffset(-1);
  }
  ClearSamplerStrings();
  if (header.FMode == kRawMode) FSamplerPhaseValuesString.append("  ").append(text);
  FLetzterKanal = 0;
  // FWriteX pins the slot this report fills, so residuals and differences are read from it until
  // AfterExtractData advances the ring.
  FWriteX = GetWriteX(hsNone);
  return true;
}

void TORC_DataManagement::ClearSamplerStrings() {
  for (std::string* text :
       {&FSamplerPhaseValuesString, &FSamplerFrequencyValuesString, &FSamplerPhaseDiffValuesString,
        &FSamplerRawDataString, &FSamplerPhasePredecessorValuesString, &FSamplerADEVValuesString,
        &FSamplerVirtualPhaseResValuesString, &FSamplerVirtualFreqAbsValuesString,
        &FSamplerVirtualFreqRelValuesString, &FSamplerVirtualADEVValuesString,
        &FSamplerPhaseResiduumValuesString, &FSamplerVirtualPhaseDiffValuesString,
        &FSamplerVirtualPhasePrevValuesString}) {
    text->clear();
  }
}

void TORC_DataManagement::CheckClockAlarms(std::string& logAlarm) {
  const int mode = Mode();
  bool check = IsFrequencyMode(mode);
  if (IsPhaseMode(mode) || mode == kRawMode) {
    check = !FPhaseDiffResetted;
    // In phase and raw modes alarms wait until the phase-difference reset is over and no channel
    // still suppresses its first frequency; modes other than these and frequency never check.
    for (int k = 1; k <= FLetzterKanal; ++k) check = check && !FSuppressFirstFrequency[k - 1];
  }
  if (!check || FAlarms == nullptr || FLetzterKanal == 0) return;
  FAlarmText.clear();
  FAlarmEnded.clear();
  // Only the first FLetzterKanal frequencies are checked; new alarms give warning 41, ended ones
  // 43, and the alarm text goes back for the sampler line when the alarms ask to log it.
  FAlarms->CheckFrequencies(std::span(FFrequency.data(), static_cast<size_t>(FLetzterKanal)),
                            FAlarmText, FAlarmEnded);
  if (!FAlarmText.empty()) {
    AddWarning(41, FAlarmText);
    if (FAlarms->LogAlarm()) logAlarm = FAlarmText;
  }
  if (!FAlarmEnded.empty()) AddWarning(43, FAlarmEnded);
}

void TORC_DataManagement::FeedAllan(bool modeConditions) {
  const int n = FLetzterKanal;
  for (auto& allan : FAllanData) {
    // Sets with no real data yet get virtual factors for the current channel count, even when it
    // is 0.
    if (allan->RealCount() <= 0) allan->SetVirtualFactors(n);
  }
  if (n == 0) return;
  const int mode = Mode();
  const auto values = std::span(FAllanInput.data(), static_cast<size_t>(n));
  // modeConditions false, from the raw path, feeds every set; true limits each set to the modes
  // listed. values views FAllanInput, refilled before each AddData.
  if ((!modeConditions || IsPhaseMode(mode) || IsFrequencyMode(mode)) && !FAllanIgnoreFrequ) {
    std::copy_n(FFrequencyRelative.begin(), n, FAllanInput.begin());
    FAllanData[amFreq]->AddData(values);
  }
  if (FAllanIgnorePhase) return;
  // A residual or difference without a nominal frequency is a gap (NaN),
  // never a value of 0.
  if (!modeConditions || IsPhaseMode(mode)) {
    for (int k = 0; k < n; ++k) FAllanInput[k] = FPhaseRes_ps[k][FWriteX];
    FAllanData[amPhaseRes]->AddData(values);
  }
  if (!modeConditions || IsPhaseMode(mode) || IsDifferenceMode(mode)) {
    for (int k = 0; k < n; ++k) {
      // Differences are divided by the nominal frequency and scaled by 1e12: 5e-9 at a nominal
      // 10e6 gives 5e-16 · 1e12 = 5e-4.
      FAllanInput[k] = FNom_Frequ[k] != 0 ? FPhaDiff[k][FWriteX] / FNom_Frequ[k] * 1e12
                                          : std::numeric_limits<double>::quiet_NaN();
    }
    FAllanData[amPhaseDiff]->AddData(values);
  }
}

bool TORC_DataManagement::AfterExtractData() {
  // An ignored first report returns before alarms, Allan, strings, sync reset and ring advance, so
  // its slot is reused by the next report.
  if (FIgnoreFirstPhase) {
    FIgnoreFirstPhase = false;
    Log(".AfterExtractData reset ignore first phase");
    return true;
  }
  const int mode = Mode();
  // In raw mode only a line that completed a valid phase counts; otherwise the ring does not
  // advance and the phase-difference reset stays pending.
  const bool valid = mode != kRawMode || FRawData.IsPhaseValid();

  // The phase flag is rechecked first; the frequency flag only when the phase flag was not set.
  if (FAllanIgnorePhase) {
    FAllanIgnorePhase = false;
    // Residuals exist in phase and raw modes only; difference modes need none.
    if (IsPhaseMode(mode) || mode == kRawMode) {
      for (int k = 1; k <= FLetzterKanal; ++k) {
        if (!PPhaseRes[k - 1].IsCleared()) continue;
        FAllanIgnorePhase = true;
        LogLazy([&] {
          return ".AfterExtractData AllanIgnorePhase PPhaseRes[" + IntToText(k) + "].IsCleared";
        });
      }
    }
    if (!FAllanIgnorePhase) Log(".AfterExtractData reset AllanIgnorePhase");
  } else if (FAllanIgnoreFrequ) {
    FAllanIgnoreFrequ = false;
    for (int k = 1; k <= FLetzterKanal; ++k) {
      if (FFrequencyRelative[k - 1] != 0) continue;
      FAllanIgnoreFrequ = true;
      LogLazy([&] {
        return ".AfterExtractData AllanIgnoreFrequ FFrequencyRelative[" + IntToText(k) + "]=0";
      });
    }
    if (!FAllanIgnoreFrequ) Log(".AfterExtractData reset AllanIgnoreFrequ");
  }

  std::string logAlarm;
  try {
    CheckClockAlarms(logAlarm);
  } catch (const std::exception&) {
    LogError(".AfterExtractData - clock alarm failed");
    throw;
  }

  FeedAllan(true);

  try {
    for (int k = 1; k <= VirtualChannelCount(); ++k) CalculateVirtualChannel(k);
  } catch (const std::exception&) {
    LogError(".AfterExtractData - virtual channels failed");
    throw;
  }

  if (FAddLogStrings && FDeviceMs >= 0) {
    try {
      if (mode != kRawMode) {
        GenerateSamplerStrings();
        AddSamplerStrings(logAlarm);
      } else {
        AddSamplerStringsRawData();
      }
    } catch (const std::exception&) {
      LogError(".AfterExtractData - MultiSampler failed");
      throw;
    }
    try {
      SendServerLines();
    } catch (const std::exception&) {
      LogError(".AfterExtractData - server failed");
      throw;
    }
  } else {
    LogLazy([&] {
      return std::string(".AfterExtraceData: FAddLogStrings=") +
             (FAddLogStrings ? "True" : "False") + " DeviceMs=" + IntToText(FDeviceMs);
    });
  }

  if (valid) FPhaseDiffResetted = false;
  // Sync, sync time and ODI text are reset after being written, so the next report starts without
  // them.
  SetSync(SyncReset());
  FSyncTime.clear();
  BlankODIText();
  try {
    if (valid) AdvanceX(hsNone);
    // Whenever the write index stands at slot 0 and FScramblerTrim is set, the zero references are
    // trimmed.
    if (GetWriteX(hsNone) == 0 && FScramblerTrim) TrimZeroReferences();
  } catch (const std::exception&) {
    LogError(".AfterExtractData - end failed");
    throw;
  }
  return true;
}

void TORC_DataManagement::BlankODIText() {
  // Keeps length and layout: the separator positions 0, 9, 18 and so on become blanks, every digit
  // a '-'.
  for (size_t i = 0; i < FODIs_HEX.size(); ++i) FODIs_HEX[i] = i % 9 == 0 ? ' ' : '-';
}

void TORC_DataManagement::TrimZeroReferences() {
  for (int k = 1; k <= kMaxDataChannels; ++k) {
    // d is channel k's phase relative to channel 1, so channel 1's d is zero; a zero reference
    // more than 25 away from d is replaced by d.
    const Phase d = Phase::Sub(PPhase[k - 1], PPhase[0]);
    const double drift = Phase::Sub(PPhaDiffZero[k - 1], d).ToDouble();
    if (std::fabs(drift) > 25) PPhaDiffZero[k - 1] = d;
  }
}

}  // namespace orb
