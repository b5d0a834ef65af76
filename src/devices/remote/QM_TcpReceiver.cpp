/*
 * Implements the receiver declared in QM_TcpReceiver.h. OpenPort or OpenArchive starts the local
 * data server, then sends a CONNECT or ARCHIVE request on a short control connection. The remote
 * server connects back, and OnConnect, OnData and OnDisconnect run per connection, check the peer
 * and the AUTH line, then pass lines or paced archive pieces to the callback through Deliver. The
 * owner polls CheckDataTransferInterrupted, which starts each GETDATA hour and each TRYBABY
 * liveness test on the single request thread. All mutable state is shared under FLock, and the
 * callback always runs outside it.
 */
#include "devices/remote/QM_TcpReceiver.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "platform/SocketAddress.h"

namespace orb {
namespace {

// Upper bound for one reply line read from the control connection.
constexpr size_t kMaxReply = 4096;
// Largest piece of an archive chunk handed to the callback at once; e.g. a 25000-byte chunk goes
// out as 10240, 10240 and 4520 bytes.
constexpr size_t kArchivePiece = 10240;
// How long a delivery waits for the owner to have room before asking again.
constexpr int64_t kPacingWaitMs = 100;
// One hour in the day units of TDateTime, since the code adds it straight to Days.
constexpr double kHour = 1.0 / 24.0;

// The start of the hour that holds `value`.
TDateTime HourStart(TDateTime value) {
  // Clears minutes, seconds and milliseconds, so 10:37:12.500 becomes 10:00:00.000; if re-encoding
  // fails, the value comes back unchanged.
  TDateTimeParts parts = DecodeDateTime(value);
  parts.Minute = parts.Second = parts.Millisecond = 0;
  TDateTime start;
  return TryEncodeDateTime(parts, start) ? start : value;
}

}  // namespace

std::string ReceiverSocketErrorText(const TSocketResult& result) {
  return SocketErrorText(result, "No connection to TCP-Server", "TcpReceiver.");
}

// FServerAddress is 0 when the IP text does not parse as IPv4, so connects go to address 0 and no
// peer matches in OnConnect.
TQM_TcpReceiver::TQM_TcpReceiver(int logId, TQM_TcpReceived callback, uint16_t serverPort,
                                 std::string serverIP, IClock& clock, const TReceiverOptions& options)
    : FLogId(logId),
      FCallback(std::move(callback)),
      FServerPort(serverPort),
      FServerIP(std::move(serverIP)),
      FServerAddress(ParseIPv4(FServerIP).value_or(0)),
      FClock(clock),
      FOptions(options),
      FDataServer(*this, 4) {
  Log("TcpReceiver.CreateManagementClient, Peer=" + FServerIP + ":" + IntToText(FServerPort));
}

TQM_TcpReceiver::~TQM_TcpReceiver() { ClosePort(); }

void TQM_TcpReceiver::Log(std::string_view text) const { LogDebug(FLogId, text); }

void TQM_TcpReceiver::SetError(TQM_Result code, std::string message) {
  // CR and LF become spaces so the error text stays a single line in logs and replies.
  for (char& c : message)
    if (c == '\r' || c == '\n') c = ' ';
  std::lock_guard lock(FLock);
  FErrorCode = code;
  FErrorMessage = std::move(message);
}

TQM_Result TQM_TcpReceiver::ErrorCode() const {
  std::lock_guard lock(FLock);
  return FErrorCode;
}

std::string TQM_TcpReceiver::ErrorMessage() const {
  std::lock_guard lock(FLock);
  return FErrorMessage;
}

void TQM_TcpReceiver::QuitError() { SetError(QM_No_Err, std::string()); }

std::string TQM_TcpReceiver::GetDataServerIPAndPort() const {
  std::lock_guard lock(FLock);
  return (FDataServerIP.empty() ? std::string("0.0.0.0") : FDataServerIP) + ":" +
         IntToText(FDataServer.Port());
}

std::string TQM_TcpReceiver::TokenField() const {
  std::lock_guard lock(FLock);
  // Empty until the AUTH line supplied a token, so requests made before it carry no TOKEN field.
  return FToken.empty() ? std::string() : std::string(kDataServerTokenField) + FToken;
}

std::string TQM_TcpReceiver::ToString() const {
  std::string text = "QM_TcpReceiver: Peer=" + FServerIP + ":" + IntToText(FServerPort);
  if (FDataServer.Active()) {
    // GetDataServerIPAndPort takes FLock itself, so it runs before the lock below; std::mutex is
    // not recursive.
    text += ", DataServer=" + GetDataServerIPAndPort() + ", active=True";
  }
  std::lock_guard lock(FLock);
  if (FIsArchive) text += ", ARCHIVE " + FStampString;
  return text;
}

// ---- Requests ---------------------------------------------------------------------------

TQM_TcpReceiver::TExchange TQM_TcpReceiver::Request(TTcpClient& client, const std::string& line,
                                                    std::string_view command) {
  TExchange exchange;
  // Each request opens a fresh connection and closes it after one reply line.
  const TSocketResult connected = client.Connect(FServerAddress, FServerPort, FOptions.ConnectTimeoutMs);
  if (!connected.Ok()) {
    exchange.Code = QM_Err_ConnectFailed;
    exchange.Message = ReceiverSocketErrorText(connected);
    LogErrorText(FLogId, "TcpReceiver.SocketError=" + IntToText(connected.errorNumber) + " -> " +
                             exchange.Message);
    return exchange;
  }
  {
    std::lock_guard lock(FLock);
    // The first connect fixes our data-server address as the local side of this route; StartData
    // clears it so each new session learns it again.
    if (FDataServerIP.empty()) FDataServerIP = FormatIPv4(client.LocalAddress());
  }
  // The line names our data server; its address is known only now.
  std::string request = line;
  if (const size_t at = request.find("0.0.0.0:"); at != std::string::npos) {
    request.replace(at, 7, FormatIPv4(client.LocalAddress()));
  }
  Log(request + "  -> Warte auf Antwort");
  TSocketResult result = client.Write(request + "\r\n", FOptions.ReplyTimeoutMs);
  if (result.Ok()) result = client.ReadLine(exchange.Reply, kMaxReply, FOptions.ReplyTimeoutMs);
  client.Close();
  Log("Antwort=" + exchange.Reply);
  // The checks run in order: timeout, server closed with no reply, other socket failure, then any
  // reply other than OK counts as a denial.
  if (result.status == TSocketStatus::TimedOut) {
    exchange.Code = QM_Err_RequestTimeout;
    exchange.Message = std::string(command) + "-Request timed out";
  } else if (result.status == TSocketStatus::Closed && exchange.Reply.empty()) {
    exchange.Code = QM_Err_RequestFailed;
    exchange.Message = std::string(command) + " failed: TCP-Server closed connection";
  } else if (!result.Ok()) {
    exchange.Code = QM_Err_RequestFailed;
    exchange.Message = ReceiverSocketErrorText(result);
  } else if (exchange.Reply != "OK") {
    exchange.Code = QM_Err_RequestDenied;
    exchange.Message = "Request " + request + " failed: " + exchange.Reply;
  }
  return exchange;
}

bool TQM_TcpReceiver::StartData() {
  std::string line;
  {
    std::lock_guard lock(FLock);
    FDataServerIP.clear();
    FToken.clear();
    line = (FIsArchive ? "ARCHIVE " : "CONNECT ") + std::string("0.0.0.0:") +
           IntToText(FDataServer.Port());
    if (FIsArchive) line += " " + FStampString;
    if (!FReportMode.empty()) line += " " + FReportMode;
    if (FWithTimeStamp) line += " UTC-Time=" + FFormatStr;
  }
  TTcpClient client;
  const TExchange exchange = Request(client, line, FIsArchive ? "ARCHIVE" : "CONNECT");
  if (exchange.Code != QM_No_Err) {
    SetError(exchange.Code, exchange.Message);
    return false;
  }
  std::lock_guard lock(FLock);
  FConnected = true;
  // Starts the silence timer now, so ReceiveTimeExceeded measures from the moment the server
  // accepted.
  FLastReceivedMs = FClock.MonotonicMs();
  Log("TcpReceiver.StartData: LocalIP=" + FDataServerIP);
  return true;
}

bool TQM_TcpReceiver::StopData() {
  {
    std::lock_guard lock(FLock);
    // Nothing to withdraw when no session was started or the data connection already ended.
    if (!FConnected) return true;
  }
  TTcpClient client;
  const TExchange exchange =
      Request(client, "DISCONN " + GetDataServerIPAndPort() + TokenField(), "DISCONN");
  {
    std::lock_guard lock(FLock);
    // The session counts as over whatever the reply was.
    FConnected = false;
  }
  // An empty reply: the server no longer knew us, which is what was asked.
  if (exchange.Code == QM_No_Err || exchange.Code == QM_Err_RequestDenied) return true;
  SetError(exchange.Code, exchange.Message);
  return false;
}

TQM_Result TQM_TcpReceiver::SendAppData(std::string& data) {
  TTcpClient client;
  const TExchange exchange =
      Request(client, "APPDATA " + GetDataServerIPAndPort() + " " + data + TokenField(), "APPDATA");
  // An empty reply means the request failed, and data gets the failure text. Any non-empty reply,
  // even one other than OK, is returned as the answer with QM_No_Err.
  if (exchange.Reply.empty()) {
    data = exchange.Message;
    return exchange.Code == QM_No_Err ? QM_Err_RequestTimeout : exchange.Code;
  }
  data = exchange.Reply;
  return QM_No_Err;
}

bool TQM_TcpReceiver::StartRequest(std::function<void()> job) {
  // Only one job at a time: while GETDATA or TRYBABY runs, the caller must try again on a later
  // poll.
  if (!FRequestDone.load()) return false;
  JoinRequest();
  // Each job gets a new client that JoinRequest can cancel.
  FRequestClient = std::make_unique<TTcpClient>();
  FRequestDone = false;
  FRequestThread = std::thread([this, job = std::move(job)] {
    pthread_setname_np(pthread_self(), "TcpRequest");
    job();
    // Set last, so a true value means the job's writes are finished and the thread only needs
    // joining.
    FRequestDone = true;
  });
  return true;
}

void TQM_TcpReceiver::JoinRequest() {
  // The client is cancelled before the join and freed only after it, since the job's thread uses
  // it until it ends.
  if (FRequestClient) FRequestClient->Cancel();
  if (FRequestThread.joinable()) FRequestThread.join();
  FRequestClient.reset();
}

void TQM_TcpReceiver::RunGetData(std::string stamp) {
  const TExchange exchange = Request(
      *FRequestClient, "GETDATA " + GetDataServerIPAndPort() + " " + stamp + TokenField(), "GET");
  // An hour the server has no file for is an empty hour: the replay goes on.
  const bool emptyHour = exchange.Reply == "ERR no archive data";
  std::lock_guard lock(FLock);
  if (exchange.Code != QM_No_Err && !emptyHour) {
    FErrorCode = exchange.Code;
    FErrorMessage = exchange.Message;
    // Ends the replay on the next poll; the error stays as the reason.
    FArchiveComplete = true;  // the replay cannot go on
    return;
  }
  if (emptyHour) Log("TcpReceiver.GetArchiveData: no data for " + stamp);
  ++FHoursDone;
  FLastReceivedMs = FClock.MonotonicMs();
  // The next hour starts at the full hour after the current one, e.g. a start at 10:37 is followed
  // by 11:00.
  const TDateTime next{HourStart(FArchiveStart).Days + kHour};
  const TDateTime end = FArchiveEnd.value_or(FClock.NowLocal());
  // With end 12:30, the 12:00 reply gives next 13:00, which is not before the end, so that hour
  // was the last. An open end follows the clock, so the span grows while it replays.
  if (next < end) {
    FArchiveStart = next;
    FStampString = DateTimeToCompactText(next);
    Log("TcpReceiver.GetArchiveData next time stamp=" + FStampString);
    FGetRequestNeeded = true;
  } else {
    FLastHourAsked = true;
    // Starts the quiet period that lets the poll declare the archive complete.
    FLastHourAnsweredMs = FClock.MonotonicMs();
  }
}

void TQM_TcpReceiver::RunTry() {
  const TExchange exchange = Request(*FRequestClient, "TRYBABY " + GetDataServerIPAndPort(), "TRYBABY");
  std::lock_guard lock(FLock);
  // The poll picks up FTryResult in RecoverFromTCPError.
  FTryRunning = false;
  FTryResult = exchange;
}

// ---- Opening and closing ----------------------------------------------------------------

bool TQM_TcpReceiver::StartDataServer() {
  // Reopening keeps a listener that is already running and its port.
  if (FDataServer.Active()) return true;
  const TSocketResult started = FDataServer.Start(0, FOptions.DataPort);
  if (!started.Ok()) {
    SetError(QM_Err_StartServerFailed, "TcpReceiver.StartServer failed (ESocketError): " + started.text);
    return false;
  }
  Log("TcpReceiver.Server started on port: " + IntToText(FDataServer.Port()) + " = 0x" +
      IntToHex(FDataServer.Port(), 4));
  return true;
}

void TQM_TcpReceiver::StopDataServer() {
  {
    std::lock_guard lock(FLock);
    // Notifying under FLock wakes a DeliverArchiveChunk paused for room, so it can see FClosing.
    FChanged.notify_all();  // a delivery waiting for room ends
  }
  // Stop is called without FLock held, because the connection callbacks take FLock.
  FDataServer.Stop();
  std::lock_guard lock(FLock);
  FConnections.clear();
  FDataConnection = nullptr;
}

bool TQM_TcpReceiver::OpenPort(const std::string& reportMode, bool withTimeStamp,
                               const std::string& formatStr) {
  // A second open while open is a no-op; the first session's mode stays.
  if (FPortIsOpened) return true;
  {
    std::lock_guard lock(FLock);
    FReportMode = reportMode;
    FWithTimeStamp = withTimeStamp;
    FFormatStr = formatStr;
    // -1 keeps the silence check off until StartData succeeds.
    FLastReceivedMs = -1;
    FTryResult.reset();
  }
  Log("### Open TcpReceiver " + ToString() + " ###");
  FClosing = false;
  FReceivedCount = 0;
  // The CONNECT or ARCHIVE line names the listener's port, so the listener must run first.
  const bool opened = StartDataServer() && StartData();
  // Also undoes a listener that started when the request failed.
  if (!opened) StopDataServer();
  FPortIsOpened = opened;
  // Clears an error left by an earlier session or a failed attempt.
  if (opened) QuitError();
  Log((opened ? "### Opened TcpReceiver " : "### Failed Open TcpReceiver ") + ToString() + " ###");
  return opened;
}

bool TQM_TcpReceiver::OpenArchive(TDateTime startLocal, std::optional<TDateTime> endLocal,
                                  std::function<size_t()> freeSpace) {
  if (FPortIsOpened) return true;
  {
    std::lock_guard lock(FLock);
    FIsArchive = true;
    FArchiveStart = startLocal;
    FArchiveFirstHour = HourStart(startLocal);
    FHoursDone = 0;
    FArchiveEnd = endLocal;
    // Record stamps are UTC; the span is local time.
    if (endLocal) FArchiveEndUtc = LocalToUtc(*endLocal);
    FStampString = DateTimeToCompactText(startLocal);
    FFreeSpace = std::move(freeSpace);
    // The first GETDATA waits for the data connection's AUTH line, which sets this flag in OnData.
    FGetRequestNeeded = false;
    FLastHourAsked = false;
    FArchiveComplete = false;
  }
  // An archive is opened as a session with no mode and no time stamp.
  return OpenPort(std::string(), false, std::string());
}

TArchiveProgress TQM_TcpReceiver::ArchiveProgress() const {
  std::lock_guard lock(FLock);
  if (!FIsArchive) return {};
  // The first hour is always asked, then each next hour that starts before the end.
  const TDateTime end = FArchiveEnd.value_or(FClock.NowLocal());
  // Counts the hours begun before the end, e.g. first hour 10:00 and end 12:30 give 2.5, so 3
  // hours. The 1e-9 keeps an end of exactly 12:00 at 2 hours despite rounding in the day
  // fractions.
  const int hours = static_cast<int>(std::ceil((end.Days - FArchiveFirstHour.Days) / kHour - 1e-9));
  // Never less than one hour, nor less than the hours already answered when the clock-based end
  // lags.
  const int asked = std::max({1, hours, FHoursDone});
  // A record after the end completes the span before its last hours are asked.
  return {FErrorCode == QM_Err_EndOfFile ? asked : FHoursDone, asked};
}

bool TQM_TcpReceiver::ClosePort() {
  // Still cleans up what a failed open or an earlier close may have left running.
  if (!FPortIsOpened) {
    JoinRequest();
    StopDataServer();
    return true;
  }
  Log("### Close TcpReceiver " + ToString() + " ###");
  // Set first so archive deliveries stop and OnDisconnect does not report the closing connection
  // as a server failure.
  FClosing = true;
  // Ends any GETDATA or TRYBABY before DISCONN is sent.
  JoinRequest();
  if (StopData()) {
    // The server closes the data connection; a short wait for it.
    std::unique_lock lock(FLock);
    // OnDisconnect clears FDataConnection and notifies; after 200 ms the listener is stopped
    // anyway.
    FChanged.wait_for(lock, std::chrono::milliseconds(200), [&] { return FDataConnection == nullptr; });
    if (FDataConnection == nullptr) Log("### TcpReceiver.ClosePort: TCP-Server hat Datenverbindung geschlossen");
  }
  StopDataServer();
  FPortIsOpened = false;
  return true;
}

bool TQM_TcpReceiver::CheckDataTransferInterrupted() {
  std::unique_lock lock(FLock);
  if (FIsArchive) {
    // The lock is dropped before StartRequest, because it may join a finished RunGetData thread,
    // and RunGetData also takes FLock.
    if (FGetRequestNeeded && FRequestDone.load()) {
      FGetRequestNeeded = false;
      const std::string stamp = FStampString;
      lock.unlock();
      StartRequest([this, stamp] { RunGetData(stamp); });
      return false;
    }
    const int64_t now = FClock.MonotonicMs();
    // Quiet means the last hour was answered and, e.g. with the 1000 ms default, neither that
    // reply nor any data came within the last second.
    const bool quiet = FLastHourAsked && now - std::max(FLastHourAnsweredMs, FLastReceivedMs) >=
                                             FOptions.ArchiveQuietMs;
    if (FArchiveComplete || quiet) {
      // A GETDATA failure keeps its own error; only a clean end is marked as end of file.
      if (FErrorCode == QM_No_Err) {
        Log("TcpReceiver all archive data received");
        FErrorCode = QM_Err_EndOfFile;
        FErrorMessage = "End of archive data";
      }
      return true;
    }
  }
  // Nothing received yet means no silence can be measured.
  if (FLastReceivedMs < 0 || !ReceiveTimeExceeded(FClock.MonotonicMs())) return false;
  Log("### TcpReceiver: ReceiveTimeExceeded ###");
  // Without a session there is nobody to ask, so the owner closes.
  if (!FConnected) return true;
  lock.unlock();
  // RecoverFromTCPError takes FLock itself.
  return !RecoverFromTCPError();
}

bool TQM_TcpReceiver::LivenessTestRunning() const {
  std::lock_guard lock(FLock);
  return FTryRunning;
}

bool TQM_TcpReceiver::ReceiveTimeExceeded(int64_t nowMs) const {
  return FLastReceivedMs >= 0 && nowMs - FLastReceivedMs > FOptions.ReceiveTimeoutMs;
}

bool TQM_TcpReceiver::RecoverFromTCPError() {
  Log("##### RecoverFromTCPError #####");
  std::unique_lock lock(FLock);
  const int64_t now = FClock.MonotonicMs();
  // No TRYBABY result yet: this is the first poll after the silence, or a test is still running.
  if (!FTryResult) {
    // Restarting the timer gives the test a full ReceiveTimeoutMs before the next silence check.
    FLastReceivedMs = now;
    if (FTryRunning) {
      Log("##### RecoverFromTCPError END, TryIsRunning #####");
      return true;
    }
    // The wait message is set only at the start of a series, so it does not replace the counted
    // message of later rounds.
    if (FNoAnswerCounter == 0) {
      FErrorCode = QM_Err_DataTransferInterrupted;
      FErrorMessage = "TcpReceiver data transfer interrupted. Please wait...";
    }
    FTryRunning = true;
    // Deliveries counted now let a failed test still pass if data arrives meanwhile.
    FTryStartCount = FReceivedCount.load();
    lock.unlock();
    // An archive hour still being asked holds the request thread: the
    // test waits for the next silence.
    if (!StartRequest([this] { RunTry(); })) {
      lock.lock();
      // The test did not start; the next silence tries again.
      FTryRunning = false;
    }
    Log("##### RecoverFromTCPError END, TRY-Request #####");
    return true;
  }
  const TExchange result = *FTryResult;
  FTryResult.reset();
  if (result.Code == QM_No_Err) {
    FNoAnswerCounter = 0;
    FLastReceivedMs = now;
    FErrorCode = QM_No_Err;
    FErrorMessage.clear();
    Log("##### RecoverFromTCPError END, Verbindung besteht noch #####");
    return true;
  }
  if (result.Code == QM_Err_ConnectFailed || result.Code == QM_Err_RequestTimeout ||
      result.Code == QM_Err_RequestFailed) {
    // A failed test is forgiven if records arrived since it started or within the receive timeout.
    const bool dataArrivedMeanwhile = FReceivedCount.load() > FTryStartCount || !ReceiveTimeExceeded(now);
    if (dataArrivedMeanwhile) {
      FNoAnswerCounter = 0;
      FErrorCode = QM_No_Err;
      FErrorMessage.clear();
      Log("##### RecoverFromTCPError END, Messdaten empfangen #####");
      return true;
    }
    ++FNoAnswerCounter;
    FErrorCode = result.Code;
    FErrorMessage = "TcpReceiver data transfer interrupted (" + IntToText(FNoAnswerCounter) + "). " +
                    (FNoAnswerCounter > 3 ? "Please check device and network." : "Please wait...");
    Log("##### RecoverFromTCPError END, " + FErrorMessage);
    // Each failed round returns false, so CheckDataTransferInterrupted tells the owner to close.
    return false;
  }
  // The server answered but no longer knows us: it was started again.
  FConnected = false;
  lock.unlock();
  return ReopenAfterServerLost();
}

bool TQM_TcpReceiver::ReopenAfterServerLost() {
  Log("##### RecoverFromTCPError TCP-Server lost -> ClosePort, OpenPort");
  // OpenPort sets FClosing back to false once the new session is started.
  FClosing = true;  // the data connection's end is ours, not the server's
  std::string mode, format;
  bool withTimeStamp = false;
  {
    std::lock_guard lock(FLock);
    // The old data connection is shut down under FLock, since OnDisconnect can clear the pointer
    // at any time.
    if (FDataConnection != nullptr) FDataConnection->Shutdown();
    FNoAnswerCounter = 0;
    // The mode is copied before ClosePort, so the new session asks for the same stream.
    mode = FReportMode;
    withTimeStamp = FWithTimeStamp;
    format = FFormatStr;
  }
  ClosePort();
  if (OpenPort(mode, withTimeStamp, format)) {
    Log("##### RecoverFromTCPError END, reopened #####");
    return true;
  }
  // Keeps the code from the failed OpenPort and replaces only its message.
  SetError(ErrorCode(), "TCP-Server lost, connection closed!");
  Log("##### RecoverFromTCPError END, TCP-Server lost, connection closed!");
  return false;
}

// ---- The data connection ---------------------------------------------------------------

void TQM_TcpReceiver::OnConnect(TTcpConnection& connection) {
  Log("TcpReceiver.ServerConnect: Peer=" + FormatIPv4(connection.PeerAddress()) + ":" +
      IntToText(connection.PeerPort()) + ", Local=" + FormatIPv4(connection.LocalAddress()) + ":" +
      IntToText(connection.LocalPort()));
  // Only the server we asked may stream to us.
  const bool accepted = connection.PeerAddress() == FServerAddress ||
                        (connection.PeerAddress() == connection.LocalAddress() &&
                         connection.PeerAddress() == 0x7F000001u);
  std::lock_guard lock(FLock);
  // Every connection gets an entry, even a refused one, so OnData finds it and drops its bytes.
  FConnections[&connection].PeerAccepted = accepted;
  if (!accepted) {
    LogErrorText(FLogId, "TcpReceiver.CheckPeer FALSE, socket=" + FormatIPv4(connection.PeerAddress()) +
                             ", TCP-Server-IP=" + FServerIP);
  }
}

void TQM_TcpReceiver::Deliver(const std::string& data) {
  // Counted before the callback so RecoverFromTCPError sees deliveries made during a test.
  ++FReceivedCount;
  if (FCallback) FCallback(data);
}

void TQM_TcpReceiver::DeliverArchiveChunk(const TArchiveFrameHeader& header, std::string_view chunk) {
  while (!chunk.empty() && !FClosing) {
    {
      std::lock_guard lock(FLock);
      // Refreshed on every loop, so a long wait for room does not count as silence.
      FLastReceivedMs = FClock.MonotonicMs();
      // The first frame that starts after the span's end completes the replay, and its bytes are
      // not delivered.
      if (FArchiveEndUtc && header.StartTime > *FArchiveEndUtc) {
        if (!FArchiveComplete) Log("TcpReceiver ignore received data; end time stamp reached");
        FArchiveComplete = true;
        return;
      }
    }
    // Paced by the owner's room (asked outside the lock: the owner's buffer
    // has a lock of its own): pieces that fit, and a pause while there is none.
    const size_t piece = std::min(chunk.size(), kArchivePiece);
    if (FFreeSpace && FFreeSpace() < piece) {
      std::unique_lock lock(FLock);
      FChanged.wait_for(lock, std::chrono::milliseconds(kPacingWaitMs), [&] { return FClosing.load(); });
      continue;
    }
    Deliver(std::string(chunk.substr(0, piece)));
    chunk.remove_prefix(piece);
  }
}

void TQM_TcpReceiver::OnData(TTcpConnection& connection, std::span<const uint8_t> bytes) {
  TDataConnectionState* state = nullptr;
  bool isArchive = false;
  {
    std::lock_guard lock(FLock);
    const auto found = FConnections.find(&connection);
    if (found == FConnections.end()) return;
    // The map node stays in place until OnDisconnect erases it, so the pointer stays usable
    // outside the lock.
    state = &found->second;  // only this connection's thread uses it
    // Read once under the lock so the rest of the call uses one consistent mode.
    isArchive = FIsArchive;
  }
  // A refused peer's data is dropped unread.
  if (!state->PeerAccepted) return;  // never authenticated, never delivered
  if (!state->Authenticated) {
    size_t used = 0;
    std::string token;
    state->Lines.Feed(bytes, [&](std::string_view line) {
      if (line.starts_with(kDataServerAuthLine)) {
        state->Authenticated = true;
        token = std::string(DataServerTokenOf(line));
        // Returning false stops the reader, and used tells how many bytes the AUTH line took.
        return false;  // what follows is the stream
      }
      Log("TcpReceiver.ServerExecuteLine: not an AUTH-String=" + std::string(line));
      return true;
    }, &used);
    // An overlong line before AUTH ends the connection.
    if (state->Lines.Broken()) {
      connection.Shutdown();
      return;
    }
    if (!state->Authenticated) return;
    // The bytes after the AUTH line in the same read are already stream data.
    bytes = bytes.subspan(used);
    std::lock_guard lock(FLock);
    FDataConnection = &connection;
    FToken = std::move(token);  // what our later requests show the server
    FLastReceivedMs = FClock.MonotonicMs();
    // For an archive, this starts the first GETDATA on the next poll.
    FGetRequestNeeded = FIsArchive;
  }
  {
    std::lock_guard lock(FLock);
    // Only the latest authenticated connection delivers; earlier ones are ignored.
    if (&connection != FDataConnection) return;
    FLastReceivedMs = FClock.MonotonicMs();
  }
  if (isArchive) {
    if (!state->Frames.Feed(bytes, [&](const TArchiveFrameHeader& header, std::string_view chunk) {
          DeliverArchiveChunk(header, chunk);
        })) {
      // A malformed archive frame ends the connection with a format error.
      SetError(QM_Err_ReceiveServerFailed, "TcpReceiver.ServerExecuteArchive.Exception(EFormat): " +
                                               state->Frames.Error());
      connection.Shutdown();
    }
    return;
  }
  state->Lines.Feed(bytes, [&](std::string_view line) {
    // Empty lines are skipped, because an empty delivery tells the owner the stream failed.
    if (!line.empty()) Deliver(std::string(line));
    return true;
  });
  if (state->Lines.Broken()) {
    SetError(QM_Err_ReceiveServerFailed, "TcpReceiver.ServerExecuteLine.Exception(EFormat): line too long");
    connection.Shutdown();
  }
}

void TQM_TcpReceiver::OnDisconnect(TTcpConnection& connection, const TSocketResult& reason) {
  bool wasData = false;
  {
    std::lock_guard lock(FLock);
    FConnections.erase(&connection);
    // Only the data connection's end matters; other connections are just forgotten.
    if (&connection == FDataConnection) {
      wasData = true;
      FDataConnection = nullptr;
      FConnected = false;
      // Wakes ClosePort waiting for the server to close the data connection.
      FChanged.notify_all();
    }
  }
  if (!wasData) {
    Log("TcpReceiver.ServerDisconnect: NOT DataConnection");
    return;
  }
  // During a close or a reopen the end was expected, so no error is reported.
  if (FClosing) return;
  if (reason.status == TSocketStatus::Failed) {
    SetError(QM_Err_ReceiveServerFailed, "TcpReceiver.ServerExecuteLine.SocketException: " + reason.text);
  }
  SetError(QM_Err_ServerDown, "TCP-Server has closed");
  LogErrorText(FLogId, "TcpReceiver.ServerDisconnect TCP-Server has closed");
  // The empty delivery tells the owner the stream ended; the reason is in ErrorCode.
  Deliver(std::string());
}

}  // namespace orb
