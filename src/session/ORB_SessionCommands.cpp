// What the counter session sends to its device for the user's commands, and
// the device functions around them: raw-data mode, PPI, debug recording,
// LTV calibration, high-resolution channel settings and connected users.

#include <cmath>
#include <limits>

#include "data/DataSinks.h"
#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "protocol/ByteOrder.h"
#include "protocol/QM_Commands.h"
#include "protocol/QM_Header.h"
#include "protocol/QM_TextUtils.h"
#include "session/ORB_Sessions.h"
#include "session/ORB_Sync.h"

namespace orb {
namespace {

constexpr char kRawDataCommand = 'F';
constexpr char kRawDataAverageCommand = 'G';
constexpr char kPhaseDiffResetCommand = 0x0A;
constexpr uint8_t kPPICommand = 0x60;
// A negative PPI offset is sent with this added: an offset of -150 goes out as 19850.
constexpr int kPPIOffsetWrap = 20000;
// Both PPI fields set to this value ask the device for its default.
constexpr uint16_t kPPIDefault = 0xFFFF;
// Calibration values must lie strictly within plus or minus 1e9; values beyond plus or minus 5e8
// are folded by 1e9, so 6e8 becomes -4e8.
constexpr double kCalibrationLimit = 1e9;
constexpr double kCalibrationWrap = 5e8;

// Appends the two bytes StoreLE writes for value, in that order.
void AppendLE16(std::string& out, uint16_t value) {
  uint8_t bytes[2];
  StoreLE(bytes, value);
  out.append(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

}  // namespace

// ---- Commands -------------------------------------------------------------------------------

TMultiCode TQMSessionItem::SendCommand(std::string command) {
  // The hex text is built inside the lambda and not up front.
  LogDebugLazy(FLogId, [&] { return FDbgTag + ".SendCommand " + BytesToHex(command); });
  // The first byte is checked before sending; only a PPI command that succeeds on an ESP counter
  // sets FPPIcmdSent.
  const bool ppi = !command.empty() && static_cast<uint8_t>(command[0]) == kPPICommand;
  TMultiCode code;
  try {
    // A throwing send closes the device and returns mcException; any other failure code adds an
    // error with the command and is returned unchanged.
    code = static_cast<TMultiCode>(FServices.Sources->Multi_SendCommand(FMultiId, command));
  } catch (const std::exception& e) {
    AddError(msgCommandFailedClosed, 0,
             "Send Command Failed: (" + ExceptionClassName(e) + ") " + e.what());
    Log(".SendCommand  failed -> Close");
    RequestDevice(TDeviceRequest::Close, 0, e.what());
    return mcException;
  }
  if (code != mcSuccess) {
    AddError(msgCommandFailed, 0, command);
    return code;
  }
  if (FisESP && ppi) FPPIcmdSent = true;
  return code;
}

void TQMSessionItem::SetCommand(const std::string& Cmd, const std::string& CmdText) {
  // The mode is read before anything is sent, so every branch below compares against the mode the
  // session was in.
  const bool wasRaw = IsRawMode();
  if (Cmd.size() == 1 && (Cmd[0] == kRawDataCommand || Cmd[0] == kRawDataAverageCommand)) {
    // The device knows one raw-data mode; the averaging is the session's.
    FRawAvg = Cmd[0] == kRawDataAverageCommand;
    if (SendCommand(std::string(1, kRawDataCommand)) != mcSuccess) return;
    AddInfo(msgCommand, 0, "Cmd " + CmdText);
    // A session already in raw mode needs nothing more unless it reads a file; there FMode becomes
    // 7 with averaging or 6 without, and the data manager follows.
    if (wasRaw) {
      if (FConnectionType == ctFile) {
        FMode = FRawAvg ? 7 : 6;
        FORC_DM->SetRawMode(FIntervalMs, FRawAvg);
        Queue(swMode, FMode);
      }
    } else {
      SendCommand(" ");  // raw data start at 1 ms
    }
    return;
  }
  // In raw mode the bytes 0x20 to 0x2D are rates and are not sent: '%' (0x25) gives index 5.
  if (wasRaw && Cmd.size() == 1 && Cmd[0] >= 0x20 && Cmd[0] <= 0x2D) {
    // Raw data always come every millisecond: the rate is the session's.
    FIntervalIndex = Cmd[0] - 0x20;
    FIntervalMs = IntervalIndexToMs(FIntervalIndex);
    AddInfo(msgCommand, 0, "Cmd " + CmdText);
    FORC_DM->SetRawMode(FIntervalMs, FRawAvg);
    Queue(swRateIndex, FIntervalIndex);
    // The data manager gets a raw-mode header with the rate index in the second nibble: index 5
    // gives 0x6000 + 5 * 256 = 0x6500.
    FORC_DM->SetNewHeader(static_cast<uint16_t>(0x6000 + FIntervalIndex * 256));
    return;
  }
  // The flag is set before sending, so it stays set even when the send fails.
  if (Cmd.size() == 1 && Cmd[0] == kPhaseDiffResetCommand) PhaDiffReset = true;
  if (SendCommand(Cmd) != mcSuccess) return;
  AddInfo(msgCommand, 0, "Cmd " + CmdText);
  // In raw mode a mode command 0x40 to 0x45 is followed by the session's rate again: index 3
  // resends 0x23. A negative index sends nothing.
  if (wasRaw && !Cmd.empty() && Cmd[0] >= 0x40 && Cmd[0] <= 0x45 && FIntervalIndex >= 0) {
    SendCommand(std::string(1, static_cast<char>(0x20 + FIntervalIndex)));
  }
}

void TQMSessionItem::SetModeCommand(int modeIndex) {
  // The mode index fills the top four bits of the header value: mode 2 gives 0x2000, and the
  // command byte is 0x40 + 2, 'B'.
  const std::string caption(TQMHeader(static_cast<uint16_t>(modeIndex << 12)).GetModeText());
  SetCommand(std::string(1, static_cast<char>(0x40 + modeIndex)), "Mode " + caption);
}

void TQMSessionItem::SetRateCommand(int rateIndex) {
  // The command byte is 0x20 plus the index: rate 3 sends '#'.
  SetCommand(std::string(1, static_cast<char>(0x20 + rateIndex)),
             "Interval " + std::string(IntervalIndexToText(rateIndex)));
}

std::string TQMSessionItem::PPICommand(bool use, int intervalMs, int offsetMs) {
  // Layout is five bytes: 0x60, then the interval, then the offset, each as two bytes from
  // AppendLE16.
  std::string command(1, static_cast<char>(kPPICommand));
  if (!use) {
    AppendLE16(command, kPPIDefault);
    AppendLE16(command, kPPIDefault);
    return command;
  }
  AppendLE16(command, static_cast<uint16_t>(intervalMs));
  AppendLE16(command, static_cast<uint16_t>(offsetMs < 0 ? offsetMs + kPPIOffsetWrap : offsetMs));
  return command;
}

bool TQMSessionItem::SendPPICommand(bool use) {
  // Only a warning: with an offset of -120 and an interval of 100 it is added and the command is
  // still sent.
  if (use && std::abs(FPPIOffset) >= FIntervalMs) {
    AddWarning(msgPPIOffset, 0, "PPI offset larger than interval");
  }
  if (SendCommand(PPICommand(use, FIntervalMs, FPPIOffset)) != mcSuccess) return false;
  AddInfo(msgCommand, 0,
          use ? "Cmd Use PPI Offset " + IntToText(FPPIOffset) : "Cmd Use PPI default");
  return true;
}

// ---- Debug recording ------------------------------------------------------------------------

bool TQMSessionItem::Debug(bool Value, std::string& error) {
  error.clear();
  // An unknown device id is recognised by comparing with its not-found text; FDebugLog then keeps
  // its old value.
  const std::string file = FServices.Sources->Multi_SetDebugLog(FMultiId, Value, false);
  if (file == TSourceList::NotFoundText(FMultiId)) {
    error = file;
    return false;
  }
  FDebugLog = Value;
  Log(".Debug " + std::string(Value ? "on " : "off ") + file);
  return true;
}

bool TQMSessionItem::SetDebugPath(const std::string& Value, std::string& error) {
  // An empty error text means the output path was accepted.
  error = FServices.Sources->Multi_SetOutputPath(FMultiId, Value);
  if (!error.empty()) return false;
  FDebugPath = Value;
  return true;
}

void TQMSessionItem::DebugFlags(bool Report, bool LowLevel) {
  // Kept by the session too, so the choice is saved and shown again.
  FDebugReport = Report;
  FDebugLowLevel = LowLevel;
  FServices.Sources->Multi_DebugFlags(FMultiId, Report, LowLevel);
}

void TQMSessionItem::SetDebugStream(bool Value) {
  const std::string file = FServices.Sources->Multi_SetDebugLogStream(FMultiId, Value, false);
  if (file == TSourceList::NotFoundText(FMultiId)) {
    Log(".SetDebugStream failed: " + file);
    return;
  }
  FDebugStream = Value;
}

void TQMSessionItem::SetSaveBinaryData(bool Value) {
  if (!Value) {
    FServices.Sources->Multi_StopSaveBinaryData(FMultiId);
    FSaveBinaryData = false;
    return;
  }
  std::string message = Letter();
  // Letter() goes in as the message; on failure it carries the reason that is logged.
  FSaveBinaryData = FServices.Sources->Multi_StartSaveBinaryData(FMultiId, message) == mcSuccess;
  if (!FSaveBinaryData) Log(".SetSaveBinaryData failed: " + message);
}

void TQMSessionItem::SetSaveReportData(bool Value) {
  if (!Value) {
    FServices.Sources->Multi_StopSaveReportData(FMultiId);
    FSaveReportData = false;
    return;
  }
  std::string message = Letter();
  FSaveReportData = FServices.Sources->Multi_StartSaveReportData(FMultiId, message) == mcSuccess;
  if (!FSaveReportData) Log(".SetSaveReportData failed: " + message);
}

bool TQMSessionItem::UpdateLocalServer(bool Run, uint16_t Port) {
  // No local data server in this build: the wish is kept for the settings.
  FRunLocalTcpServer = Run;
  FLocalTcpServerPort = Port;
  // The call reports success even when Run asks for the unavailable server.
  if (Run) AddError(msgLocalServerError, 0, "Local TPC Server Error: not available in this build");
  return true;
}

// ---- Nominal frequencies --------------------------------------------------------------------

double TQMSessionItem::GetNomFreq(int channel) const {
  // Channels count from 1 to kMaxDataChannels; any other channel reads 0 and is ignored by
  // SetNomFreq.
  if (channel < 1 || channel > kMaxDataChannels) return 0;
  return FORC_DM->GetNomFreq(channel);
}

void TQMSessionItem::SetNomFreq(int channel, double Value) {
  if (channel < 1 || channel > kMaxDataChannels) return;
  FORC_DM->SetNomFreq(channel, Value);
  // The clock alarms keep their own copy of the nominal frequency, so both are set.
  FORC_DM->ChangeClockAlarms([&](IClockAlarms& alarms) { alarms.SetNomFreq(channel, Value); });
}

// ---- LTV calibration ------------------------------------------------------------------------

void TQMSessionItem::ReadDeviceCalibration() {
  // The explicit length of 4 keeps the trailing zero byte of the ESP request, which a string built
  // from the bare literal would drop.
  SendCommand(FisESP ? std::string("\x85"
                                   "Eb\0",
                                   4)
                     : std::string(1, '\x02'));
}

void TQMSessionItem::TakeCalibrationReport(std::string_view line) {
  const bool isNew = FLTV_DM->AddCalibration(line);
  // The device values are applied when the report brings new ones or when no calibration has been
  // applied yet.
  if (FUseDeviceCalibration && (isNew || !FLTVCalibrationSet)) {
    ApplyCalibration(FLTV_DM->GetDeviceCalibration());
  }
}

void TQMSessionItem::ApplyCalibration(const TCalibrationData& data) {
  if (FLTV_DM->SetCalibrationData(data)) {
    Queue(swLTVCalibration, 0);
    // An LTV-only session updates its own sampler entry, otherwise the linked session's entry is
    // updated.
    TQMSessionItem* ltvSession = FLTVonly ? this : FLinkedSession;
    if (ltvSession != nullptr && FLTV_DM->AddLogStrings()) {
      ltvSession->FSamplerLink->UpdateSession(ltvSession->FIndex, ltvSession->FIsCopy,
                                              suLTVCalibrationChanged, "");
    }
    // The first applied calibration is silent; each later change adds an info.
    if (++FCalibrationsApplied > 1) AddInfo(msgCalibrationChanged, 0, "LTV calibration changed");
  }
  // Set even when SetCalibrationData rejects the data, so a repeated report does not force a new
  // attempt.
  FLTVCalibrationSet = true;
}

void TQMSessionItem::SetUseDeviceCalibration(bool Value) {
  FUseDeviceCalibration = Value;
  if (FLinkedSession != nullptr) FLinkedSession->FUseDeviceCalibration = Value;
  // All zeros is used when device calibration is switched off or the device has not reported one
  // yet.
  TCalibrationData data{};
  if (Value && FLTV_DM->DeviceCalibrationSet()) data = FLTV_DM->GetDeviceCalibration();
  ApplyCalibration(data);
  // Log strings are held back while device calibration is wanted but not yet read.
  FLTV_DM->SetAddLogStrings(!Value || FLTV_DM->DeviceCalibrationSet());
}

bool TQMSessionItem::UserChangedDeviceCalibration(const TCalibrationData& data) {
  // Separated, not terminated: the device reads a 25th, empty value as an error.
  std::string text;
  // Each value is written 15 wide with 3 decimals; 24 values give 23 separators.
  for (const double value : data) {
    if (!text.empty()) text += ';';
    text += FloatToFixedWidth(value, 15, 3);
  }
  const int result = FServices.Sources->Multi_SetCalibrationDataString(FMultiId, text);
  // Success switches this session and the linked one to the device calibration.
  if (result == mcSuccess) {
    AddInfo(msgCommand, 0, "Cmd Transmit calibration data");
    FUseDeviceCalibration = true;
    if (FLinkedSession != nullptr) FLinkedSession->FUseDeviceCalibration = true;
    return true;
  }
  if (result == mcNotSupported) {
    AddError(msgCalibrationFailed, 0,
             "Change Device Calibration not supported, Firmware-Version=" + FVersionString);
  } else {
    AddError(msgCalibrationFailed, 0, "Change Device Calibration failed, format error");
  }
  return false;
}

bool TQMSessionItem::CheckCalibrationRange(double& Value) {
  // The negated test also rejects NaN, for which both comparisons are false.
  if (!(Value > -kCalibrationLimit && Value < kCalibrationLimit)) return false;
  if (Value < -kCalibrationWrap) Value += kCalibrationLimit;
  if (Value > kCalibrationWrap) Value -= kCalibrationLimit;
  // With the factor 1000, 123.4567 becomes 123457; 3e6 would give 3e9, beyond the int32 range, so
  // it is refused. The folded value stays in Value either way.
  const double scaled = std::round(Value * CalibFactorFloatToInt());
  if (scaled < std::numeric_limits<int32_t>::min() ||
      scaled > std::numeric_limits<int32_t>::max()) {
    Log(".CheckCalibrationRange out of range: " + FloatToText(Value));
    return false;
  }
  return true;
}

int TQMSessionItem::CalibFactorFloatToInt() {
  // The connection starts with 1000 and changes only through this session.
  if (FCalibFactorFloatToInt < 0) FCalibFactorFloatToInt = 1000;
  return FCalibFactorFloatToInt;
}

void TQMSessionItem::SetCalibFactorFloatToInt(int Value) {
  // Zero or a negative factor is refused and the current factor is kept.
  if (Value <= 0) {
    Log(".SetCalibFactorFloatToInt refused: " + IntToText(Value));
    return;
  }
  FServices.Sources->Multi_SetCalibFactorFloatToInt(FMultiId, Value);
  FCalibFactorFloatToInt = Value;
}

// ---- Options -----------------------------------------------------------------------------

void TQMSessionItem::UpdateOptions(int what) {
  const TLogOptions& options = *FServices.Options->Current();
  if ((what & ocDecSepLog) != 0) {
    FDecSep = options.FormatSettingsLog.DecimalSeparator;
    FServices.Sources->Multi_SetDecimalSeparator(FMultiId, FDecSep);
  }
  // The copy shows its parent's device time.
  if ((what & ocLogTimeZone) != 0 && !FIsCopy && !std::isnan(FORCDateTimeStart.Days)) {
    // Two readings of a running clock: the offset is whole minutes.
    constexpr double kMinutesPerDay = 24 * 60;
    // Example: at UTC+1 the two readings differ by about 1/24 day; rounding to whole minutes
    // removes the small gap between the two clock reads.
    const double localMinusUtc =
        std::round((FServices.Clock->NowLocal().Days - FServices.Clock->NowUtc().Days) * kMinutesPerDay) /
        kMinutesPerDay;
    // With LogTimeZoneSystem set, the local-minus-UTC offset is subtracted, otherwise it is added.
    const double shift = options.LogTimeZoneSystem ? -localMinusUtc : localMinusUtc;
    FORCDateTimeStart.Days += shift;
    FORCDateTime.Days += shift;
    Log(".UpdateOptions: device start time " + DateTimeToText(FORCDateTimeStart));
  }
}

// ---- High-resolution channel settings -------------------------------------------------------

void TQMSessionItem::TakeOHRReport(std::string_view line) {
  TOHRSettings settings;
  settings.FormatSettings = FServices.Options->Current()->FormatSettingsLog;
  settings.FormatSettings.DecimalSeparator = FDecSep;
  // The first six characters are skipped; a shorter line gives empty text, which FromText judges.
  const std::string_view text = line.size() > 6 ? line.substr(6) : std::string_view();
  if (!settings.FromText(text)) {
    Log(".TakeOHRReport: " + settings.ErrorStr);
    // The wait flag is cleared on both paths, so a bad report also ends the wait.
    FWaitOHRData = false;
    return;
  }
  const bool changed = FORC_DM->AddOHRData(settings);
  // The settings are stored even when the data manager reports no change, so SetOHRSettings
  // compares against the device's latest report.
  FOHRSettings = settings;
  FWaitOHRData = false;
  if (!changed) return;
  Queue(swOHRData, 0);
  if (FORC_DM->AddLogStrings()) {
    FSamplerLink->UpdateSession(FIndex, false, suOHRDataChanged, "");
  }
  UpdateNominalFrequencies();
  // The first report is silent; each later change adds an info.
  if (FOHRSettingsSet) AddInfo(msgOHRChanged, 0, "OHR Data changed");
  FOHRSettingsSet = true;
}

void TQMSessionItem::SetOHRSettings(const TOHRSettings& settings) {
  // FOHRSettings changes only when the device reports back through TakeOHRReport.
  if (settings == FOHRSettings) return;
  if (FServices.Sources->Multi_SetOHRDataString(FMultiId, settings.ToText()) != mcSuccess) {
    Log(".SetOHRSettings transmit to device failed");
  }
}

// ---- Connected users and the device ---------------------------------------------------------

void TQMSessionItem::TakeConnectedUsers(std::string_view text) {
  // User n's text runs from "n: " to the nearest higher marker found, then goes through
  // TrimControl; a missing marker gives "unknown". In "1: a 2: b" user 1 gets the text "a ".
  for (int user = 1; user <= 4; ++user) {
    const std::string marker = IntToText(user) + ": ";
    const size_t at = text.find(marker);
    if (at == std::string_view::npos) {
      FConnectedUsers[static_cast<size_t>(user - 1)] = "unknown";
      continue;
    }
    const size_t begin = at + marker.size();
    size_t end = std::string_view::npos;
    for (int next = user + 1; next <= 4 && end == std::string_view::npos; ++next) {
      end = text.find(IntToText(next) + ": ", begin);
    }
    FConnectedUsers[static_cast<size_t>(user - 1)] =
        TrimControl(text.substr(begin, end == std::string_view::npos ? end : end - begin));
  }
  // A network-class counter on USB keeps its users in the second form.
  const bool secondForm = FisESP && FConnectionType == ctUSB;
  FServices.Sources->Multi_UpdateDeviceInfo(GetSerialNumber(), [&](TQM_DeviceInfo& info) {
    for (int n = 1; n <= 4; ++n) {
      const std::string& user = FConnectedUsers[static_cast<size_t>(n - 1)];
      if (secondForm) {
        info.SetConnectedUserU2(n, user);
      } else {
        info.SetConnectedUser(n, user);
      }
    }
  });
  Queue(swDevices, 0);
}

bool TQMSessionItem::CheckUsbAttached(const std::string& serialNumberString) {
  // Only a session not yet opened, with an open string other than empty or "none", tries to open.
  if (FDeviceOpened || FOpenString.empty() || FOpenString == "none") return false;
  const std::string connection(
      TrimControl(std::string_view(FOpenString).substr(0, FOpenString.find("USERID="))));
  if (connection.empty() || serialNumberString.find(connection) == std::string::npos) return false;
  std::string error;
  const bool opened = OpenDevice(error);
  Log(".CheckUsbAttached " + connection + (opened ? " opened" : " failed: " + error));
  return opened;
}

bool TQMSessionItem::RequestConnectedUsers() {
  const int code = FServices.Sources->Multi_RequestConnectedUser(FMultiId);
  if (code == mcSuccess) return true;
  Log(".RequestConnectedUser failed=" + IntToText(code));
  return false;
}

bool TQMSessionItem::ResetDevice() {
  const int code = FServices.Sources->Multi_ResetDevice(FMultiId);
  if (code == mcSuccess) return true;
  Log(".ResetDevice failed=" + IntToText(code));
  return false;
}

void TQMSessionItem::SetRef20MHz(bool Value) {
  if (Value == FRef20MHz) return;
  FRef20MHz = Value;
  FORC_DM->SetRef20MHz(Value);
}

uint32_t TQMSessionItem::GetSerialNumber() {
  // Copies never query the device, and a serial number read once is cached.
  if (FIsCopy || FSerialNumberOk) return FSerialNumber;
  if (FOpenString == "none") {
    FSerialNumberOk = true;
  } else {
    FSerialNumber = FServices.Sources->Multi_GetSerialNumber(FMultiId);
    // 0xFFFFFFFF means the read failed; FSerialNumberOk stays false and the next call asks again.
    FSerialNumberOk = FSerialNumber != 0xFFFFFFFF;
    if (FSerialNumberOk) UpdateNominalFrequencies();
  }
  if (FLinkedSession != nullptr) FLinkedSession->FSerialNumber = FSerialNumber;
  MarkSamplerInfoStale();
  return FSerialNumber;
}

void TQMSessionItem::UpdateNominalFrequencies() {
  if (!FSerialNumberOk) return;
  bool sessionHasAny = false;
  // User frequencies in the data manager win: any non-zero value sends all of them to the device
  // info; otherwise the device info is read and copied back only if it holds a non-zero value.
  for (int k = 1; k <= kMaxDataChannels; ++k) sessionHasAny |= FORC_DM->GetNomFreqUser(k) != 0;
  TQM_Doubles fromDevice{};
  bool deviceHasAny = false;
  const bool known =
      FServices.Sources->Multi_UpdateDeviceInfo(FSerialNumber, [&](TQM_DeviceInfo& info) {
        for (int k = 1; k <= kMaxDataChannels; ++k) {
          if (sessionHasAny) {
            info.SetNominalFreq(k, FORC_DM->GetNomFreqUser(k));
          } else {
            fromDevice[static_cast<size_t>(k - 1)] = info.GetNominalFreq(k);
            deviceHasAny |= fromDevice[static_cast<size_t>(k - 1)] != 0;
          }
        }
      });
  // A serial number without device info changes nothing.
  if (!known) return;
  if (sessionHasAny) {
    Log(".UpdateNominalFrequencies: DataManager -> DeviceInfo");
    return;
  }
  if (!deviceHasAny) return;
  Log(".UpdateNominalFrequencies: DeviceInfo -> DataManager");
  // The channel writes are bracketed by BeginUpdate and EndUpdate.
  FORC_DM->BeginUpdate();
  for (int k = 1; k <= kMaxDataChannels; ++k) {
    FORC_DM->SetNomFreq(k, fromDevice[static_cast<size_t>(k - 1)]);
  }
  FORC_DM->EndUpdate();
}

}  // namespace orb
