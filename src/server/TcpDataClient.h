#pragma once
// One remote client of the data server: the data connection the server
// opened to it and the thread that writes it. Callers only queue; the
// client owns its sending thread and wakes it with its own condition, and
// its queue is bounded: a live client whose queue is full is treated like
// one whose write failed, an archive sender waits for room instead.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "logging/StoreDataLoader.h"
#include "platform/Clock.h"
#include "platform/SocketResult.h"
#include "platform/TcpClient.h"
#include "protocol/QM_CommonTypes.h"

namespace orb {

struct TDataClientLimits {
  size_t MaxQueuedBytes = 8u << 20;  // queued and being written
  int WriteTimeoutMs = 500;
  int ConnectTimeoutMs = 5000;
  int SendBufferBytes = 0;  // the kernel's send buffer; 0: the system's default
};

// "No connection to data server", "No connection to network" or
// "SocketError(n): text" for what a socket call came to.
std::string DataServerSocketErrorText(const TSocketResult& result);

class TTcpDataClient {
 public:
  TTcpDataClient(int logId, std::string formatStr, bool withTimeStamp, uint8_t mode, uint16_t port,
                 std::string ip, uint32_t address, std::string token, const IClock& clock,
                 const TDataClientLimits& limits = {});
  ~TTcpDataClient();
  TTcpDataClient(const TTcpDataClient&) = delete;
  TTcpDataClient& operator=(const TTcpDataClient&) = delete;

  // Connects, writes "AUTH=QM-TCP-Server TOKEN=" + token and starts the sending thread;
  // `response` is "OK" or the refusal.
  TQM_Result StartData(std::string& response);
  // Ends the thread and the connection; safe to call again.
  TQM_Result StopData(std::string& response);

  // Queues one line (with the UTC time stamp when asked for); QM_WriteError
  // when the connection failed or the queue is full.
  TQM_Result SendData(std::string_view content);
  // The same for a line with its line end that several clients share; a
  // client with time stamps makes its own.
  using TSharedLine = std::shared_ptr<const std::string>;
  TQM_Result SendShared(const TSharedLine& lineWithEnd, std::string_view content);
  // Queues one archive frame; waits while the queue is full.
  TQM_Result SendArchiv(const TStoreDataRecord& record);
  // Waits until everything queued was written (true) or the connection
  // failed, the client stopped or `timeoutMs` passed (false).
  bool WaitDrained(int timeoutMs);

  const std::string& IP() const { return FIP; }
  uint16_t Port() const { return FPort; }
  uint32_t Address() const { return FAddress; }
  uint8_t Mode() const { return FMode; }
  const std::string& Token() const { return FToken; }
  bool NotConnected() const;
  std::string ErrorMessage() const;
  uint32_t SendCount() const;
  size_t GetRemainingDataCount() const;
  double GetTimeSumMikro() const;
  double GetTimeMikro() const;
  std::string ToString() const;

  // The server's bookkeeping; the server's client lock guards these.
  bool F7901Send = false;
  bool F7902Send = false;
  uint32_t RequestedBy = 0;  // the address whose request made the client
  uint64_t CreatedOn = 0;    // the control connection that made it
  void AddSavedLog(uint64_t id) { FSavedLogs.insert(id); }
  void ClearSavedLog(uint64_t id) { FSavedLogs.erase(id); }
  bool HasSavedLog(uint64_t id) const { return FSavedLogs.contains(id); }

 private:
  void Execute();
  // Marks the connection failed (sticky) and drops what was queued; FLock held.
  void FailLocked(const std::string& message);
  TQM_Result Queue(TSharedLine bytes, bool waitForRoom);

  const int FLogId;
  const std::string FFormatStr;
  const bool FWithTimeStamp;
  const uint8_t FMode;
  const uint16_t FPort;
  const std::string FIP;
  const uint32_t FAddress;
  const std::string FToken;
  const IClock& FClock;
  const TDataClientLimits FLimits;
  const std::string FPeer;
  std::set<uint64_t> FSavedLogs;

  TTcpClient FClient;
  std::thread FThread;
  mutable std::mutex FLock;  // lock rank 31, leaf: queue, counters, error
  std::condition_variable FWake;   // the sending thread: lines queued or stop
  std::condition_variable FRoom;   // archive senders: room in the queue or stop
  std::deque<TSharedLine> FQueue;  // bytes ready to write, line ends included
  size_t FQueuedBytes = 0;         // FQueue and the batch being written
  size_t FQueuedItems = 0;
  bool FStopping = false;
  bool FStarted = false;
  bool FNotConnected = false;
  TQM_Result FErrorCode = QM_No_Err;
  std::string FErrorMessage;
  uint32_t FSendCount = 0;
  uint32_t FStringCount = 0;
  double FTimeSumMikro = 0;
  double FTimeMikro = 0;
};

}  // namespace orb
