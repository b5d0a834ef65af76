/*
 * Runs one counter session from creation to destruction. The constructor takes a slot in the
 * source list and wires the counter and LTV stores to this session's sampler link and to the
 * main-thread sync queue. An LTV copy shares those stores and takes over the LTV store's sampler
 * link. OpenDevice builds the final open string, resets the device time base and only then sets
 * FDeviceOpened, after which the report thread polls. The report thread turns each report or
 * failure into messages, device time or a pending request, which the main thread carries out in
 * HandleDeviceRequest.
 */
#include "session/ORB_Sessions.h"

#include <cmath>

#include "data/DataSinks.h"
#include "devices/simulator/QM_Simulator.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_TextUtils.h"
#include "session/ORB_Sync.h"

namespace orb {
namespace {

// A source puts this text into failure messages for a broken transfer. Finding it sets the
// interruption flag, and for some error codes also marks a gap in FGaps.
constexpr std::string_view kDataTransferInterrupted = "Data transfer interrupted";

}  // namespace

TQMSessionItem::TQMSessionItem(const TSessionServices& services, int aLogId, TOnSessionMsg aOnMsg,
                               TOnSessionUpdate aOnUpdate, int aIndex)
    : TSessionItem(aLogId, std::move(aOnMsg), std::move(aOnUpdate), aIndex, false),
      FServices(services),
      FSamplerLink(std::make_unique<TSamplerLink>(*services.Sampler, *this)) {
  SetDbgTag("TQMSessionItem");
  // The id returned here is the key for every later call on the source list.
  FMultiId = FServices.Sources->Multi_AddSource();
  FORC_DM = std::make_shared<TORC_DataManagement>(aLogId, aIndex, false, *FServices.Options);
  FLTV_DM = std::make_shared<TLTV_DataManagement>(aLogId, aIndex, false, *FServices.Options);
  // Both stores start out reporting to this session's link; CopyLTVPart later points the LTV store
  // at the copy's link.
  FORC_DM->SetSampler(FSamplerLink.get());
  FLTV_DM->SetSampler(FSamplerLink.get());
  FORC_DM->SetMultiId(FMultiId);
  // A counter's values always reach the sampler, which takes the kinds that
  // its log definitions need (the LTV part waits for its calibration).
  FORC_DM->SetAddLogStrings(true);
  // Without a factory there is no clock supervision, and the counter store gets no alarms.
  if (FServices.NewClockAlarms) {
    FClockAlarms = FServices.NewClockAlarms(*FServices.Clock);
    FORC_DM->SetClockAlarms(FClockAlarms.get());
  }
  FLTV_DM->SetMultiId(FMultiId);
  // The callbacks capture `this`, so they are set only after both stores exist.
  ConnectStores();
  FProfessional = FServices.Professional;
  FChannelData.SetNames("ORC_" + Letter());
  FvirtualChannelData.SetNames("VORC_" + Letter());
  FLTVChannelData.SetNames("LTV_" + Letter());
  FVirtualLTVChannelData.SetNames("VLTV_" + Letter());
  Log(".Create MultiId=" + IntToText(FMultiId));
}

// The base gets true, which makes this a copy. It takes no source slot of its own and does not
// call ConnectStores, so the stores' events still reach the parent.
TQMSessionItem::TQMSessionItem(TCopyTag, TQMSessionItem& parent)
    : TSessionItem(parent.FLogId, parent.FOnMsg, parent.FOnUpdate, parent.FIndex, true),
      FServices(parent.FServices),
      FSamplerLink(std::make_unique<TSamplerLink>(*parent.FServices.Sampler, *this)),
      FMultiId(parent.FMultiId),
      FORC_DM(parent.FORC_DM),
      FLTV_DM(parent.FLTV_DM),
      FLinkedSession(&parent) {
  SetDbgTag("TQMSessionItem");
  FSessionType = parent.FSessionType;
  FColor = parent.FColor;
  FOpenString = parent.FOpenString;
  FConnectionType = parent.FConnectionType;
  FFriendlyName = parent.FFriendlyName;
  FSerialNumber = parent.FSerialNumber;
}

std::unique_ptr<TQMSessionItem> TQMSessionItem::CopyLTVPart(TQMSessionItem& parent) {
  // Plain new is needed because this constructor is private and std::make_unique cannot call it.
  std::unique_ptr<TQMSessionItem> copy(new TQMSessionItem(TCopyTag{}, parent));
  parent.FLinkedSession = copy.get();
  parent.FLTV_DM->SetSessIsCopy(true);
  // From here on the LTV store reports to the copy; the copy's destructor hands it back.
  parent.FLTV_DM->SetSampler(copy->FSamplerLink.get());
  copy->Log(".CopyLTVPart");
  return copy;
}

TQMSessionItem::~TQMSessionItem() {
  if (FIsCopy) {
    // A copy returns the LTV store to the parent's link, or to no link if the parent is gone. It
    // leaves the connection and the counter store alone.
    FLTV_DM->SetSampler(FLinkedSession != nullptr ? FLinkedSession->FSamplerLink.get() : nullptr);
    if (FLinkedSession != nullptr) FLinkedSession->FLinkedSession = nullptr;
    FLTV_DM->SetSessIsCopy(false);
    return;
  }
  FOnUpdate = nullptr;  // nobody is to see a session that is going
  // FOnUpdate is already cleared, so the Update that closing triggers reaches no one.
  CloseDevice(true);
  if (FTcpServerRunning) StopLocalTcpServer();
  FORC_DM->SetClockAlarms(nullptr);
  // A surviving copy must not reach back through this pointer; ORCDateTime and
  // MarkSamplerInfoStale both check it.
  if (FLinkedSession != nullptr) FLinkedSession->FLinkedSession = nullptr;
  // The stores may outlive this session in a copy; they must not call back.
  FORC_DM->SetSampler(nullptr);
  FLTV_DM->SetSampler(nullptr);
  for (TDataManagement* store : {static_cast<TDataManagement*>(FORC_DM.get()),
                                 static_cast<TDataManagement*>(FLTV_DM.get())}) {
    store->SetOnError(nullptr);
    store->SetOnWarning(nullptr);
    store->SetOnReset(nullptr);
    store->SetOnChannelCount(nullptr);
  }
  FORC_DM->SetOnODICount(nullptr);
}

void TQMSessionItem::ConnectStores() {
  // Store events are queued for the main thread instead of being acted on by whichever thread
  // raised them. Each record carries Ref() to name this session.
  const auto queue = [this](TSyncWhat what, int code, int value) {
    FServices.Queue->AddSync({what, code, value, "", Ref()});
  };
  for (TDataManagement* store : {static_cast<TDataManagement*>(FORC_DM.get()),
                                 static_cast<TDataManagement*>(FLTV_DM.get())}) {
    store->SetOnError(
        [this](int code, int subCode, const std::string& text) { AddError(code, subCode, text); });
    store->SetOnWarning([this](int code, int subCode, const std::string& text) {
      AddWarning(code, subCode, text);
    });
  }
  // A counter store reset and an LTV store reset queue different kinds, so the main thread can
  // tell them apart.
  FORC_DM->SetOnReset([queue](int code, TDataManagement*) { queue(swDataReset, code, 0); });
  // A changed channel or card count makes the sampler info stale for this session and for its
  // copy.
  FORC_DM->SetOnChannelCount([this, queue](int code, int n) {
    MarkSamplerInfoStale();
    queue(swChannelCount, code, n);
  });
  FORC_DM->SetOnODICount([this, queue](int code, int n) {
    MarkSamplerInfoStale();
    queue(swODICards, code, n);
  });
  FLTV_DM->SetOnReset([queue](int code, TDataManagement*) { queue(swDataResetLTV, code, 0); });
  FLTV_DM->SetOnChannelCount([this, queue](int code, int n) {
    MarkSamplerInfoStale();
    queue(swLTVChannels, code, n);
  });
}

void TQMSessionItem::MarkSamplerInfoStale() {
  FSamplerLink->MarkStale();
  if (FLinkedSession != nullptr) FLinkedSession->FSamplerLink->MarkStale();
}

TDataManagement* TQMSessionItem::DataManagement() const {
  // A copy stands for the LTV part, so it answers with the LTV store.
  if (FIsCopy) return FLTV_DM.get();
  return FORC_DM.get();
}

TDateTime TQMSessionItem::ORCDateTime() const {
  if (FIsCopy && FLinkedSession != nullptr) return FLinkedSession->FORCDateTime;
  return FORCDateTime;
}

void TQMSessionItem::SetDemoSettings(int channels, uint8_t mode, int rate) {
  FDemoChannels = channels;
  FDemoMode = mode;
  FDemoRate = rate;
}

void TQMSessionItem::SetDemoOptions(bool digitalInputs, bool ltvData) {
  FDemoODI = digitalInputs;
  FDemoLTV = ltvData;
}

void TQMSessionItem::SetOpenParams(const std::string& aOpenString, int aConnectionType,
                                   const std::string& friendly, int32_t aColor) {
  // Compare before the base call overwrites the fields. A change of connection type alone triggers
  // no Update.
  const bool changed = aOpenString != FOpenString || aColor != FColor || friendly != FFriendlyName;
  TSessionItem::SetOpenParams(aOpenString, aConnectionType, friendly, aColor);
  if (changed) Update();
}

// ---- Opening and closing (main thread) ------------------------------------------------------

bool TQMSessionItem::TryOpen(std::string& text) {
  return FServices.Sources->Multi_OpenConnectionEx(FMultiId, text, false) == mcSuccess;
}

bool TQMSessionItem::OpenDevice(std::string& error) {
  Log(".OpenDevice: " + FOpenString);
  FDeviceInterruptedError = false;
  error.clear();
  // An empty open string and "none" both mean no connection.
  if (FOpenString.empty() || FOpenString == "none") {
    error = "No connection configured";
    return false;
  }

  constexpr std::string_view kUserId = " USERID=";
  std::string base = FOpenString;
  std::string userPart;
  // For example, "host USERID=3" splits into the base "host" and the user part " USERID=3".
  const size_t user = base.find(kUserId);
  if (user != std::string::npos) {
    userPart = base.substr(user);
    base.resize(user);
  }
  const bool userGiven = !userPart.empty();
  // A network connection without a port gets the remembered one: "host" with port 5000 becomes
  // "host:5000". Any colon counts as a port already given.
  if (FConnectionType == ctNetwork && FDataPortINI != 0 && base.find(':') == std::string::npos) {
    base += ":" + IntToText(FDataPortINI);
  }
  // The remembered user id is used only when the open string named none.
  if (FUserIdINI != kNoUserId && !userGiven) {
    userPart = std::string(kUserId) + IntToText(FUserIdINI);
  }
  const std::string structPart = FReportStruct ? " ReportStruct" : "";

  PhaDiffReset = false;
  FisESP = false;
  FWaitRawTimestamp = true;
  FVersionString.clear();
  // A new connection starts a new device time base.
  FDeviceMs = -1;
  FORCDateTimeStart.Days = std::numeric_limits<double>::quiet_NaN();
  FOverflowCounter = 0;
  FignoredTimestamp.clear();
  FZMStart = -1;
  FZMCount = 0;

  if (IsDemo()) FServices.Sources->Multi_SetSimulatorOptions(FDemoODI, FDemoLTV);
  std::string text = base + structPart + userPart;
  bool opened = TryOpen(text);
  // The retry happens only when the user id came from the settings. The failed attempt has
  // overwritten `text` with its error, so the string is built again.
  if (!opened && Contains(text, " already in use") && !userGiven && !userPart.empty()) {
    // The remembered user id is taken by another client: let the device choose.
    FUserIdINI = kNoUserId;
    text = base + structPart;
    opened = TryOpen(text);
  }
  if (!opened) {
    // The device's error prefix is removed and the rest is wrapped with the open string: "7FFA:
    // busy" becomes "Error open Q+M device "X": busy".
    constexpr std::string_view kDeviceError = "7FFA: ";
    if (const size_t at = text.find(kDeviceError); at != std::string::npos) {
      text.erase(at, kDeviceError.size());
      text = "Error open Q+M device \"" + FOpenString + "\": " + text;
    }
    Log(".OpenDevice: " + FOpenString + " failed: " + text);
    FDeviceOpened = false;
    error = text;
    return false;
  }

  FServices.Sources->Multi_SetDecimalSeparator(FMultiId, FDecSep);
  FServices.Sources->Multi_SetSend7016(FMultiId, true);
  FORC_DM->DeviceOpened();
  FLTV_DM->DeviceOpened();
  FOldHeader = kNoHeaderYet;
  AddInfo(msgConnection, 0, "Connected to: " + FOpenString);
  SendOpenCommands();
  FOpenCommandIndex = 0;
  if (FRunLocalTcpServer && !FTcpServerRunning) StartLocalTcpServer();
  // Opened by the user while it was being tried again: the trying ends.
  if (FDeviceRequest == TDeviceRequest::Retry) FDeviceRequest = TDeviceRequest::None;
  // Last: from here on the report thread polls the session.
  FDeviceOpened = true;
  Update();
  return true;
}

void TQMSessionItem::SendOpenCommands() {
  // TCP server and file connections get no start-up commands and none of the start-up waits.
  if (FConnectionType == ctTCPServer || FConnectionType == ctFile) {
    FWaitBufferCleared = false;
    FWaitOHRData = false;
    FWait7F51 = false;
    return;
  }
  // The simulator never has its buffer cleared.
  if (IsDemo()) FClearBufferOnStart = false;
  if (FVersionString.empty()) {
    // The two waits are set only when the buffer is cleared, and the command byte differs by its
    // high bit accordingly.
    FWaitBufferCleared = FClearBufferOnStart;
    FWaitOHRData = FClearBufferOnStart;
    SendCommand(std::string(1, static_cast<char>(FClearBufferOnStart ? 0x81 : 0x01)));
  }
  if (IsDemo()) {
    SendCommand(TQM_SimulDevice::ChannelCountCommand(FDemoChannels));
    // Mode and rate are added to base bytes: with the defaults, mode 1 and rate 9, the commands
    // are 0x41 and 0x29.
    SendCommand(std::string(1, static_cast<char>(0x40 + FDemoMode)));
    SendCommand(std::string(1, static_cast<char>(0x20 + FDemoRate)));
  }
}

void TQMSessionItem::CloseDevice(bool stopServer) {
  // Closing a session that tries to reach its device ends the trying.
  if (!FDeviceOpened && !Reconnecting()) return;
  if (stopServer && FTcpServerRunning) StopLocalTcpServer();
  FDeviceOpened = false;  // first, so the report thread stops polling
  // The device gives this client the same id when it comes back.
  if (const int user = FServices.Sources->Multi_GetUserId(FMultiId);
      user >= 0 && user < kNoUserId) {
    FUserIdINI = static_cast<uint8_t>(user);
  }
  AddInfo(msgConnection, 0, "Disconnect");
  FServices.Sources->Multi_CloseConnection(FMultiId);
  Closed();
}

void TQMSessionItem::Closed() {
  FSamplerLink->UpdateSession(FIndex, false, suClosed, "");
  // The copy's LTV log files end with the connection too.
  if (FLinkedSession != nullptr) {
    // The copy's link is told with true, so its LTV log files close as well.
    FLinkedSession->FSamplerLink->UpdateSession(FIndex, true, suClosed, "");
  }
  FDeviceRequest = TDeviceRequest::None;
  Update();
}

bool TQMSessionItem::HandleDeviceRequest() {
  // The request is read once, so every branch acts on the same value.
  const TDeviceRequest request = FDeviceRequest.load();
  if (request == TDeviceRequest::None) return false;
  std::string text;
  {
    std::lock_guard lock(FRequestLock);
    // The text is read under the lock because RequestDevice writes it on the report thread.
    text = FRequestText;
  }
  if (request == TDeviceRequest::Reopen) {
    // The request stays pending while the device is reopened, so the report
    // thread keeps away from it.
    Log(".HandleDeviceRequest reopen: " + text);
    FDeviceOpened = false;
    FServices.Sources->Multi_CloseConnection(FMultiId);
    std::string error;
    if (OpenDevice(error)) {
      // Once the device is open again, the failure text that caused the reopen is reported as an
      // error.
      AddError(msgReadFailed, 0, text);
      FDeviceRequest = TDeviceRequest::None;
    } else {
      // Gone for now (a reboot, a cable): said once, then tried again
      // quietly until it is back.
      KeepTrying(text);
    }
  } else if (request == TDeviceRequest::Retry) {
    // RetryOpen does nothing until the pause is over; this function still returns true in that
    // case.
    RetryOpen();
  } else {
    Log(".HandleDeviceRequest close: " + text);
    CloseDevice(true);
  }
  return true;
}

void TQMSessionItem::KeepTrying(const std::string& error) {
  AddError(msgReadFailed, 0, error + " - trying again until it is back");
  // The pause sequence restarts for each new outage.
  FRetryPauses.Reset();
  FDeviceRequest = TDeviceRequest::Retry;
  ScheduleRetry();
  Update();
}

void TQMSessionItem::ScheduleRetry() {
  FRetryAtMs = FServices.Clock->MonotonicMs() + FRetryPauses.NextPauseMs();
}

void TQMSessionItem::RetryOpen() {
  if (FServices.Clock->MonotonicMs() < FRetryAtMs) return;
  std::string error;
  if (!OpenDevice(error)) {
    Log(".RetryOpen: " + error);
    ScheduleRetry();
    return;
  }
  // On success OpenDevice has already reset the Retry request to None.
  AddInfo(msgRunningAgain, 0, "Connection to " + FOpenString + " is back");
}

// ---- Reports (report thread) ----------------------------------------------------------------

void TQMSessionItem::RequestDevice(TDeviceRequest request, int code, const std::string& text) {
  // A code of 0 records the request without adding a message.
  if (code != 0) AddError(code, 0, text);
  // Of all requests, only a reopen marks a gap here.
  if (request == TDeviceRequest::Reopen) FGaps.Interrupted();
  {
    std::lock_guard lock(FRequestLock);
    FRequestText = text;
  }
  // The request is stored after the text, so the main thread sees the new text once it sees the
  // request. Any value other than None stops GetReport from polling.
  FDeviceRequest = request;
}

void TQMSessionItem::SetDeviceTime(int64_t deviceMs) {
  FDeviceMs = deviceMs;
  if (std::isnan(FORCDateTimeStart.Days)) return;
  // With an interval of 1000 ms, a device time of 12345 becomes 12000, and the date is the start
  // plus 12000 / kMsPerDay days.
  if (FIntervalMs > 1) FDeviceMs -= FDeviceMs % FIntervalMs;
  FORCDateTime.Days = FORCDateTimeStart.Days + static_cast<double>(FDeviceMs) / kMsPerDay;
}

bool TQMSessionItem::GetReport() {
  // The device is not open here, but its connection is lent: reports are only drained.
  if (!FDeviceOpened && ConnectionLent()) return TakeLentReport();
  if (!FDeviceOpened || FDeviceRequest != TDeviceRequest::None) return false;
  // Records are used only in professional mode and only when FReportStruct is set.
  return FServices.Professional && FReportStruct ? GetRecordReport() : GetTextReport();
}

bool TQMSessionItem::GetTextReport() {
  int64_t deviceMs = -1;
  const int code =
      FServices.Sources->Multi_GetReportEx(FMultiId, FMultiBufferReport, deviceMs, &FLineRecord);
  // The device time is taken even when the call fails.
  if (deviceMs >= 0) SetDeviceTime(deviceMs);
  if (code == mcSuccess || code == mcTextCut) {
    // Success with an empty buffer means nothing new, so the report thread may go on waiting.
    if (FMultiBufferReport.empty()) return false;
    ThreadEvent_Report();
    return true;
  }
  // A failure counts as something taken, so the report thread polls again at once.
  ActOnResult(static_cast<TMultiCode>(code), FMultiBufferReport);
  return true;
}

bool TQMSessionItem::TakeLentReport() {
  int64_t deviceMs = -1;
  const int code = FServices.Sources->Multi_GetReportEx(FMultiId, FMultiBufferReport, deviceMs);
  if (code == mcSuccess || code == mcTextCut) return !FMultiBufferReport.empty();
  // Another failure counts as nothing taken, so a connection that keeps
  // failing does not keep the report thread from its wait.
  if (!Contains(FMultiBufferReport, kDataTransferInterrupted)) return false;
  FDeviceInterruptedError = true;
  return true;
}

bool TQMSessionItem::GetRecordReport() {
  FServices.Sources->Multi_GetReportStruct(FReportRecord, FMultiId);
  // rt_None means nothing came, rt_Error goes to the handling below, and every other type is a
  // report.
  switch (FReportRecord.GetReportType()) {
    case rt_None:
      return false;
    case rt_Error:
      break;
    default:
      if (FReportRecord.GetDeviceMs() >= 0) SetDeviceTime(FReportRecord.GetDeviceMs());
      ThreadEvent_Report(FReportRecord);
      return true;
  }
  // Records name the result exactly, so these few differ from text reports.
  const std::string text = FReportRecord.GetErrorText();
  const TQM_Result result = FReportRecord.GetErrorCode();
  // Only the low seven bits choose the case, so a result with its high bit set is handled like the
  // same result without it.
  switch (static_cast<TQM_Result>(result & 0x7F)) {
    case QM_DeviceNotConnected:
      FGaps.Interrupted();
      AddError(msgReadFailed, 0, text);
      break;
    case QM_Err_EndOfFile:
      FileEnded(text);
      break;
    case QM_Err_Disconnected:
      RequestDevice(TDeviceRequest::Reopen, 0, text);
      break;
    default:
      // Other results take the same reactions as the text path, unless they map to mcOtherError.
      if (const TMultiCode code = InterfaceCode(result); code == mcOtherError) {
        AddError(msgReadFailed, 0, text);
      } else {
        ActOnResult(code, text);
      }
      break;
  }
  return true;
}

void TQMSessionItem::FileEnded(const std::string& text) {
  AddInfo(msgConnection, 0, text);
  Log(".GetReport: FileDevice closed -> CloseDevice");
  // The end of a file closes the session through the main thread, like any other close.
  RequestDevice(TDeviceRequest::Close, 0, text);
}

void TQMSessionItem::ActOnResult(TMultiCode code, const std::string& text) {
  switch (code) {
    case mcRecovered:
      // A link the device took up again by itself is a gap too.
      Log(".GetReport: interrupted connection recovered " + text);
      FGaps.Recovered();
      AddInfo(msgRunningAgain, 0, text);
      break;
    case mcCommandRefused:
      AddError(msgCommandFailed, 0, text);
      break;
    case mcWriteError:
    case mcServerDown:
      RequestDevice(TDeviceRequest::Reopen, 0, text);
      break;
    case mcNotConnected:
      // When not connected, a file has ended, a network link is reopened, and any other connection
      // only reports an error.
      if (FConnectionType == ctFile) {
        FileEnded(text);
      } else if (FConnectionType == ctNetwork) {
        RequestDevice(TDeviceRequest::Reopen, 0, text);
      } else {
        AddError(msgReadFailed, 0, text);
      }
      break;
    case mcHardwareFault:
      // A counter that sends nothing is to be looked at, not reopened.
      RequestDevice(TDeviceRequest::Close, msgReadFailedClosed, text);
      break;
    case mcException:
      Log(".GetReport Exception: " + text);
      AddError(msgReadFailed, 0, text);
      break;
    case mcReconnected:
      // The gap is marked in the log when the data resume.
      Log(".GetReport: Reconnected");
      AddError(msgDataLoss, 0, text);
      FGaps.Recovered();
      // Clearing this flag makes later interruption texts count as errors again.
      FReferenceClockError = false;
      break;
    case mcOverflow:
      break;
    default:
      // While a reference clock error is known, interruption texts go only to the log.
      if (FReferenceClockError && Contains(text, kDataTransferInterrupted)) {
        Log(".GetReport: " + text);
      } else {
        AddError(msgReadFailed, 0, text);
      }
      break;
  }
}

void TQMSessionItem::AddError(int code, int subCode, const std::string& text) {
  TSessionItem::AddError(code, subCode, text);
  // The base handles the message first. For these codes, the interruption text also sets the flag
  // and marks a gap.
  if ((code == 21 || code == 22 || code == 76) && Contains(text, kDataTransferInterrupted)) {
    FDeviceInterruptedError = true;
    FGaps.Interrupted();
  }
  // The menus show the rate still in force.
  if (code == 76) FServices.Queue->AddSync({swRateIndex, FIntervalIndex, 0, "", Ref()});
}

}  // namespace orb
