/*
 * Keeps the numbered sources of the program and turns each Multi_ call into a call on one source,
 * with a fallback value when the id is unknown. Find looks an id up under the list lock;
 * WithSource then holds that entry's own lock for the work, so calls on different sources can run
 * at once while calls on one source run one after another. Report reads also pass BeginRequest and
 * EndRequest, which cap how many run across the list and allow one per source. Source results
 * reach callers as interface codes from InterfaceCode, and device records seen at connect are kept
 * here under the list lock by serial number.
 */
#include "sources/QM_SourceList.h"

#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

// Only the low seven bits of the result choose the code; any higher bits are dropped before the
// switch, and any value not listed becomes mcOtherError.
TMultiCode InterfaceCode(TQM_Result result) {
  switch (static_cast<TQM_Result>(result & 0x7F)) {
    case QM_No_Err:
      return mcSuccess;
    case QM_WriteError:
      return mcWriteError;
    case QM_Err_ServerDown:
      return mcServerDown;
    case QM_DeviceNotConnected:
    case QM_Err_EndOfFile:
    case QM_Err_Disconnected:
      return mcNotConnected;
    case QM_Err_ReceiveBufferOverflow:
      return mcOverflow;
    case QM_HardwareFault:
      return mcHardwareFault;
    case QM_CmdIgnored:
      return mcCommandRefused;
    case QM_Err_Reconnected:
      return mcReconnected;
    case QM_No_Err_Recovered:
      return mcRecovered;
    case QM_Err_Exception:
      return mcException;
    default:
      return mcOtherError;
  }
}

// Source 0 always exists from construction on, and the list writes its own messages to that
// source's debug log.
TSourceList::TSourceList(const TSourceServices& services) : FServices(services) {
  Multi_AddSource();
  FLogId = FEntries.front()->Source->LogId();
}

TSourceList::~TSourceList() = default;

std::string TSourceList::NotFoundText(int id) {
  return "Source-ID " + IntToText(id) + " not found";
}

void TSourceList::Log(std::string_view text) const { LogDebug(FLogId, text); }

// The list options current at creation are copied in: raw data in either state, 7019 only when on,
// since a new source starts with it off.
std::unique_ptr<TSourceItem> TSourceList::NewSource(int id) {
  auto source = std::make_unique<TSourceItem>(id, FResetEvent, FReceiveEvent, FServices);
  source->SetOptRawData(FOptRawData);
  if (FOpt7019) source->SetOpt7019(true);
  return source;
}

// The id is the list size before the push, so ids run 0, 1, 2 and equal the index Find uses;
// entries sit behind unique_ptr, so pointers to them stay valid when the vector grows.
int TSourceList::Multi_AddSource() {
  std::lock_guard lock(FListLock);
  const int id = static_cast<int>(FEntries.size());
  auto entry = std::make_unique<TEntry>();
  entry->Source = NewSource(id);
  FEntries.push_back(std::move(entry));
  return id;
}

int TSourceList::Count() const {
  std::lock_guard lock(FListLock);
  return static_cast<int>(FEntries.size());
}

// The list lock covers only the lookup; the returned entry is used after it is released, relying
// on entries staying where they are.
TSourceList::TEntry* TSourceList::Find(int id) const {
  std::lock_guard lock(FListLock);
  if (id < 0 || static_cast<size_t>(id) >= FEntries.size()) return nullptr;
  return FEntries[static_cast<size_t>(id)].get();
}

// Result is deduced from `missing`, which is why callers write int{mcUnknownSource} and similar;
// the work's return is converted to that type.
template <typename Work, typename Result>
Result TSourceList::WithSource(int id, Result missing, Work&& work) {
  TEntry* entry = Find(id);
  if (entry == nullptr) return missing;
  std::lock_guard lock(entry->Lock);
  return work(*entry->Source);
}

// Read only by NewSource, so these apply to sources added afterwards; sources already made keep
// the event they were built with.
void TSourceList::Multi_SetEventOptions(std::shared_ptr<TEvent> event, bool resetEvent) {
  std::lock_guard lock(FListLock);
  FReceiveEvent = std::move(event);
  FResetEvent = resetEvent;
}

// Only the two known codes do anything; any other code is ignored without a message. The flag is
// stored for sources added later and then switched on in every existing source; nothing here
// switches it off again.
void TSourceList::Multi_SetOptionCode(uint32_t code) {
  const bool rawData = code == kRawDataAccessCode;
  if (!rawData && code != kStorageValueCode) return;
  {
    std::lock_guard lock(FListLock);
    (rawData ? FOptRawData : FOpt7019) = true;
  }
  // Count is read again on each pass, so a source added while the loop runs is still reached.
  for (int id = 0; id < Count(); ++id) {
    WithSource(id, 0, [rawData](TSourceItem& source) {
      if (rawData) {
        source.SetOptRawData(true);
      } else {
        source.SetOpt7019(true);
      }
      return 0;
    });
  }
}

// Goes to the simulators' shared state in the services rather than to one source.
void TSourceList::Multi_SetSimulatorOptions(bool digitalInputs, bool ltvData) {
  FServices.Simulators->SetOptions(digitalInputs, ltvData);
}

// ---- Connections -----------------------------------------------------------------------

int TSourceList::Multi_OpenConnectionEx(int id, std::string& text, bool blockingIO,
                                        bool contextTool) {
  // The record is copied out under the source's lock and added to the list under the list lock
  // afterwards, so both locks are never held at once here.
  std::optional<TQM_DeviceInfo> info;
  const int code = WithSource(id, int{mcUnknownSource}, [&](TSourceItem& source) {
    std::string message;
    const TQM_Result result = source.OpenConnectionString(text, blockingIO, message, contextTool);
    if (result != QM_No_Err) {
      Log("Multi_OpenConnectionEx(" + IntToText(id) + "): " + message);
      text = message;
      return int{mcOtherError};
    }
    if (auto record = source.GetDeviceInfo()) info = *record;
    return int{mcSuccess};
  });
  // The work itself only returns mcOtherError or mcSuccess, so this code can only mean the id was
  // not found.
  if (code == mcUnknownSource) text = NotFoundText(id);
  if (info) {
    std::lock_guard lock(FListLock);
    FDeviceInfos.AddInfo(*info);
  }
  return code;
}

bool TSourceList::Multi_GetContextTool(int id) {
  return WithSource(id, false, [](TSourceItem& source) { return source.ContextTool(); });
}

std::string TSourceList::Multi_GetOwnAddressText(int id) {
  return WithSource(id, std::string(), [](TSourceItem& source) { return source.OwnAddressText(); });
}

void TSourceList::Multi_CloseConnection(int id) {
  Log("Multi_CloseConnection(" + IntToText(id) + ")");
  WithSource(id, 0, [](TSourceItem& source) {
    source.CloseConnection();
    return 0;
  });
}

// ---- Report requests ----------------------------------------------------------------------

bool TSourceList::BeginRequest(TEntry& entry, std::string_view operation) {
  // fetch_add returns the count before this request; with the limit already reached the increment
  // is taken back. Example with a limit of 4: four running, the fifth sees 4, undoes its step and
  // is refused.
  if (FRequestsRunning.fetch_add(1) >= kMaxRequests) {
    FRequestsRunning.fetch_sub(1);
    Log(std::string(operation) + " OrderCount=CmaxOrder=" + IntToText(kMaxRequests));
    return false;
  }
  // exchange returns the old flag; true means a read on this source is already running, so the
  // global slot just taken is given back.
  if (entry.RequestRunning.exchange(true)) {
    FRequestsRunning.fetch_sub(1);
    Log(std::string(operation) + " is running yet");
    return false;
  }
  return true;
}

// Clears the source's flag before freeing the global slot, the reverse of the order BeginRequest
// took them.
void TSourceList::EndRequest(TEntry& entry) {
  entry.RequestRunning = false;
  FRequestsRunning.fetch_sub(1);
}

void TSourceList::Multi_GetReportStruct(TQM_ReportStruct& record, int id) {
  // Cleared first so a refused request hands back an empty record rather than an error.
  record.Clear();
  TEntry* entry = Find(id);
  if (entry == nullptr) {
    record.SetError(QM_Err_SourceNotFound, NotFoundText(id));
    return;
  }
  // The gate is tried before the entry lock, so a second read on the same source is turned away
  // instead of waiting behind the first.
  if (!BeginRequest(*entry, "Multi_GetReportStruct")) return;
  const TRequestEnd end(*this, *entry);
  std::lock_guard lock(entry->Lock);
  entry->Source->GetReportStruct(record);
}

int TSourceList::Multi_GetReportEx(int id, std::string& report, int64_t& deviceMs,
                                   TQM_ReportStruct* lineRecord) {
  report.clear();
  deviceMs = -1;
  if (lineRecord != nullptr) lineRecord->Clear();
  TEntry* entry = Find(id);
  if (entry == nullptr) {
    report = NotFoundText(id);
    return mcUnknownSource;
  }
  // A refused read returns mcSuccess with an empty report, which the caller sees as nothing to
  // read.
  if (!BeginRequest(*entry, "GetReportEx")) return mcSuccess;
  TQM_Result result = QM_No_Err;
  {
    const TRequestEnd end(*this, *entry);
    std::lock_guard lock(entry->Lock);
    result = entry->Source->GetReport(report, deviceMs);
    const TQM_ReportStruct* decoded = entry->Source->LineRecord();
    // Copied while the entry lock is still held, because LineRecord points into the source's
    // state, which the next GetReport changes.
    if (lineRecord != nullptr && decoded != nullptr) lineRecord->SetIntern(decoded->GetIntern());
  }
  if (report.size() > kMaxText) {
    report.resize(kMaxText);
    // A cut report returns mcTextCut in place of the source's own result code.
    if (lineRecord != nullptr) lineRecord->Clear();  // no longer the line's record
    return mcTextCut;
  }
  return InterfaceCode(result);
}

// ---- Commands ---------------------------------------------------------------------------

int TSourceList::Multi_SendCommand(int id, std::string& command) {
  // Checked before the lookup, so even an unknown id gets the length message, e.g. "Invalid
  // command length = 0, valid: 1..N" for an empty command.
  if (command.empty() || command.size() > kMaxCommandLength) {
    command = "Invalid command length = " + IntToText(static_cast<int64_t>(command.size())) +
              ", valid: 1.." + IntToText(kMaxCommandLength);
    return mcCommandRefused;
  }
  const int code = WithSource(id, int{mcUnknownSource}, [&](TSourceItem& source) {
    return int{InterfaceCode(source.SendCommand(command))};
  });
  if (code == mcUnknownSource) command = NotFoundText(id);
  return code;
}

// An unknown id reports 0 pending commands, the same as an idle source.
int TSourceList::Multi_GetPendingCmdsCount(int id) {
  return WithSource(id, 0, [](TSourceItem& source) { return source.GetPendingCmdsCount(); });
}

int TSourceList::Multi_RequestConnectedUser(int id) {
  return WithSource(id, int{mcUnknownSource}, [](TSourceItem& source) {
    return int{InterfaceCode(source.RequestConnectedUser())};
  });
}

int TSourceList::Multi_ResetDevice(int id) {
  return WithSource(id, int{mcUnknownSource},
                    [](TSourceItem& source) { return int{InterfaceCode(source.ResetDevice())}; });
}

// ---- Files and settings -------------------------------------------------------------------

std::string TSourceList::Multi_SetOutputPath(int id, std::string path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  // Trailing slashes and backslashes are cut off above; the reply is whatever message the source
  // set, or the not-found text.
  return WithSource(id, NotFoundText(id), [&](TSourceItem& source) {
    std::string message;
    source.SetOutputPath(path, message);
    return message;
  });
}

// The source id also serves as the log id, and the reply names the log file the source now writes.
std::string TSourceList::Multi_SetDebugLog(int id, bool on, bool errorOnly) {
  return WithSource(id, NotFoundText(id), [&](TSourceItem& source) {
    source.SetDebugLog(on, id, errorOnly);
    return GetLogFileName(source.LogId());
  });
}

std::string TSourceList::Multi_SetDebugLogStream(int id, bool on, bool errorOnly) {
  return WithSource(id, NotFoundText(id), [&](TSourceItem& source) {
    source.SetDebugLogStream(on, id, errorOnly);
    return GetLogFileName(source.LogIdStream());
  });
}

// Logged before the lookup, so the call is recorded even for an unknown id.
void TSourceList::Multi_DebugFlags(int id, bool reportLog, bool lowLevelLog) {
  Log("Multi_DebugFlags(" + IntToText(id) + "): ReportLog=" + IntToText(reportLog) +
      ", LowLevelLog=" + IntToText(lowLevelLog));
  WithSource(id, 0, [&](TSourceItem& source) {
    source.SetReportLog(reportLog);
    source.SetLowLevelLog(lowLevelLog);
    return 0;
  });
}

int TSourceList::Multi_SetDecimalSeparator(int id, char separator) {
  return WithSource(id, int{mcUnknownSource}, [&](TSourceItem& source) {
    source.SetDecimalSeparator(separator);
    return int{mcSuccess};
  });
}

int TSourceList::Multi_SetSend7016(int id, bool on) {
  return WithSource(id, int{mcUnknownSource}, [&](TSourceItem& source) {
    source.SetSend7016(on);
    return int{mcSuccess};
  });
}

int TSourceList::Multi_SetReplayPacing(int id, bool on) {
  return WithSource(id, int{mcUnknownSource}, [&](TSourceItem& source) {
    source.SetReplayPacing(on);
    return int{mcSuccess};
  });
}

int TSourceList::Multi_SetReportArchive(int id, IReportArchive* archive) {
  return WithSource(id, int{mcUnknownSource}, [&](TSourceItem& source) {
    source.SetReportArchive(archive);
    return int{mcSuccess};
  });
}

// `port` goes both ways: 0 lets the system choose, and the port in use is written back into it.
int TSourceList::Multi_StartTcpServer(int id, uint16_t& port, std::string& message) {
  Log("Multi_StartTcpServer(" + IntToText(id) + ") aPort=" + IntToText(port));
  return WithSource(id, int{mcUnknownSource}, [&](TSourceItem& source) {
    return int{source.StartTcpServer(port, message) ? mcSuccess : mcOtherError};
  });
}

int TSourceList::Multi_StopTcpServer(int id, std::string& message) {
  return WithSource(id, int{mcUnknownSource}, [&](TSourceItem& source) {
    return int{source.StopTcpServer(message) ? mcSuccess : mcOtherError};
  });
}

std::shared_ptr<ISourceDataServer> TSourceList::Multi_GetTcpServer(int id) {
  return WithSource(id, std::shared_ptr<ISourceDataServer>(),
                    [](TSourceItem& source) { return source.TcpServer(); });
}

// Empty text when the source has no server or it is not running.
std::string TSourceList::Multi_GetTcpServerClientsRemainingDataCounts(int id) {
  return WithSource(id, std::string(), [](TSourceItem& source) {
    return source.TcpServerRunning() ? source.TcpServer()->GetClientsRemainingDataCount()
                                     : std::string();
  });
}

int TSourceList::Multi_StartSaveReportData(int id, std::string& message) {
  return WithSource(id, int{mcUnknownSource}, [&](TSourceItem& source) {
    return int{source.StartSaveReportData(id, message) ? mcSuccess : mcOtherError};
  });
}

int TSourceList::Multi_StopSaveReportData(int id) {
  return WithSource(id, int{mcUnknownSource}, [](TSourceItem& source) {
    source.StopSaveReportData();
    return int{mcSuccess};
  });
}

int TSourceList::Multi_StartSaveBinaryData(int id, std::string& message) {
  return WithSource(id, int{mcUnknownSource}, [&](TSourceItem& source) {
    return int{source.StartSaveBinaryData(id, message) ? mcSuccess : mcOtherError};
  });
}

int TSourceList::Multi_StopSaveBinaryData(int id) {
  return WithSource(id, int{mcUnknownSource}, [](TSourceItem& source) {
    source.StopSaveBinaryData();
    return int{mcSuccess};
  });
}

// ---- Device service ------------------------------------------------------------------------

bool TSourceList::SupportsOHR(TSourceItem& source) {
  // The caller must have checked ActualDevice for null, as it is dereferenced here.
  const TQM_BaseDevice& device = source.ActualDevice()->Device();
  if (device.DevType() == QM_Simul) return false;
  const int firmware = source.GetFirmwareVersion();
  // ESP peers use 100 × major + minor, so 109 means 1.9 or later; other counters need firmware 67
  // or later. Example: firmware 100 passes for a non-ESP counter but fails for an ESP one.
  return device.PeerType() == ptESP ? firmware >= 109 : firmware >= 67;
}

int TSourceList::Multi_SetCalibrationDataString(int id, std::string_view text) {
  return WithSource(id, int{mcUnknownSource}, [&](TSourceItem& source) {
    // No device gives the same code as an unknown id.
    if (source.ActualDevice() == nullptr) return int{mcUnknownSource};
    return int{source.ActualDevice()->Device().Service().SetCalibrationDataString(text)
                   ? mcSuccess
                   : mcOtherError};
  });
}

void TSourceList::Multi_SetCalibFactorFloatToInt(int id, int factor) {
  WithSource(id, 0, [&](TSourceItem& source) {
    source.SetCalibFactorFloatToInt(factor);
    return 0;
  });
}

int TSourceList::Multi_SetOHRDataString(int id, std::string_view text) {
  return WithSource(id, int{mcUnknownSource}, [&](TSourceItem& source) {
    if (source.ActualDevice() == nullptr) return int{mcUnknownSource};
    if (!SupportsOHR(source)) return int{mcNotSupported};
    return int{source.ActualDevice()->Device().Service().SetOHRDataString(text) ? mcSuccess
                                                                                : mcOtherError};
  });
}

int TSourceList::Multi_ReadOHRData(int id) {
  return WithSource(id, int{mcUnknownSource}, [&](TSourceItem& source) {
    TQM_ReportDevice* device = source.ActualDevice();
    if (device == nullptr) return int{mcUnknownSource};
    const bool simulator = device->Device().DevType() == QM_Simul;
    // Unlike setting OHR data, reading it is allowed on simulators without the firmware check.
    if (!simulator && !SupportsOHR(source)) return int{mcNotSupported};
    return int{device->Device().Service().ReadOHRData(*device) ? mcSuccess : mcOtherError};
  });
}

// The tools text is cut to kMaxText and marked mcTextCut when longer.
int TSourceList::Multi_GetToolsDataString(int id, std::string& text) {
  return WithSource(id, int{mcUnknownSource}, [&](TSourceItem& source) {
    if (source.ActualDevice() == nullptr) {
      text = "No connection";
      return int{mcNotConnected};
    }
    text = source.ActualDevice()->Device().ToolsReadAll();
    if (text.size() > kMaxText) {
      text.resize(kMaxText);
      return int{mcTextCut};
    }
    return int{mcSuccess};
  });
}

// ---- Information --------------------------------------------------------------------------

uint32_t TSourceList::Multi_GetSerialNumber(int id) {
  return WithSource(id, uint32_t{0}, [](TSourceItem& source) { return source.GetSerialNumber(); });
}

uint16_t TSourceList::Multi_GetHardFeature(int id) {
  return WithSource(id, uint16_t{0}, [](TSourceItem& source) { return source.GetHardFeature(); });
}

int TSourceList::Multi_GetFirmwareVersion(int id) {
  return WithSource(id, 0, [](TSourceItem& source) { return source.GetFirmwareVersion(); });
}

void TSourceList::Multi_SetFirmwareVersion(int id, int firmware) {
  WithSource(id, 0, [&](TSourceItem& source) {
    // Without a device the number is dropped and no error is returned.
    if (source.ActualDevice() != nullptr) {
      source.ActualDevice()->Device().Identity().SetFirmwareVersionNumber(firmware);
    }
    return 0;
  });
}

bool TSourceList::Multi_IsFileDevice(int id) {
  return WithSource(id, false, [](TSourceItem& source) { return source.IsFileDevice(); });
}

std::optional<TArchiveProgress> TSourceList::Multi_GetArchiveProgress(int id) {
  return WithSource(id, std::optional<TArchiveProgress>(),
                    [](TSourceItem& source) { return source.ArchiveProgress(); });
}

// A copy is returned so the caller holds nothing inside the list once the lock is released.
std::optional<TQM_DeviceInfo> TSourceList::Multi_GetDeviceInfo(uint32_t serialNumber) {
  std::lock_guard lock(FListLock);
  const TQM_DeviceInfo* info = FDeviceInfos.GetInfo(serialNumber);
  if (info == nullptr) return std::nullopt;
  return *info;
}

// `change` runs while the list lock is held, so no other call can add or change device records
// meanwhile; false when the serial number has no record.
bool TSourceList::Multi_UpdateDeviceInfo(uint32_t serialNumber,
                                         const std::function<void(TQM_DeviceInfo&)>& change) {
  std::lock_guard lock(FListLock);
  TQM_DeviceInfo* info = FDeviceInfos.GetInfo(serialNumber);
  if (info == nullptr) return false;
  change(*info);
  return true;
}

int TSourceList::Multi_GetUserId(int id) {
  // 255 stands in as the user id for an unknown source.
  return WithSource(id, 255, [](TSourceItem& source) { return source.UserId(); });
}

TQM_DeviceStartState TSourceList::Multi_GetDeviceStartState(int id) {
  // An unknown source reports ds_unknown.
  return WithSource(id, ds_unknown,
                    [](TSourceItem& source) { return source.GetDeviceStartState(); });
}

}  // namespace orb
