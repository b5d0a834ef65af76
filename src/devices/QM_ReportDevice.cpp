/*
 * Sits between a base device and a report decoder and does the report thread's work. GetReport and
 * GetReportStruct run either the decoder's report path or its command engine, depending on
 * FRxMode. SendCommand writes a command at once only when nothing is delayed, awaited, running or
 * queued; otherwise it appends it to FCmdList, and the engine (BaseProcessCommand) later writes
 * the front command and returns to data mode. FCmdLock guards the queue, the mode and FWriting,
 * which a write token holds across a write done with the lock released. Version, user and serial
 * answers are parsed into fields and passed to the device's identity, and report headers advance a
 * device clock in milliseconds.
 */
#include "devices/QM_ReportDevice.h"

#include "debuglog/LogUnit.h"
#include "devices/DeviceVersion.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_Header.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace {

// Example: multiId 3 gives "TQM_ReportDevice[3]", which prefixes every log line of this object.
std::string MakeDbgTag(int multiId) {
  std::string tag = "TQM_ReportDevice[";
  AppendIntText(tag, multiId);
  return tag + "]";
}

// Only a one-byte command can count, and only for the two byte values compared here.
bool IsVersionCommand(std::string_view command) {
  return command.size() == 1 && (command[0] == '\x01' || command[0] == '\x81');
}

// Clears the write token however the write ends.
class TWriteToken {
 public:
  // Must be built with the lock held: it marks a write as running, then releases the lock so
  // DeviceWrite runs without it and other threads can queue meanwhile.
  TWriteToken(std::unique_lock<std::mutex>& lock, bool& writing) : FLock(lock), FWriting(writing) {
    FWriting = true;
    FLock.unlock();
  }
  // Retakes the lock before clearing the flag, so the caller's lock is held again when the token
  // dies, including when DeviceWrite throws.
  ~TWriteToken() {
    FLock.lock();
    FWriting = false;
  }
  TWriteToken(const TWriteToken&) = delete;
  TWriteToken& operator=(const TWriteToken&) = delete;

 private:
  std::unique_lock<std::mutex>& FLock;
  bool& FWriting;
};

}  // namespace

// The default command engine writes the next queued command through the report device.
TQM_Result TReportDecoder::ProcessCommand(TQM_ReportDevice& device, std::string& message) {
  return device.BaseProcessCommand(message);
}

// FDevice and FCodec are held by reference, so both must outlive this object.
TQM_ReportDevice::TQM_ReportDevice(TQM_BaseDevice& device, TSourceCodecState& codec,
                                   std::unique_ptr<TReportDecoder> decoder)
    : FDevice(device),
      FCodec(codec),
      FLogId(device.LogId()),
      FDbgTag(MakeDbgTag(device.MultiId())),
      FDecoder(std::move(decoder)),
      FSavedReports(device.LogId()) {}

// The device's service state is told to forget this object, so the device must still be alive
// here.
TQM_ReportDevice::~TQM_ReportDevice() { FDevice.Service().ForgetOHRSender(*this); }

void TQM_ReportDevice::Log(std::string_view text) const {
  if (LogActive(FLogId)) LogDebug(FLogId, FDbgTag + std::string(text));
}

// ---- Report pump ------------------------------------------------------------------

TQM_Result TQM_ReportDevice::GetReport(std::string& report) {
  report.clear();
  TQM_Result result = QM_No_Err;
  // The mode is read once per call. In command mode the decoder's engine runs instead of a report
  // read, and its result is returned.
  const bool engine = FRxMode == rxCommand;
  if (FDecoder) {
    result = engine ? FDecoder->ProcessCommand(*this, report) : FDecoder->GetReport(*this, report);
  }
  // Runs even without a decoder, so a pending decoder switch and the switch to command mode happen
  // after every call.
  AfterDecoderCall(engine);
  return result;
}

void TQM_ReportDevice::GetReportStruct(TQM_ReportStruct& record) {
  record.Clear();
  const bool engine = FRxMode == rxCommand;
  if (FDecoder) {
    if (engine) {
      std::string message;
      const TQM_Result result = FDecoder->ProcessCommand(*this, message);
      // Only an engine error fills the record; on success it stays as cleared above.
      if (result != QM_No_Err) record.SetError(result, message);
    } else {
      FDecoder->GetReportStruct(*this, record);
    }
  }
  AfterDecoderCall(engine);
}

void TQM_ReportDevice::ReplaceDecoder(std::unique_ptr<TReportDecoder> next) {
  if (LogActive(FLogId)) {
    Log(".ReplaceDecoder " + std::string(FDecoder ? FDecoder->Name() : "nil") + " -> " +
        std::string(next ? next->Name() : "nil"));
  }
  // The switch is deferred to AfterDecoderCall, so a decoder can replace itself during its own
  // call without being destroyed mid-call. With no current decoder it takes effect at once.
  FNextDecoder = std::move(next);
  if (!FDecoder) FDecoder = std::move(FNextDecoder);
}

void TQM_ReportDevice::AfterDecoderCall(bool engineRan) {
  // Installed only after the call has returned, so the old decoder is destroyed once it no longer
  // runs.
  if (FNextDecoder) FDecoder = std::move(FNextDecoder);
  // After each read the engine gets the next call while commands wait, so
  // reads and engine runs alternate and commands also leave while no reports
  // arrive. The hint keeps the lock off the hot path.
  if (!engineRan && FRxMode == rxData && FQueuedHint.load(std::memory_order_relaxed) != 0) {
    // The hint only says commands may be queued; the queue itself is checked under the lock before
    // switching to command mode.
    std::lock_guard lock(FCmdLock);
    if (!FCmdList.empty()) FRxMode = rxCommand;
  }
}

// ---- Commands ------------------------------------------------------------------------

void TQM_ReportDevice::AppendCommand(std::string_view reason, const std::string& command) {
  // Callers hold FCmdLock; the hint mirrors the queue length for the lock-free check in
  // AfterDecoderCall.
  FCmdList.push_back(command);
  FQueuedHint.store(FCmdList.size(), std::memory_order_relaxed);
  if (LogActive(FLogId)) Log(std::string(reason) + "add to CmdList=" + BytesToHex(command));
}

TQM_Result TQM_ReportDevice::SendCommand(std::string& command) {
  // Checked before the command is written or queued.
  const bool versionCommand = IsVersionCommand(command);
  TQM_Result result = QM_No_Err;
  try {
    std::unique_lock lock(FCmdLock);
    int delay = FDevice.GetDelayNextCmdMs();
    const TCmdResponseType awaited = FDevice.Pacing().AwaitedCmdResponse();
    // A delay of 1 for an ESP peer with no awaited answer is dropped to 0, so the command may go
    // out now.
    if (delay == 1 && FDevice.PeerType() == ptESP && awaited == crt_none) {
      FDevice.SetDelayNextCmdMs(0);
      delay = 0;
    }
    // Tested in order: a delay, a running engine or write, an awaited answer, or a device with no
    // command list or with commands already queued. Each of these queues the command, and the last
    // keeps it behind earlier commands. Only otherwise is it written directly.
    if (delay != 0) {
      std::string reason = ".SendCommand: delay cmd for ";
      AppendIntText(reason, delay);
      AppendCommand(reason + " -> ", command);
    } else if (FRxMode == rxCommand || FWriting) {
      AppendCommand(".SendCommand: Command is running -> ", command);
    } else if (awaited != crt_none) {
      AppendCommand(".SendCommand: Wait CmdResponse " + CmdResponseTypeName(awaited) + " -> ",
                    command);
    } else if (!FDevice.HasCommandList() || !FCmdList.empty()) {
      AppendCommand(".SendCommand: ", command);
    } else {
      if (LogActive(FLogId)) Log(".SendCommand: " + BytesToHex(command));
      // The token frees FCmdLock during the write and retakes it when the block ends.
      const TWriteToken token(lock, FWriting);
      // On failure the error is taken from the device and its message is returned through command.
      if (FDevice.DeviceWrite(command) != QM_No_Err) result = CheckDeviceError(command);
    }
  } catch (const std::exception&) {
    LogErrorText(FLogId, FDbgTag + ".SendCommand failed");
    throw;
  }
  // After a successful write or queueing, the flag is reset so ExtractFirmware accepts the next
  // version answer.
  if (result == QM_No_Err && versionCommand) {
    Log(".SendCommand: version command");
    FVersionReceived = false;
  }
  return result;
}

TQM_Result TQM_ReportDevice::BaseProcessCommand(std::string& message) {
  TQM_Result result = QM_No_Err;
  std::unique_lock lock(FCmdLock);
  const int delay = FDevice.GetDelayNextCmdMs();
  // While a delay runs, the awaited answer is not read and the delay branch only logs.
  const TCmdResponseType awaited = delay == 0 ? FDevice.Pacing().AwaitedCmdResponse() : crt_none;
  if (delay != 0) {
    if (LogActive(FLogId)) {
      std::string text = ".BaseProcessCommand: delay cmd for ";
      AppendIntText(text, delay);
      Log(text);
    }
  } else if (awaited != crt_none) {
    Log(".BaseProcessCommand: Wait CmdResponse " + CmdResponseTypeName(awaited));
  } else if (!FCmdList.empty() && !FWriting) {
    const std::string command = std::move(FCmdList.front());
    FCmdList.pop_front();
    FQueuedHint.store(FCmdList.size(), std::memory_order_relaxed);
    const std::string hex = BytesToHex(command);
    Log(".BaseProcessCommand: cmd=" + hex);
    const TWriteToken token(lock, FWriting);
    if (FDevice.DeviceWrite(command) == QM_No_Err) {
      const TQM_DeviceType type = FDevice.DevType();
      // Some device types and ESP serial peers skip the extra hex copies on logs FLogId and FLogId
      // + 1.
      const bool streamLogged = type != QM_CDC && type != QM_Remote && type != QM_CAN_Rack &&
                                type != QM_Simul &&
                                !(type == QM_Serial && FDevice.PeerType() == ptESP);
      if (streamLogged && LogActive(FLogId)) {
        LogDebug(FLogId, "{" + hex + "}");
        LogDebug(FLogId + 1, "{" + hex + "}");
      }
    } else {
      // message receives the device's error text.
      result = CheckDeviceError(message);
      if (LogActive(FLogId)) {
        LogErrorText(FLogId, FDbgTag + ".BaseProcessCommand: " + hex + " failed(" +
                                 std::string(ResultName(result)) + ")=" + message);
      }
    }
  }
  // Every engine run, whether it wrote, waited or failed, returns to data mode, so the next call
  // reads reports again.
  FRxMode = rxData;
  return result;
}

int TQM_ReportDevice::GetPendingCmdsCount() const {
  std::lock_guard lock(FCmdLock);
  // Adds the commands the transport keeps in its own handling.
  return static_cast<int>(FCmdList.size()) + FDevice.GetPendingCmdsCount();
}

// Drops a version command only when it is next in line; one further back stays queued.
bool TQM_ReportDevice::TakeQueuedVersionCommand() {
  std::lock_guard lock(FCmdLock);
  if (FCmdList.empty() || !IsVersionCommand(FCmdList.front())) return false;
  FCmdList.pop_front();
  FQueuedHint.store(FCmdList.size(), std::memory_order_relaxed);
  return true;
}

TReadModes TQM_ReportDevice::RxMode() const {
  std::lock_guard lock(FCmdLock);
  return FRxMode;
}

// Uses the same conditions as BaseProcessCommand for a write. On success the command goes to the
// caller and command mode stays until EndCommandDialogue resets it.
bool TQM_ReportDevice::TakeCommandForAck(std::string& command) {
  std::lock_guard lock(FCmdLock);
  if (FCmdList.empty() || FWriting || FDevice.GetDelayNextCmdMs() != 0 ||
      FDevice.Pacing().AwaitedCmdResponse() != crt_none) {
    return false;
  }
  command = std::move(FCmdList.front());
  FCmdList.pop_front();
  FQueuedHint.store(FCmdList.size(), std::memory_order_relaxed);
  FRxMode = rxCommand;
  return true;
}

void TQM_ReportDevice::EndCommandDialogue() {
  std::lock_guard lock(FCmdLock);
  FRxMode = rxData;
}

// ---- Errors ------------------------------------------------------------------------------

TQM_Result TQM_ReportDevice::CheckDeviceError(std::string& message) {
  try {
    TDeviceError error = FDevice.TakeError();
    // An overflow or a reconnect means bytes were lost, so FIgnoreNextFormatError is set. Pacing
    // also ends, since the awaited answer may be among the lost bytes.
    if (error.Code == QM_Err_ReceiveBufferOverflow || error.Code == QM_Err_Reconnected) {
      FIgnoreNextFormatError = true;
      FDevice.Pacing().EndPacing(ResultName(error.Code));
    }
    message = std::move(error.Message);
    return error.Code;
  } catch (const std::exception& exception) {
    message = std::string("check device error failed: EXCEP(Exception) ") + exception.what();
    return QM_Err_Exception;
  }
}

// ---- Version ---------------------------------------------------------------------------------

bool TQM_ReportDevice::ExtractFirmware(std::string_view payload) {
  // Only the first version answer after a version command is used; later ones return false until
  // SendCommand resets the flag.
  if (FVersionReceived) {
    if (LogActive(FLogId)) {
      Log(".USBGetReport Ignore multiple version string: " + std::string(payload));
    }
    return false;
  }
  if (payload.find("VERSION") == std::string_view::npos) return false;
  const std::string_view text = VersionStringOf(payload);
  Log(".GetReport: VERSION" + std::string(text));
  ApplyColdfireVersion(text);
  return true;
}

bool TQM_ReportDevice::ExtractFirmwareVersionDateTextReport(std::string_view line) {
  constexpr std::string_view kPrefix = "7001VERSION";
  if (line.substr(0, kPrefix.size()) != kPrefix) return false;
  // Skips four characters so the payload starts at "VERSION".
  return ExtractFirmware(line.substr(4));
}

void TQM_ReportDevice::ApplyColdfireVersion(std::string_view text) {
  TColdfireVersion version = ParseColdfireVersion(text);
  FVersionReceived = true;
  FVersionString = std::move(version.Text);
  FVersion = version.Version;
  // Without a model only the text and the version number are kept; features, date, FPGA version,
  // IP and serial keep their earlier values.
  if (!version.HasModel) return;
  FHardFeature = version.HardFeature;
  FFirmwareDate = std::move(version.FirmwareDate);
  FFPGAVersion = std::move(version.FPGAVersion);
  FVersionIP = std::move(version.IP);
  FDevice.Identity().SetHardFeature(FHardFeature);
  // A negative version is not passed to the identity.
  if (FVersion >= 0) FDevice.Identity().SetFirmwareVersionNumber(FVersion);
  if (version.SerialNumber) {
    FVersionSerialNumber = *version.SerialNumber;
    FDevice.Identity().SetSerialNumberValue(FVersionSerialNumber);
  }
  FDevice.Identity().SetFFPGAVersion(FFPGAVersion);
}

bool TQM_ReportDevice::ESPExtractFirmware(std::string_view text) {
  TEspVersion version = ParseEspVersion(text);
  if (LogActive(FLogId)) {
    for (const std::string& complaint : version.Complaints) Log(".ESPExtractFirmware " + complaint);
  }
  // The raw text is kept even when parsing fails.
  FVersionString.assign(text);
  FHardFeatureString = std::move(version.HardFeatureText);
  if (version.SerialNumber) {
    FVersionSerialNumber = *version.SerialNumber;
    FDevice.Identity().SetSerialNumberValue(FVersionSerialNumber);
  }
  if (version.UserId) {
    FVersionUser = static_cast<uint8_t>(*version.UserId);
    FDevice.Identity().SetUserID(FVersionUser);
  }
  if (version.Valid()) {
    FFWVersionString = std::move(version.FirmwareText);
    FMajor = version.Major;
    FMinor = version.Minor;
    FVersion = version.Version;
    FFirmwareDate = std::move(version.FirmwareDate);
    FDevice.Identity().SetESPFirmwareVersion(FMajor, FMinor);
  }
  if (!version.FPGAVersion.empty()) {
    FFPGAVersion = std::move(version.FPGAVersion);
    FDevice.Identity().SetFFPGAVersion(FFPGAVersion);
  }
  if (!version.IP.empty()) FVersionIP = std::move(version.IP);
  // Only a valid parse marks the version as received, so after an invalid one the next answer is
  // still accepted.
  FVersionReceived = version.Valid();
  return version.Valid();
}

bool TQM_ReportDevice::ExtractUserID(std::string_view text) {
  const std::optional<uint8_t> user = orb::VersionUserId(text);
  if (!user) {
    Log(".ExtractUserID failed");
    return false;
  }
  FDevice.Identity().SetCFUserID(*user);
  return true;
}

bool TQM_ReportDevice::ExtractSerialNumber(std::string_view text) {
  const std::optional<uint32_t> serial = orb::VersionSerialNumber(text);
  if (!serial) return false;
  FVersionSerialNumber = *serial;
  FDevice.Identity().SetSerialNumberValue(*serial);
  return true;
}

// ---- Device time ---------------------------------------------------------------------------

void TQM_ReportDevice::UpdateDeviceMs(uint32_t header, uint32_t value) {
  // The lost-data bit is masked off, so headers carrying it match the same cases.
  header &= ~uint32_t{kLostDataBit};
  // Example: a tenths stamp of 25 gives 2500 ms; a seconds stamp of 3 gives 3000 ms and 30 tenths.
  if (header == kHeaderTimestampTenths) {
    FDevice100ms = value;
    FDeviceMs = int64_t{100} * value;
    FDeviceMsCount = 0;
  } else if (header == kHeaderTimestamp) {
    FDevice100ms = int64_t{10} * value;
    FDeviceMs = int64_t{1000} * value;
    FDeviceMsCount = 0;
  } else if (!IsMessageHeader(header) && FDeviceMs >= 0) {
    if (FDeviceMsCount >= 1) FDeviceMs += GetHeaderMs(header);
    ++FDeviceMsCount;
  }
}

void TQM_ReportDevice::StampRecord(TQM_ReportStruct& record) {
  const int header = record.GetHeader();
  // Records with a negative header are left unstamped.
  if (header < 0) return;
  UpdateDeviceMs(static_cast<uint32_t>(header), record.GetTimestamp());
  record.SetDeviceMs(FDeviceMs);
}

void TQM_ReportDevice::ReSync() {
  Log(".ReSync");
  // Zeroes the clock but not the count, so counting continues from zero until the next stamp.
  FDeviceMs = 0;
}

void TQM_ReportDevice::ResetLastFPGA() {
  if (LogActive(FLogId)) {
    std::string text = ".ResetLastFPGA ";
    AppendIntText(text, FLastFPGA);
    Log(text + " -> -1");
  }
  FLastFPGA = -1;
}

}  // namespace orb
