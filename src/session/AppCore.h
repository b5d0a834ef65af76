#pragma once
// The application without its windows: the settings of the program's
// folder, the session list with the sessions' LTV copies, the message list,
// the queue to the main thread, the multi-sampler with the log definitions, the source list and the
// report thread, with the start-up and shut-down order and the 100 ms tick. The GUI drives it from
// its display timer; `orb-cli run` drives it from its loop.
//
// Everything here runs on the main thread except what the report thread
// does through the sessions. A session is changed or freed only while the
// report thread keeps away from it (TORB_ReportThread::RemoveSession).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "logging/ORB_MultiSampler.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/FolderLock.h"
#include "session/ArchiveFeed.h"
#include "session/ORB_MessageList.h"
#include "session/ORB_ReportThread.h"
#include "session/ORB_Sessions.h"
#include "session/ORB_Sync.h"
#include "session/SensorSessionFactory.h"
#include "settings/ORB_DebugConf.h"
#include "settings/ORB_Settings.h"
#include "sources/DeviceFactory.h"
#include "sources/QM_SourceList.h"

namespace orb {

// The connection type (TConnectionType) the connection dialog would have
// chosen for `openString`; ctUnknown when it names no device.
int ConnectionTypeOf(const std::string& openString, const IConnectionEnvironment& machine);

struct TAppCoreServices {
  // Folder of "ORB_App.ini" and "ORB_DebugConf.ini".
  std::filesystem::path Home;
  IClock* Clock = &SystemClock();
  IDeviceFactory* Factory = nullptr;                    // none: the program's devices
  const IConnectionEnvironment* Environment = nullptr;  // none: this machine
  std::shared_ptr<TEvent> ReceiveEvent;                 // none: "BaseReceiveEvent"
  // Name of the application debug log (+ ".txt") in the debug root folder;
  // empty: no log file.
  std::string AppBaseName;
  bool Professional = false;
  // Each counter session's clock supervision; none: no supervision.
  TNewClockAlarms NewClockAlarms = nullptr;
  // Creates the sensor sessions; none: sensor sessions are kept in the
  // settings but not run.
  ISensorSessionFactory* Sensors = nullptr;
  // Makes the sources' data servers; none: the local-server switch answers
  // "not available in this build".
  IDataServerFactory* DataServers = nullptr;
  // Shows the wait window while a connection opens or closes; none: nothing.
  IBusyNotifier* Busy = nullptr;
};

// A message that joined the list (with its final count).
using TOnNewMessage = std::function<void(const TMessageItem& Item)>;

class TAppCore final : private IMessageNotifier {
 public:
  static constexpr int kOpenFailed = 72;
  static constexpr int kArchiveFailed = 73;
  static constexpr int kRecordingFailed = 74;
  // Sessions are named by the letters A to Z.
  static constexpr int kMaxSessions = 26;

  // Locks the program folder (EProgramFolderError when another instance
  // holds it) and reads the settings files (created when missing).
  explicit TAppCore(const TAppCoreServices& services);
  // Shuts down unless that was done.
  ~TAppCore() override;
  TAppCore(const TAppCore&) = delete;
  TAppCore& operator=(const TAppCore&) = delete;

  // ---- Start-up, in this order ------------------------------------------------------
  // The stored sessions ("SessionCount", "Session_" n "_" keys) with their
  // copies; returns how many. A session of another type keeps its index and
  // keys but is not run. A value the program cannot use raises
  // ESettingsValueError and cancels the start-up.
  int RestoreSessions();
  // A new counter session at the next free index (the first hole, else the
  // end) with its copy; the connection type comes from the open string when
  // it is ctUnknown. Before start-up StartUp opens it; after start-up it is
  // opened at once and removed again when that fails ("none" is never
  // opened). Returns the index, or -1 with the reason in `error`.
  int AddSession(const std::string& openString, int connectionType, std::string& error);
  // A session of another kind in place of the one at `index` (a counter
  // becomes a sensor or back): the old one closes and goes with its keys,
  // the new one is made at the same index and opened as AddSession does.
  // Returns the index, or -1 with the reason in `error` (then the index is
  // free).
  int ReplaceSession(int index, const std::string& openString, int connectionType, std::string& error);
  // A session of this run only: the shut-down does not save it. Sessions
  // are kept by default.
  void SetSessionKept(int index, bool kept);
  // Hands the sessions on, opens every configured one (a failure becomes
  // error 72; a session added by AddSession is then removed again, unless
  // counters are to be kept trying) and starts the report thread. Returns
  // how many sessions are open or trying.
  int StartUp();
  // Before StartUp: a counter that cannot be opened is tried again until
  // it is there, as one that went away while running.
  void SetKeepTrying(bool on) { FKeepTrying = on; }

  // ---- Running (main thread) ----------------------------------------------------------
  // The 100 ms tick: reopens and closes the report thread asked for, drains
  // the queue, hands new messages to the callback.
  void Tick();
  // Hands the messages added since the last call to the callback.
  void FlushMessages();
  bool ReopenSession(int index, std::string& error);
  void CloseSession(int index);
  void RemoveSession(int index);
  // Runs `work` on the session while the report thread keeps away from it;
  // false for an index without a session.
  bool WithSession(int index, const std::function<void(TQMSessionItem&)>& work);
  // The same for a sensor session.
  bool WithSensorSession(int index, const std::function<void(TSensorSessionBase&)>& work);
  // The same for either kind.
  bool WithAnySession(int index, const std::function<void(TSessionItem&)>& work);

  // The options changed (TOptionChange bits): every session and copy, then
  // the multi-sampler, react to them.
  void AnnounceOptions(int what);

  // Archives the binary reports of every counter session from now on, each
  // session's in `root` + its letter. False with the reason when a store
  // cannot be created (another program uses the folder).
  bool EnableArchive(const std::filesystem::path& root, std::string& error);

  // Stops and joins the report thread, then closes the devices, then saves
  // the sessions (numbered without holes) and the settings files. Once.
  // After a cancelled start-up nothing is saved: the files stay as they were.
  void ShutDown();
  // The start-up failed: shutting down closes what was opened, saves nothing.
  void CancelStartUp() { FStartUpCancelled = true; }
  // The shut-down tried to save the settings and could not.
  bool SaveFailed() const { return FSaveFailed; }
  // Recordings and archives that could not write all they got: each run of
  // failed writes of a recording, each archive that kept data unwritten at
  // its end.
  uint64_t FilesNotWritten() const { return FFilesNotWritten.load(); }
  // Stops and joins the report thread (ShutDown does it too), for a main
  // thread that serves its calls from workers while it waits.
  void StopReportThread();
  // The index a session gets when ShutDown saves it numbered without
  // holes; -1 for a hole.
  int SavedIndex(int index) const;
  // "Save Settings": what closing saves, without closing; the running
  // sessions keep their numbers.
  void SaveState();

  // ---- Callbacks and parts --------------------------------------------------------------
  void SetOnNewMessage(TOnNewMessage onNewMessage) { FOnNewMessage = std::move(onNewMessage); }
  // Every queued record of a session that still exists, after the core
  // acted on it; the windows react to it.
  void SetOnSync(std::function<void(const TMainSyncData&)> onSync) { FOnSync = std::move(onSync); }
  // The device list changed; called at most once per tick.
  void SetOnDevicesChanged(std::function<void()> onChanged) {
    FOnDevicesChanged = std::move(onChanged);
  }

  TORBSettings& Settings() { return FSettings; }
  TDebugConf& DebugConf() { return FDebugConf; }
  TMessageList& Messages() { return FMessages; }
  TMainSyncQueue& Queue() { return FQueue; }
  TSourceList& Sources() { return FSources; }
  // Log definitions are changed here on the main thread; a change of what a
  // session shows in its files (names, friendly name) calls
  // SessionInfoChanged afterwards.
  TORB_MultiSampler& Sampler() { return *FSampler; }
  void SessionInfoChanged();
  // An option changed (flag 4: the temperature unit, already in the
  // settings): the sensor sessions and the log files that show them follow.
  void UpdateOptions(int flags);
  // Null for a hole or an index outside the list.
  TQMSessionItem* Session(int index) const;
  TQMSessionItem* Copy(int index) const;
  // The sensor session at `index`; null for a counter session or a hole.
  TSensorSessionBase* SensorSession(int index) const;
  // The counter or sensor session at `index`; null for a hole.
  TSessionItem* AnySession(int index) const;
  // Length of the session list, holes included.
  int SessionCount() const { return static_cast<int>(FSlots.size()); }
  // Every session, each counter session followed by its copy.
  const std::vector<TSessionItem*>& SessionsAndCopies() const { return FSessionsAndCopies; }
  // Null before start-up.
  const TORB_ReportThread* ReportThread() const { return FReportThread.get(); }
  int LogId() const { return FLogId; }

 private:
  struct TSlot {
    std::unique_ptr<TQMSessionItem> Session;
    std::unique_ptr<TQMSessionItem> Copy;  // freed first
    std::unique_ptr<TSensorSessionBase> Sensor;  // instead of Session
    TSessionItem* Any() const {
      return Session ? static_cast<TSessionItem*>(Session.get()) : Sensor.get();
    }
    bool Added = false;                    // removed again when it cannot be opened
    bool Kept = true;                      // saved at shut-down
    // A stored session of a kind this program cannot run yet: its keys
    // (without the prefix), saved again under its new number.
    std::vector<std::pair<std::string, std::string>> KeptKeys;
  };
  // Keeps the report thread away from a session for its lifetime.
  class THold;

  int RestoreStoredSessions();
  void NotifyMessage(TMessageItem& Item) override;
  std::unique_ptr<TQMSessionItem> NewSession(int index);
  // Null when no factory makes sensor sessions of this type.
  std::unique_ptr<TSensorSessionBase> NewSensorSession(int sessionType, int index);
  void HandleSensorRequests();
  // Has an open string other than "none": opened at start-up.
  static bool IsConfigured(const TSessionItem& session);
  bool OpenSession(int index, std::string& error);
  // Makes the session of the open string in the empty slot `index`.
  int AddSessionAt(int index, const std::string& openString, int connectionType, std::string& error);
  // Opens a session that AddSession added after start-up; drops it again
  // when that fails.
  bool OpenAdded(int index, std::string& error);
  void DropSlot(int index);
  // The session list changed: the report thread, the sampler's list.
  void UpdateSessionList();
  void HandleDeviceRequests();
  void PollSerialNumbers();
  void DrainQueue();
  void ActOn(const TMainSyncData& data, bool& devicesDone);
  bool SessionExists(const TSessionRef& ref) const;
  void RemoveCopy(int index);
  // Every kept session under consecutive numbers; `renumber` (at the end of
  // the run) gives the sessions and log definitions those numbers too.
  void SaveSessions(bool renumber);
  // The definitions of the settings, with the conversions of older files.
  void RestoreLogDefinitions();
  // `msgType` as the sampler gives it: 0 error, 1 warning, 2 information.
  void AddAppMessage(int code, const std::string& text, int msgType);
  void AddAppError(int code, const std::string& text);
  void AddSessionError(const TSessionItem& session, int code, const std::string& text);
  void LogSync(const std::string& text) const;
  int SessionLogId() const;

  const TAppCoreServices FServices;
  IClock& FClock;
  TFolderLock FFolderLock;  // before the settings are read
  TORBSettings FSettings;
  TDebugConf FDebugConf;
  int FLogId = -1;
  // Messages that joined the list since the last flush; taken under the
  // message list's lock, so declared before it.
  std::mutex FNewLock;  // lock rank 38, leaf
  std::vector<TMessageItem> FNewMessages;
  TOnNewMessage FOnNewMessage;
  std::function<void()> FOnDevicesChanged;
  std::function<void(const TMainSyncData&)> FOnSync;
  TMessageList FMessages;
  TMainSyncQueue FQueue;
  // Outlives the sessions, whose links it keeps.
  std::unique_ptr<TORB_MultiSampler> FSampler;
  std::atomic<uint64_t> FFilesNotWritten{0};
  TSystemConnectionEnvironment FMachine;
  TDeviceFactory FDevices;
  std::shared_ptr<TEvent> FReceiveEvent;
  TSourceList FSources;
  // The sources feed them until shut-down takes them back.
  std::vector<std::unique_ptr<TArchiveFeed>> FArchives;
  std::vector<TSlot> FSlots;
  std::vector<TSessionItem*> FSessionsAndCopies;
  std::unique_ptr<TORB_ReportThread> FReportThread;  // last: stopped before the rest goes
  bool FStarted = false;
  bool FShutDown = false;
  bool FStartUpCancelled = false;
  bool FKeepTrying = false;
  bool FSaveFailed = false;
};

}  // namespace orb
