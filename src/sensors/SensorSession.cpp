/*
 * Runs a sensor session. It chooses and opens a device from the open string and, on the report
 * thread, feeds each sample set into the session's store. It also queues interval and channel
 * changes for the main thread, checks the values against the channel ranges, and keeps ranges and
 * alarm in the settings. The sampler link stands between the store and the sampler and holds a
 * copy of the session's log source info, which changes mark stale and Refresh rebuilds. A lost
 * device is only flagged on the report thread; HandleCloseRequest on the main thread closes and
 * frees it. The LabJack session differs only in the device it creates and in its lowest rate.
 */
#include "sensors/SensorSession.h"

#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_Commands.h"
#include "sensors/DemoSensorDevice.h"
#include "sensors/LabJackDevice.h"
#include "sensors/SnmpDevice.h"
#include "session/ORB_Sync.h"
#include "settings/App_Settings.h"

namespace orb {
namespace {

constexpr std::string_view kDemoSensor = "DemoSensor";
constexpr std::string_view kSnmpPrefix = "TCW122B-CM: ";
constexpr std::string_view kLabJackPrefix = "LabJack-T4: ";

}  // namespace

// ---- Sampler link ------------------------------------------------------------------------------

TSensorSamplerLink::TSensorSamplerLink(IDataSampler* sampler, const TSensorSessionItem& session)
    : FSampler(sampler), FSession(session) {}

void TSensorSamplerLink::Refresh() {
  // The flag is cleared before the info is read, so a MarkStale arriving during the read leaves it
  // stale for the next call.
  FStale.store(false, std::memory_order_release);
  // Built outside FLockObj; only the swap is under it, so readers wait just for the move.
  TLogSourceInfo info = FSession.LogSourceInfo();
  std::lock_guard lock(FLockObj);
  FInfo = std::move(info);
  FIndex = FSession.Index();
  FIntervalMs = FSession.GetIntervalMs();
}

void TSensorSamplerLink::AddStrings(int SessId, bool SessIsCopy, const TReportStrings& Strings) {
  // RefreshIfStale runs before forwarding; with a null sampler the call is dropped.
  RefreshIfStale();
  if (FSampler != nullptr) FSampler->AddStrings(SessId, SessIsCopy, Strings);
}

void TSensorSamplerLink::AddWarning(int SessId, bool SessIsCopy, std::string_view Text) {
  RefreshIfStale();
  if (FSampler != nullptr) FSampler->AddWarning(SessId, SessIsCopy, Text);
}

void TSensorSamplerLink::UpdateSession(int SessId, bool SessIsCopy, int Code,
                                       std::string_view Text) {
  RefreshIfStale();
  if (FSampler != nullptr) FSampler->UpdateSession(SessId, SessIsCopy, Code, Text);
}

int TSensorSamplerLink::Index() const {
  std::lock_guard lock(FLockObj);
  return FIndex;
}

int TSensorSamplerLink::IntervalMs() const {
  std::lock_guard lock(FLockObj);
  return FIntervalMs;
}

TLogSourceInfo TSensorSamplerLink::LogSourceInfo() const {
  std::lock_guard lock(FLockObj);
  return FInfo;
}

void TSensorSamplerLink::SetSamplerLogTypes(uint32_t types) { FLogTypes.store(types); }

// ---- Session -----------------------------------------------------------------------------------

TSensorSessionItem::TSensorSessionItem(const TSensorSessionServices& services, int aLogId,
                                       TOnSessionMsg aOnMsg, TOnSessionUpdate aOnUpdate,
                                       int aIndex)
    : TSensorSessionBase(aLogId, std::move(aOnMsg), std::move(aOnUpdate), aIndex, false),
      FServices(services) {
  FSessionType = SessionTypeValue();
  FRangeInterval.minI = kLowestRate;
  FDebugPath = services.DebugPath;
  SetDbgTag("TSensorSessionItem");
  FChannelData.SetNames("Sensor_" + Letter());
  // The store keeps the link's raw pointer as its sampler, so the link is created first.
  FLink = std::make_unique<TSensorSamplerLink>(services.Sampler, *this);
  // CreateDataManagement: events are called directly on the thread that
  // stores, and the store's lines go through the link.
  FMy_DM = std::make_unique<TORB_SensorDM>(aLogId, aIndex, false, FLink.get(), services.Options);
  FMy_DM->SetOnError(
      [this](int code, int subCode, const std::string& text) { AddError(code, subCode, text); });
  // A store reset is queued for the main thread and reported to the sampler as cleared data.
  FMy_DM->SetOnReset([this](int code, TDataManagement*) {
    Queue(swDataReset, code, 0);
    FLink->UpdateSession(FIndex, false, suDataCleared, "");
  });
  FMy_DM->SetOnChannelCount([this](int code, int n) {
    // A new channel count changes the log source info, so the link is marked stale before the
    // change is queued.
    FLink->MarkStale();
    Queue(swChannelCount, code, n);
  });
  FMy_DM->SetOnValues(
      [this](std::span<const double> values, bool& logIt) { return CheckValues(values, logIt); });
}

TSensorSessionItem::~TSensorSessionItem() {
  // The device is closed first so its thread stops, and then the store's handlers that capture
  // `this` are removed.
  FreeDevice();
  FMy_DM->SetOnError(nullptr);
  FMy_DM->SetOnReset(nullptr);
  FMy_DM->SetOnChannelCount(nullptr);
  FMy_DM->SetOnValues(nullptr);
}

void TSensorSessionItem::Queue(int what, int code, int value) {
  // Without a queue, sync events are dropped.
  if (FServices.Queue != nullptr) FServices.Queue->AddSync({what, code, value, "", Ref()});
}

TSensorDeviceServices TSensorSessionItem::DeviceServices() const {
  TSensorDeviceServices device;
  device.Clock = FServices.Clock;
  device.ReceiveEvent = FServices.ReceiveEvent;
  const TLogOptionsSnapshot* options = FServices.Options;
  // The device reads the unit through the options snapshot on each call, so a changed setting is
  // seen without a new device.
  if (options != nullptr) device.TempUnit = [options] { return options->Current()->TempUnit; };
  return device;
}

std::unique_ptr<TORB_BaseSensorDevice> TSensorSessionItem::CreateDevice(
    const std::string& openString, std::string& connection, std::string& error) {
  // Only the exact text selects the demo device; for SNMP, the part after the prefix becomes the
  // connection.
  if (openString == kDemoSensor) {
    connection = openString;
    return std::make_unique<TORB_DemoSensorDevice>(DeviceServices());
  }
  if (openString.starts_with(kSnmpPrefix)) {
    connection = openString.substr(kSnmpPrefix.size());
    return std::make_unique<TSNMP_Device>(DeviceServices());
  }
  error = "Unknown Device: " + openString;
  return nullptr;
}

std::string TSensorSessionItem::ConnectText() const {
  // The monitor answers only when it is first asked.
  const bool snmp = FDevice && FDevice->DevType() == sdtSNMP;
  return (snmp ? "Connecting to: " : "Connected to: ") + FOpenString;
}

void TSensorSessionItem::FreeDevice() {
  if (!FDevice) return;
  FDevice->CloseConnection();
  FDevice.reset();
}

bool TSensorSessionItem::OpenDevice(std::string& error) {
  error.clear();
  Log(".OpenDevice: " + FOpenString);
  // Any earlier device is closed and freed, and the lost and close flags are reset before a new
  // one is made.
  FreeDevice();
  FNotConnected = false;
  FCloseRequested = false;
  std::string connection;
  std::unique_ptr<TORB_BaseSensorDevice> device = CreateDevice(FOpenString, connection, error);
  if (!device) {
    LogError(".OpenDevice failed: " + error);
    return false;
  }
  SetUpDeviceDebug(*device);
  // An interval the session does not offer falls back to one second.
  if (!device->SetInterval(FIntervalMs) || device->Rate() < RangeInterval().minI) {
    device->SetInterval(kDefaultIntervalMs);
  }
  // All 24 ranges reach the device before its thread starts.
  for (int k = 1; k <= TORB_BaseSensorDevice::kMaxChannels; ++k) {
    device->SetRangeInfo(k, FRangeInfos[static_cast<size_t>(k - 1)]);
  }
  error = device->OpenConnection(connection);
  // After a failed open, FDevice stays empty because FreeDevice already ran, and the new device
  // goes out of scope.
  if (!error.empty()) {
    LogError(".OpenDevice failed: " + error);
    return false;
  }
  FDevice = std::move(device);
  FDeviceOpened = true;
  AddInfo(kMsgConnect, 0, ConnectText());
  FLink->MarkStale();
  Update();
  // An empty text only brings FIntervalMs in line with the device and queues any change; no
  // message is added.
  ReportInterval("");
  return true;
}

void TSensorSessionItem::SetUpDeviceDebug(TORB_BaseSensorDevice& device) {
  device.SetReportLog(FDebugReport);
  device.SetLowLevelLog(FDebugLowLevel);
  device.SetDebugLimit(logCreateNew, 0);
  std::string error;
  // A path error skips the debug file; any error switches debug logging off for the session.
  if (!FDebugPath.empty()) device.SetOutputPath(FDebugPath, error);
  if (error.empty() && FDebugLog) device.SetDebugLog(true, Letter(), false, error);
  if (error.empty()) return;
  LogError(".OpenDevice Debug failed: " + error);
  FDebugLog = false;
}

bool TSensorSessionItem::Debug(bool Value, std::string& error) {
  error.clear();
  if (FDevice) {
    // With a device, a file that cannot be opened keeps the old FDebugLog; without one, the
    // setting is stored for the next open.
    const std::string file = FDevice->SetDebugLog(Value, Letter(), false, error);
    if (!error.empty()) return false;
    Log(".Debug " + std::string(Value ? "on " : "off ") + file);
  }
  FDebugLog = Value;
  return true;
}

void TSensorSessionItem::DebugFlags(bool Report, bool LowLevel) {
  FDebugReport = Report;
  FDebugLowLevel = LowLevel;
  if (!FDevice) return;
  FDevice->SetReportLog(Report);
  FDevice->SetLowLevelLog(LowLevel);
}

bool TSensorSessionItem::SetDebugPath(const std::string& Value, std::string& error) {
  error.clear();
  // The path is kept only if an open device accepts it; without a device it is stored unchecked.
  if (FDevice && !FDevice->SetOutputPath(Value, error)) return false;
  FDebugPath = Value;
  return true;
}

void TSensorSessionItem::CloseDevice(bool stopServer) {
  (void)stopServer;
  // Runs once per open; FDevice is kept for FreeDevice or a new open.
  if (!FDeviceOpened) return;
  Log(".CloseDevice: " + FOpenString);
  // After a lost connection, which already reported kMsgLost, no disconnect message is added.
  if (!FNotConnected) AddInfo(kMsgConnect, 0, "Disconnect");
  FLink->UpdateSession(FIndex, false, suClosed, "");
  if (FDevice) FDevice->CloseConnection();
  FDeviceOpened = false;
  Update();
}

void TSensorSessionItem::HandleCloseRequest() {
  // `exchange` clears the request, so a second call does nothing.
  if (!FCloseRequested.exchange(false)) return;
  CloseDevice(false);
  Log(".GetReport free device");
  FreeDevice();
}

bool TSensorSessionItem::GetReport() {
  // Nothing is read while a close is pending, so no values arrive after the device was reported
  // lost.
  if (!FDevice || !FDeviceOpened || FCloseRequested) return false;
  std::vector<double> values;
  std::string message;
  const TQM_Result result = FDevice->GetReport(values, message);
  // A request timeout counts as no error; any other result adds a message and returns true.
  if (result != QM_No_Err && result != QM_Err_RequestTimeout) {
    LogError(".GetReport failed: " + std::string(ResultName(result)));
    if (result == QM_DeviceNotConnected) {
      AddError(kMsgLost, 0, message);
      FNotConnected = true;
      // The main thread closes and frees the device at its next tick.
      FCloseRequested = true;
    } else {
      AddError(kMsgDeviceError, 0, message);
    }
    return true;
  }
  // False: no sample set was waiting.
  if (values.empty()) return false;
  try {
    if (FDebugReport && LogActive(FLogId)) {
      std::string line = ".ReportAuswerten: ";
      for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) line += ", ";
        line += FloatToText(values[i]);
      }
      Log(line);
    }
    // The header goes with each set, so the store sees an interval change with the first value at
    // the new rate.
    FMy_DM->AddValues(values, FDevice->ReportHeader());
    // True once per change, so the interval message is added once.
    if (FDevice->GetHeaderChanged()) {
      ReportInterval("Interval setting changed to " +
                     std::string(IntervalIndexToText(FDevice->Rate())));
    }
  } catch (const std::exception&) {
    LogError(".ReportAuswerten failed");
    // Logged, then rethrown to the caller.
    throw;
  }
  return true;
}

void TSensorSessionItem::ReportInterval(const std::string& text) {
  if (!FDevice) return;
  const int ms = FDevice->GetInterval();
  // Only a real change updates FIntervalMs, is queued and marks the link stale; a non-empty text
  // is added either way.
  if (ms != FIntervalMs) {
    FIntervalMs = ms;
    Log(".ThreadReport, ms=" + IntToText(ms));
    Queue(swRateIndex, FDevice->Rate(), ms);
    FLink->MarkStale();
  }
  if (!text.empty()) AddInfo(kMsgInterval, 0, text);
}

std::string TSensorSessionItem::CheckValues(std::span<const double> values, bool& logIt) {
  const NumberFormat format =
      FServices.Options != nullptr ? FServices.Options->Current()->FormatSettingsWin : NumberFormat{};
  // The check gets all 24 ranges and the monotonic time; an empty text means no warning.
  std::string text = FAlarmCheck.Check(values, FRangeInfos, FServices.Clock->MonotonicMs(), format);
  // Comes from the alarm setting, not from whether a warning was found; the store logs only when
  // both hold.
  logIt = FAlarmCheck.Alarm().LogAlarm;
  if (!text.empty()) AddWarning(kMsgRangeWarning, 0, text);
  return text;
}

void TSensorSessionItem::SetRateCommand(int rateIndex) {
  // Indices out of range are dropped; index 9 sends the byte 0x29.
  if (rateIndex < 0 || rateIndex >= kIntervalCount) return;
  SetCommand(static_cast<uint8_t>(TORB_BaseSensorDevice::kCmdInterval + rateIndex), std::string(IntervalIndexToText(rateIndex)));
}

void TSensorSessionItem::SetCommand(uint8_t command, const std::string& text) {
  const std::string hex = IntToHex(command, 2);
  if (!FDevice) {
    AddError(kMsgCommandFailed, 0, "Command " + hex + " ignored: no device");
    return;
  }
  // Read before sending so that a changed interval can be passed to the store at once.
  const uint16_t header = FDevice->ReportHeader();
  const std::string bytes(1, static_cast<char>(command));
  if (FDevice->SendCommand(bytes) != QM_No_Err) {
    LogError(".SendCommand " + hex + " failed: " + FDevice->CommandMessage());
    AddError(kMsgCommandFailed, 0, FDevice->CommandMessage());
    return;
  }
  AddInfo(kMsgCommand, 0, "Cmd " + text);
  if (FDevice->ReportHeader() != header) {
    // The store takes the new header now, not with the next sample.
    FMy_DM->AddValues({}, FDevice->ReportHeader());
  }
}

void TSensorSessionItem::SetRangeInfo(int channel, const TSensorRangeInfo& range) {
  if (channel < 1 || channel > TORB_BaseSensorDevice::kMaxChannels) return;
  FRangeInfos[static_cast<size_t>(channel - 1)] = range;
  // FRangeChannels is the highest channel set, which bounds what SaveSettings writes without a
  // device.
  FRangeChannels = std::max(FRangeChannels, channel);
  if (FDevice) FDevice->SetRangeInfo(channel, range);
}

TSensorRangeInfo TSensorSessionItem::RangeInfo(int channel) const {
  if (channel < 1 || channel > TORB_BaseSensorDevice::kMaxChannels) return {};
  return FRangeInfos[static_cast<size_t>(channel - 1)];
}

void TSensorSessionItem::SetSensorAlarm(const TSensorAlarm& alarm) { FAlarmCheck.SetAlarm(alarm); }

void TSensorSessionItem::UpdateOptions(int flags) {
  if ((flags & kTempUnitChanged) != 0 && FDevice) FDevice->UpdateOptions();
}

void TSensorSessionItem::SetOpenParams(const std::string& aOpenString, int aConnectionType,
                                       const std::string& friendly, int32_t aColor) {
  const bool changed = aOpenString != FOpenString || aColor != FColor || friendly != FFriendlyName;
  TSessionItem::SetOpenParams(aOpenString, aConnectionType, friendly, aColor);
  FLink->MarkStale();
  // Only a changed string, colour or name triggers Update; the link is marked stale either way.
  if (changed) Update();
}

void TSensorSessionItem::UpdateIndex(int aIndex) {
  TSessionItem::UpdateIndex(aIndex);
  FChannelData.SetNames("Sensor_" + Letter());
  FLink->MarkStale();
}

void TSensorSessionItem::RefreshSamplerInfo() { FLink->Refresh(); }

TLogSourceInfo TSensorSessionItem::LogSourceInfo() const {
  TLogSourceInfo info;
  info.Letter = Letter();
  info.FriendlyName = FFriendlyName;
  info.ConnectionString = FOpenString;
  info.IsSensor = true;
  // Without a device, the interval text is that of index 9.
  info.IntervalText = IntervalIndexToText(FDevice ? FDevice->Rate() : 9);
  info.ChannelCount = FMy_DM->ChannelCount();
  // Only the first kLogEnabledColumns channel names are filled.
  for (int k = 1; k <= kLogEnabledColumns; ++k) {
    info.ChannelNames[static_cast<size_t>(k - 1)] = FChannelData.ChannelName(k);
  }
  return info;
}

void TSensorSessionItem::ReadSettings(TAppSettings& Settings, const std::string& Prefix) {
  FSettingsPrefix = Prefix;
  TSessionItem::ReadSettings(Settings, Prefix);
  FSessionType = SessionTypeValue();
  TSensorAlarm alarm = FAlarmCheck.Alarm();
  // A missing or bad alarm text keeps the current alarm.
  if (SensorAlarmFromText(Settings.GetValue(Prefix + "Alarm", ""), alarm)) SetSensorAlarm(alarm);
  // The ranges are kept for every channel that has a key, so a session
  // saved without its device keeps them.
  const NumberFormat& format = Settings.FormatSettings();
  for (int k = 1; k <= TORB_BaseSensorDevice::kMaxChannels; ++k) {
    TSensorRangeInfo info;
    if (RangeInfoFromText(Settings.GetValue(Prefix + "RangeInfo_" + IntToText(k), ""), format,
                          info)) {
      SetRangeInfo(k, info);
    }
  }
  // An open device takes the interval from the settings; one not in the table leaves its rate as
  // it was.
  if (FDevice) FDevice->SetInterval(FIntervalMs);
  FLink->MarkStale();
}

void TSensorSessionItem::SaveSettings(TAppSettings& Settings, const std::string& Prefix) {
  // FIntervalMs is refreshed from GetIntervalMs before the base writes the settings.
  FIntervalMs = GetIntervalMs();
  TSessionItem::SaveSettings(Settings, Prefix);
  Settings.SetValue(Prefix + "Alarm", SensorAlarmToText(FAlarmCheck.Alarm()));
  // With a device, the device's ranges for its hardware channels are saved instead of the
  // session's copy.
  if (FDevice) {
    FDevice->SaveSettings(Settings, Prefix);
    return;
  }
  const NumberFormat& format = Settings.FormatSettings();
  for (int k = 1; k <= FRangeChannels; ++k) {
    Settings.SetValue(Prefix + "RangeInfo_" + IntToText(k),
                      RangeInfoToText(FRangeInfos[static_cast<size_t>(k - 1)], format));
  }
}

// ---- LabJack session ------------------------------------------------------------------------

TLabJackSessionItem::TLabJackSessionItem(const TSensorSessionServices& services, int aLogId,
                                         TOnSessionMsg aOnMsg, TOnSessionUpdate aOnUpdate,
                                         int aIndex, ILjmApi* library)
    : TSensorSessionItem(services, aLogId, std::move(aOnMsg), std::move(aOnUpdate), aIndex),
      FLibrary(library) {
  FSessionType = kLabJackType;
  // A LabJack session allows its own lowest rate, which OpenDevice checks through RangeInterval.
  FRangeInterval.minI = kLabJackLowestRate;
  SetDbgTag("TLabJackSessionItem");
}

std::unique_ptr<TORB_BaseSensorDevice> TLabJackSessionItem::CreateDevice(
    const std::string& openString, std::string& connection, std::string& error) {
  if (!openString.starts_with(kLabJackPrefix)) {
    error = "Unknown Device: " + openString;
    return nullptr;
  }
  connection = openString.substr(kLabJackPrefix.size());
  // Without a library given to the session, the program-wide one is used.
  return std::make_unique<TLabJack_Device>(DeviceServices(),
                                           FLibrary != nullptr ? *FLibrary : ProgramLjmLibrary());
}

}  // namespace orb
