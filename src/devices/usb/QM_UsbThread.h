#pragma once
// The one reader and writer of a USB-CDC port (a tty), shared by every
// session of this program that uses the counter behind it; a counter serves
// up to four users. The thread keeps one command queue for all sessions,
// switches the counter to a session's user before that session's commands,
// reads the counter's CDC blocks (32-byte header, see
// network/CDCBlockHeader.h) and hands each block to the session of its
// user number.
//
// A block is delivered without the lock held (the session's buffers have
// locks of a lower rank), but with the session marked as in delivery:
// RemoveDevice takes the session out of the tables and then waits until no
// delivery into it runs, so a session is never written after it left.
#include <atomic>
#include <condition_variable>
#include <span>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/TtyPort.h"
#include "platform/WorkerThread.h"
#include "protocol/QM_CommonTypes.h"

namespace orb {

// What the port thread needs of a session (TQM_UsbDevice implements it).
class IUsbSession {
 public:
  virtual ~IUsbSession() = default;
  // The user number the session registered as (1..4), 255 while unknown.
  virtual uint8_t UsbUserId() const = 0;
  virtual void SetUsbUserId(uint8_t userId) = 0;
  virtual void UsbData(std::span<const uint8_t> bytes) = 0;
  virtual void UsbToolsData(std::span<const uint8_t> bytes) = 0;
  virtual void UsbBufferCleared() = 0;
  virtual void UsbTooManyUsers() = 0;
  virtual void UsbBufferAmount(uint32_t amount) = 0;
};

// Consecutive empty reads after which the thread ends.
int TimeoutCountLimit(bool esp, int readTimeoutMs, bool contextTool);

class TQM_UsbThread {
 public:
  struct TEnd {
    int SystemError = 0;  // 11 bad data, 121 write time-out, 1460 time-out, 995 port lost
    std::string Message;
  };

  TQM_UsbThread(int logId, std::string path, IUsbSession& owner, int readTimeoutMs);
  ~TQM_UsbThread();
  TQM_UsbThread(const TQM_UsbThread&) = delete;
  TQM_UsbThread& operator=(const TQM_UsbThread&) = delete;

  // Opens the port and starts reading; the port's error when it cannot.
  TTtyResult Start();
  // Ends the thread and closes the port (the owner's last step).
  void Close();

  void AddDevice(IUsbSession& session);
  // The sessions left; the thread ends once none is.
  int RemoveDevice(IUsbSession& session);
  bool HasDevice(const IUsbSession& session) const;
  void AddCommand(std::string_view command, IUsbSession& session);
  void DeleteCommands(const IUsbSession& session);
  int GetPendingCmdsCount() const;

  const std::string& Path() const { return FPath; }
  bool MultiUSB() const { return FMultiUSB.load(); }
  bool Ended() const { return FEnded.load(); }
  TEnd EndReason() const;
  // Whether anything was read since the port opened.
  bool Received() const { return FReceived.load(); }
  IUsbSession* Owner() const;

 private:
  struct TCommand {
    IUsbSession* Session;  // null: log off the user in Text
    std::string Text;
  };

  void Run(std::stop_token stop);
  void SendNextCommand();
  bool Write(std::string_view command);
  void ReadCDCBlock();
  // The session a block of `userId` goes to (FLockObj held).
  IUsbSession* Target(uint8_t userId);
  // Runs `deliver` on the session of a block, unless it left meanwhile.
  template <typename Deliver>
  void DeliverTo(uint8_t userId, bool tools, Deliver deliver);
  void End(int systemError, std::string message);
  void Log(std::string_view line) const;

  const int FLogId;
  const std::string FPath;
  const int FReadTimeoutMs;
  const int FTimeoutCountLimit;
  TTtyPort FPort;

  mutable std::mutex FLockObj;  // lock rank 50, leaf: command list, sessions, end reason
  std::condition_variable FDeliveryDone;
  IUsbSession* FDelivering = nullptr;
  IUsbSession* FOwner;
  std::vector<IUsbSession*> FNewDevices;
  IUsbSession* FDevices[4] = {};
  int FDeviceCount = 0;
  IUsbSession* FLastCmdDevice = nullptr;
  std::deque<TCommand> FCmdList;
  bool FIgnoreData[4] = {};
  TEnd FEnd;

  int FTimeoutCount = 0;  // thread only
  std::vector<uint8_t> FBlock;  // thread only
  std::atomic<bool> FMultiUSB{false};
  std::atomic<bool> FEnded{false};
  std::atomic<bool> FReceived{false};
  TWorkerThread FThread;  // last: joined before the rest goes
};

// The process-wide table of port threads. Guarded: sessions open and close
// on the main thread while report threads recover.
class TQM_UsbThreadList {
 public:
  // The running thread of `path` with `session` added to it when its
  // counter allows several users; null with the reason when it does not or
  // when a new thread cannot open the port.
  std::shared_ptr<TQM_UsbThread> GetThread(int logId, const std::string& path, IUsbSession& session,
                                           int readTimeoutMs, TQM_Result& result, std::string& message);
  // Takes the session off its thread; the last one closes the thread.
  void Release(const std::shared_ptr<TQM_UsbThread>& thread, IUsbSession& session);
  size_t Count() const;

 private:
  mutable std::mutex FLock;  // lock rank 49, taken before a thread's FLockObj
  std::vector<std::shared_ptr<TQM_UsbThread>> FThreads;
};

TQM_UsbThreadList& UsbThreadList();

}  // namespace orb
