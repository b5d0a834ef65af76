#pragma once
// The client of another instance's data server. Each request (CONNECT,
// ARCHIVE, DISCONN, TRYBABY, GETDATA, APPDATA) is one short control
// connection; the stream comes on the data connection that the server opens
// back to this client's own listener, which takes it only from the
// server's address and only after its AUTH line. Live streams deliver
// lines, archives the bytes of their records hour by hour, paced by the
// room the owner has. Every thread here is owned and joined.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "devices/remote/RemoteRecords.h"
#include "platform/Clock.h"
#include "platform/DateTime.h"
#include "platform/TcpClient.h"
#include "platform/TcpServer.h"
#include "protocol/QM_CommonTypes.h"

namespace orb {

// A received line or archive chunk; empty: the stream failed (the error is
// the receiver's).
using TQM_TcpReceived = std::function<void(const std::string& data)>;

struct TReceiverOptions {
  int ConnectTimeoutMs = 5000;
  int ReplyTimeoutMs = 10000;
  int ReceiveTimeoutMs = 10000;  // silence before the server is asked about us
  // After the last archive hour's reply, the stream counts as complete once
  // nothing came for this long.
  int ArchiveQuietMs = 1000;
  uint16_t DataPort = 0;  // 0: the system chooses
};

// "No connection to TCP-Server", "No connection to network" or
// "TcpReceiver.SocketError(n): text".
std::string ReceiverSocketErrorText(const TSocketResult& result);

// How far the replay of a stored span has come: the hours answered of the
// hours the span covers (with an open end they grow with the clock).
struct TArchiveProgress {
  int HoursDone = 0;
  int HoursAsked = 0;
};

class TQM_TcpReceiver final : private ITcpConnectionHandler {
 public:
  TQM_TcpReceiver(int logId, TQM_TcpReceived callback, uint16_t serverPort, std::string serverIP,
                  IClock& clock = SystemClock(), const TReceiverOptions& options = {});
  ~TQM_TcpReceiver() override;
  TQM_TcpReceiver(const TQM_TcpReceiver&) = delete;
  TQM_TcpReceiver& operator=(const TQM_TcpReceiver&) = delete;

  // Live stream of all reports (empty mode) or of one log ("MODE=...").
  bool OpenPort(const std::string& reportMode, bool withTimeStamp, const std::string& formatStr);
  // The stored span from `startLocal` to `endLocal` (none: up to now);
  // `freeSpace` tells how many bytes the owner can take at the moment.
  bool OpenArchive(TDateTime startLocal, std::optional<TDateTime> endLocal,
                   std::function<size_t()> freeSpace);
  bool ClosePort();
  bool PortIsOpened() const { return FPortIsOpened.load(); }

  // Polled by the owner: true when the connection must be closed (the
  // archive is complete, or the server no longer answers); the reason is
  // the receiver's error. After a silence the server is asked whether it
  // still knows this client (TRYBABY); one that forgot it (it restarted)
  // gets a fresh request on a new data server.
  bool CheckDataTransferInterrupted();
  // The TRYBABY request of a silence is waiting for its reply.
  bool LivenessTestRunning() const;
  // The reply (or the failure text) comes back in `data`.
  TQM_Result SendAppData(std::string& data);

  TQM_Result ErrorCode() const;
  std::string ErrorMessage() const;
  void QuitError();
  std::string GetDataServerIPAndPort() const;
  std::string ToString() const;
  uint16_t DataPort() const { return FDataServer.Port(); }
  // Empty HoursAsked for a live stream.
  TArchiveProgress ArchiveProgress() const;
  // Lines or chunks delivered since the port was opened.
  uint64_t ReceivedCount() const { return FReceivedCount.load(); }

 private:
  struct TExchange {
    TQM_Result Code = QM_No_Err;
    std::string Reply;
    std::string Message;  // the failure text
  };
  // One request line and its reply on a connection of its own.
  TExchange Request(TTcpClient& client, const std::string& line, std::string_view command);
  // " TOKEN=" and the server's token for this client, which requests that
  // act on it carry; empty before the AUTH line came.
  std::string TokenField() const;
  bool StartData();
  bool StopData();
  bool StartDataServer();
  void StopDataServer();
  // The request thread's one job at a time; false while one runs.
  bool StartRequest(std::function<void()> job);
  void JoinRequest();
  void RunGetData(std::string stamp);
  void RunTry();
  // A silence: false when the connection must be closed.
  bool RecoverFromTCPError();
  bool ReopenAfterServerLost();
  bool ReceiveTimeExceeded(int64_t nowMs) const;  // FLock held
  void SetError(TQM_Result code, std::string message);
  void Deliver(const std::string& data);
  void DeliverArchiveChunk(const TArchiveFrameHeader& header, std::string_view chunk);
  void Log(std::string_view text) const;

  void OnConnect(TTcpConnection& connection) override;
  void OnData(TTcpConnection& connection, std::span<const uint8_t> bytes) override;
  void OnDisconnect(TTcpConnection& connection, const TSocketResult& reason) override;

  struct TDataConnectionState {
    bool PeerAccepted = false;
    bool Authenticated = false;
    TLineReader Lines;
    TArchiveFrameReader Frames;
  };

  const int FLogId;
  const TQM_TcpReceived FCallback;
  const uint16_t FServerPort;
  const std::string FServerIP;
  const uint32_t FServerAddress;
  IClock& FClock;
  const TReceiverOptions FOptions;
  TTcpServer FDataServer;

  std::atomic<bool> FPortIsOpened{false};
  std::atomic<bool> FClosing{false};
  std::atomic<uint64_t> FReceivedCount{0};

  mutable std::mutex FLock;  // lock rank 32: the state below; the callback runs outside it
  std::condition_variable FChanged;  // data connection gone, room for archive data, closing
  TQM_Result FErrorCode = QM_No_Err;
  std::string FErrorMessage;
  std::string FDataServerIP;
  std::string FToken;  // from the server's AUTH line
  bool FConnected = false;
  std::string FReportMode;
  bool FWithTimeStamp = false;
  std::string FFormatStr;
  bool FIsArchive = false;
  std::string FStampString;
  TDateTime FArchiveStart{};
  TDateTime FArchiveFirstHour{};
  int FHoursDone = 0;
  std::optional<TDateTime> FArchiveEnd;
  std::optional<TDateTime> FArchiveEndUtc;
  std::function<size_t()> FFreeSpace;
  bool FGetRequestNeeded = false;
  bool FLastHourAsked = false;     // the final GETDATA was answered
  bool FArchiveComplete = false;   // a record after the end came
  int64_t FLastHourAnsweredMs = 0;
  int64_t FLastReceivedMs = -1;    // monotonic; -1: nothing yet
  uint32_t FNoAnswerCounter = 0;
  TTcpConnection* FDataConnection = nullptr;
  std::map<const TTcpConnection*, TDataConnectionState> FConnections;

  // The one request thread (GETDATA or TRYBABY), owned and joined.
  std::thread FRequestThread;
  std::atomic<bool> FRequestDone{true};
  std::unique_ptr<TTcpClient> FRequestClient;
  bool FTryRunning = false;             // under FLock
  uint64_t FTryStartCount = 0;          // under FLock: deliveries when the test started
  std::optional<TExchange> FTryResult;  // under FLock
};

}  // namespace orb
