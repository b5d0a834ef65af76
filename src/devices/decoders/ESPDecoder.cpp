/*
 * Turns an ESP counter's binary blocks, read from a device's receive buffer, into report records
 * or binary report strings. Decode first hands out reports queued on the device by earlier calls.
 * It then reads one block through TDeviceByteSource, or reports a cleared buffer, a bad format or
 * a device error, and picks a handler by block type through Dispatch. Measurements are checked
 * against the expected FPGA time sequence, and for older firmware timestamps are generated between
 * them. Heartbeats raise a no-data message once measurements and timestamps stay away. Decode
 * returns two records over two calls by putting one in the device's saved-report queue, and
 * FBlock, FVersion, FORCMeasIntervalEnd and the receive-tick optionals carry state between calls.
 */
#include "devices/decoders/ESPDecoder.h"

#include <algorithm>

#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "protocol/ByteOrder.h"
#include "protocol/QM_Header.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace eb = esp_block;

namespace {

constexpr uint16_t kClearedHeader = kHeaderBufferCleared;
constexpr uint16_t kFPGATimeErrorHeader = kHeaderFPGATimeError;
constexpr uint16_t kNoMeasurementHeader = kHeaderNoData;
constexpr std::string_view kOverflowText = "Buffer cleared after buffer overflow";
constexpr std::string_view kNoDataText =
    "Device does not send measurement data: Please check reference!";
constexpr std::string_view kNoDataPowerUpText =
    "Device does not send measurement data: Please check reference clock and re-power!";

// The report device's bytes for the block reader; peeks wait like every
// device read.
class TDeviceByteSource final : public IESPByteSource {
 public:
  explicit TDeviceByteSource(TQM_BaseDevice& device) : FDevice(device) {}
  size_t Available() const override { return FDevice.BufferAmount(); }
  // Peek leaves the bytes in the buffer; only Drop removes them, so a partial block stays until it
  // is complete.
  bool Peek(std::span<uint8_t> out) override { return FDevice.PeekData(out); }
  void Drop(size_t count) override { FDevice.ConfirmPeekedData(count); }

 private:
  TQM_BaseDevice& FDevice;
};

// High byte first: 0x1234 appends 0x12 and then 0x34.
void AppendBE16(std::string& out, uint16_t value) {
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value & 0xFF);
}

}  // namespace

TESPDecoder::TESPDecoder(IBinaryReportHost& host, IClock& clock, bool flagVersion)
    : FHost(host), FClock(clock) {
  // FlagVersion is kept in the shared context, where both the measurement headers and the message
  // conversion read it.
  FContext.FlagVersion = flagVersion;
}

void TESPDecoder::Log(TQM_ReportDevice& device, std::string_view text) {
  const int logId = device.Device().LogId();
  // The line is built only when logging is active for this device.
  if (LogActive(logId)) LogDebug(logId, device.DbgTag() + std::string(text));
}

void TESPDecoder::LogWarningLine(TQM_ReportDevice& device, std::string_view where,
                                 std::string_view text) {
  const int logId = device.Device().LogId();
  if (!LogActive(logId)) return;
  std::string line = device.DbgTag();
  line.append(where).append(text);
  LogWarning(logId, line);
}

void TESPDecoder::ResetStreamState() {
  FReader.Reset();
  // 255 marks "no measurement mode seen yet", so the next measurement takes its own type as the
  // mode.
  FLastMeasMode = 255;
  FOffsetFPGA = 0;
}

// ---- Reading ---------------------------------------------------------------------

TESPDecoder::TRead TESPDecoder::ReadTransmitReport(TQM_ReportDevice& device,
                                                   TQM_ReportStruct& record) {
  TQM_BaseDevice& base = device.Device();
  // A cleared buffer is checked before any read, so the gap is reported before bytes that follow
  // it.
  if (base.ReceiveBufferCleared()) {
    // The bytes after the gap may begin inside a block.
    FReader.Reset();
    device.ResetLastFPGA();
    record.SetMessage(kClearedHeader, FindMessageHeader(kClearedHeader)->GeneratedText);
    record.SetDeviceMs(device.DeviceMs());
    return TRead::kCleared;
  }
  TDeviceByteSource source(base);
  switch (FReader.Read(source, FBlock)) {
    case TESPReadResult::kBlock:
      // Only the first block sets this. The heartbeat check uses it when no timestamp or
      // measurement has ever arrived.
      if (!FFirstReceiveTicks) FFirstReceiveTicks = FClock.MonotonicMs();
      return TRead::kBlock;
    case TESPReadResult::kBadFormat: {
      const std::string_view bad = FReader.BadBytes();
      // The reason depends on whether the bad bytes start with the block magic.
      std::string text = bad.substr(0, eb::kMagic.size()) != eb::kMagic
                             ? "TransmitReport Magic missing: "
                             : "TransmitReport invalid ValueCount: ";
      AppendBytesAsHex(text, bad);
      LogWarningLine(device, ".ReadTransmitReport ", text);
      // After lost data the stream may begin inside a block.
      if (!device.TakeIgnoreNextFormatError()) record.SetError(QM_Err_BadFormat, text);
      return TRead::kBadFormat;
    }
    case TESPReadResult::kNone:
      break;
  }
  std::string message;
  const TQM_Result error = device.CheckDeviceError(message);
  // With no error, the record is left untouched.
  if (error == QM_No_Err) return TRead::kNone;
  if (error == QM_Err_ReceiveBufferOverflow) {
    device.ResetLastFPGA();
    message = kOverflowText;
  } else if (error == QM_DeviceNotConnected) {
    device.ResetLastFPGA();
    FFirstReceiveTicks.reset();
    FReceiveTicksTimestamp.reset();
    FReceiveTicksMeasuremnt.reset();
  }
  record.SetError(error, message);
  record.SetDeviceMs(device.DeviceMs());
  return TRead::kNone;
}

// ---- One call ----------------------------------------------------------------------

TESPDecoder::TOutcome TESPDecoder::Decode(TQM_ReportDevice& device, TQM_ReportStruct& record,
                                          bool text) {
  // Saved reports are second halves of earlier pairs and come out before any new block is read.
  if (device.SavedReportCount() > 0) {
    record = device.GetSavedReport();
    return TOutcome::kRecord;
  }
  // Without a block, the record holds whatever ReadTransmitReport put in it: an error, a cleared
  // note, or nothing.
  if (ReadTransmitReport(device, record) != TRead::kBlock) return TOutcome::kRecord;
  const TOutcome outcome = Dispatch(device, record);
  switch (outcome) {
    case TOutcome::kEmpty:
      record.Clear();
      return TOutcome::kRecord;
    case TOutcome::kDone:
      return TOutcome::kRecord;
    case TOutcome::kPlain:
    case TOutcome::kRecord:
      break;
  }
  // In the recovered state the finished record is queued and replaced by the recovery error, so
  // the caller gets the error now and the data on the next call.
  const bool recovered = device.Device().ErrorCode() == QM_No_Err_Recovered;
  if (outcome == TOutcome::kPlain) {
    // In text mode the caller converts the raw block itself through ESPBlockToBinary.
    if (text && !recovered) return TOutcome::kPlain;
    PlainRecord(device, record, text);
    // A record left empty, for example by a storage block whose check gave no text, is returned
    // without a device time.
    if (record.GetReportType() == rt_None) return TOutcome::kRecord;
  }
  record.SetDeviceMs(device.DeviceMs());
  if (recovered) {
    device.SetSavedReport(record);
    RecoveryError(device, record);
  }
  return TOutcome::kRecord;
}

void TESPDecoder::RecoveryError(TQM_ReportDevice& device, TQM_ReportStruct& record) const {
  std::string message;
  const TQM_Result code = device.CheckDeviceError(message);
  record.SetError(code, message);
  record.SetDeviceMs(device.DeviceMs());
}

TESPDecoder::TOutcome TESPDecoder::Dispatch(TQM_ReportDevice& device, TQM_ReportStruct& record) {
  if (FBlock.IsMeasurement()) return Measurement(device, record);
  switch (FBlock.Type) {
    case eb::kTimestamp:
      return CheckESP_Timestamp(device) ? TOutcome::kPlain : TOutcome::kEmpty;
    case eb::kMessage:
      if (FBlock.W == kHeaderVersion) {
        return CheckESP_Version(device, record) ? TOutcome::kRecord : TOutcome::kEmpty;
      }
      ApplyMessageEffects(device);
      return TOutcome::kPlain;
    case eb::kStatus:
      // Settings statuses and a cleared status break the FPGA time sequence, so the next
      // measurement is treated as a first one.
      if (FBlock.W < eb::kStatusSettingsLimit || FBlock.W == eb::kStatusCleared) {
        device.ResetLastFPGA();
      }
      return TOutcome::kPlain;
    case eb::kStorage:
      // Whether an OHR read is pending decides how the storage block is later converted.
      FContext.FlashBlockPending = device.Device().Service().OHRReadPending();
      return TOutcome::kPlain;
    case eb::kHeartbeat:
      // kRecord when the no-data message was built, otherwise the plain heartbeat record.
      return CheckESP_Heartbeat(device, record) ? TOutcome::kRecord : TOutcome::kPlain;
    default:
      return TOutcome::kPlain;
  }
}

void TESPDecoder::PlainRecord(TQM_ReportDevice& device, TQM_ReportStruct& record, bool text) {
  if (FBlock.IsMeasurement()) {
    record.SetDoublesRaw(FBlock.DataHeader(FContext.FlagVersion), FBlock.ValueBytes());
    return;
  }
  if (FBlock.Type == eb::kLTV) {
    record.SetDoublesRaw(kHeaderLTV, FBlock.ValueBytes());
    return;
  }
  if (FBlock.Type == eb::kHeartbeat) {
    TQM_Int32 words{};
    // Each value gives two words: Count 3 fills words 0 through 5.
    for (size_t i = 0; i < FBlock.Count; ++i) {
      words[2 * i] = FBlock.ValueWord(i, 0);
      words[2 * i + 1] = FBlock.ValueWord(i, 1);
    }
    record.SetInt32(kHeaderHeartbeat, FBlock.Count, words);
    return;
  }
  uint16_t header = 0;
  std::string payload;
  ESPBlockMessage(FBlock, FContext, header, payload);
  // Text mode skips storage decoding, so calibration and storage blocks go out as plain messages.
  const uint16_t storage = text ? 0 : ESPStorageHeader(FBlock, FContext);
  if (storage == kHeaderCalibration) {
    TQM_Doubles values{};
    FourByteFrequencies(payload, FHost.CalibFactorFloatToInt(), values);
    record.SetDoubles(kHeaderCalibration, kMaxChannels, values);
    return;
  }
  if (storage == kHeaderStorageBlock) {
    const std::string checked = FHost.Check7902Report(payload);
    record.Clear();
    // The text begins with "7902; ", which the record has as its header.
    if (!checked.empty())
      record.SetMessage(kHeaderStorageBlock, std::string_view(checked).substr(6));
    LogDebugLazy(device.Device().LogId(),
                 [&] { return device.DbgTag() + ".ESPGetReportStruct 7902=" + checked; });
    return;
  }
  record.SetMessage(header, payload);
}

// ---- Measurements ------------------------------------------------------------------------

bool TESPDecoder::CheckESP_ORCMeasurement(TQM_ReportDevice& device, int interval, int& t,
                                          std::string& error) {
  const TQM_BaseDevice& base = device.Device();
  const bool file = base.DevType() == QM_BinFile;
  // Measurements from a live counter are dropped until its version string has arrived; file data
  // need none.
  if (!file && !device.VersionReceived()) {
    Log(device, ".CheckESP_ORCMeasurement no version string -> ignore measurement");
    return false;
  }
  FReceiveTicksMeasuremnt = FClock.MonotonicMs();
  FRefClockErrorSend = false;
  // A change of measurement type breaks the time sequence.
  if (FLastMeasMode == 255) FLastMeasMode = FBlock.Type;
  if (FBlock.Type != FLastMeasMode) {
    if (LogActive(base.LogId())) {
      std::string text = ".CheckESP_ORCMeasurement ModeRate changed old=";
      AppendIntHex(text, FLastMeasMode, 2);
      text += " new=";
      AppendIntHex(text, FBlock.Type, 2);
      Log(device, text);
    }
    device.ResetLastFPGA();
    FLastMeasMode = FBlock.Type;
  }
  if (FORCMeasIntervalEnd && FVersion < 114) device.SetDevice100ms(FBlock.F);
  t = FBlock.W;
  // This type counts one step later: W 500 becomes 499, and W 0 wraps to kFPGAPeriod - 1.
  if (FBlock.Type == 0x60) t = t == 0 ? kFPGAPeriod - 1 : t - 1;
  // For file data the time convention is inferred from the first measurement that settles it. With
  // interval 10, t 19 selects end stamps (version 114), t 25 selects 110, and t 20 fits both and
  // leaves FVersion at -1 for the next block.
  if (file && FVersion == -1) {
    if ((t + 1) % interval == 0) {
      FORCMeasIntervalEnd = true;
      FVersion = 114;
    } else if (t % interval != 0) {
      FORCMeasIntervalEnd = false;
      FVersion = 110;
    }
    if (LogActive(base.LogId())) {
      std::string text = ".CheckESP_ORCMeasurement FileData FVersion=";
      AppendIntText(text, FVersion);
      text += FORCMeasIntervalEnd ? " FORCMeasIntervalEnd=True" : " FORCMeasIntervalEnd=False";
      Log(device, text);
    }
  }
  const int last = device.LastFPGA();
  // With no previous time, the start value must lie on an interval boundary. Example: interval 10
  // under the start convention with t 13 reports expected=10 found=13.
  if (last == -1) {
    const int rest = t % interval;
    const bool ok = FORCMeasIntervalEnd ? (t + 1) % interval == 0 : rest == 0;
    if (!ok) {
      error = "FPGA time Error, expected=";
      AppendIntText(error, t - rest);
      error += " found=";
      AppendIntText(error, t);
      if (LogActive(base.LogId())) {
        std::string text = ".CheckESP_ORCMeasurement falscher Startwert: " + error + " ms=";
        AppendIntText(text, interval);
        text += " aInt=";
        AppendIntText(text, rest);
        LogWarningLine(device, text);
      }
    }
  } else {
    // The expected time wraps with the FPGA period: a last time of kFPGAPeriod - 10 with interval
    // 10 expects 0.
    const int expected = (last + interval) % kFPGAPeriod;
    if (expected != t) {
      error = "FPGA time Error, expected=";
      AppendIntText(error, expected);
      error += " found=";
      AppendIntText(error, t);
      LogWarningLine(device, ".CheckESP_ORCMeasurement: ", error);
    }
  }
  // Stored even after an error, so one jump in the sequence gives one error, not a run of them.
  device.SetLastFPGA(t);
  return true;
}

TESPDecoder::TOutcome TESPDecoder::Measurement(TQM_ReportDevice& device, TQM_ReportStruct& record) {
  const int interval = FBlock.IntervalMs();
  // No interval means no FPGA rule applies, so the block is consumed without output.
  if (interval <= 0) {
    // Interval indexes 14 and 15 have no interval: no FPGA rule applies.
    if (LogActive(device.Device().LogId())) {
      std::string text = ".CheckESP_ORCMeasurement invalid interval index, type=";
      AppendIntHex(text, FBlock.Type, 2);
      LogWarningLine(device, text);
    }
    return TOutcome::kEmpty;
  }
  int t = 0;
  std::string error;
  if (!CheckESP_ORCMeasurement(device, interval, t, error)) return TOutcome::kEmpty;
  if (device.DeviceMs() >= 0) {
    // Example: W 1234 with Device100ms 57 gives 34 + 5700 = 5734. A negative DeviceMs is left as
    // it is.
    device.SetDeviceMs(FBlock.W % 100 + 100 * std::max<int64_t>(device.Device100ms(), 0));
  }
  // On an error the measurement is queued and the FPGA time error is returned first.
  if (!error.empty()) {
    PlainRecord(device, record, false);
    record.SetDeviceMs(device.DeviceMs());
    device.SetSavedReport(record);
    record.SetMessage(kFPGATimeErrorHeader, error);
    return TOutcome::kRecord;
  }
  // Generated timestamps apply only to firmware before 114 with intervals of at most 100 ms.
  if (FVersion < 114 && interval <= 100) return ESPGenerateTimestamps(device, t, record);
  return TOutcome::kPlain;
}

TESPDecoder::TOutcome TESPDecoder::ESPGenerateTimestamps(TQM_ReportDevice& device, int t,
                                                         TQM_ReportStruct& record) {
  // Before the first time stamp the 100 ms counter starts at 0.
  int64_t tenths = std::max<int64_t>(device.Device100ms(), 0);
  if (!FORCMeasIntervalEnd) {
    // Start convention: the 100 ms counter advances by the FPGA milliseconds since the last 100 ms
    // mark, wrapping at the period. Example: offset 200 and t 310 give 110 ms, so one more tenth,
    // and the new offset is 300.
    int64_t elapsed = t - FOffsetFPGA;
    if (elapsed < 0) elapsed += kFPGAPeriod;
    tenths += elapsed / 100;
    device.SetDevice100ms(tenths);
    FOffsetFPGA = (t / 100) * 100;
  }
  // End convention stamps when t is 99, 199, and so on; start convention stamps when t is 0, 100,
  // and so on.
  const bool stampAtEnd = FORCMeasIntervalEnd && (t + 1) % 100 == 0;
  const bool stampAtStart = !FORCMeasIntervalEnd && t % 100 == 0;
  if (!stampAtEnd && !stampAtStart) return TOutcome::kPlain;

  TQM_ReportStruct measurement;
  PlainRecord(device, measurement, false);
  measurement.SetDeviceMs(device.DeviceMs());
  TQM_ReportStruct stamp;
  // Under the end convention the interval has just ended, so the stamp carries the next tenth.
  stamp.SetTimestamp(static_cast<uint32_t>(stampAtEnd ? tenths + 1 : tenths));
  stamp.SetDeviceMs(device.DeviceMs());
  LogDebugLazy(device.Device().LogId(), [&] {
    return device.DbgTag() + ".ESPGenerateTimestamps create timestampReport=" + stamp.ToString();
  });
  const bool recovered = device.Device().ErrorCode() == QM_No_Err_Recovered;
  // When recovered, both records are queued in convention order and the caller gets the recovery
  // error.
  if (recovered) {
    // The stamp goes where the interval convention puts it.
    device.SetSavedReport(stampAtEnd ? measurement : stamp);
    device.SetSavedReport(stampAtEnd ? stamp : measurement);
    RecoveryError(device, record);
    return TOutcome::kDone;
  }
  // Otherwise one record is returned now and the other queued. The end convention returns the
  // measurement and then the stamp; the start convention returns the stamp first.
  device.SetSavedReport(stampAtEnd ? stamp : measurement);
  record = stampAtEnd ? measurement : stamp;
  return TOutcome::kRecord;
}

// ---- Time stamps, heartbeat, messages ---------------------------------------------------

bool TESPDecoder::CheckESP_Timestamp(TQM_ReportDevice& device) {
  // Example: W 1250 with F 12 gives 50 + 1200 = 1250. That W is off a 100 ms mark, so the stamp is
  // dropped and the time sequence restarts.
  const int64_t deviceMs = FBlock.W % 100 + int64_t{100} * FBlock.F;
  device.SetDevice100ms(FBlock.F);
  device.SetDeviceMs(deviceMs);
  FOffsetFPGA = (FBlock.W / 100) * 100;
  if (FBlock.W % 100 != 0) {
    device.ResetLastFPGA();
    LogDebugLazy(device.Device().LogId(), [&] {
      std::string text = device.DbgTag() + ".CheckESP_Timestamp ersten timestamp ignorieren:";
      text += " FPGAtime=";
      AppendIntText(text, FBlock.W);
      text += " 100msCount=";
      AppendIntText(text, FBlock.F);
      text += " FDeviceMs=";
      AppendIntText(text, deviceMs);
      return text;
    });
    return false;
  }
  // The first timestamp with F 0 sets the power-up flag instead of the tick, which chooses the
  // re-power wording of a later no-data message.
  if (FReceiveTicksTimestamp || FBlock.F != 0) {
    FReceiveTicksTimestamp = FClock.MonotonicMs();
    FRefClockErrorSend = false;
  } else {
    FPowerUpNoReference = true;
  }
  return true;
}

bool TESPDecoder::CheckESP_Heartbeat(TQM_ReportDevice& device, TQM_ReportStruct& record) {
  // The no-data message goes out once until a new timestamp or measurement clears
  // FRefClockErrorSend, and not at all while a clock error is known.
  if (FRefClockErrorSend || FRefClockError) return false;
  const int64_t now = FClock.MonotonicMs();
  const auto silent = [&](const std::optional<int64_t>& tick) {
    return !tick || now - *tick > kNoDataMs;
  };
  // If a timestamp or measurement was ever seen, both must have been silent for more than
  // kNoDataMs. Otherwise only the first block's time is used, and with no block at all nothing
  // fires.
  const bool fire = FReceiveTicksTimestamp || FReceiveTicksMeasuremnt
                        ? silent(FReceiveTicksTimestamp) && silent(FReceiveTicksMeasuremnt)
                        : FFirstReceiveTicks && silent(FFirstReceiveTicks);
  if (!fire) return false;
  Log(device, ".CheckESP_Heartbeat: no measurement/timestamp received -> 7FF7");
  // The heartbeat record is queued and the no-data message is returned first.
  PlainRecord(device, record, false);
  record.SetDeviceMs(device.DeviceMs());
  device.SetSavedReport(record);
  record.SetMessage(kNoMeasurementHeader, FPowerUpNoReference ? kNoDataPowerUpText : kNoDataText);
  FRefClockErrorSend = true;
  FFirstReceiveTicks.reset();
  FReceiveTicksTimestamp.reset();
  FReceiveTicksMeasuremnt.reset();
  return true;
}

void TESPDecoder::ApplyMessageEffects(TQM_ReportDevice& device) {
  // Clock messages update FRefClockError; all four listed messages also restart the FPGA time
  // sequence.
  switch (FBlock.W) {
    case kHeaderClockOk:
    case kHeaderClockError:
      FRefClockError = FBlock.W == kHeaderClockError;
      [[fallthrough]];
    case kHeaderReSync:
    case kHeaderInputOverrun:
      device.ResetLastFPGA();
      break;
    default:
      break;
  }
}

bool TESPDecoder::CheckESP_Version(TQM_ReportDevice& device, TQM_ReportStruct& record) {
  TQM_BaseDevice& base = device.Device();
  if (device.TakeQueuedVersionCommand()) {
    Log(device, ".CheckESP_Version version received -> delete version cmd");
  }
  const std::string_view payload = FBlock.Payload();
  // Only the first valid version string counts; any later one consumes the block with no output.
  if (device.VersionReceived()) {
    LogDebugLazy(base.LogId(), [&] {
      return device.DbgTag() +
             ".CheckESP_Version Ignore multiple version string: " + BytesToHex(payload);
    });
    return false;
  }
  // Firmware above 110 stamps at the end of each interval.
  if (device.ESPExtractFirmware(TrimControl(payload))) {
    FVersionRequests = 0;
    FVersion = device.Version();
    FORCMeasIntervalEnd = FVersion > 110;
    base.Identity().SetFirmwareVersionNumber(FVersion);
    if (LogActive(base.LogId())) {
      std::string text = ".CheckESP_Version FirmwareVersion=";
      AppendIntText(text, device.Major());
      text += '.';
      AppendIntText(text, device.Minor());
      text += " -> ";
      AppendIntText(text, FVersion);
      text += " Date=" + device.FirmwareDate() + " Feature=";
      AppendIntHex(text, base.Identity().HardFeature(), 4);
      text += " FPGAVersion=" + device.FPGAVersion() + " SerialNumber=0x";
      AppendIntHex(text, device.VersionSerialNumber(), 8);
      text += " IP=" + device.VersionIP() + " User-ID=";
      AppendIntText(text, device.VersionUser());
      Log(device, text);
    }
  } else {
    LogWarningLine(device, ".CheckESP_Version invalid version string -> send cmd");
    // An answer that never parses must not keep the requests going.
    if (FVersionRequests < kMaxVersionRequests) {
      ++FVersionRequests;
      std::string command(1, '\x01');
      device.SendCommand(command);
    }
  }
  // The record is built even after a failed parse, from whatever the device fields hold.
  std::string text = "VERSION " + device.HardFeatureString() + " / # ";
  AppendIntHex(text, device.VersionSerialNumber(), 8);
  text += " User ";
  AppendIntText(text, device.VersionUser());
  text += " / " + device.FWVersionString() + " / HW: " + device.FPGAVersion() +
          " / IP: " + device.VersionIP();
  record.SetMessage(kHeaderVersion, text);
  return true;
}

// ---- Both interfaces -------------------------------------------------------------------------

void TESPDecoder::GetReportStruct(TQM_ReportDevice& device, TQM_ReportStruct& record) {
  // A plain outcome is still turned into a record from the current block.
  if (Decode(device, record, false) == TOutcome::kPlain) PlainRecord(device, record, false);
}

TQM_Result TESPDecoder::GetReport(TQM_ReportDevice& device, std::string& report) {
  TQM_ReportStruct record;
  // A plain outcome is converted straight from the raw block, without going through a record.
  if (Decode(device, record, true) == TOutcome::kPlain) {
    ESPBlockToBinary(FBlock, FContext, report);
    return QM_No_Err;
  }
  return ESPRecordToBinary(record, report);
}

// An error returns its text and code. Messages and doubles give a big-endian header followed by
// the payload. Int32 values give the header followed by ";" and eight hex digits per word, so
// words 1 and 16 give ";00000001;00000010", capped at 2 * kMaxChannels words. Any other type gives
// an empty string with QM_No_Err.
TQM_Result ESPRecordToBinary(const TQM_ReportStruct& record, std::string& report) {
  report.clear();
  const int header = record.GetHeader();
  switch (record.GetReportType()) {
    case rt_Error:
      report = record.GetErrorText();
      return record.GetErrorCode();
    case rt_Message:
    case rt_Double:
      AppendBE16(report, static_cast<uint16_t>(header));
      report += record.PayloadView();
      break;
    case rt_Int32: {
      AppendBE16(report, static_cast<uint16_t>(header));
      const TQM_Int32 words = record.GetInt32();
      const int count = std::min<int>(record.GetValueCount(), 2 * kMaxChannels);
      for (int i = 0; i < count; ++i) {
        report += ';';
        AppendIntHex(report, words[static_cast<size_t>(i)], 8);
      }
      break;
    }
    default:
      break;
  }
  return QM_No_Err;
}

}  // namespace orb
