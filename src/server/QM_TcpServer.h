#pragma once
// The data server of one source: clients connect to its control port and
// ask, one request line at a time, for a data connection back to them
// (report lines, one log type's lines, or archived hours). The server
// faces an open network, so every resource a peer can make it spend is
// bounded, and it opens data connections only to the address a request
// came from unless the set-up needs otherwise.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logging/StoreData.h"
#include "platform/Clock.h"
#include "platform/TcpServer.h"
#include "protocol/QM_CommonTypes.h"
#include "server/DataServerRequest.h"
#include "server/TcpDataClient.h"
#include "sources/DataServer.h"

namespace orb {

struct TDataServerLimits {
  size_t MaxRequestLength = 4096;     // a longer request closes its connection
  // At once; when all are taken, a newcomer closes the longest idle one of
  // the address holding the most.
  size_t MaxControlConnections = 16;
  size_t MaxControlPerPeer = 4;       // at once from one address
  int ControlIdleMs = 10000;          // a control connection silent this long is closed
  size_t MaxClients = 32;             // data clients
  size_t MaxClientsPerPeer = 8;       // data clients one address asked for
  size_t MaxAppData = 101;            // queued application-data strings
  size_t MaxNotices = 64;             // queued messages for the serving session
  size_t MaxAppDataLength = 255;
  size_t MaxTimeFormatLength = 64;
  int ArchiveDrainMs = 30000;  // a GETDATA's hour is written within this
  TDataClientLimits Client;
};

// (command data, reply in/out) → true when handled.
using TQM_OnAppData = std::function<bool(const std::string& command, std::string& response)>;

class TQM_TcpServer final : public ISourceDataServer, private ITcpConnectionHandler {
 public:
  explicit TQM_TcpServer(int logId, const IClock& clock = SystemClock(),
                         const TDataServerLimits& limits = {});
  ~TQM_TcpServer() override;
  TQM_TcpServer(const TQM_TcpServer&) = delete;
  TQM_TcpServer& operator=(const TQM_TcpServer&) = delete;

  // Port 0: the system chooses; Port() then tells which.
  bool StartServer(uint16_t port) override;
  // Never called from one of the server's own threads (refused there).
  bool StopServer() override;
  bool Running() const override { return FServer.Active(); }
  uint16_t Port() const override { return FPort; }

  // ---- The source's side (report thread) --------------------------------------------
  void TakeDllData(std::string_view line) override;
  void TakeLogData(std::string_view line, int logType) override;
  void SaveLogData(std::string_view line, int logType, int subCode, int code);
  void ClearLogData(int logType, int code, int subCode);
  void ArchiveData(std::string_view item) override;
  std::string GetAppData() override;
  std::string TakeNotice() override;
  void SetOnAppData(TQM_OnAppData handler);

  // ---- Settings ----------------------------------------------------------------------
  void SetStorageEnabled(bool value);
  // Refused (with the message) while a store exists.
  std::string SetStorageRoot(const std::string& path);
  const std::string& StoragePath() const { return FStoragePath; }
  // Data connections to addresses other than the requesting peer's; off by
  // default, for clients behind address translation. Any thread.
  void SetAllowOtherDataAddresses(bool value) { FAllowOtherAddresses.store(value); }
  bool AllowOtherDataAddresses() const { return FAllowOtherAddresses.load(); }
  void SetLowLevelLog(bool value) { FLowLevelLog = value; }

  // ---- Information -------------------------------------------------------------------
  int GetClientCount() const;
  std::string GetClientsRemainingDataCount() const override;
  std::string GetClientsTimeString() const;
  std::string ErrorMessage() const override;
  TQM_Result ErrorCode() const;
  uint8_t ReceivedLogs() const;

  // Where a request came from: its peer's address and its control
  // connection (0: none, as for a direct call).
  struct TRequestOrigin {
    uint32_t Address = 0;
    uint64_t Connection = 0;
  };
  // One request line and its reply (without line end).
  std::string DoRequest(std::string_view line, TRequestOrigin origin);
  std::string DoRequest(std::string_view line, uint32_t peerAddress) {
    return DoRequest(line, TRequestOrigin{peerAddress, 0});
  }

 private:
  using TClient = std::shared_ptr<TTcpDataClient>;
  struct TSaveLogItem {
    uint64_t Id;
    int LogType;  // stored as the client mode that receives it
    int Code;
    int SubCode;
    std::string Data;
  };

  void OnConnect(TTcpConnection& connection) override;
  void OnData(TTcpConnection& connection, std::span<const uint8_t> bytes) override;
  void OnDisconnect(TTcpConnection& connection, const TSocketResult& reason) override;
  void ServeLine(TTcpConnection& connection, TRequestOrigin origin, std::string_view line);

  std::string DoConnect(const TDataServerRequest& request, TRequestOrigin origin);
  std::string DoDisconnect(const TDataServerRequest& request, TRequestOrigin origin);
  std::string DoTry(const TDataServerRequest& request);
  std::string DoArchive(const TDataServerRequest& request, TRequestOrigin origin);
  std::string DoGet(const TDataServerRequest& request, TRequestOrigin origin);
  std::string DoAppData(const TDataServerRequest& request, TRequestOrigin origin);
  bool DefaultAppData(const std::string& data, std::string& response);
  // Creates, starts and lists a client; the reply.
  std::string AddClient(const TDataServerRequest& request, TRequestOrigin origin, uint8_t mode,
                        const TConnectData& data);
  // Finds the request's client; `refusal` is set when the request may not
  // act on it: only the control connection that made a client, or a request
  // with the client's token, may.
  TClient FindOwnClientLocked(const TDataServerRequest& request, TRequestOrigin origin,
                              std::string& refusal) const;
  // The archive's UTC hour for a request's local stamp, or the refusal.
  bool CheckArchiveRequest(const TDataServerRequest& request, std::shared_ptr<TStoreDataClass>& store,
                           TDateTime& utcStart, std::string& reply);
  TQM_Result SendArchive(TTcpDataClient& client, TStoreDataClass& store, TDateTime utcStart);

  TClient FindClientLocked(const TDataServerRequest& request) const;
  // Sends the saved lines a client of their mode has not had; FClientLock held.
  void CheckSavedDataLocked();
  // Clients whose connection failed leave the list; they are stopped by the caller.
  void TakeFailedLocked(std::vector<TClient>& failed);
  void StopClients(std::vector<TClient>& clients, std::string_view reason);
  // The same for clients whose connection failed, each told to the session.
  void DropFailedClients(std::vector<TClient>& failed, std::string_view reason);
  void SetError(TQM_Result code, std::string message);
  std::shared_ptr<TStoreDataClass> Store() const;
  void Log(std::string_view text) const;

  const int FLogId;
  const IClock& FClock;
  const TDataServerLimits FLimits;
  TTcpServer FServer;
  uint16_t FPort = 0;
  std::atomic<bool> FAllowOtherAddresses{false};
  bool FLowLevelLog = false;
  bool FStorageEnabled = false;
  std::string FStorageRoot;
  std::string FStoragePath;

  mutable std::mutex FClientLock;  // lock rank 27: clients, kept lines, saved lines, error
  std::vector<TClient> FClientList;
  bool FAccepting = false;  // clients may join
  uint8_t FReceivedModeORC = 0;
  uint8_t FReceivedLogs = 0;
  std::string F7901;
  std::string F7902;
  std::vector<TSaveLogItem> FSavedLogs;
  uint64_t FNextSavedId = 1;
  TQM_Result FErrorCode = QM_No_Err;
  std::string FErrorMessage;

  mutable std::mutex FAppDataLock;  // lock rank 28, leaf: application data, its handler, notices
  std::deque<std::string> FAppDataList;
  TQM_OnAppData FOnAppData;
  std::deque<std::string> FNotices;

  mutable std::mutex FStoreLock;  // lock rank 29, leaf: the store pointer
  std::shared_ptr<TStoreDataClass> FStore;

  struct TControlState {
    uint64_t Id = 0;
    std::string Pending;  // the unfinished line
  };
  std::mutex FControlLock;  // lock rank 30, leaf: the control connections' ids and unfinished lines
  std::map<const TTcpConnection*, TControlState> FControlLines;
  uint64_t FNextControlId = 1;
};

}  // namespace orb
