#pragma once
// The worker that talks to a counter about its configuration: reads the
// record, asks which users are connected, writes a changed record, resets
// the counter and waits until it is back. One thread per task, owned by
// its creator and joined before it goes.
//
// Everything it needs from the session is copied into the job when the
// thread is made, and the record travels by value (in with the job, out
// with the outcome), so the thread never touches the dialog or the session.
// Messages, progress and the outcome go to the sink on the worker thread;
// the dialog posts them on to its own thread. Every wait is a pause on the
// injected clock that Cancel() ends at once.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigForm.h"
#include "config/ConfigLink.h"
#include "config/FlashVariables.h"
#include "config/ResetWait.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "platform/Pinger.h"
#include "platform/WorkerThread.h"

namespace orb {

enum TThreadTask : int { tt_readConfig = 0, tt_getConnected = 1, tt_writeConfig = 2 };
enum TThreadState : int { ts_Init, ts_started, ts_finished };

// What the thread copies from the session when it is made.
struct TConfigTarget {
  std::string OpenString;
  int MultiId = 0;
  int ConnectionType = ctUnknown;
  bool IsESP = false;
  std::string VersionString;
  int Firmware = 0;  // 117 for "1.17"
};

struct TConfigJob {
  TThreadTask Task = tt_readConfig;
  TConfigTarget Target;
  // Read: the cleared record (PasswordEnabled set); write: the collected one.
  TQM_FlashVariables Vars;
  std::string LoginBlock;  // network writes
  TReopenParts NewParts;   // where a network counter comes back
};

struct TConfigOutcome {
  TThreadTask Task = tt_readConfig;
  TConfigResult Result = cr_NoErr;
  TQM_FlashVariables Vars;
  std::string ConnectedString;  // the connected-user block
  // A new host name: the address that answered after the reset.
  std::string AnsweringIP;
  // The write and the reset went through and the counter is back.
  bool Changed = false;
};

enum class TProgressKind { Maximum, Position, Step };

class IConfigSink {
 public:
  virtual ~IConfigSink() = default;
  virtual void ConfigMessage(const std::string& text) = 0;
  virtual void ConfigProgress(TProgressKind kind, int value) = 0;
  // The last call of the thread.
  virtual void ConfigFinished(const TConfigOutcome& outcome) = 0;
};

struct TConfigServices {
  IConfigLink* Link = nullptr;
  IConfigSink* Sink = nullptr;
  IClock* Clock = &SystemClock();
  IPinger* Pinger = nullptr;  // network resets
  // The addresses of a host name (empty when it cannot be resolved).
  std::function<std::vector<std::string>(const std::string&)> Resolve;
  TUsbResetWait* UsbWait = nullptr;  // USB resets
  int LogId = -1;
};

// Waiting for the command queue: (pending commands at the start + 2) s.
int64_t QueueWaitLimitMs(int pendingAtStart);

class TConfigThread {
 public:
  static constexpr int kReplyTimeoutMs = 5000;
  static constexpr int kUserBlockTimeoutMs = 1000;
  static constexpr int kPingTimeoutMs = 1500;

  TConfigThread(const TConfigServices& services, TConfigJob job);
  ~TConfigThread();  // cancels and joins
  TConfigThread(const TConfigThread&) = delete;
  TConfigThread& operator=(const TConfigThread&) = delete;

  void Start();
  // Ends every wait at once; the task stops at its next step.
  void Cancel();
  // Waits until the task has ended (Cancel first to cut it short).
  void Join();
  TThreadState State() const { return FState.load(); }
  TThreadTask Task() const { return FJob.Task; }
  bool Running() const { return FRunning.load(); }

 private:
  void Execute();
  TConfigResult ReadColdFire();
  TConfigResult ReadESP(bool pipelined);
  TConfigResult ReadConnected();
  TConfigResult Write();
  TConfigResult WriteESP(bool& resetBoth);
  TConfigResult WaitForReset(bool resetCommandFailed);
  TConfigResult WaitSerial();
  TConfigResult WaitUSB();
  TConfigResult WaitNetwork(bool resetCommandFailed);

  TConfigResult Send(const std::string& command);
  // Polls for an answer of `count` bytes every `pollMs` up to `limitMs`.
  TConfigResult AwaitData(size_t count, int pollMs, int limitMs, std::string& data);
  TConfigResult AwaitString(std::string& text);
  TConfigResult WaitQueueEmpty();
  // A pause on the clock; true when cancelled.
  bool Pause(int64_t ms);
  bool Cancelled() const { return FCancel.IsSet(); }
  void Message(const std::string& text);
  void Progress(TProgressKind kind, int value);
  void Log(const std::string& text) const;
  static std::string FailureText(TConfigResult result);

  const TConfigServices FServices;
  TConfigJob FJob;
  TConfigOutcome FOutcome;
  TEvent FCancel;
  std::atomic<TThreadState> FState{ts_Init};
  std::atomic<bool> FRunning{false};
  TWorkerThread FThread;  // last: joined before the state above goes
};

}  // namespace orb
