/*
 * Serves one source's data over TCP. Control connections send request lines that are buffered,
 * parsed and answered, and CONNECT and ARCHIVE make the server open an outgoing data connection (a
 * TTcpDataClient) to the address and port the line names. Source data arrive through TakeDllData,
 * TakeLogData, SaveLogData and ArchiveData and go to clients by mode. FClientLock guards clients,
 * saved logs, the received-log mask and errors; FAppDataLock guards app data, notices and the
 * handler; FControlLock guards line buffers; FStoreLock guards the store. Clients are always
 * stopped after removal and outside FClientLock.
 */
#include "server/QM_TcpServer.h"

#include <algorithm>
#include <filesystem>
#include <random>

#include "debuglog/LogUnit.h"
#include "platform/DateTime.h"
#include "platform/Files.h"
#include "platform/NumberFormat.h"
#include "platform/SocketAddress.h"

namespace orb {
namespace {

std::string WithoutLineBreaks(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// Addresses a data connection never goes to: "this host" in the 0/8
// sense, the limited broadcast and multicast groups.
bool RefusedDataAddress(uint32_t address) {
  return (address >> 24) == 0 || address == 0xFFFFFFFFu || (address >> 28) == 0xE;
}

// Measurement classes of report lines by their first character: 1 phase,
// 2 frequency, 4 phase difference, 0 none.
uint8_t ReportClass(std::string_view line) {
  // The classes are single bits (1, 2 and 4), and each digit pairs with a hex letter; for example,
  // '3' and 'B' are both frequency.
  if (line.empty()) return 0;
  switch (line.front()) {
    case '0': case '1': case '8': case '9':
      return 1;
    case '2': case '3': case 'A': case 'B':
      return 2;
    case '4': case '5': case 'C': case 'D':
      return 4;
    default:
      return 0;
  }
}

// What a client's data connection is told and its requests from other
// connections must show: 64 random bits.
std::string NewClientToken() {
  std::random_device random;
  // Each draw of std::random_device gives an unsigned int. Two draws are joined into 64 bits and
  // written as 16 hex digits, so a token is never empty.
  const uint64_t bits = (static_cast<uint64_t>(random()) << 32) | random();
  return IntToHex(bits, 16);
}

std::string ClientText(const TDataServerRequest& request) {
  return request.IP + ":" + IntToText(request.Port);
}

// The oldest entry of a queue, taken off it; empty when there is none.
std::string TakeFirst(std::deque<std::string>& queue) {
  // Callers hold FAppDataLock when they use this on the app-data and notice queues.
  if (queue.empty()) return std::string();
  std::string first = std::move(queue.front());
  queue.pop_front();
  return first;
}

}  // namespace

TQM_TcpServer::TQM_TcpServer(int logId, const IClock& clock, const TDataServerLimits& limits)
    : FLogId(logId), FClock(clock), FLimits(limits), FServer(*this, limits.MaxControlConnections) {
  FServer.SetIdleTimeout(limits.ControlIdleMs);
  FServer.SetMaxPerPeer(limits.MaxControlPerPeer);
  FServer.SetMakeRoomWhenFull(true);
  Log("TQM_TcpServer.Create");
}

// Stopping here ends the data clients and control connections before the members they use are
// destroyed.
TQM_TcpServer::~TQM_TcpServer() { StopServer(); }

void TQM_TcpServer::Log(std::string_view text) const { LogDebug(FLogId, text); }

void TQM_TcpServer::SetError(TQM_Result code, std::string message) {
  // The error shares FClientLock with the client list because TakeDllData writes FErrorMessage
  // while already holding that lock.
  std::lock_guard lock(FClientLock);
  FErrorCode = code;
  FErrorMessage = WithoutLineBreaks(std::move(message));
}

std::string TQM_TcpServer::ErrorMessage() const {
  std::lock_guard lock(FClientLock);
  return FErrorMessage;
}

TQM_Result TQM_TcpServer::ErrorCode() const {
  std::lock_guard lock(FClientLock);
  return FErrorCode;
}

uint8_t TQM_TcpServer::ReceivedLogs() const {
  std::lock_guard lock(FClientLock);
  return FReceivedLogs;
}

std::shared_ptr<TStoreDataClass> TQM_TcpServer::Store() const {
  // A shared copy is returned, so a caller can keep using the store after StopServer has released
  // it.
  std::lock_guard lock(FStoreLock);
  return FStore;
}

// ---- Start and stop ---------------------------------------------------------------------

bool TQM_TcpServer::StartServer(uint16_t port) {
  if (FServer.Active()) {
    // While running, port 0 or the current port keeps the server as it is; any other port restarts
    // it.
    if (port == 0 || port == FPort) return true;
    StopServer();
  }
  const TSocketResult started = FServer.Start(0, port);
  if (!started.Ok()) {
    SetError(QM_Err_StartServerFailed, started.text);
    LogErrorText(FLogId, "TQM_TcpServer.StartServer failed (ESocketError): " + started.text);
    return false;
  }
  // FPort is read back from FServer rather than taken from the argument.
  FPort = FServer.Port();
  {
    std::lock_guard lock(FClientLock);
    // FAccepting becomes true only once listening has begun; while it is false, AddClient refuses
    // every new client.
    FAccepting = true;
  }
  Log("TCP-Server started on port: " + IntToText(FPort));

  std::filesystem::path root = FStorageRoot.empty() ? ProgramFolder() / "Q+M"
                                                    : std::filesystem::path(FStorageRoot);
  // Each port gets its own folder, for example <root>/5000/ with a trailing separator.
  FStoragePath = (root / IntToText(FPort) / "").string();
  try {
    auto store = std::make_shared<TStoreDataClass>(FLogId, FStoragePath, FClock);
    store->SetStorageEnabled(FStorageEnabled);
    std::lock_guard lock(FStoreLock);
    FStore = std::move(store);
  } catch (const std::exception& e) {
    // A failed store is only logged: the server keeps running without an archive, and ARCHIVE and
    // GETDATA then answer "ERR no archive".
    LogErrorText(FLogId, "TCP-Server-Archiv failed on path " + FStoragePath + ": " + e.what());
  }
  return true;
}

bool TQM_TcpServer::StopServer() {
  if (!FServer.Active()) return true;
  std::vector<TClient> clients;
  {
    std::lock_guard lock(FClientLock);
    FAccepting = false;
    // Clearing FAccepting and taking the list in one locked step stops AddClient from inserting;
    // the clients are then stopped outside the lock, newest first.
    clients.swap(FClientList);
  }
  // The clients first: an archive request waiting for room ends with them.
  for (auto it = clients.rbegin(); it != clients.rend(); ++it) {
    std::string response;
    (*it)->StopData(response);
  }
  clients.clear();
  // When Stop fails, the clients are already stopped but the listener stays active and the store
  // stays in place.
  if (!FServer.Stop()) {
    SetError(QM_Err_StopServerFailed, "StopServer called on a connection thread of the server");
    LogErrorText(FLogId, "TQM_TcpServer.StopServer failed: called on the server's own thread");
    return false;
  }
  // Every control thread is joined; a client a request added meanwhile goes too.
  {
    std::lock_guard lock(FClientLock);
    clients.swap(FClientList);
  }
  for (TClient& client : clients) {
    std::string response;
    client->StopData(response);
  }
  Log("TQM_TcpServer.StopServer: Server stopped on port: " + IntToText(FPort));
  std::shared_ptr<TStoreDataClass> store;
  {
    std::lock_guard lock(FStoreLock);
    // The store is taken out under the lock and released when `store` leaves scope, after the lock
    // is gone. With FStore empty, SetStorageRoot accepts a new root again.
    store.swap(FStore);
  }
  return true;
}

// ---- Settings ----------------------------------------------------------------------------

void TQM_TcpServer::SetStorageEnabled(bool value) {
  if (value != FStorageEnabled) Log(std::string("TQM_TcpServer.SetStorageEnabled ") + (value ? "True" : "False"));
  // The value is also kept for the store that the next StartServer creates.
  FStorageEnabled = value;
  if (auto store = Store()) store->SetStorageEnabled(value);
}

std::string TQM_TcpServer::SetStorageRoot(const std::string& path) {
  // The root is fixed while a store exists, that is, between StartServer and StopServer. An empty
  // return means the path was accepted.
  if (Store()) {
    const std::string message = "Can't change archiv path. Archiv path in use: " + FStorageRoot;
    LogErrorText(FLogId, message);
    return message;
  }
  FStorageRoot = path;
  return std::string();
}

void TQM_TcpServer::SetOnAppData(TQM_OnAppData handler) {
  Log(handler ? "TQM_TcpServer.SetOnAppData user defined handling"
              : "TQM_TcpServer.SetOnAppData default handling");
  std::lock_guard lock(FAppDataLock);
  // DoAppData copies the handler under this lock and calls it outside the lock.
  FOnAppData = std::move(handler);
}

// ---- Information ------------------------------------------------------------------------

int TQM_TcpServer::GetClientCount() const {
  std::lock_guard lock(FClientLock);
  return static_cast<int>(FClientList.size());
}

std::string TQM_TcpServer::GetClientsRemainingDataCount() const {
  std::lock_guard lock(FClientLock);
  std::string text;
  for (size_t i = 0; i < FClientList.size(); ++i) {
    // The result looks like "0: 12 1: 0 ": index, colon and remaining count for each client, each
    // followed by a blank.
    text += IntToText(static_cast<int64_t>(i)) + ": " +
            IntToText(static_cast<int64_t>(FClientList[i]->GetRemainingDataCount())) + " ";
  }
  return text;
}

std::string TQM_TcpServer::GetClientsTimeString() const {
  std::lock_guard lock(FClientLock);
  std::string text;
  for (size_t i = 0; i < FClientList.size(); ++i) {
    NumberFormat format;
    format.ThousandSeparator = ',';
    // The result looks like "0: per string=1,234.50 ".
    text += IntToText(static_cast<int64_t>(i)) + ": per string=" +
            FloatToFixed(FClientList[i]->GetTimeMikro(), 2, format) + " ";
  }
  return text;
}

// ---- Delivery ---------------------------------------------------------------------------

void TQM_TcpServer::CheckSavedDataLocked() {
  // A saved log line is sent to every client of its mode that lacks it. An entry is marked only
  // after a successful send, so a failed send is tried again on the next TakeDllData or
  // TakeLogData.
  if (FSavedLogs.empty()) return;
  for (const TClient& client : FClientList) {
    for (const TSaveLogItem& item : FSavedLogs) {
      if (item.LogType != client->Mode() || client->HasSavedLog(item.Id)) continue;
      Log("TcpServer.CheckSavedData: send to client " + client->ToString() + ", data=" + item.Data);
      if (client->SendData(item.Data) == QM_No_Err) client->AddSavedLog(item.Id);
    }
  }
}

void TQM_TcpServer::TakeFailedLocked(std::vector<TClient>& failed) {
  // The loop runs backwards and steps before it tests, so erase never invalidates an iterator
  // still needed.
  for (auto it = FClientList.end(); it != FClientList.begin();) {
    --it;
    if (!(*it)->NotConnected()) continue;
    // Failed clients are only collected here; the callers stop them after releasing FClientLock.
    failed.push_back(*it);
    it = FClientList.erase(it);
  }
}

void TQM_TcpServer::StopClients(std::vector<TClient>& clients, std::string_view reason) {
  for (TClient& client : clients) {
    Log(std::string(reason) + client->ToString());
    std::string response;
    client->StopData(response);
  }
  clients.clear();
}

void TQM_TcpServer::DropFailedClients(std::vector<TClient>& failed, std::string_view reason) {
  if (failed.empty()) return;
  {
    std::lock_guard lock(FAppDataLock);
    for (const TClient& client : failed) {
      // Notices stop at MaxNotices, and further drops are only logged through StopClients.
      if (FNotices.size() >= FLimits.MaxNotices) break;
      FNotices.push_back("Data-server client " + client->IP() + ":" + IntToText(client->Port()) +
                         " dropped: " + client->ErrorMessage());
    }
  }
  StopClients(failed, reason);
}

std::string TQM_TcpServer::TakeNotice() {
  std::lock_guard lock(FAppDataLock);
  return TakeFirst(FNotices);
}

void TQM_TcpServer::TakeDllData(std::string_view line) {
  std::vector<TClient> failed;
  {
    std::lock_guard lock(FClientLock);
    CheckSavedDataLocked();
    // The latest 7901 and 7902 lines are kept, so every reports client receives each of them once,
    // including clients that joined later.
    if (line.starts_with("7901")) F7901 = std::string(line);
    if (line.starts_with("7902")) F7902 = std::string(line);
    if (const uint8_t kind = ReportClass(line); kind != 0) {
      // TakeLogData sets bit 1 << logType, so bits 0..2 are log types 0..2. A change of report
      // class, for example from phase to frequency, makes those three modes unavailable to CONNECT
      // until each of those logs arrives again.
      if (kind != FReceivedModeORC) FReceivedLogs &= static_cast<uint8_t>(~0x07u);
      FReceivedModeORC = kind;
    }
    bool anyFailed = false;
    TTcpDataClient::TSharedLine shared;
    for (const TClient& client : FClientList) {
      if (client->Mode() != kClientModeReports) continue;
      // The kept line is not sent on its own when it is the current line; instead, 621 marks it as
      // sent once the shared send succeeds.
      if (!F7901.empty() && line != F7901 && !client->F7901Send)
        client->F7901Send = client->SendData(F7901) == QM_No_Err;
      if (!F7902.empty() && line != F7902 && !client->F7902Send)
        client->F7902Send = client->SendData(F7902) == QM_No_Err;
      // One copy of the line for every client that takes it as it is.
      if (!shared) shared = std::make_shared<const std::string>(std::string(line) + "\r\n");
      if (client->SendShared(shared, line) != QM_No_Err) {
        anyFailed = true;
        // When several clients fail, the last failing client's message is kept.
        FErrorMessage = client->ErrorMessage();
        continue;
      }
      if (line == F7901) client->F7901Send = true;
      else if (line == F7902) client->F7902Send = true;
    }
    // Every NotConnected client is taken out, not only those that failed in this pass.
    if (anyFailed) TakeFailedLocked(failed);
  }
  DropFailedClients(failed, "TcpServer.TakeDllData: lösche Client ");
}

void TQM_TcpServer::TakeLogData(std::string_view line, int logType) {
  // Only 0..7 are accepted, because the type picks both a bit of FReceivedLogs and mode 16 + type.
  if (logType < 0 || logType >= kServerLogTypes) {
    LogErrorText(FLogId, "TQM_TcpServer.TakeLogData logType(" + IntToText(logType) + ") abgewiesen");
    return;
  }
  if (FLowLevelLog) Log("TQM_TcpServer.TakeLogData(" + IntToText(logType) + "): " + std::string(line));
  std::vector<TClient> failed;
  {
    std::lock_guard lock(FClientLock);
    CheckSavedDataLocked();
    // The type is marked before sending, so CONNECT with this log's MODE= is accepted from now on.
    FReceivedLogs |= static_cast<uint8_t>(1u << logType);
    const auto mode = static_cast<uint8_t>(kClientModeFirstLog + logType);
    bool anyFailed = false;
    for (const TClient& client : FClientList) {
      if (client->Mode() != mode) continue;
      if (client->SendData(line) != QM_No_Err) {
        anyFailed = true;
        FErrorMessage = client->ErrorMessage();
      }
    }
    if (anyFailed) TakeFailedLocked(failed);
  }
  DropFailedClients(failed, "TQM_TcpServer.TakeLogData: lösche Client ");
}

void TQM_TcpServer::SaveLogData(std::string_view line, int logType, int subCode, int code) {
  if (logType < 0 || logType >= kServerLogTypes) {
    LogErrorText(FLogId, "TQM_TcpServer.SaveLogData logType(" + IntToText(logType) + ") abgewiesen");
    return;
  }
  const int mode = kClientModeFirstLog + logType;
  std::lock_guard lock(FClientLock);
  TSaveLogItem* item = nullptr;
  for (TSaveLogItem& saved : FSavedLogs)
    if (saved.LogType == mode && saved.Code == code && saved.SubCode == subCode) item = &saved;
  // Each key of mode, code and sub-code has at most one entry; a repeat only replaces Data and
  // keeps the Id. Ids increase and are never reused.
  if (item == nullptr) item = &FSavedLogs.emplace_back(TSaveLogItem{FNextSavedId++, mode, code, subCode, {}});
  item->Data = std::string(line);
  for (const TClient& client : FClientList)
    if (client->Mode() == mode) client->AddSavedLog(item->Id);
}

// The argument order is logType, code, subCode, unlike SaveLogData's subCode before code. No range
// check is made: a logType outside 0..7 simply matches nothing.
void TQM_TcpServer::ClearLogData(int logType, int code, int subCode) {
  const int mode = kClientModeFirstLog + logType;
  std::lock_guard lock(FClientLock);
  for (auto it = FSavedLogs.begin(); it != FSavedLogs.end(); ++it) {
    if (it->LogType != mode || it->Code != code || it->SubCode != subCode) continue;
    for (const TClient& client : FClientList)
      if (client->Mode() == mode) client->ClearSavedLog(it->Id);
    // Returning right after erase keeps the iterator from being used again; keys are unique, so
    // one match is all there is.
    FSavedLogs.erase(it);
    return;
  }
}

void TQM_TcpServer::ArchiveData(std::string_view item) {
  // Without a store (server not started, or the store could not be made), the item is dropped.
  if (auto store = Store()) store->TakeData(item);
}

std::string TQM_TcpServer::GetAppData() {
  std::lock_guard lock(FAppDataLock);
  return TakeFirst(FAppDataList);
}

// ---- Control connections ---------------------------------------------------------------

void TQM_TcpServer::OnConnect(TTcpConnection& connection) {
  Log("TCP-Server.ServerConnect: Peer=" + FormatIPv4(connection.PeerAddress()) + ":" +
      IntToText(connection.PeerPort()) + ", Local=" + FormatIPv4(connection.LocalAddress()) + ":" +
      IntToText(connection.LocalPort()));
  std::lock_guard lock(FControlLock);
  // Each control connection gets its own id, which FindOwnClientLocked later compares with a
  // client's CreatedOn, and an empty line buffer.
  FControlLines[&connection] = TControlState{FNextControlId++, {}};
}

void TQM_TcpServer::OnData(TTcpConnection& connection, std::span<const uint8_t> bytes) {
  std::string* pending = nullptr;
  TRequestOrigin origin{connection.PeerAddress(), 0};
  {
    std::lock_guard lock(FControlLock);
    const auto found = FControlLines.find(&connection);
    if (found == FControlLines.end()) return;  // refused already
    pending = &found->second.Pending;          // only this connection's thread uses it
    origin.Connection = found->second.Id;
  }
  size_t used = 0;
  while (used < bytes.size()) {
    const auto* begin = bytes.data() + used;
    const auto* end = bytes.data() + bytes.size();
    const auto* lineEnd = std::find(begin, end, static_cast<uint8_t>('\n'));
    const size_t take = static_cast<size_t>(lineEnd - begin);
    // The buffered part plus this chunk up to the newline is tested, and the newline itself does
    // not count. For example, with a limit of 256, 200 buffered bytes plus 100 new ones close the
    // connection.
    if (pending->size() + take > FLimits.MaxRequestLength) {
      LogErrorText(FLogId, "TCP-Server.ServerExecute: request longer than " +
                               IntToText(static_cast<int64_t>(FLimits.MaxRequestLength)) +
                               " bytes, connection closed");
      connection.Write("ERR request too long\r\n");
      connection.Shutdown();
      std::lock_guard lock(FControlLock);
      FControlLines.erase(&connection);
      return;
    }
    pending->append(reinterpret_cast<const char*>(begin), take);
    used += take;
    // A partial line waits in Pending across reads, until a newline arrives or the limit is
    // exceeded.
    if (lineEnd == end) return;  // the rest of the line comes later
    ++used;                      // the line end
    std::string line = std::move(*pending);
    pending->clear();
    // Both CRLF and a bare LF end a line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Several lines in one read are answered in order, on this connection's thread.
    ServeLine(connection, origin, line);
  }
}

void TQM_TcpServer::ServeLine(TTcpConnection& connection, TRequestOrigin origin,
                              std::string_view line) {
  if (line.empty()) {
    Log("TCP-Server.ServerExecute: empty request, Timeout=False");
    return;
  }
  Log("TCP-Server.ServerExecute: request=" + std::string(line));
  const std::string reply = DoRequest(line, origin);
  Log("TCP-Server.ServerExecute: reply=" + reply);
  const TSocketResult written = connection.Write(reply + "\r\n");
  // Only a Failed write is recorded and ends the connection; any other status that is not Ok is
  // ignored.
  if (!written.Ok() && written.status == TSocketStatus::Failed) {
    SetError(QM_Err_ReceiveServerFailed,
             "TCP-Server.ServerExecute.SocketException: " + DataServerSocketErrorText(written));
    connection.Shutdown();
  }
}

void TQM_TcpServer::OnDisconnect(TTcpConnection& connection, const TSocketResult& reason) {
  // A TimedOut status is how the idle timeout set in the constructor ends a connection.
  if (reason.status == TSocketStatus::TimedOut) {
    Log("TCP-Server.ServerExecute: empty request, Timeout=True");
  } else if (reason.status == TSocketStatus::Failed) {
    SetError(QM_Err_ReceiveServerFailed, "TCP-Server.ServerExecute.SocketException: " + reason.text);
  } else {
    Log("TCP-Server.ServerDisconnect: Peer=" + FormatIPv4(connection.PeerAddress()) + ":" +
        IntToText(connection.PeerPort()));
  }
  std::lock_guard lock(FControlLock);
  FControlLines.erase(&connection);
}

// ---- Requests ---------------------------------------------------------------------------

std::string TQM_TcpServer::DoRequest(std::string_view line, TRequestOrigin origin) {
  TDataServerRequest request;
  std::string reply;
  // A line the parser refuses is answered with the parser's own refusal text.
  if (!ParseDataServerRequest(line, request, reply)) return reply;
  // A request speaks for the address it names: a peer may only name its own,
  // so no host can aim the server at a third one or act in another's name.
  if (!FAllowOtherAddresses && request.Address != origin.Address) {
    LogErrorText(FLogId, "TCP-Server: request from " + FormatIPv4(origin.Address) +
                             " names another address, refused: " + std::string(line));
    return "ERR address refused (not the requesting address): " + request.IP;
  }
  const std::string& command = request.Command;
  if (command == "CONNECT") return DoConnect(request, origin);
  if (command == "DISCONN") return DoDisconnect(request, origin);
  if (command == "TRYBABY") return DoTry(request);
  if (command == "ARCHIVE") return DoArchive(request, origin);
  if (command == "GETDATA") return DoGet(request, origin);
  // The parser accepts only six commands, so what is left here is APPDATA.
  return DoAppData(request, origin);
}

TQM_TcpServer::TClient TQM_TcpServer::FindClientLocked(const TDataServerRequest& request) const {
  for (const TClient& client : FClientList)
    if (client->IP() == request.IP && client->Port() == request.Port) return client;
  return nullptr;
}

TQM_TcpServer::TClient TQM_TcpServer::FindOwnClientLocked(const TDataServerRequest& request,
                                                          TRequestOrigin origin,
                                                          std::string& refusal) const {
  TClient client = FindClientLocked(request);
  if (!client) return nullptr;
  // Connection id 0 never counts as the same connection. Without the same connection, only the
  // client's token (16 hex digits, never empty) proves ownership.
  const bool sameConnection = origin.Connection != 0 && client->CreatedOn == origin.Connection;
  if (!sameConnection && request.Token != client->Token()) {
    refusal = "ERR client " + ClientText(request) +
              " belongs to another control connection; TOKEN= of its data connection required";
    LogErrorText(FLogId, "TCP-Server: " + request.Command + " for " + ClientText(request) +
                             " from " + FormatIPv4(origin.Address) + " refused: wrong or no token");
  }
  // The client is returned even when refused, so callers can tell an unknown client (null) from a
  // refused one (refusal set).
  return client;
}

std::string TQM_TcpServer::AddClient(const TDataServerRequest& request, TRequestOrigin origin,
                                     uint8_t mode, const TConnectData& data) {
  if (RefusedDataAddress(request.Address)) {
    LogErrorText(FLogId, "TCP-Server: data connection to " + request.IP + " refused");
    return "ERR address refused: " + request.IP;
  }
  {
    // Checked before connecting, so that nobody else's data port is reached.
    std::lock_guard lock(FClientLock);
    std::string refusal;
    // Only the refusal matters here: an unknown IP:port, or one owned by this caller, lets the
    // connection go ahead.
    FindOwnClientLocked(request, origin, refusal);
    if (!refusal.empty()) return refusal;
  }
  auto client = std::make_shared<TTcpDataClient>(FLogId, data.TimeFormat, data.WithTimeStamp, mode,
                                                 request.Port, request.IP, request.Address,
                                                 NewClientToken(), FClock, FLimits.Client);
  client->RequestedBy = origin.Address;
  client->CreatedOn = origin.Connection;
  std::string response;
  // The data connection is opened without FClientLock held, because it may block; a failure is
  // recorded and StartData's response returned.
  if (client->StartData(response) != QM_No_Err) {
    SetError(QM_Err_ConnectFailed, response);
    return response;
  }
  std::vector<TClient> replaced;
  std::string refusal;
  {
    std::lock_guard lock(FClientLock);
    if (!FAccepting) {
      refusal = "ERR server stopping";
    } else {
      // A client that connects again replaces its old data connection.
      if (TClient old = FindOwnClientLocked(request, origin, refusal); old && refusal.empty()) {
        replaced.push_back(old);
        std::erase(FClientList, old);
      }
      // The peer count is taken after the replaced client is removed, so reconnecting does not
      // count against the cap.
      const auto fromPeer =
          static_cast<size_t>(std::ranges::count_if(FClientList, [&](const TClient& listed) {
            return listed->RequestedBy == origin.Address;
          }));
      if (refusal.empty()) {
        // For example, with MaxClientsPerPeer 2, a peer that already has 2 clients is refused, and
        // the newly opened connection is stopped at 865.
        if (FClientList.size() >= FLimits.MaxClients) {
          refusal = "ERR too many clients";
        } else if (fromPeer >= FLimits.MaxClientsPerPeer) {
          refusal = "ERR too many clients from " + FormatIPv4(origin.Address);
        } else {
          FClientList.push_back(client);
        }
      }
    }
  }
  StopClients(replaced, "TCP-Server: replaced ");
  if (!refusal.empty()) {
    LogErrorText(FLogId, "TCP-Server: " + client->ToString() + " refused: " + refusal);
    std::string ignored;
    client->StopData(ignored);
    return refusal;
  }
  // On success, the reply is StartData's response text.
  return response;
}

std::string TQM_TcpServer::DoConnect(const TDataServerRequest& request, TRequestOrigin origin) {
  const TConnectData data = SplitConnectData(request.Data);
  // The time-format length is checked before the mode is read.
  if (data.TimeFormat.size() > FLimits.MaxTimeFormatLength) return "ERR bad format (UTC-Time=)";
  const std::optional<uint8_t> mode = ClientModeOfData(data.Mode);
  if (!mode) return "ERR bad format (MODE=): " + data.Mode;
  if (*mode != kClientModeReports) {
    std::lock_guard lock(FClientLock);
    // For example, MODE=FREQLOG (log type 1) needs bit 1, which only the log lines set.
    if ((FReceivedLogs & (1u << (*mode - kClientModeFirstLog))) == 0)
      return "ERR mode not available: " + data.Mode;
  }
  return AddClient(request, origin, *mode, data);
}

std::string TQM_TcpServer::DoDisconnect(const TDataServerRequest& request, TRequestOrigin origin) {
  TClient client;
  {
    std::lock_guard lock(FClientLock);
    std::string refusal;
    client = FindOwnClientLocked(request, origin, refusal);
    // An unknown client gets an empty reply, which ServeLine sends as a bare CRLF.
    if (!client) return std::string();
    if (!refusal.empty()) return refusal;
    std::erase(FClientList, client);
  }
  std::string response;
  if (client->StopData(response) != QM_No_Err) return "ERR Disconnect from data server failed: " + response;
  return "OK";
}

std::string TQM_TcpServer::DoTry(const TDataServerRequest& request) {
  std::lock_guard lock(FClientLock);
  // No ownership is checked here, only the address check in DoRequest.
  if (FindClientLocked(request)) return "OK";
  return "Unknown client: " + ClientText(request);
}

bool TQM_TcpServer::CheckArchiveRequest(const TDataServerRequest& request,
                                        std::shared_ptr<TStoreDataClass>& store,
                                        TDateTime& utcStart, std::string& reply) {
  // The copy of the store stays valid through sending even if StopServer releases FStore
  // meanwhile.
  store = Store();
  if (!store) {
    reply = "ERR no archive";
    return false;
  }
  const std::optional<TDateTime> local = ParseArchiveStamp(request.Data);
  if (!local) {
    reply = "ERR bad format (StartTime): " + request.Data;
    return false;
  }
  // Clients name local time, the store's files UTC.
  utcStart = LocalToUtc(*local);
  if (!store->IsArchiveData(utcStart)) {
    reply = "ERR no archive data";
    return false;
  }
  return true;
}

std::string TQM_TcpServer::DoArchive(const TDataServerRequest& request, TRequestOrigin origin) {
  std::shared_ptr<TStoreDataClass> store;
  TDateTime utcStart;
  std::string reply;
  if (!CheckArchiveRequest(request, store, utcStart, reply)) return reply;
  // ARCHIVE only validates the stamp and opens a data connection in mode 255; the records
  // themselves go out on a later GETDATA for the same IP:port.
  return AddClient(request, origin, kClientModeArchive, TConnectData{});
}

TQM_Result TQM_TcpServer::SendArchive(TTcpDataClient& client, TStoreDataClass& store,
                                      TDateTime utcStart) {
  const std::string filename = store.GetArchiveFilename(utcStart);
  int count = 0;
  std::vector<TStoreDataRecord> records;  // this request's own
  // The count is read first and then the whole file is loaded; a failure of either, or a negative
  // count, ends the request.
  if (!store.Loader().LoadRecordCountFromFile(filename, count) || count < 0 ||
      !store.Loader().LoadFromFile(filename, records, static_cast<size_t>(count))) {
    return QM_DLL_internalError;
  }
  for (const TStoreDataRecord& record : records) {
    // Records that end before the start are skipped; a record that spans the start is sent whole.
    if (record.EndTime < utcStart) {
      Log("TQM_TcpServer.SendArchive ignore record " + StoreDataRecordSpan(record));
      continue;
    }
    if (client.SendArchiv(record) != QM_No_Err) {
      Log("TQM_TcpServer.SendArchive break after error");
      return QM_WriteError;
    }
  }
  return QM_No_Err;
}

std::string TQM_TcpServer::DoGet(const TDataServerRequest& request, TRequestOrigin origin) {
  std::shared_ptr<TStoreDataClass> store;
  TDateTime utcStart;
  std::string reply;
  if (!CheckArchiveRequest(request, store, utcStart, reply)) return reply;
  TClient client;
  {
    std::lock_guard lock(FClientLock);
    // `reply` is filled only when another connection owns the client, and stays empty otherwise.
    client = FindOwnClientLocked(request, origin, reply);
  }
  if (!client) return "ERR unknown client: " + ClientText(request);
  if (!reply.empty()) return reply;
  // The reply comes once the hour is written, so a client that asks for
  // the next hour on "OK" never makes the server hold more than an hour.
  if (SendArchive(*client, *store, utcStart) != QM_No_Err ||
      !client->WaitDrained(FLimits.ArchiveDrainMs))
    return "ERR sending archive data failed: " + client->ErrorMessage();
  return "OK";
}

bool TQM_TcpServer::DefaultAppData(const std::string& data, std::string& response) {
  std::lock_guard lock(FAppDataLock);
  // A full queue is still reported as handled, with the refusal as the reply.
  if (FAppDataList.size() >= FLimits.MaxAppData) {
    response = "ERR: Too many strings";
    return true;
  }
  FAppDataList.push_back(SanitizeAppData(data, FLimits.MaxAppDataLength));
  response = "OK";
  return true;
}

std::string TQM_TcpServer::DoAppData(const TDataServerRequest& request, TRequestOrigin origin) {
  {
    std::lock_guard lock(FClientLock);
    std::string refusal;
    if (!FindOwnClientLocked(request, origin, refusal))
      return "ERR: Unknown client: " + ClientText(request);
    if (!refusal.empty()) return refusal;
  }
  std::string reply;
  TQM_OnAppData handler;
  {
    std::lock_guard lock(FAppDataLock);
    handler = FOnAppData;
  }
  // The default queue takes the data when no handler is set or the handler returns false. The
  // handler runs on the control connection's thread.
  if (!handler || !handler(request.Data, reply)) DefaultAppData(request.Data, reply);
  // A handler that returns true but leaves the reply empty is answered as an unknown client.
  if (reply.empty()) return "ERR: Unknown client: " + ClientText(request);
  return reply;
}

}  // namespace orb
