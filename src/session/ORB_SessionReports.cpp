// The counter session's evaluation of every report it takes (report thread):
// start-up waits, the device's time base, lost reports, data headers, status
// reports turned into messages, and the data handed to the stores.

#include <cmath>

#include "data/DataSinks.h"
#include "platform/DateTimeFormat.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_Commands.h"
#include "protocol/QM_Header.h"
#include "protocol/QM_TextUtils.h"
#include "session/ORB_Sessions.h"
#include "session/ORB_Sync.h"

namespace orb {
namespace {

// Data reports per throughput block; CountThroughput adds one info message per block.
constexpr int kThroughputBlock = 10'000;
// Blocks summed before CountThroughput also reports their average duration.
constexpr int kThroughputPeriods = 10;
// Time CheckOHRWait allows before it counts a timeout. The timeout is noticed only when some
// report arrives.
constexpr int64_t kOHRWaitMs = 1000;
// The third timeout gives up. The first two each send the request again. With the first request
// from TakeVersion, the device is asked three times, and the error comes after about three seconds
// without OHR data.
constexpr int kOHRTries = 3;
// Data headers at or above this value are raw data. TakeData sends them to the raw extraction and
// holds them back while a raw time stamp is awaited.
constexpr uint16_t kFirstRawHeader = 0x6000;
// Bits of the hard-feature word. ApplyHardFeatures and TakeVersion look only at these two.
constexpr uint16_t kHardFeatureORC = 1;
constexpr uint16_t kHardFeatureLTV = 2;

// "hh:mm:ss.zzz" of a duration.
std::string DurationText(int64_t ms) {
  // Hours are not wrapped at 24. For example, 3,723,004 ms gives "01:02:03.004" and 100 hours give
  // "100:00:00.000".
  std::string text;
  const int64_t hours = ms / 3'600'000;
  text += hours < 10 ? "0" + IntToText(hours) : IntToText(hours);
  for (const int64_t part : {ms / 60'000 % 60, ms / 1000 % 60}) {
    text += part < 10 ? ":0" : ":";
    AppendIntText(text, part);
  }
  const int64_t millis = ms % 1000;
  text += millis < 10 ? ".00" : millis < 100 ? ".0" : ".";
  AppendIntText(text, millis);
  return text;
}

// Mode 7 is the session's own value for raw data with averaging (see SetDataHeader), so it is
// named here. Other modes are put into the top four bits of a header, whose text is then asked
// for.
std::string_view ModeText(int mode) {
  if (mode == 7) return "Raw Data Avg.";
  TQMHeader header(static_cast<uint16_t>(mode << 12));
  return header.GetModeText();
}

// The new header a 0x7020 report announces: its first two bytes; eight F
// digits (a shorter report) announce none.
std::optional<uint16_t> AnnouncedHeader(std::string_view text, const TQM_ReportStruct* record) {
  // A binary report carries the header as two bytes, high byte first. Bytes 0x21 and 0x35 give
  // 0x2135, and fewer than two bytes give none.
  if (record != nullptr) {
    const std::string_view payload = record->PayloadView();
    if (payload.size() < 2) return std::nullopt;
    return static_cast<uint16_t>((static_cast<uint8_t>(payload[0]) << 8) |
                                 static_cast<uint8_t>(payload[1]));
  }
  uint32_t value = 0;
  // More than eight digits, text that is not hex, or all F digits give no header.
  if (text.size() > 8 || !TryHexTextToUInt32(text, value) || value == 0xFFFFFFFF) {
    return std::nullopt;
  }
  // More than four digits means the header is in the upper half. For example, "21350000" gives
  // 0x2135, while up to four digits are taken as they stand.
  return static_cast<uint16_t>(text.size() > 4 ? value >> 16 : value);
}

// The text after a report's header, trimmed; a version report has no
// separator after its header.
std::string_view ReportText(uint32_t header, std::string_view line) {
  // Otherwise four hex digits and one separator are skipped. The lost-data bit is masked so that a
  // version report with the bit set still skips only four. A line no longer than the skip gives
  // empty text.
  const size_t skip = (header & ~kLostDataBit) == kHeaderVersion ? 4 : 5;
  return TrimControl(line.size() > skip ? line.substr(skip) : std::string_view());
}

}  // namespace

// ---- Entry points --------------------------------------------------------------------------

void TQMSessionItem::ThreadEvent_Report() {
  // Works in place on the session's shared report buffer, so the header replacement below is seen
  // by every later reader of that buffer.
  std::string& line = FMultiBufferReport;
  uint32_t header = 0;
  // The first four characters must be hex. Any other line is only logged.
  if (line.size() < 4 || !TryHexTextToUInt32(std::string_view(line).substr(0, 4), header)) {
    Log(".ThreadEvent_Report no header: " + line);
    return;
  }
  if ((header & kLostDataBit) != 0) {
    // The stores read the header from the line: give them the plain one.
    std::string plain;
    AppendIntHex(plain, header & ~kLostDataBit, 4);
    line.replace(0, 4, plain);
  }
  // The raw header keeps the lost-data bit for CountOverflow, while the line now holds the plain
  // header. The text is cut after the replacement, which keeps the four-digit width.
  EvaluateReport(header, line, ReportText(header, line), nullptr);
}

void TQMSessionItem::ThreadEvent_Report(const TQM_ReportStruct& record) {
  const int header = record.GetHeader();
  // A negative header means the record carries none, and it is dropped without a log.
  if (header < 0) return;
  // Data reports are evaluated from the record alone, with empty line and text.
  if ((header & ~kLostDataBit) < kFirstMessageHeader) {
    EvaluateReport(static_cast<uint32_t>(header), {}, {}, &record);
    return;
  }
  // Status reports are evaluated in their text form.
  const std::string line = ReportStructToText(FRecordText, record);
  // The record goes along so that the heartbeat and 0x7020 cases can read its binary payload
  // instead of the text.
  EvaluateReport(static_cast<uint32_t>(header), line,
                 ReportText(static_cast<uint32_t>(header), line), &record);
}

// Fixed order: start state, end of a data gap, start-up waits, overflow count, start time, then
// the data or status handling. Reports held back by a wait skip everything after it.
void TQMSessionItem::EvaluateReport(uint32_t rawHeader, std::string_view line,
                                    std::string_view text, const TQM_ReportStruct* record) {
  // The lost-data bit is dropped for every comparison below. Only CountOverflow gets the raw
  // value.
  const auto header = static_cast<uint16_t>(rawHeader & ~kLostDataBit);
  // The state arrives with the device's status reports; data reports need
  // not ask the source list again and again.
  if (FDeviceStartState == ds_unknown && header >= kFirstMessageHeader) {
    // Stays ds_unknown until the source list reports a known state. It is asked only on status
    // reports.
    FDeviceStartState = FServices.Sources->Multi_GetDeviceStartState(FMultiId);
  }
  const bool isData = header < kFirstMessageHeader;
  // Comes before the waits, so even a data report that a wait holds back ends a recorded gap.
  if (isData) MarkResumedData();
  if (!PassStartUpWaits(header, text)) return;
  CountOverflow(rawHeader);
  // A NaN start day means the start is still unknown. It is computed once the device time is known
  // (FDeviceMs not negative) and a data or time stamp report arrives. ReSync sets it back to NaN,
  // so it is computed again.
  if (std::isnan(FORCDateTimeStart.Days) && FDeviceMs >= 0 &&
      (isData || header == kHeaderTimestamp || header == kHeaderTimestampTenths)) {
    ComputeStartTime();
  }
  if (isData) {
    TakeData(header, line, record);
  } else {
    ActOnHeader(header, line, text, record);
  }
}

void TQMSessionItem::MarkResumedData() {
  // Gives a value only for the first data after a gap: the gap's length, which goes into the
  // warning text.
  const std::optional<int64_t> gap = FGaps.DataArrived();
  if (!gap) return;
  // Before the first line after the gap, so the log shows where it was.
  FSamplerLink->UpdateSession(FIndex, false, suLossOfData, "");
  AddWarning(msgDataLoss, 0, "Data again after " + GapSecondsText(*gap) + " without data");
}

// ---- Start-up waits -------------------------------------------------------------------------

bool TQMSessionItem::PassStartUpWaits(uint16_t header, std::string_view text) {
  const bool isData = header < kFirstMessageHeader;
  // Each data report can send at most one correcting command (see CheckExpectedHeader).
  if (FWaitExpectedHeader && isData) CheckExpectedHeader(header);
  // When no buffer-cleared wait is pending, each report sends the next added open command, one per
  // report, until the list is done.
  if (!FWaitBufferCleared && FOpenCommandIndex < static_cast<int>(FAddedOpenCommands.size())) {
    SendCommand(FAddedOpenCommands[static_cast<size_t>(FOpenCommandIndex++)]);
  }
  if (FWaitOHRData) CheckOHRWait();
  if (!(FWaitBufferCleared || FWaitExpectedHeader || FWaitOHRData || FWait7F51)) return true;

  if (isData) {
    // Held data still updates the header, so mode and interval are known when the waits end.
    // Change messages appear only if a header was seen before.
    if (header != FOldHeader) SetDataHeader(header, FOldHeader != kNoHeaderYet, false);
    return false;
  }
  if (header == kHeaderTimestamp || header == kHeaderTimestampTenths) {
    // Only the latest held time stamp is kept. TakeData replays it before the first data it takes.
    FignoredTimestampHeader = header;
    FignoredTimestamp = text;
    return false;
  }
  // All other status reports pass. LTV reports are held only while the buffer-cleared wait is
  // pending.
  return !(header == kHeaderLTV && FWaitBufferCleared);
}

void TQMSessionItem::CheckExpectedHeader(uint16_t header) {
  // Without an expected header there is nothing to check, and the wait ends at once.
  if (!FExpectedHeader) {
    FWaitExpectedHeader = false;
    return;
  }
  const TQMHeader report(header);
  const TQMHeader& expected = *FExpectedHeader;
  // Only the first mismatch is corrected per call, in this order: interval, mode, scrambler. An
  // expected interval index 3 sends the character 0x23, and an expected mode 2 sends 0x42.
  if (report.FIntervalIndex != expected.FIntervalIndex) {
    SendCommand(std::string(1, static_cast<char>(0x20 + expected.FIntervalIndex)));
  } else if (report.FMode != expected.FMode) {
    SendCommand(std::string(1, static_cast<char>(0x40 + expected.FMode)));
  } else if (expected.FScramblerIndex != 0 && report.FScramblerIndex != 3 &&
             report.FScramblerIndex != expected.FScramblerIndex) {
    SendCommand(expected.FScramblerIndex == 1 ? "^" : "_");
  } else {
    // The wait ends only when interval, mode and scrambler all match.
    FWaitExpectedHeader = false;
  }
}

void TQMSessionItem::CheckOHRWait() {
  const int64_t now = FServices.Clock->MonotonicMs();
  if (now - FWaitOHRTicks <= kOHRWaitMs) return;
  if (++FWaitOHRCount >= kOHRTries) {
    AddError(msgOHRMissing, 0, "Failed to read OHR data from device with timeout");
    FWaitOHRData = false;
    return;
  }
  Log(".CheckOHRWait: timeout, request again");
  // If the new request fails, the wait ends without an error message.
  if (FServices.Sources->Multi_ReadOHRData(FMultiId) != mcSuccess) FWaitOHRData = false;
  FWaitOHRTicks = now;
}

// ---- Lost reports and the time base ---------------------------------------------------------

void TQMSessionItem::CountOverflow(uint32_t header) {
  // A report without the lost-data bit ends a run of lost reports.
  if ((header & kLostDataBit) == 0) {
    FOverflowCounter = 0;
    return;
  }
  // Only the first report of each run counts a loss and adds the error. For example, three flagged
  // reports, one plain report, then another flagged one give two errors.
  if (FOverflowCounter++ == 0) {
    FORC_DM->IncLost();
    AddError(msgDataLoss, 0, "Device reports transmit buffer overflow. Data lost!");
  }
}

void TQMSessionItem::ComputeStartTime() {
  const TLogOptions* options = FServices.Options->Current();
  // The log's time zone option picks UTC or local time, so the start is in the same zone as the
  // log.
  const TDateTime now =
      options->LogTimeZoneSystem ? FServices.Clock->NowUtc() : FServices.Clock->NowLocal();
  // Whole seconds: the device counts from a second boundary.
  int64_t startMs = DateTimeToUnixMs(now) - FDeviceMs;
  // The double modulo keeps the remainder in 0..999 for negative values too. Rounding is to the
  // nearest second: 12,620 gives 13,000, 12,420 gives 12,000, and -1,300 (remainder 700) gives
  // -1,000.
  const int64_t part = ((startMs % 1000) + 1000) % 1000;
  startMs += part >= 500 ? 1000 - part : -part;
  FORCDateTimeStart = DateTimeFromUnixMs(startMs);
  // The current device time is the rounded start plus the device's milliseconds, in days.
  FORCDateTime.Days = FORCDateTimeStart.Days + static_cast<double>(FDeviceMs) / kMsPerDay;
  Log(".ComputeStartTime: " + DateTimeToText(FORCDateTimeStart));
  // Checked at most once per settings read, since the check clears its own flag.
  if (FORCtimeCheckNeeded) CheckStartTimePlausibility();
}

void TQMSessionItem::CheckStartTimePlausibility() {
  // Cleared first, so a failed check is not repeated on a later recomputation.
  FORCtimeCheckNeeded = false;
  const TLogOptions* options = FServices.Options->Current();
  // The start is compared with the start stored in the settings, both as formatted for the log.
  // Differences finer than the format shows count as equal.
  if (FormatDateTime(options->LogTimeFormat, FORCDateTimeStart) ==
      FormatDateTime(options->LogTimeFormat, FiniDateTime)) {
    return;
  }
  Log(".ORCtimePlausibilityCheck failed");
  // The mismatch is always logged, but it is a warning only when ORC time is the log's time
  // source.
  if (options->LogTimeSourceORC) {
    AddWarning(msgTimeReset, 0, "ORC Time recalculated, plausibility check failed");
  }
}

// ---- Status reports -------------------------------------------------------------------------

void TQMSessionItem::ActOnHeader(uint16_t header, std::string_view line, std::string_view text,
                                 const TQM_ReportStruct* record) {
  // Only the rarer reports become text: time stamps and data blocks pass often.
  const auto report = [line] { return std::string(line); };
  // Status reports only. Data reports were sent to TakeData by EvaluateReport.
  switch (header) {
    case kHeaderEmptyTick:
      break;
    case kHeaderVersion:
    case kHeaderServiceBytes:
    case kHeaderStorageValue:
    case kHeaderAppData:
    case kHeaderRawDataError:
    case kHeaderInputOverrun:
    case kHeaderModeError:
    case kHeaderCalibration:
    case kHeaderStorageBlock:
      SpecialReport(header, line, text);
      break;
    case kHeaderTimestamp:
    case kHeaderTimestampTenths:
      TakeTimestamp(header, text);
      break;
    case kHeaderSettingsChanged:
      // The announced header counts as a change and, coming from 0x7020, can end a pending phase
      // difference reset.
      if (const std::optional<uint16_t> announced = AnnouncedHeader(text, record)) {
        SetDataHeader(*announced, true, true);
      }
      // IsRawMode reads the mode just set from the announced header. Raw data is then held until a
      // time stamp on an interval boundary.
      if (IsRawMode()) FWaitRawTimestamp = true;
      // Two gate times in seconds; for example, a 1000 ms gate gives 2.0. TakeData sets one gate
      // time on a header change it notices itself.
      if (FDataHeader) FRemainTime = 2.0 * static_cast<double>(FDataHeader->FGateTime) / 1000.0;
      SpecialReport(header, line, text);
      break;
    case kHeaderChannelSelection:
      AddInfo(header, 0, report());
      break;
    case kHeaderBufferCleared:
      // Ends the start-up wait that PassStartUpWaits holds reports for.
      FWaitBufferCleared = false;
      FORC_DM->BufferCleared(header);
      FLTV_DM->BufferCleared(header);
      break;
    case kHeaderConnectedUsers:
      TakeConnectedUsers(text);
      AddInfo(header, 0, report());
      break;
    case kHeaderDigitalInputs:
      FORC_DM->AddODI(line);
      break;
    case kHeaderLTV:
      FLTV_DM->AddLTV(line);
      if (FisRTC) SpecialReport(header, line, text);
      break;
    case kHeaderHeartbeat:
      // A binary heartbeat goes to the store as a record. A text heartbeat goes with the current
      // device milliseconds.
      if (record != nullptr) {
        FORC_DM->AddHeartbeat(*record);
      } else {
        FORC_DM->AddHeartbeat(line, FDeviceMs);
      }
      break;
    case kHeaderUSBFramesLost:
      AddError(msgDataLoss, 0, std::string(text));
      break;
    case kHeaderDataCheck:
      AddWarning(header, 0, report());
      break;
    case kHeaderServerNotice:
      AddWarning(header, 0, std::string(text));
      break;
    case kHeaderBufferOverflow:
      // Both stores start over after an overflow.
      FORC_DM->Reset();
      FLTV_DM->Reset();
      AddError(msgDataLoss, 0, std::string(text));
      break;
    case kHeaderReSync:
      FORC_DM->ReSync(report());
      FWait7F51 = false;
      // The start time, current device time and device milliseconds are cleared. EvaluateReport
      // computes a new start only once the device time is known again.
      FORCDateTimeStart.Days = std::numeric_limits<double>::quiet_NaN();
      FORCDateTime = {};
      FDeviceMs = -1;
      if (FServices.Options->Current()->LogTimeSourceORC) {
        AddWarning(msgTimeReset, 0, "Re sync, ORC time resetted");
      }
      SpecialReport(header, line, text);
      break;
    case kHeaderClockOk:
      // Clears the reference clock and PLL errors and starts the ORC store over.
      FReferenceClockError = false;
      FPLLError = false;
      FORC_DM->SetPLLError(false);
      FORC_DM->Reset();
      AddInfo(header, 0, report());
      break;
    case kHeaderClockError:
      // While this holds, TakeTimestamp ignores whole-second stamps, and TakeData drops data
      // unless FReportDataDuringReferenceClockError is set.
      FReferenceClockError = true;
      FPLLError = false;
      FORC_DM->SetPLLError(false);
      FSamplerLink->UpdateSession(FIndex, false, suReferenceClockError, line);
      AddError(header, 0, report());
      break;
    case kHeaderPLLUnlocked:
      FSamplerLink->UpdateSession(FIndex, false, suDeviceError, line);
      FPLLError = true;
      // TakeData clears the PLL error after enough consecutive stored reports. This count starts
      // from zero here.
      FPLLokCount = 0;
      FORC_DM->SetPLLError(true);
      AddError(header, 0, report());
      break;
    default:
      // Headers in the error range are reported to the sampler as device errors. Other headers
      // only add an info message.
      if (header >= kFirstErrorHeader && header <= kLastErrorHeader) {
        FSamplerLink->UpdateSession(FIndex, false, suDeviceError, line);
        AddError(header, 0, report());
      } else {
        AddInfo(header, 0, report());
      }
      break;
  }
}

void TQMSessionItem::TakeTimestamp(uint16_t header, std::string_view text) {
  // Whole-second stamps are ignored during a reference clock error, but tenth stamps still pass.
  if (header == kHeaderTimestamp && FReferenceClockError) return;
  int64_t value = 0;
  if (!TryTextToInt64(text, value)) {
    Log(".TakeTimestamp: bad time stamp " + std::string(text));
    return;
  }
  // The stamp text is kept before the conversion.
  FBufNo7015 = text;
  // 0x7015 counts whole seconds, 0x7016 tenths: both go on in tenths.
  const int64_t tenths = header == kHeaderTimestamp ? value * 10 : value;
  FSamplerLink->AddTimeStamp(FIndex, false, tenths);
  FORC_DM->AddTimeStamp(tenths);
  // The raw time stamp wait ends only when the device time lies on an interval boundary. With a
  // 1000 ms interval, 5000 ms ends it but 5500 ms does not. Without an interval or a device time
  // the wait stays.
  if (IsRawMode() && FWaitRawTimestamp && FIntervalMs > 0 && FDeviceMs >= 0 &&
      FDeviceMs % FIntervalMs == 0) {
    FWaitRawTimestamp = false;
  }
}

// ---- Measurement data -----------------------------------------------------------------------

void TQMSessionItem::TakeData(uint16_t header, std::string_view line,
                              const TQM_ReportStruct* record) {
  // No data is taken, and no throughput counted, during a reference clock error unless the option
  // allows it.
  if (FReferenceClockError && !FReportDataDuringReferenceClockError) return;
  if (!FignoredTimestamp.empty()) {
    // Moved out and cleared first, so the held stamp is replayed only once.
    const std::string held = std::move(FignoredTimestamp);
    FignoredTimestamp.clear();
    TakeTimestamp(FignoredTimestampHeader, held);
  }
  if (header != FOldHeader) {
    SetDataHeader(header, FOldHeader != kNoHeaderYet, false);
    // One gate time in seconds, half of what a 0x7020 announcement sets.
    if (FDataHeader) FRemainTime = static_cast<double>(FDataHeader->FGateTime) / 1000.0;
  } else if (FPPI == 1 && FPPIcmdSent) {
    Queue(swPPI, FPPI);
  }
  // Reset on every data report, so only the report right after a PPI command can requeue it.
  FPPIcmdSent = false;
  // The date of the files that log this report (and of their new day).
  const TDateTime deviceTime =
      std::isnan(FORCDateTimeStart.Days) ? FORCDateTimeStart : FORCDateTime;
  FSamplerLink->SetDeviceDateTime(deviceTime);
  if (FLinkedSession != nullptr) FLinkedSession->FSamplerLink->SetDeviceDateTime(deviceTime);
  // The ORC time text is built only when the start time is known.
  if (!std::isnan(FORCDateTimeStart.Days)) {
    FORCtimeText.clear();
    AppendDateTimeFormatted(FORCtimeText, FServices.Options->Current()->LogTimeFormat,
                            FORCDateTime);
    FORC_DM->SetORCtimeString(FORCtimeText);
    FLTV_DM->SetORCtimeString(FORCtimeText);
  }

  bool stored = false;
  if (record != nullptr) {
    const TQM_ReportType type = record->GetReportType();
    // Binary raw reports wait like text raw reports. Records of any type other than phase or
    // double are not stored.
    if (header >= kFirstRawHeader && FWaitRawTimestamp) return;
    if (type == rt_Phase || type == rt_Double) stored = FORC_DM->ExtractReport(*record);
  } else if (header >= kFirstRawHeader) {
    if (FWaitRawTimestamp) return;
    stored = FORC_DM->ExtractRawData(line, FDeviceMs);
  } else {
    // The source's decoder read the line already; the store takes its
    // values where they are the store's own reading of the line.
    stored = FORC_DM->ExtractData(line, FDeviceMs,
                                  FLineRecord.GetReportType() == rt_Phase ? &FLineRecord : nullptr);
  }
  // Counts consecutive stored reports while the PLL error holds, and a report not stored starts
  // the count again. The error clears after more than 4 × (1000 / gate) reports: 41 with a 100 ms
  // gate, 5 with 1000 ms. A gate over 1000 ms gives a limit of 0, so one stored report clears it.
  // An unknown gate counts as 1 ms, giving 4001 reports.
  if (FPLLError) {
    FPLLokCount = stored ? FPLLokCount + 1 : 0;
    const int64_t gateMs = FDataHeader && FDataHeader->FGateTime > 0 ? FDataHeader->FGateTime : 1;
    if (FPLLokCount > 4 * (1000 / gateMs)) {
      FPLLError = false;
      FORC_DM->SetPLLError(false);
      Log(".TakeData: PLL ok again");
    }
  }
  // Reached only by data that passed every early return above.
  CountThroughput();
}

void TQMSessionItem::CountThroughput() {
  // The clock is read only where a block starts or ends.
  if (FZMStart < 0) FZMStart = FServices.Clock->MonotonicMs();
  if (++FZMCount < kThroughputBlock) return;
  const int64_t now = FServices.Clock->MonotonicMs();
  const int64_t elapsed = now - FZMStart;
  AddInfo(msgThroughput, 0, "Zeitdauer 10000 Messungen " + DurationText(elapsed));
  FZMCount = 0;
  FZMStart = now;
  FZMSumTime += elapsed;
  // After ten blocks the summed time is averaged. For example, 50,000 ms over 10 blocks gives
  // "00:00:05.000".
  if (++FZMSum < kThroughputPeriods) return;
  AddInfo(msgThroughput, 0,
          "Zeitdauer 10000 Messungen im Durchschnitt " + DurationText(FZMSumTime / FZMSum));
  FZMSum = 0;
  FZMSumTime = 0;
}

// ---- Data headers ---------------------------------------------------------------------------

void TQMSessionItem::Queue(TSyncWhat what, int code, int value) {
  FServices.Queue->AddSync({what, code, value, "", Ref()});
}

// Decodes a data header and updates mode, interval, PPI and scrambler. Each value is queued even
// when unchanged. Change messages appear only with announce, when a header was held before and the
// value differs. FOldHeader is what TakeData and PassStartUpWaits compare new reports against.
void TQMSessionItem::SetDataHeader(uint16_t value, bool announce, bool from7020) {
  const TQMHeader header(value);
  const bool hadHeader = FDataHeader.has_value();
  const TQMHeader previous = hadHeader ? *FDataHeader : TQMHeader();
  const int previousIntervalMs = FIntervalMs;
  FDataHeader = header;
  // An invalid header is still kept as the data header, and its invalid parts leave the old
  // values.
  if (!header.FModeValid) AddError(msgInvalidSetting, 0, "Device reports invalid mode");
  if (!header.FIntervalIndexValid)
    AddError(msgInvalidSetting, 0, "Device reports invalid interval");

  const uint8_t oldMode = FMode;
  if (header.FModeValid) {
    // Raw mode 6 becomes the session's mode 7 when averaging is set. FDataHeader keeps mode 6.
    FMode = static_cast<uint8_t>(header.FMode == 6 && FRawAvg ? 7 : header.FMode);
    Queue(swMode, FMode);
    if (announce && hadHeader && FMode != oldMode) {
      AddInfo(msgSettingChanged, 0, "Mode setting changed to " + std::string(ModeText(FMode)));
    }
  }
  if (header.FIntervalIndexValid) {
    const int oldIndex = FIntervalIndex;
    // IsRawMode reads the mode set just above, so this order must stay. A stored raw interval
    // index of 0 or more overrides the header's, and -1 takes the header's.
    if (IsRawMode()) {
      FIntervalIndex = FRawIntervalIndex >= 0 ? FRawIntervalIndex : header.FIntervalIndex;
      FIntervalMs = IntervalIndexToMs(FIntervalIndex);
      FORC_DM->SetRawMode(FIntervalMs, FRawAvg);
    } else {
      FIntervalIndex = header.FIntervalIndex;
      FIntervalMs = static_cast<int>(header.FGateTime);
    }
    Queue(swRateIndex, FIntervalIndex);
    if (announce && hadHeader && FIntervalIndex != oldIndex) {
      AddInfo(msgSettingChanged, 0,
              "Interval setting changed to " + std::string(IntervalIndexToText(FIntervalIndex)));
    }
  }
  const int oldPPI = FPPI;
  FPPI = header.FPPIindex;
  FPPItext = header.GetPPItext();
  Queue(swPPI, FPPI);
  if (announce && hadHeader && FPPI != oldPPI)
    AddInfo(msgPPIChanged, 0, "PPI setting changed to " + FPPItext);

  const uint8_t oldScrambler = FScrambler;
  FScrambler = static_cast<uint8_t>(header.FScramblerIndex);
  FScramblerText = header.GetScramblerText();
  Queue(swScrambler, FScrambler);
  if (announce && hadHeader && FScrambler != oldScrambler) {
    AddInfo(msgScramblerChanged, 0, "Scrambler setting changed to " + FScramblerText);
  }

  // A pending phase difference reset is completed only by a header from a 0x7020 report.
  if (from7020 && PhaDiffReset) {
    PhaDiffReset = false;
    FORC_DM->PhaseDiffResetted();
    AddInfo(msgPhaseDiffReset, 0, "Phase difference resetted");
    Queue(swPhaseDiffReset, 0);
  }
  if (!hadHeader && FIntervalMs != previousIntervalMs) {
    // The first header of a run tells the real interval; the sampler took
    // the stored one for its report factors. (The store announces only
    // changes of a header it knew.)
    FSamplerLink->UpdateSession(FIndex, false, suSettingsChanged, "");
  }
  // The store gets the header only when both mode and interval are valid and the header is new or
  // differs. Otherwise a mode change alone is sent to the sampler.
  if (header.FModeValid && header.FIntervalIndexValid &&
      (!hadHeader || previous.FHeader != header.FHeader)) {
    FORC_DM->SetNewHeader(value);
  } else if (FMode != oldMode) {
    FSamplerLink->UpdateSession(FIndex, false, suSettingsChanged, "");
  }
  FOldHeader = value;
}

// ---- Special reports ------------------------------------------------------------------------

void TQMSessionItem::SpecialReport(uint16_t header, std::string_view line, std::string_view text) {
  // The last special report's line is kept.
  FBufNo7000 = line;
  const std::string report(line);
  const bool professional = FServices.Professional;
  switch (header) {
    case kHeaderVersion:
      TakeVersion(line, text);
      break;
    case kHeaderStorageValue: {
      if (professional) AddInfo(header, 0, report);
      int32_t features = 0;
      // The text is read as an integer and cut to 16 bits. It is applied only when it differs from
      // the current features.
      if (TryTextToInt32(text, features) && static_cast<uint16_t>(features) != FHardFeature) {
        ApplyHardFeatures(static_cast<uint16_t>(features));
      }
      break;
    }
    case kHeaderCalibration:
      if (professional) AddInfo(header, 0, report);
      // The whole line: the store reads its first item as the header.
      TakeCalibrationReport(line);
      break;
    case kHeaderStorageBlock:
      if (professional) AddInfo(header, 0, report);
      TakeOHRReport(line);
      break;
    case kHeaderAppData:
      Log(".ThreadEvent_Report: TCP-AppData received: " + report);
      AddInfo(header, 0, report);
      break;
    case kHeaderReSync:
      AddInfo(header, 0, report);
      Queue(swReSync, 0);
      break;
    case kHeaderRawDataError: {
      // The error code is the header times 16 plus a sub-code taken from the text. For example, a
      // T2 underflow gives header × 16 + 1, and unknown text gives sub-code 0.
      const int sub = Contains(text, "ORC: T2 underflow") ? 1
                      : Contains(text, "ORC: T2 d4>=2")   ? 2
                                                          : 0;
      AddError(kHeaderRawDataError * 16 + sub, 0, report);
      break;
    }
    case kHeaderInputOverrun: {
      const int sub = Contains(text, "Input Data Overrun Error")   ? 1
                      : Contains(text, "Raw Data Reception Error") ? 2
                      : Contains(text, "Scrambler in use")         ? 3
                                                                   : 0;
      AddError(kHeaderInputOverrun * 16 + sub, 0, report);
      break;
    }
    case kHeaderModeError:
      AddError(header, 0, report);
      // Re-applies the held header as announced. Its values are queued again, and with nothing
      // changed no change message or new store header results.
      if (FDataHeader) SetDataHeader(FDataHeader->FHeader, true, false);
      break;
    default:
      break;
  }
}

void TQMSessionItem::TakeVersion(std::string_view line, std::string_view text) {
  AddInfo(kHeaderVersion, 0, std::string(line));
  FVersionString = text;
  // Only the version text marks such a device.
  FisESP = Contains(line, "VERSION ORC2");
  const int firmware = FServices.Sources->Multi_GetFirmwareVersion(FMultiId);
  // PPI needs such a device with firmware 114 or later.
  FhasPPI = FisESP && firmware >= 114;
  // For such a device the buffer-cleared wait ends here.
  if (FisESP) FWaitBufferCleared = false;
  Queue(swPeer, FisESP ? 1 : 0);
  // The hard features come from the source list, not from the version text.
  ApplyHardFeatures(FServices.Sources->Multi_GetHardFeature(FMultiId));

  const bool simulator = Contains(line, "Simulator");
  const bool hasLTV = (FHardFeature & kHardFeatureLTV) != 0;
  const bool hasORC = (FHardFeature & kHardFeatureORC) != 0;
  // A data server's reader gets the counter's reports, not its ear: the
  // calibration comes with the forwarded reports or not at all.
  const bool readsDataServer = ConnectionType() == ctTCPServer || ConnectionType() == ctArchive;
  // Calibration is read only once it is not yet set and only from a direct connection: a
  // simulator, an ESP device, or firmware above 61 with the LTV feature.
  if (!readsDataServer && !FLTVCalibrationSet && (simulator || FisESP || (firmware > 61 && hasLTV))) {
    ReadDeviceCalibration();
  }
  // OHR data is requested when not yet set: a simulator, an ESP device, or firmware above 66 with
  // the ORC feature.
  if (!FOHRSettingsSet && (simulator || FisESP || (firmware > 66 && hasORC))) {
    if (FServices.Sources->Multi_ReadOHRData(FMultiId) != mcSuccess) {
      FWaitOHRData = false;
    } else {
      // A successful request starts the wait that CheckOHRWait counts in timeouts from now.
      FWaitOHRData = true;
      FWaitOHRCount = 0;
      FWaitOHRTicks = FServices.Clock->MonotonicMs();
    }
    if (firmware < 67 && !simulator && !FisESP) FWaitOHRData = false;
  } else {
    FWaitOHRData = false;
  }
  Queue(swDevices, 0);
}

void TQMSessionItem::ApplyHardFeatures(uint16_t features) {
  FHardFeature = features;
  // Only the two known bits count. Both set means neither flag; neither set is logged as unknown.
  // For example, 3 gives both, and 0 gives the log line.
  const uint16_t parts = features & (kHardFeatureORC | kHardFeatureLTV);
  FLTVonly = parts == kHardFeatureLTV;
  FORConly = parts == kHardFeatureORC;
  // A linked session takes the same features and flags.
  if (FLinkedSession != nullptr) {
    FLinkedSession->FHardFeature = FHardFeature;
    FLinkedSession->FLTVonly = FLTVonly.load();
    FLinkedSession->FORConly = FORConly.load();
  }
  if (FLTVonly) {
    Queue(swLTVOnly, 1);
  } else if (FORConly) {
    Queue(swORCOnly, 1);
  } else if (parts != (kHardFeatureORC | kHardFeatureLTV)) {
    Log(".ApplyHardFeatures: unknown features " + IntToHex(features, 4));
  }
}

// ---- Properties of the current header -------------------------------------------------------

bool TQMSessionItem::HasORC() const {
  // The "only" flags decide first. Otherwise the store's channel count decides.
  if (FLTVonly) return false;
  return FORConly || FORC_DM->ChannelCount() > 0;
}

bool TQMSessionItem::HasLTV() const {
  if (FORConly) return false;
  return FLTVonly || FLTV_DM->ChannelCount() > 0;
}

bool TQMSessionItem::IsModeAverage() const {
  // Each mode test below is false while no data header is held. They read the header's mode, which
  // stays 6 when the session's mode is 7.
  return FDataHeader && HeaderIsAverage(FDataHeader->FHeader);
}

bool TQMSessionItem::IsModeFrequencyEnabled() const {
  // Frequency comes with modes 0 to 3 and raw mode 6.
  return FDataHeader && (FDataHeader->FMode < 4 || FDataHeader->FMode == 6);
}

bool TQMSessionItem::IsModePhaseEnabled() const {
  return FDataHeader && (FDataHeader->FMode < 2 || FDataHeader->FMode == 6);
}

bool TQMSessionItem::IsModePhaseDiffEnabled() const {
  // Phase difference comes with modes 0, 1, 4, 5 and 6.
  return FDataHeader &&
         (FDataHeader->FMode < 2 || (FDataHeader->FMode >= 4 && FDataHeader->FMode <= 6));
}

bool TQMSessionItem::IsModeRawDataEnabled() const { return FDataHeader && FDataHeader->FMode == 6; }

bool TQMSessionItem::IsModeLTVdiffEnabled() const {
  // A difference needs at least two LTV channels.
  return FDataHeader && FLTV_DM->ChannelCount() > 1;
}

}  // namespace orb
