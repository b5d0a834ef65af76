/*
 * Holds the application's sessions in FSlots, one slot per index. A slot holds a source session
 * with its LTV copy, a sensor session, or the kept settings keys of a sensor session that cannot
 * be created. Sessions are restored from the settings or added, StartUp opens them and creates the
 * report thread, and after that every change runs inside a THold, which makes the report thread
 * release the session first. UpdateSessionList republishes the slots to the sampler and the thread
 * after each change. Tick, on the main thread, handles device and sensor requests, drains the sync
 * queue and delivers messages. ShutDown stops the thread, closes devices and archives, then saves.
 */
#include "session/AppCore.h"

#include <exception>
#include <system_error>

#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"

namespace orb {
namespace {

// For example, index 3 gives "Session_3_"; each session key is stored as prefix plus name.
std::string SessionPrefix(int index) { return "Session_" + IntToText(index) + "_"; }

// A factory or environment given in the services wins; the application's own is used only when
// that pointer is null.
TSourceServices SourceServices(const TAppCoreServices& services, IDeviceFactory& devices,
                               const IConnectionEnvironment& machine,
                               std::function<void(bool, const std::string&)> onFileMessage) {
  TSourceServices sources;
  sources.OnFileMessage = std::move(onFileMessage);
  sources.Factory = services.Factory != nullptr ? services.Factory : &devices;
  sources.Environment = services.Environment != nullptr ? services.Environment : &machine;
  sources.Clock = services.Clock;
  sources.DataServers = services.DataServers;
  sources.Busy = services.Busy;
  return sources;
}

}  // namespace

// ctUnknown when the string cannot be split or no device fits it. A local device counts as USB
// when it has no parameter and as serial when it has one.
int ConnectionTypeOf(const std::string& openString, const IConnectionEnvironment& machine) {
  TConnectionString connection;
  if (SplitConnectionString(openString, machine, -1, connection) != QM_No_Err) return ctUnknown;
  TDeviceTarget target;
  std::string message;
  if (SelectDevice(connection, machine, -1, target, message) != QM_No_Err) return ctUnknown;
  switch (target.Kind) {
    case TDeviceKind::CanRack:
      return ctCAN;
    case TDeviceKind::TcpServer:
      return ctTCPServer;
    case TDeviceKind::Archive:
      return ctArchive;
    case TDeviceKind::Simulator:
      return ctDemoNone;
    case TDeviceKind::Network:
      return ctNetwork;
    case TDeviceKind::Local:
      return connection.FParameter.empty() ? ctUSB : ctSerial;
    case TDeviceKind::File:
      return ctFile;
  }
  return ctUnknown;
}

// RAII guard: the constructor asks the report thread to release the session, and the destructor
// passes nullptr to end the hold. Before StartUp there is no thread, and the hold does nothing.
class TAppCore::THold {
 public:
  THold(TORB_ReportThread* thread, TSessionItem* session) : FThread(thread) {
    if (FThread != nullptr) FThread->RemoveSession(session);
  }
  ~THold() {
    if (FThread != nullptr) FThread->RemoveSession(nullptr);
  }
  THold(const THold&) = delete;
  THold& operator=(const THold&) = delete;

 private:
  TORB_ReportThread* FThread;
};

// FSources' file callback counts each error in FFilesNotWritten and reports it; any other message
// is added with type 2, which AddAppMessage turns into info.
TAppCore::TAppCore(const TAppCoreServices& services)
    : FServices(services),
      FClock(*services.Clock),
      FFolderLock(services.Home),
      FSettings((services.Home / "ORB_App.ini").string(), services.Home.string()),
      FDebugConf((services.Home / "ORB_DebugConf.ini").string()),
      FMessages(*services.Clock, this),
      FQueue(&FDebugConf),
      FReceiveEvent(services.ReceiveEvent ? services.ReceiveEvent : NamedEvent("BaseReceiveEvent")),
      FSources(SourceServices(services, FDevices, FMachine, [this](bool isError, const std::string& text) {
        if (!isError) {
          AddAppMessage(kRecordingFailed, text, 2);
          return;
        }
        ++FFilesNotWritten;
        AddAppError(kRecordingFailed, text);
      })) {
  // The debug configuration is read before the logger is set up so that its flags are known; a
  // logger exists only when AppBaseName is set.
  FDebugConf.GetConfig();
  if (!FServices.AppBaseName.empty()) {
    const std::string folder = FSettings.DebugRootFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    FLogId = CreateLogger(FClock);
    SetLogFile(FLogId, folder + FServices.AppBaseName + ".txt",
               !FSettings.AppDebugLog(FServices.Professional));
    FDebugConf.SetLogId(FLogId);
    LogDebug(FLogId, "TAppCore.Create: LogId=" + IntToText(FLogId));
  }
  // The sampler gets the log id only when the dcSampler flag is on; -1 otherwise.
  FSampler = std::make_unique<TORB_MultiSampler>(FDebugConf.GetDebugFlag(dcSampler) ? FLogId : -1,
                                                 FClock, FSettings.LogOptions(), FServices.Home);
  FSampler->SetOnMsg([this](int code, const std::string& text, int msgType) {
    AddAppMessage(code, text, msgType);
  });
  FSources.Multi_SetEventOptions(FReceiveEvent, true);
  // The data server settings are pushed once, here; later changes to them do not reach the data
  // servers.
  if (FServices.DataServers != nullptr) {
    FServices.DataServers->SetAllowOtherDataAddresses(FSettings.TcpServerAllowOtherAddresses());
    FServices.DataServers->SetPerAddressCaps(
        static_cast<size_t>(FSettings.TcpServerControlPerAddress()),
        static_cast<size_t>(FSettings.TcpServerClientsPerAddress()));
  }
}

TAppCore::~TAppCore() { ShutDown(); }

// Sessions log only with the dcSource flag; -1 otherwise.
int TAppCore::SessionLogId() const { return FDebugConf.GetDebugFlag(dcSource) ? FLogId : -1; }

std::unique_ptr<TQMSessionItem> TAppCore::NewSession(int index) {
  TSessionServices services;
  services.Sources = &FSources;
  services.Queue = &FQueue;
  services.Sampler = FSampler.get();
  services.Options = &FSettings.LogOptions();
  services.Professional = FServices.Professional;
  services.Clock = &FClock;
  services.NewClockAlarms = FServices.NewClockAlarms;
  return std::make_unique<TQMSessionItem>(
      services, SessionLogId(), [this](TMessageItem item) { FMessages.Add(std::move(item)); },
      [this](TSessionItem& session) { LogSync("TAppCore.UpdateSession " + session.ToString()); },
      index);
}

std::unique_ptr<TSensorSessionBase> TAppCore::NewSensorSession(int sessionType, int index) {
  if (FServices.Sensors == nullptr) return nullptr;
  TSensorSessionServices services;
  services.Sampler = FSampler.get();
  services.Queue = &FQueue;
  services.Options = &FSettings.LogOptions();
  services.Clock = &FClock;
  services.ReceiveEvent = FReceiveEvent;
  services.DebugPath = FSettings.DebugRootFolder();
  return FServices.Sensors->Create(
      sessionType, services, SessionLogId(),
      [this](TMessageItem item) { FMessages.Add(std::move(item)); },
      [this](TSessionItem& session) { LogSync("TAppCore.UpdateSession " + session.ToString()); },
      index);
}

// ---- Start-up -------------------------------------------------------------------------------

int TAppCore::RestoreSessions() {
  // Any exception from the restore cancels start-up (ShutDown then saves nothing) and is thrown
  // on.
  try {
    return RestoreStoredSessions();
  } catch (const std::exception&) {
    CancelStartUp();
    throw;
  }
}

int TAppCore::RestoreStoredSessions() {
  // SessionCount is bounded to -1..kMaxSessions with -1 as the default; -1 runs no loop and
  // restores nothing.
  const int count = FSettings.GetBoundedValue("SessionCount", -1, -1, kMaxSessions);
  int restored = 0;
  for (int n = 0; n < count; ++n) {
    const std::string prefix = SessionPrefix(n);
    const int type = FSettings.GetValue(prefix + "SessionType", int32_t{0});
    TSlot slot;
    // Three cases: a sensor type the sensor factory can create, a sensor type it cannot (its keys
    // are kept), and type 0, a source session with its LTV copy.
    if (type != 0) slot.Sensor = NewSensorSession(type, n);
    if (slot.Sensor) {
      slot.Sensor->ReadSettings(FSettings, prefix);
      ++restored;
    } else if (type != 0) {
      // A sensor session without the sensors: the session keeps its index
      // and its keys are saved again as they are.
      LogErrorText(FLogId, "TAppCore.RestoreSessions " + prefix + "SessionType=" + IntToText(type) +
                               " not supported");
      // For example, with prefix "Session_2_" the line "Session_2_Color=5" keeps the key "Color"
      // with the value "5".
      for (const std::string& line : FSettings.Lines()) {
        const size_t equals = line.find('=');
        if (line.starts_with(prefix) && equals != std::string::npos) {
          slot.KeptKeys.emplace_back(line.substr(prefix.size(), equals - prefix.size()),
                                     line.substr(equals + 1));
        }
      }
    } else {
      slot.Session = NewSession(n);
      slot.Session->ReadSettings(FSettings, prefix);
      slot.Copy = TQMSessionItem::CopyLTVPart(*slot.Session);
      ++restored;
    }
    // Each index gets a slot, including ones whose session was not created, so slot indices match
    // the stored numbers.
    FSlots.push_back(std::move(slot));
  }
  UpdateSessionList();
  // The log definitions are read only after the sessions exist, because linear-combination
  // channels are transformed per session index.
  RestoreLogDefinitions();
  return restored;
}

void TAppCore::RestoreLogDefinitions() {
  FSampler->ReadSettings(FSettings, FSettings.LogRootFolder());
  for (const TSlot& slot : FSlots) {
    if (!slot.Session) continue;
    const int lc1 = slot.Session->LinCombChannel(1);
    const int lc2 = slot.Session->LinCombChannel(2);
    if (lc1 != 0 || lc2 != 0) FSampler->TransformLinComb(slot.Session->Index(), lc1, lc2);
  }
}

int TAppCore::AddSession(const std::string& openString, int connectionType, std::string& error) {
  error.clear();
  int index = 0;
  // The first slot with no session and no kept keys is used; slots holding kept keys are never
  // reused. Reaching SessionCount appends a new slot.
  while (index < SessionCount() && (FSlots[index].Any() != nullptr || !FSlots[index].KeptKeys.empty())) {
    ++index;
  }
  if (index == kMaxSessions) {
    error = "No more than " + IntToText(kMaxSessions) + " sessions";
    return -1;
  }
  if (index == SessionCount()) FSlots.emplace_back();
  return AddSessionAt(index, openString, connectionType, error);
}

int TAppCore::ReplaceSession(int index, const std::string& openString, int connectionType, std::string& error) {
  error.clear();
  // -1 when the index holds no session. The old keys are removed, so the new source does not start
  // from them.
  if (AnySession(index) == nullptr) return -1;
  LogDebug(FLogId, "TAppCore.ReplaceSession " + AnySession(index)->ToString() + " -> " + openString);
  DropSlot(index);
  FSettings.RemoveKeys(SessionPrefix(index));
  return AddSessionAt(index, openString, connectionType, error);
}

int TAppCore::AddSessionAt(int index, const std::string& openString, int connectionType, std::string& error) {
  TSlot& slot = FSlots[index];
  // Sensor strings are checked first. The connection type is worked out only when ctUnknown is
  // passed, using the services' environment if there is one, otherwise FMachine.
  const int sensorType = FServices.Sensors != nullptr ? FServices.Sensors->SessionTypeOf(openString) : 0;
  if (sensorType != 0) {
    slot.Sensor = NewSensorSession(sensorType, index);
    slot.Sensor->ReadSettings(FSettings, SessionPrefix(index));
    slot.Sensor->SetOpenParams(openString, connectionType, slot.Sensor->FriendlyName(),
                               slot.Sensor->Color());
    slot.Added = true;
    // After StartUp a new session is opened at once; before it, StartUp opens it.
    if (FStarted && !OpenAdded(index, error)) return -1;
    UpdateSessionList();
    return index;
  }
  slot.Session = NewSession(index);
  // A new source starts from the keys left at its index, as a stored one.
  slot.Session->ReadSettings(FSettings, SessionPrefix(index));
  if (connectionType == ctUnknown) {
    connectionType = ConnectionTypeOf(
        openString, FServices.Environment != nullptr ? *FServices.Environment : FMachine);
  }
  slot.Session->SetOpenParams(openString, connectionType, slot.Session->FriendlyName(),
                              slot.Session->Color());
  slot.Copy = TQMSessionItem::CopyLTVPart(*slot.Session);
  slot.Added = true;
  if (FStarted && !OpenAdded(index, error)) return -1;
  UpdateSessionList();
  return index;
}

// An unconfigured session stays and counts as success. A failed open drops the slot and returns
// false with the error. Clearing Added stops StartUp from dropping the slot later.
bool TAppCore::OpenAdded(int index, std::string& error) {
  TSlot& slot = FSlots[index];
  if (!IsConfigured(*slot.Any())) return true;
  // Not in the report thread's list before it is open.
  if (!OpenSession(index, error)) {
    LogDebug(FLogId, "TAppCore.AddSession: Open failed -> remove session");
    DropSlot(index);
    return false;
  }
  slot.Added = false;
  return true;
}

void TAppCore::SetSessionKept(int index, bool kept) {
  if (index >= 0 && index < SessionCount()) FSlots[index].Kept = kept;
}

// A configured session that fails to open is set to keep trying when FKeepTrying is set and it is
// a source session. Otherwise the slot is dropped if it was added, and a restored slot stays
// closed. The report thread is created only after every open, with null entries keeping index
// positions, and the count of running or reconnecting sessions is returned.
int TAppCore::StartUp() {
  UpdateSessionList();
  for (int index = 0; index < SessionCount(); ++index) {
    if (FSlots[index].Any() == nullptr || !IsConfigured(*FSlots[index].Any())) continue;
    std::string error;
    if (!OpenSession(index, error)) {
      if (FKeepTrying && FSlots[index].Session != nullptr) {
        FSlots[index].Session->KeepTrying(error);
      } else if (FSlots[index].Added) {
        DropSlot(index);
      }
    }
    FSlots[index].Added = false;
  }
  UpdateSessionList();
  int open = 0;
  for (const TSlot& slot : FSlots) {
    if (slot.Any() != nullptr && (slot.Any()->IsRunning() || slot.Any()->Reconnecting())) ++open;
  }
  TReportThreadServices thread;
  thread.Clock = &FClock;
  thread.ReceiveEvent = FReceiveEvent;
  thread.Debug = &FDebugConf;
  thread.HeldLines = FSampler.get();
  thread.OnMsg = [this](TMessageItem item) { FMessages.Add(std::move(item)); };
  std::vector<TSessionItem*> sessions;
  for (const TSlot& slot : FSlots) sessions.push_back(slot.Any());
  FReportThread = std::make_unique<TORB_ReportThread>(thread, std::move(sessions));
  FStarted = true;
  return open;
}

// An empty open string or "none" means no device is configured.
bool TAppCore::IsConfigured(const TSessionItem& session) {
  return !session.OpenString().empty() && session.OpenString() != "none";
}

// A failure is logged and reported as a session error with kOpenFailed; the caller decides what
// happens to the slot.
bool TAppCore::OpenSession(int index, std::string& error) {
  TSessionItem& session = *FSlots[index].Any();
  if (session.OpenDevice(error)) return true;
  LogErrorText(FLogId, "TAppCore.OpenDevice " + session.ToString() + ": " + error);
  AddSessionError(session, kOpenFailed, error);
  return false;
}

// ---- Running --------------------------------------------------------------------------------

TQMSessionItem* TAppCore::Session(int index) const {
  if (index < 0 || index >= SessionCount()) return nullptr;
  return FSlots[index].Session.get();
}

TQMSessionItem* TAppCore::Copy(int index) const {
  if (index < 0 || index >= SessionCount()) return nullptr;
  return FSlots[index].Copy.get();
}

TSensorSessionBase* TAppCore::SensorSession(int index) const {
  if (index < 0 || index >= SessionCount()) return nullptr;
  return FSlots[index].Sensor.get();
}

TSessionItem* TAppCore::AnySession(int index) const {
  if (index < 0 || index >= SessionCount()) return nullptr;
  return FSlots[index].Any();
}

// work runs while the report thread keeps away from the session; the sampler information is
// refreshed after it, as work may have changed it.
bool TAppCore::WithSensorSession(int index,
                                 const std::function<void(TSensorSessionBase&)>& work) {
  TSensorSessionBase* session = SensorSession(index);
  if (session == nullptr) return false;
  THold hold(FReportThread.get(), session);
  work(*session);
  session->RefreshSamplerInfo();
  return true;
}

// Sensor slots go through WithSensorSession, others through WithSession; false when the index
// holds neither.
bool TAppCore::WithAnySession(int index, const std::function<void(TSessionItem&)>& work) {
  if (SensorSession(index) != nullptr) {
    return WithSensorSession(index, [&](TSensorSessionBase& session) { work(session); });
  }
  return WithSession(index, [&](TQMSessionItem& session) { work(session); });
}

// The links of both the session and its copy are marked stale, since work may have changed what
// the sampler reads from them.
bool TAppCore::WithSession(int index, const std::function<void(TQMSessionItem&)>& work) {
  TQMSessionItem* session = Session(index);
  if (session == nullptr) return false;
  THold hold(FReportThread.get(), session);
  work(*session);
  session->SamplerLink().MarkStale();
  if (TQMSessionItem* copy = Copy(index)) copy->SamplerLink().MarkStale();
  return true;
}

// The copy is updated under the same hold as its session.
void TAppCore::AnnounceOptions(int what) {
  for (int index = 0; index < SessionCount(); ++index) {
    TQMSessionItem* session = Session(index);
    if (session == nullptr) continue;
    THold hold(FReportThread.get(), session);
    session->UpdateOptions(what);
    if (TQMSessionItem* copy = Copy(index)) copy->UpdateOptions(what);
  }
  FSampler->UpdateOptions(what);
}

// The device is closed first in every case. Errors: "No connection configured" when there is no
// open string, "No session n" when the index is empty.
bool TAppCore::ReopenSession(int index, std::string& error) {
  bool opened = false;
  const bool found = WithAnySession(index, [&](TSessionItem& session) {
    LogDebug(FLogId, "TAppCore.ReopenSession " + session.ToString());
    session.CloseDevice(false);
    if (IsConfigured(session)) {
      opened = OpenSession(index, error);
    } else {
      error = "No connection configured";
    }
  });
  if (!found) error = "No session " + IntToText(index);
  return opened;
}

void TAppCore::CloseSession(int index) {
  WithAnySession(index, [](TSessionItem& session) { session.CloseDevice(true); });
}

void TAppCore::RemoveSession(int index) {
  if (AnySession(index) == nullptr) return;
  LogDebug(FLogId, "TAppCore.RemoveSession " + AnySession(index)->ToString());
  DropSlot(index);
  FSettings.RemoveKeys(SessionPrefix(index));
  UpdateSessionList();
}

// The slot is moved out and left empty, and the list is published without it. Only then is the
// hold taken and the session destroyed, so the thread cannot pick it up again in between.
void TAppCore::DropSlot(int index) {
  TSlot slot = std::move(FSlots[index]);
  FSlots[index] = TSlot();
  // The thread walks no list with the session once the hold is granted.
  UpdateSessionList();
  THold hold(FReportThread.get(), slot.Any());
  slot.Copy.reset();
  slot.Session.reset();  // closes its device
  slot.Sensor.reset();
}

// Rebuilds every list from scratch. sessions keeps one entry per slot, null included, so positions
// stay indices. The sampler gets the links of sensor sessions, sessions and copies. The report
// thread is updated only once StartUp has created it.
void TAppCore::UpdateSessionList() {
  FSessionsAndCopies.clear();
  std::vector<TSessionItem*> sessions;
  std::vector<ISamplerSession*> links;
  for (const TSlot& slot : FSlots) {
    sessions.push_back(slot.Any());
    if (slot.Sensor) {
      FSessionsAndCopies.push_back(slot.Sensor.get());
      slot.Sensor->RefreshSamplerInfo();
      links.push_back(&slot.Sensor->SamplerSession());
    }
    if (!slot.Session) continue;
    FSessionsAndCopies.push_back(slot.Session.get());
    if (slot.Copy) FSessionsAndCopies.push_back(slot.Copy.get());
    for (TQMSessionItem* counter : {slot.Session.get(), slot.Copy.get()}) {
      if (counter == nullptr) continue;
      counter->SamplerLink().MarkStale();
      links.push_back(&counter->SamplerLink());
    }
  }
  FSampler->UpdateSessionList(links);
  if (FReportThread) FReportThread->SetSessions(std::move(sessions));
}

void TAppCore::SessionInfoChanged() {
  for (int index = 0; index < SessionCount(); ++index) {
    if (FSlots[index].Sensor) {
      // An empty work item still takes the hold and refreshes the sensor session's sampler
      // information.
      WithSensorSession(index, [](TSensorSessionBase&) {});
      continue;
    }
    for (TQMSessionItem* counter : {Session(index), Copy(index)}) {
      if (counter != nullptr) counter->SamplerLink().MarkStale();
    }
  }
}

void TAppCore::UpdateOptions(int flags) {
  for (int index = 0; index < SessionCount(); ++index) {
    WithSensorSession(index, [flags](TSensorSessionBase& session) { session.UpdateOptions(flags); });
  }
  FSampler->UpdateOptions(flags);
}

void TAppCore::AddAppMessage(int code, const std::string& text, int msgType) {
  TMessageItem item;
  // 0 gives an error, 1 a warning, any other value info.
  item.MsgType = msgType == 0 ? mtError : msgType == 1 ? mtWarning : mtInfo;
  item.Code = code;
  item.Text = text;
  FMessages.Add(std::move(item));
}

// Order: requests before the queue is drained, and messages last, so that messages raised during
// this tick are delivered in it.
void TAppCore::Tick() {
  HandleDeviceRequests();
  HandleSensorRequests();
  PollSerialNumbers();
  DrainQueue();
  FlushMessages();
}

// Sessions that are running but lack a valid serial number are asked again on each tick.
void TAppCore::PollSerialNumbers() {
  // Until the device names itself; then nominal frequencies and time
  // synchronisation can rely on the number.
  for (int index = 0; index < SessionCount(); ++index) {
    const TQMSessionItem* session = Session(index);
    if (session == nullptr || !session->IsRunning() || session->SerialNumberOk()) continue;
    WithSession(index, [](TQMSessionItem& held) { held.GetSerialNumber(); });
  }
}

void TAppCore::HandleDeviceRequests() {
  for (int index = 0; index < SessionCount(); ++index) {
    TQMSessionItem* session = Session(index);
    if (session == nullptr || session->PendingDeviceRequest() == TDeviceRequest::None) continue;
    WithSession(index, [](TQMSessionItem& held) { held.HandleDeviceRequest(); });
  }
}

void TAppCore::HandleSensorRequests() {
  for (int index = 0; index < SessionCount(); ++index) {
    TSensorSessionBase* session = SensorSession(index);
    if (session == nullptr || !session->CloseRequested()) continue;
    WithSensorSession(index, [](TSensorSessionBase& held) { held.HandleCloseRequest(); });
  }
}

void TAppCore::DrainQueue() {
  bool devicesDone = false;
  // devicesDone is shared by every record of one drain, so the devices callback runs at most once
  // per tick. An exception stops the drain; the records left in the queue wait for the next tick.
  while (std::optional<TMainSyncData> data = FQueue.Pop()) {
    if (FDebugConf.Active(dcSync)) LogSync("TMainForm.DisplayTimerTimer " + data->ToString());
    try {
      ActOn(*data, devicesDone);
    } catch (const std::exception& e) {
      // The record is gone; the rest waits for the next tick.
      LogSync("TMainForm.DisplayTimerTimer Synchronize failed");
      AddAppError(51, "Internal Exception DisplayTimer Synchronize(" + ExceptionClassName(e) +
                          "): " + e.what());
      break;
    }
  }
}

void TAppCore::ActOn(const TMainSyncData& data, bool& devicesDone) {
  // A record whose sender was removed or replaced (its generation differs) is dropped before the
  // windows see it. An ORC-only or LTV-only record from an original session removes that session's
  // copy.
  if (data.Sender && !SessionExists(*data.Sender)) {
    LogSync("TAppCore.Tick dropped, session gone: " + data.ToString());
    return;
  }
  switch (data.What) {
    case swORCOnly:
    case swLTVOnly:
      if (data.Sender && !data.Sender->IsCopy) RemoveCopy(data.Sender->Index);
      break;
    case swDevices:
      if (devicesDone) break;
      devicesDone = true;
      if (FOnDevicesChanged) FOnDevicesChanged();
      break;
    default:
      break;
  }
  // The rest is work for the windows.
  if (FOnSync) FOnSync(data);
}

// A session that was replaced at the same index has another generation, so an old reference no
// longer matches it.
bool TAppCore::SessionExists(const TSessionRef& ref) const {
  const TSessionItem* session = ref.IsCopy ? Copy(ref.Index) : AnySession(ref.Index);
  return session != nullptr && session->Generation() == ref.Generation;
}

void TAppCore::RemoveCopy(int index) {
  if (Copy(index) == nullptr) return;
  LogSync("TAppCore.RemoveCopy " + Copy(index)->ToString());
  // Out of the lists before it goes: the sampler keeps its link until then.
  std::unique_ptr<TQMSessionItem> copy = std::move(FSlots[index].Copy);
  UpdateSessionList();
  WithSession(index, [&](TQMSessionItem&) { copy.reset(); });
}

// May be called from any thread; FlushMessages hands the items over under FNewLock and calls the
// handler outside the lock. Without a handler the flushed items are discarded.
void TAppCore::NotifyMessage(TMessageItem& Item) {
  std::lock_guard lock(FNewLock);
  FNewMessages.push_back(Item);
}

void TAppCore::FlushMessages() {
  std::vector<TMessageItem> items;
  {
    std::lock_guard lock(FNewLock);
    items.swap(FNewMessages);
  }
  if (!FOnNewMessage) return;
  for (const TMessageItem& item : items) FOnNewMessage(item);
}

void TAppCore::AddAppError(int code, const std::string& text) {
  TMessageItem item;
  item.MsgType = mtError;
  item.Code = code;
  item.Text = text;
  FMessages.Add(std::move(item));
}

void TAppCore::AddSessionError(const TSessionItem& session, int code, const std::string& text) {
  TMessageItem item;
  item.sIndex = session.Index();
  item.sColor = session.Color();
  item.MsgType = mtError;
  item.Code = code;
  item.Text = text;
  FMessages.Add(std::move(item));
}

void TAppCore::LogSync(const std::string& text) const { FDebugConf.Info(dcSync, text); }

// One archive feed per source session, in root/letter. The first exception stops the loop and
// returns false, and the feeds already made stay registered.
bool TAppCore::EnableArchive(const std::filesystem::path& root, std::string& error) {
  for (const TSlot& slot : FSlots) {
    if (!slot.Session) continue;
    try {
      auto feed = std::make_unique<TArchiveFeed>(FLogId, root / slot.Session->Letter(), FClock);
      feed->Store().SetOnError(
          [this](const void*, const std::string& text) { AddAppError(kArchiveFailed, text); });
      FSources.Multi_SetReportArchive(slot.Session->MultiId(), feed.get());
      FArchives.push_back(std::move(feed));
    } catch (const std::exception& e) {
      error = e.what();
      return false;
    }
  }
  return true;
}

// ---- Shut-down --------------------------------------------------------------------------------

void TAppCore::ShutDown() {
  // Runs once. After the thread stops, devices close, archives are unregistered and closed, and
  // each store that fails to close is counted in FFilesNotWritten.
  if (FShutDown) return;
  FShutDown = true;
  // First the thread, so no session is in use while its device closes.
  if (FReportThread) FReportThread->Terminate();
  for (TSlot& slot : FSlots) {
    if (slot.Sensor) slot.Sensor->CloseDevice(true);
    if (!slot.Session) continue;
    slot.Session->CloseDevice(true);
    FSources.Multi_SetReportArchive(slot.Session->MultiId(), nullptr);
  }
  for (const auto& feed : FArchives) {
    if (!feed->Store().Close()) ++FFilesNotWritten;
  }
  FArchives.clear();
  // A cancelled start-up saves nothing, so the stored settings stay as they were.
  if (FStartUpCancelled) {
    LogDebug(FLogId, "TAppCore.ShutDown: start-up cancelled, nothing saved");
    return;
  }
  // A failed save sets FSaveFailed and is reported.
  try {
    SaveSessions(true);
    FSettings.SaveSettings();
    FDebugConf.SaveSettings();
  } catch (const std::exception& e) {
    FSaveFailed = true;
    LogErrorText(FLogId, std::string("TAppCore.ShutDown save failed: ") + e.what());
    AddAppError(61, std::string("Saving the settings failed: ") + e.what());
  }
}

void TAppCore::StopReportThread() {
  if (FReportThread) FReportThread->Terminate();
}

// The number a slot is saved under: the count of occupied slots (session or kept keys) before it.
// For example, slots [A, empty, B] give B the number 1.
int TAppCore::SavedIndex(int index) const {
  if (index < 0 || index >= SessionCount()) return -1;
  const auto saved = [](const TSlot& slot) {
    return slot.Any() != nullptr || !slot.KeptKeys.empty();
  };
  if (!saved(FSlots[index])) return -1;
  int number = 0;
  for (int n = 0; n < index; ++n) number += saved(FSlots[n]) ? 1 : 0;
  return number;
}

// Every Session_ key is removed, then each occupied slot marked Kept is written under consecutive
// numbers. For example, kept slots 0 and 2 are saved as 0 and 1 with SessionCount 2; none saved
// gives -1.
void TAppCore::SaveSessions(bool renumber) {
  FSettings.RemoveKeys("Session_");
  // The number each session is saved under: consecutive, without holes.
  std::vector<int> numbers(FSlots.size(), -1);
  int saved = 0;
  for (int index = 0; index < SessionCount(); ++index) {
    TSlot& slot = FSlots[index];
    if ((slot.Any() == nullptr && slot.KeptKeys.empty()) || !slot.Kept) continue;
    numbers[static_cast<size_t>(index)] = saved;
    // Only with renumber do the running sessions and the sampler take the new numbers; otherwise
    // the sampler gets the mapping and saves with it, leaving indices unchanged.
    if (renumber) {
      // The log definitions follow their sources to the new numbers.
      if (index != saved) FSampler->UpdateSessionIndex(index, saved);
      if (slot.Sensor) slot.Sensor->UpdateIndex(saved);
      if (slot.Session) slot.Session->UpdateIndex(saved);
      if (slot.Copy) slot.Copy->UpdateIndex(saved);
    }
    if (slot.Any() != nullptr) {
      // A running session is read while the report thread keeps away.
      WithAnySession(index, [&](TSessionItem& session) { session.SaveSettings(FSettings, SessionPrefix(saved)); });
    } else {
      for (const auto& [name, value] : slot.KeptKeys) {
        FSettings.SetValue(SessionPrefix(saved) + name, value);
      }
    }
    ++saved;
  }
  FSettings.SetValue("SessionCount", int32_t{saved > 0 ? saved : -1});
  if (renumber) {
    FSampler->SaveSettings(FSettings);
  } else {
    FSampler->SaveSettings(FSettings, [&numbers](int index) {
      return index >= 0 && index < static_cast<int>(numbers.size()) ? numbers[static_cast<size_t>(index)] : index;
    });
  }
}

// Saves without renumbering, so running sessions keep their indices; a failure is logged and
// reported without stopping anything.
void TAppCore::SaveState() {
  try {
    SaveSessions(false);
    FSettings.SaveSettings();
    FDebugConf.SaveSettings();
  } catch (const std::exception& e) {
    LogErrorText(FLogId, std::string("TAppCore.SaveState failed: ") + e.what());
    AddAppError(61, std::string("Saving the settings failed: ") + e.what());
  }
}

}  // namespace orb
