#pragma once
// The one reader and writer of a USB-CDC port (a tty), shared by every
// session of this program that uses the counter behind it; a counter serves
// up to four users. The thread keeps one command queue for all sessions,
// switches the counter to a session's user before that session's commands,
// reads the counter's data and hands each block to the session of its user
// number. The first bytes tell the counter's family: ColdFire counters send
// CDC blocks (32-byte header, see network/CDCBlockHeader.h), ESP counters
// their own blocks ("ORC2"), through which a joining session must log in
// (buffer cleared, then its version) before it gets data.
//
// A block is delivered without the lock held (the session's buffers have
// locks of a lower rank), but with the session marked as in delivery (so
// is the owner while another session reads its pause):
// RemoveDevice takes the session out of the tables and then waits until no
// delivery into it runs, so a session is never written after it left.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/TtyPort.h"
#include "platform/WorkerThread.h"
#include "protocol/QM_CommonTypes.h"
#include "protocol/QM_ESPBlock.h"

namespace orb {

// How far a session joining an ESP counter has come.
enum TLoginState : uint8_t { ls_waitBufferCleared, ls_waitVersion, ls_registered };
std::string_view LoginStateName(TLoginState state);

// What the port thread needs of a session (TQM_UsbDevice implements it).
// The Usb* calls come from the port thread.
class IUsbSession {
 public:
  virtual ~IUsbSession() = default;
  // The user number the session registered as (1..4), 255 while unknown.
  virtual uint8_t UsbUserId() const = 0;
  virtual void SetUsbUserId(uint8_t userId) = 0;
  // A whole CDC block (header and block) or ESP block of the session.
  virtual void UsbBlock(std::span<const uint8_t> block) = 0;
  // A CDC block named the stream position the session's data reached.
  virtual void UsbRepeatAddress(uint32_t address) = 0;
  // The next address of the session's ESP stream (the owner's, shared).
  virtual void UsbEspAddress(uint32_t next) = 0;
  virtual void UsbTooManyUsers() = 0;
  virtual bool UsbRefused() const = 0;
  // After a reconnection the counter's stream did not go on where it was.
  virtual void UsbReconnectFailed(bool restarted, bool cleared) = 0;
  // The session waits for the first block after its reconnection.
  virtual bool UsbReconnecting() const = 0;
  virtual void UsbReconnectDone() = 0;
  virtual TLoginState UsbLoginState() const = 0;
  virtual void SetUsbLoginState(TLoginState state) = 0;
  // The session's first block as a registered ESP user: it takes over the
  // owner's hard features, and a login it waits for is done.
  virtual void UsbRegistered(uint32_t ownerHardFeatures) = 0;
  virtual uint32_t UsbHardFeatures() const = 0;
  // A command of the session went out.
  virtual void UsbCommandWritten(std::string_view command) = 0;
  // The answer the session waits for; its commands wait meanwhile.
  virtual TCmdResponseType UsbAwaitedResponse() = 0;
  // The owner's pause before the port's next command (0: none).
  virtual int UsbDelayNextCmdMs() = 0;
  virtual void SetUsbDelayNextCmdMs(int ms) = 0;
};

// The pause the port keeps after `command` before its next one.
int PortCommandDelayMs(std::string_view command, bool esp);

// A pause of the port thread (the 5 ms around a user switch, a delay
// waited out in context-tool mode); tests hand in their own.
using TUsbPause = std::function<void(int ms)>;

// Consecutive empty reads after which the thread ends.
int TimeoutCountLimit(bool esp, int readTimeoutMs, bool contextTool);

class TQM_UsbThread {
 public:
  // A joining ESP session that has not logged in by then ends the thread.
  static constexpr int64_t kLoginTimeoutMs = 5000;
  // Blocks at other addresses after a resumption are waited out this long.
  static constexpr int64_t kRepeatAddrTimeoutMs = 1000;
  static constexpr size_t kReadChunk = 1024;
  static constexpr int kContextToolEspReads = 20;
  // The pause before and after switching the counter to another user.
  static constexpr int kSwitchPauseMs = 5;

  struct TEnd {
    int SystemError = 0;  // 11 bad data, 121 write time-out, 1460 time-out, 995 port lost
    std::string Message;
  };

  // `contextTool`: a service connection, whose counter may be silent far longer.
  TQM_UsbThread(int logId, std::string path, IUsbSession& owner, int readTimeoutMs, IClock& clock = SystemClock(),
                bool contextTool = false, TUsbPause pause = {});
  ~TQM_UsbThread();
  TQM_UsbThread(const TQM_UsbThread&) = delete;
  TQM_UsbThread& operator=(const TQM_UsbThread&) = delete;

  // Opens the port and starts reading; the port's error when it cannot.
  // In context-tool mode no thread runs: the caller drives the port with
  // Write and Read.
  TTtyResult Start();
  // Context-tool mode: sends the next queued command; false once the link
  // has ended.
  bool Write();
  // Context-tool mode: reads what the counter sent, one CDC block or up to
  // kContextToolEspReads ESP reads until one brings bytes.
  void Read();
  // Ends the thread, writes what is still queued (the stops of the
  // sessions that left) and closes the port (the owner's last step).
  void Close();

  void AddDevice(IUsbSession& session);
  // The sessions left; the thread ends once none is. A stop the session
  // queued last still goes out for its user.
  int RemoveDevice(IUsbSession& session);
  bool HasDevice(const IUsbSession& session) const;
  void AddCommand(std::string_view command, IUsbSession& session);
  void DeleteCommands(const IUsbSession& session);
  int GetPendingCmdsCount() const;

  const std::string& Path() const { return FPath; }
  bool MultiUSB() const { return FMultiUSB.load(); }
  bool Esp() const { return FEsp.load(); }
  bool Ended() const { return FEnded.load(); }
  TEnd EndReason() const;
  // Whether anything was read since the port opened.
  bool Received() const { return FReceived.load(); }
  // Bytes written to the port since it opened.
  uint64_t BytesWritten() const { return FBytesWritten.load(); }
  IUsbSession* Owner() const;
  // The owner keeps the port's pause before the next command: a session
  // that shares the port reads and sets the owner's. False when `asking`
  // is the owner itself (or there is none): it keeps its own.
  bool GetOwnerDelayNextCmdMs(const IUsbSession& asking, int& ms);
  bool SetOwnerDelayNextCmdMs(const IUsbSession& asking, int ms);

 private:
  struct TCommand {
    IUsbSession* Session = nullptr;  // null: a session that left
    std::string Text;
    uint8_t LogOffUser = 0;          // 1..4: switch to this user and stop it
  };

  void Run(std::stop_token stop);
  // The owner's pause before the next command still runs (waited out in
  // context-tool mode), or nothing is queued.
  bool DelayRuns();
  // The session of the next command waits for an answer: the command waits.
  bool HeadWaitsForAnswer();
  void SendNextCommand();
  bool WriteBytes(std::string_view command);
  void CommandWritten(std::string_view command, IUsbSession* session);
  // `session` is one of the port's (FLockObj held).
  bool Serves(const IUsbSession* session) const;
  // Queues the log-off of `user` unless one is queued (FLockObj held).
  void QueueLogOff(uint8_t user);
  // An empty read: the thread ends after too many, or after a login that
  // does not come.
  void NothingReceived();
  void ReadFailed(const TTtyResult& got);
  // The first bytes of the port: CDC or ESP; false while neither is known.
  bool DetectPeer(std::span<const uint8_t> bytes);
  // One read of the port; true when bytes came.
  bool ReadCDCBlock();
  bool ReadESP();
  void HandleESPBlock(const TESPBlock& block, std::span<const uint8_t> raw);
  // The session an ESP block of `userId` goes to (FLockObj held); null
  // drops it. A joining session the counter has no user for is `refused`.
  IUsbSession* EspTarget(uint8_t userId, const TESPBlock& block, IUsbSession*& refused);
  // The joining session that takes the slot of `userId` (FLockObj held).
  std::vector<IUsbSession*>::iterator WaitingFor(uint8_t userId);
  // The session a CDC block of `userId` goes to (FLockObj held).
  IUsbSession* Target(uint8_t userId);
  // Runs `deliver` on `session` with the delivery mark set (FLockObj held on entry).
  template <typename DeliverFn>
  void Deliver(std::unique_lock<std::mutex>& lock, IUsbSession* session, DeliverFn deliver);
  void End(int systemError, std::string message);
  void Log(std::string_view line) const;
  // A log line written while FLockObj is held waits in FNotes: the logger's
  // locks rank below it. The thread writes them after each round.
  void Note(std::string line);
  void FlushNotes();

  const int FLogId;
  const std::string FPath;
  const int FReadTimeoutMs;
  IClock& FClock;
  const bool FContextTool;
  const TUsbPause FPause;
  TTtyPort FPort;

  mutable std::mutex FLockObj;  // lock rank 50: command list, sessions, end reason
  std::condition_variable FDeliveryDone;
  // Sessions being called without the lock: by the port thread, and the
  // owner by a sharing session's thread for the port's pause.
  std::vector<IUsbSession*> FDelivering;
  IUsbSession* FOwner;
  std::vector<IUsbSession*> FNewDevices;
  IUsbSession* FDevices[4] = {};
  int FDeviceCount = 0;
  IUsbSession* FLastCmdDevice = nullptr;
  bool FUserLoggedOff = false;  // a log-off went out since the last switch
  std::deque<TCommand> FCmdList;
  // Users that sent data nobody here owns, to be logged off, and users of
  // sessions that left, whose late blocks are no orphans.
  std::vector<uint8_t> FMissingDisconnects;
  std::vector<uint8_t> FClosedDevices;
  std::vector<std::string> FNotes;
  TEnd FEnd;

  // The thread's own state.
  int FTimeoutCount = 0;
  bool FPeerKnown = false;
  std::vector<uint8_t> FBlock;          // a CDC header and block; kept: no allocation per block
  std::vector<uint8_t> FRemainingData;  // ESP bytes not yet a whole block
  TESPBlockReader FEspReader;
  bool FEspFirstReceive = true;
  bool FEspUnread = false;  // FRemainingData holds bytes not yet taken apart
  bool FRepeatKnown = false;      // ESP: the owner's next block address
  uint32_t FRepeatAddr = 0;
  bool FReconnecting = false;     // ESP: a resumption was asked for
  int64_t FRepeatAddrTicks = 0;
  int64_t FLoginTicks = 0;

  std::atomic<bool> FEsp{false};
  std::atomic<bool> FMultiUSB{false};
  std::atomic<bool> FEnded{false};
  std::atomic<bool> FReceived{false};
  std::atomic<uint64_t> FBytesWritten{0};
  // The running thread's own stop state, read by that thread: the owner's
  // handle is still being assigned while the thread's first read may fail.
  std::stop_token FStop;
  TWorkerThread FThread;  // last: joined before the rest goes
};

// The process-wide table of port threads. Guarded: sessions open and close
// on the main thread while report threads recover.
class TQM_UsbThreadList {
 public:
  // The running thread of `path` with `session` added to it when its
  // counter allows several users; null with the reason when it does not or
  // when a new thread cannot open the port. A context-tool session gets a
  // port only while no other USB connection exists.
  std::shared_ptr<TQM_UsbThread> GetThread(int logId, const std::string& path, IUsbSession& session,
                                           int readTimeoutMs, IClock& clock, bool contextTool, TQM_Result& result,
                                           std::string& message);
  // Takes the session off its thread; the last one closes the thread.
  void Release(const std::shared_ptr<TQM_UsbThread>& thread, IUsbSession& session);
  size_t Count() const;

 private:
  mutable std::mutex FLock;  // lock rank 49, taken before a thread's FLockObj
  std::vector<std::shared_ptr<TQM_UsbThread>> FThreads;
};

TQM_UsbThreadList& UsbThreadList();

}  // namespace orb
