/*
 * Drives a network counter over two kinds of TCP traffic: short management requests (CONNECT,
 * DISCONN, TRYBABY and commands), each sent on a new client connection to the counter's management
 * port, and a data link that the counter opens back to a TTcpServer run here. Open starts the
 * server, registers with CONNECT and waits for the link and its peer type, and ClosePort, StopData
 * and StopServer undo this. The link's callbacks run on the server's connection thread and feed
 * FDecoder, whose sink calls update state that the report thread reads; FLinkLock and FLinkChanged
 * guard and signal FDataLink and FPeerSeen. On the report thread CheckDeviceClosed reopens after
 * an unexpected drop or the daily interval, and WatchDataFlow runs a liveness test on its own
 * thread when data stop.
 */
#include "devices/network/QM_NetworkDevice.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include "debuglog/LogUnit.h"
#include "devices/network/MissingDisconnects.h"
#include "platform/NumberFormat.h"
#include "platform/SocketAddress.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace {

constexpr std::string_view kTag = "TQM_NetworkDevice";
// Longest answer line read from the management port.
constexpr size_t kMaxAnswerLength = 256;
// Resends allowed after a busy answer, so one command goes out at most four times.
constexpr int kCommandRepeats = 3;
constexpr int kCommandRepeatPauseMs = 30;
constexpr int kRoundPauseMs = 100;
// Pause before the DISCONN that cancels a registration the counter still holds.
constexpr int kUnregisterPauseMs = 50;
// First byte of service commands: it never starts ignoring data, and with 'P' or 'Q' as second
// byte it marks a reset.
constexpr uint8_t kServiceByte = 0x85;

std::string Hex(std::string_view bytes) { return BytesToHex(bytes); }

// The liveness-test results after which the watch keeps waiting instead of reconnecting.
bool RecoverableTryFailure(TQM_Result code) {
  return code == QM_Err_ConnectFailed || code == QM_Err_RequestTimeout || code == QM_Err_RequestFailed ||
         code == QM_Err_RepeatRequest || code == QM_Err_PingFailed;
}

}  // namespace

// A pinger from the options is used as given; without one, a TSystemPinger on the management port
// is made and owned here, and FPinger refers to whichever exists.
TQM_NetworkDevice::TQM_NetworkDevice(int logId, std::string host, uint32_t address, IClock& clock,
                                     std::shared_ptr<TEvent> receiveEvent, TNetworkDeviceOptions options)
    : TQM_BaseDevice(logId, QM_Remote, 0, clock, std::move(receiveEvent)),
      TDeviceStreamSink(*this, "NetworkDevice: Receive buffer overflow, buffer cleared"),
      FHost(std::move(host)),
      FAddress(address),
      FManagementPort(options.ManagementPort),
      FPause(std::move(options.Pause)),
      FOwnPinger(options.Pinger != nullptr ? nullptr
                                           : std::make_unique<TSystemPinger>(options.ManagementPort, [logId](const std::string& text) {
                                               LogDebug(logId, "TQM_NetworkDevice.CheckIP: " + text);
                                             })),
      FPinger(options.Pinger != nullptr ? *options.Pinger : *FOwnPinger),
      FServerPort(options.ServerPort) {
  SetHasCommandList(true);
  SetDevicePath(DeviceIP() + ":" + IntToText(FManagementPort));
  Log(".Created: " + ToString());
}

TQM_NetworkDevice::~TQM_NetworkDevice() {
  // The liveness test may block in its request: wake it and wait for it
  // before the sockets it uses go away.
  FTryClient.Cancel();
  FTryThread.reset();
  FExtraClient.Cancel();
  FExtraThread.reset();
  // Set before the server stops, so OnDisconnect does not record the closing link as a loss.
  FDisconnectRequested = true;
  if (FServer) FServer->Stop();
}

std::string TQM_NetworkDevice::DeviceIP() const { return FormatIPv4(FAddress); }

std::string TQM_NetworkDevice::OwnAddressText() const {
  const uint32_t own = FServerIP.load();
  // Empty until a management connection has recorded the local address.
  return own == 0 ? std::string() : FormatIPv4(own) + ":" + IntToText(FServerPort.load());
}

std::string TQM_NetworkDevice::Target() const { return DeviceIP() + ":" + IntToText(FManagementPort); }

std::string TQM_NetworkDevice::ToString() const {
  std::string text = "QM_Network: Device=" + Target();
  if (FServerRunning) text += ", Server=0.0.0.0:" + IntToText(FServerPort.load()) + ", active=true";
  const TQM_PeerType peer = PeerType();
  text += std::string(", PeerType=") + (peer == ptColdfire ? "Coldfire" : peer == ptESP ? "ESP" : "unknown");
  if (peer == ptESP && !FHost.empty()) text += ", Host=" + FHost;
  return text;
}

bool TQM_NetworkDevice::ServerIsRunning() const { return FServerRunning.load(); }

bool TQM_NetworkDevice::DataLinkConnected() const {
  std::lock_guard lock(FLinkLock);
  return FDataLink != nullptr;
}

void TQM_NetworkDevice::SetToolsMode(bool tools, std::string password) {
  FToolsMode = tools;
  FPassword = std::move(password);
}

std::string TQM_NetworkDevice::SocketErrorText(const TSocketResult& result) {
  // Refusals, resets and time-outs read as the device being unreachable, unreachable routes as the
  // network; other errors keep their number and text.
  switch (result.errorNumber) {
    case ECONNRESET:
    case ETIMEDOUT:
    case ECONNREFUSED: return "No connection to network device";
    case EHOSTUNREACH:
    case ENETUNREACH: return "No connection to network";
    default: return "NetworkDevice.SocketError(" + IntToText(result.errorNumber) + "): " + result.text;
  }
}

void TQM_NetworkDevice::Log(std::string_view line) {
  // Lines starting with '.' get the class tag in front: ".OpenPort" is logged as
  // "TQM_NetworkDevice.OpenPort".
  if (!line.empty() && line[0] == '.') {
    LogDebug(LogId(), std::string(kTag) + std::string(line));
  } else {
    LogDebug(LogId(), line);
  }
}

void TQM_NetworkDevice::PauseMs(int ms) const {
  // A pause function from the options replaces the sleep when one was given.
  if (FPause) {
    FPause(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

// ---- Opening and closing -------------------------------------------------------

bool TQM_NetworkDevice::Reachable(std::string& reason) {
  // The echo is timed with the device clock only for the failure log.
  const int64_t start = Clock().MonotonicMs();
  const TEchoResult echo = FPinger.Echo(FAddress, kPingTimeoutMs);
  if (echo.Ok()) return true;
  reason = echo.StatusText();
  Log(".CheckIP(" + DeviceIP() + "): Ping failed (" + reason + ") after ticks=" + IntToText(Clock().MonotonicMs() - start));
  Log(".CheckIP PingErrorNumber=" + IntToText(echo.status));
  return false;
}

TQM_Result TQM_NetworkDevice::OpenPort(std::string& message) { return Open(message, TOpenKind::Fresh); }

TQM_Result TQM_NetworkDevice::Open(std::string& message, TOpenKind kind) {
  // Opening an open port does nothing.
  if (PortIsOpened()) return QM_No_Err;
  FOpenMs = 0;
  Log(".OpenPort " + Target());
  std::string reason;
  if (!Reachable(reason)) {
    message = "No connection to network device " + DeviceIP() + ": " + reason;
    SetError(QM_Err_ConnectFailed, message);
    Log(".OpenPort failed " + Target());
    return QM_Err_ConnectFailed;
  }
  // State of the previous link is reset before the server starts: no user assigned, watch off, no
  // loss and no disconnect asked for.
  FAssignedUser = 255;
  FLastDataMs = kNotWatched;
  FLinkLost = false;
  FDisconnectRequested = false;
  // A fresh open forgets the peer, so the new link's first bytes detect it again; a recovery or
  // daily reopen keeps it and lets the decoder check the first CDC block against the old link.
  if (kind == TOpenKind::Fresh) {
    FDecoder.ResetPeer();
    FPeerSeen = false;
    FHardFeatureWanted = false;
  } else {
    FDecoder.NoteReconnect(kind == TOpenKind::Daily);
  }
  TQM_Result code = StartServer();
  if (code == QM_No_Err) {
    // Each round sends CONNECT and, on success, waits for the counter to open the data link. A
    // failure ends the loop unless it asks for a repeat or a registration must first be cancelled.
    for (int round = 0; round < kRequestRounds; ++round) {
      if (round > 0) PauseMs(kRoundPauseMs);
      code = StartData();
      if (code == QM_No_Err) {
        if (WaitDataLink(true, kDataLinkWaitMs)) {
          Log(".OpenPort DataConnection connected");
          // The first command's rule depends on the kind of counter, which
          // its first bytes tell: a caller that writes at once after the
          // open must not find it unknown.
          if (kind == TOpenKind::Fresh && !WaitPeer(kPeerWaitMs)) Log(".OpenPort no data yet, peer unknown");
          // Armed unless the peer is a ColdFire; DeviceWrite acts on it only for an ESP peer.
          FFirstCommand = PeerType() != ptColdfire;
        } else {
          message = "No Data connection to " + DeviceIP() + ". Please check firewall settings";
          Log(".OpenPort: " + message);
          SetError(QM_Err_RequestFailed, message);
          code = QM_Err_RequestFailed;
        }
        break;
      }
      // With no registration to cancel, only QM_Err_RepeatRequest starts another round.
      if (!FDisconnectOwed) {
        if (code != QM_Err_RepeatRequest) break;
        continue;
      }
      if (code == QM_TooManyUser) Log(".OpenPort fehlende Abmeldung wiederholen");
      // StopData sets its own error, so the CONNECT failure and its message are saved and put back
      // afterwards.
      const TQM_Result saved = code;
      const std::string savedMessage = ErrorMessage();
      PauseMs(kUnregisterPauseMs);
      StopData();
      SetError(saved, savedMessage);
      code = saved;
      // Too many users or already connected is retried only in the first three rounds and outside
      // tools mode, after the stale registration was cancelled.
      if ((saved == QM_TooManyUser || saved == QM_Err_AlreadyConnected) && round < 3 && !FToolsMode) {
        Log(".OpenPort Too many user/ Already connected -> retry");
        code = QM_Err_RepeatRequest;
      }
      if (code != QM_Err_RepeatRequest) break;
    }
  }
  // Tools mode also logs in once the link stands; a failed login fails the open.
  if (code == QM_No_Err && FToolsMode && !Login()) code = ErrorCode();
  if (code != QM_No_Err) {
    // Any failure stops the server again before it is reported.
    StopServer();
    Log(".OpenPort failed " + Target());
    message = code == QM_Err_RepeatRequest ? "Connect to " + Target() + " failed - command execution denied"
                                           : ErrorMessage();
    SetError(code, message);
    return code;
  }
  QuitError();
  SetPortIsOpened(true);
  // The open time starts both the daily reconnect interval and the data watch.
  FOpenMs = Clock().MonotonicMs();
  FLastDataMs = FOpenMs;
  FFlashReadTries = 0;
  Log(".OpenPort ok " + Target());
  // An ESP peer seen during this open is asked for its hard features now that the port is open.
  if (FHardFeatureWanted.exchange(false)) StartReadHardFeature();
  return QM_No_Err;
}

bool TQM_NetworkDevice::Login() {
  // A ColdFire first gets the single byte 0x80; then a password, if any, follows 0x85 0x12, and
  // 0x85 0x10 is sent last. A failed write returns false with its error left set.
  if (PeerType() == ptColdfire) {
    Log(".OpenPort ToolsMode -> send ClearBuffer cmd");
    if (DeviceWrite("\x80") != QM_No_Err) return false;
  }
  if (!FPassword.empty()) {
    Log(".OpenPort DoLogin");
    if (DeviceWrite(std::string("\x85\x12") + FPassword) != QM_No_Err) {
      Log("Login falied");
      SetError(ErrorCode(), "Login failed: invalid password");
      return false;
    }
    Log(".OpenPort Login successful");
  }
  return DeviceWrite("\x85\x10") == QM_No_Err;
}

TQM_Result TQM_NetworkDevice::StartServer() {
  // A running server is reused.
  if (FServer) return QM_No_Err;
  Log(".StartServer");
  FServer = std::make_unique<TTcpServer>(static_cast<ITcpConnectionHandler&>(*this));
  Log(".StartServer.activate");
  const TSocketResult started = FServer->Start(0, FServerPort.load());
  if (!started.Ok()) {
    const std::string message = ".StartServer.activate failed: " + started.text;
    Log(message);
    SetError(QM_Err_StartServerFailed, message);
    FServer.reset();
    return QM_Err_StartServerFailed;
  }
  // The port the server actually got is stored, since LinkAddress sends it to the counter with
  // each request.
  FServerPort = FServer->Port();
  FServerRunning = true;
  Log(" Server started on port: " + IntToText(FServerPort.load()) + " = 0x" + IntToHex(FServerPort.load(), 4));
  return QM_No_Err;
}

void TQM_NetworkDevice::StopServer(bool unregister) {
  if (!FServer) return;
  Log(".StopServer");
  // Taken before StopData, which may end the link, so the wait below runs only when a link or
  // registration existed.
  const bool linked = DataLinkConnected() || FDisconnectOwed;
  if (unregister) StopData();
  if (linked) WaitDataLink(false, kDataLinkGoneWaitMs);
  // Set before Stop, so the disconnect it causes is not recorded as a loss by OnDisconnect.
  FDisconnectRequested = true;
  if (FServer->ConnectionCount() > 0)
    Log(".StopServer: Server has still connections(" + IntToText(FServer->ConnectionCount()) + ") -> clear it");
  FServer->Stop();  // joins the data-link thread
  FServer.reset();
  FServerRunning = false;
  {
    std::lock_guard lock(FLinkLock);
    FDataLink = nullptr;
  }
  Log(".StopServer: Server stopped: " + Target());
}

void TQM_NetworkDevice::ClosePort() {
  // A port that never opened only has its server stopped.
  if (!PortIsOpened()) {
    StopServer();
    return;
  }
  Log("### Close NetworkDevice " + Target() + " ###");
  std::string reason;
  // When reachable, the awaited answer is dropped, tools mode is left, DISCONN is sent until it
  // stops asking for a repeat, and a link that does not go within the wait is shut down.
  if (Reachable(reason)) {
    if (const TCmdResponseType awaited = Pacing().SetCmdResponse(crt_none); awaited != crt_none)
      Log("TQM_NetworkDevice.ClosePort: clear CmdResponse=" + IntToText(awaited));
    if (FToolsMode) DeviceWrite("\x85\x11");
    TQM_Result code = QM_Err_RepeatRequest;
    for (int round = 0; round < kRequestRounds && code == QM_Err_RepeatRequest; ++round) code = StopData();
    if (code == QM_No_Err && !WaitDataLink(false, kDataLinkGoneWaitMs)) {
      Log("### NetworkDevice.ClosePort: DeviceDataConnection NOT closed -> force");
      ShutdownDataLink();
    }
    StopServer();
    SetPortIsOpened(false);
    return;
  }
  Log("TQM_NetworkDevice.ClosePort " + Target() + ": no connection -> do not send DISCONNECT");
  // Unreachable: no DISCONN can go out, so unless a reset was sent the registration is noted in
  // MissingDisconnects for a later CONNECT to cancel.
  if (!FResetCmdSent) {
    const std::string entry = TMissingDisconnects::Entry(FAssignedUser.load(), FServerPort.load());
    MissingDisconnects().Add(entry);
    Log("TQM_NetworkDevice.ClosePort added missing disconnect " + entry);
  }
  SetPortIsOpened(false);
  FDisconnectOwed = false;
  ShutdownDataLink();
  StopServer(false);
  Log("TQM_NetworkDevice.ClosePort END");
}

bool TQM_NetworkDevice::WaitDataLink(bool connected, int timeoutMs) {
  std::unique_lock lock(FLinkLock);
  // Returns false when the time-out passes before the link's presence equals connected.
  return FLinkChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return (FDataLink != nullptr) == connected; });
}

bool TQM_NetworkDevice::WaitPeer(int timeoutMs) {
  std::unique_lock lock(FLinkLock);
  // Wakes when the peer is seen or the link is gone, but returns true only when the peer was seen.
  return FLinkChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return FPeerSeen.load() || FDataLink == nullptr; }) &&
         FPeerSeen.load();
}

void TQM_NetworkDevice::ShutdownDataLink() {
  // Set before the shutdown, so OnDisconnect treats the closing link as asked for.
  FDisconnectRequested = true;
  std::lock_guard lock(FLinkLock);
  if (FDataLink != nullptr) FDataLink->Shutdown();
}

// ---- Management requests -----------------------------------------------------------

TQM_NetworkDevice::TReply TQM_NetworkDevice::Request(TTcpClient& client, std::string_view bytes) {
  TReply reply;
  // Each request uses a new connection: connect, write, read one line of at most kMaxAnswerLength
  // bytes, close. reply.code is set only when the connect fails; write and read results are left
  // in reply.read for the caller.
  const TSocketResult connected = client.Connect(FAddress, FManagementPort, kConnectTimeoutMs);
  if (!connected.Ok()) {
    const std::string text = SocketErrorText(connected);
    Log("NetworkDevice.SocketError=" + IntToText(connected.errorNumber) + " -> " + text);
    SetError(QM_Err_ConnectFailed, text);
    reply.code = QM_Err_ConnectFailed;
    return reply;
  }
  // The first successful connection records the local address used.
  if (!FServerIP.load()) FServerIP = client.LocalAddress();
  reply.read = client.Write(bytes, kConnectTimeoutMs);
  if (reply.read.Ok()) reply.read = client.ReadLine(reply.answer, kMaxAnswerLength, kRequestAnswerTimeoutMs);
  client.Close();
  return reply;
}

TQM_Result TQM_NetworkDevice::StartData() {
  TTcpClient client;
  Log(".StartData: Peer=" + FHost + ":" + IntToText(FManagementPort));
  const TSocketResult connected = client.Connect(FAddress, FManagementPort, kConnectTimeoutMs);
  if (!connected.Ok()) {
    const std::string text = SocketErrorText(connected);
    Log(".StartData.Connect failed: " + text);
    SetError(QM_Err_ConnectFailed, text);
    return QM_Err_ConnectFailed;
  }
  FServerIP = client.LocalAddress();
  Log(".ServerIP: " + FormatIPv4(FServerIP.load()) + " = 0x" + IntToHex(FServerIP.load(), 8));
  // A reopen after a loss reuses the user id the counter had assigned, kept in FOldUserId, so it
  // registers under the same id.
  const uint8_t user = FOldUserId != 255 ? FOldUserId : Identity().UserID();
  const std::string request = EncodeRequest("CONNECT", user, LinkAddress(FServerPort.load()));
  Log(".StartData " + Hex(request) + " -> Warte auf Antwort");
  client.Write(request, kConnectTimeoutMs);
  const TConnectAnswer answer = ReadConnectAnswer(client);
  client.Close();
  Log(".StartData Antwort=" + answer.text);
  // A closed connection without any answer is a failed request, not a refusal.
  if (answer.read.status == TSocketStatus::Closed && answer.text.empty()) {
    const std::string message = "CONNECT-Request failed: TCP-connection closed";
    Log(".StartData failed: " + message);
    SetError(QM_Err_RequestFailed, message);
    return QM_Err_RequestFailed;
  }
  TConnectOutcome outcome = ClassifyConnectAnswer(answer, Target(), user);
  if (outcome.code == QM_No_Err) {
    Log(".StartData successful");
    // FOldUserId goes back to 255 once registered, so a later open uses the identity's user id.
    FOldUserId = 255;
    FLastDataMs = Clock().MonotonicMs();
    return QM_No_Err;
  }
  if (outcome.code == QM_Err_AlreadyConnected) {
    Log(".StartData failed: already connected");
    FDisconnectOwed = true;
  }
  if (outcome.code == QM_TooManyUser) {
    std::optional<std::string> missing = MissingDisconnects().TakeForUser(user);
    if (missing) Log(".StartData found misssing disconnect " + *missing);
    if (!answer.userTable.empty()) {
      Identity().SetUserConnected(answer.userTable);
      outcome.message += ". " + Identity().ConvertConnectedUsersBinToAnsi(answer.userTable, FormatIPv4(FServerIP.load()));
      // Our own address in the table: the counter still holds the old
      // registration, so it is cancelled (with its old port) and retried.
      const uint32_t own = FServerIP.load();
      // Own address, high byte first; user n's entry is the four bytes at offset 4*(n-1), so user
      // 2 compares bytes 4 to 7.
      const std::string ownBytes = {static_cast<char>(own >> 24), static_cast<char>(own >> 16),
                                    static_cast<char>(own >> 8), static_cast<char>(own)};
      // Only then is the missing disconnect replayed: FDisconnectString and FDisconnectOwed make
      // Open send DISCONN with the old port and try again.
      if (missing && user >= 1 && user <= 4 && answer.userTable.compare(4 * (user - 1), 4, ownBytes) == 0) {
        FDisconnectString = *missing;
        FDisconnectOwed = true;
        Log(".StartData Abmeldung zu missingDisconnect=" + *missing + " wiederholen");
      }
    }
    Log(".StartData response ab -> " + outcome.message);
  }
  SetError(outcome.code, outcome.message);
  return outcome.code;
}

TQM_Result TQM_NetworkDevice::StopData() {
  // Nothing to cancel when no disconnect is owed and no link stands.
  if (!FDisconnectOwed && !DataLinkConnected()) return QM_No_Err;
  uint16_t port = FServerPort.load();
  // A replayed missing disconnect ends with four hex digits of the old port: a string ending
  // "1F90" unregisters port 0x1F90 (8080) instead of the current one; it is used once.
  if (!FDisconnectString.empty()) {
    uint32_t oldPort = 0;
    if (TryHexTextToUInt32(std::string_view(FDisconnectString).substr(FDisconnectString.size() - 4), oldPort))
      port = static_cast<uint16_t>(oldPort);
    FDisconnectString.clear();
  }
  Log(".StopData: Peer=" + FHost + ":" + IntToText(FManagementPort));
  // The user id assigned over the data link is preferred; 255 means none yet.
  const uint8_t user = FAssignedUser.load() != 255 ? FAssignedUser.load() : Identity().UserID();
  // Set before the request, so the link the counter drops in reply is not recorded as a loss.
  FDisconnectRequested = true;
  TTcpClient client;
  const TReply reply = Request(client, EncodeRequest("DISCONN", user, LinkAddress(port)));
  TQM_Result code = reply.code;
  std::string message;
  if (code == QM_No_Err) {
    if (reply.answer == "ok") {
      Log(".StopData successful");
    } else if (reply.read.status == TSocketStatus::Closed && reply.answer.empty()) {
      code = QM_Err_RequestFailed;
      message = "DISCONN-Request failed: TCP connection closed";
    } else if (reply.answer.empty()) {
      code = QM_Err_RequestTimeout;
      message = "Request DISCONN timed out";
      Log(".StopData DisconnectSocket");
    } else if (reply.answer.starts_with("fe")) {
      code = QM_Err_RepeatRequest;
      message = "repeat DISCONN-Request(" + reply.answer + ")";
    } else {
      code = QM_Err_RequestDenied;
      message = "Request DISCONN failed: " + reply.answer;
    }
    if (code != QM_No_Err) SetError(code, message);
  }
  // On any failure other than a repeat the flag is cleared again, so a later drop of the link
  // counts as a loss; only a repeat keeps the disconnect owed for the next try.
  if (code != QM_No_Err && code != QM_Err_RepeatRequest) FDisconnectRequested = false;
  if (code != QM_Err_RepeatRequest) FDisconnectOwed = false;
  return code;
}

// ---- Commands -------------------------------------------------------------------------

TQM_Result TQM_NetworkDevice::DeviceWrite(std::string_view bytes) {
  // An empty command succeeds without being sent.
  if (bytes.empty()) return QM_No_Err;
  const uint8_t first = static_cast<uint8_t>(bytes[0]);
  // The first version command after an ESP peer was seen is not sent; exchange clears the flag on
  // the first write, whatever that write is.
  if (FFirstCommand.exchange(false) && PeerType() == ptESP && (first == 0x01 || first == 0x80 || first == 0x81)) {
    Log(".DeviceWrite(" + Hex(bytes) + "): ignore first version command");
    return QM_No_Err;
  }
  // The three bytes 0x85 'B' 0x01 ask for the connected users, so the decoder delivers the next
  // matching payload.
  if (bytes == std::string_view("\x85" "B\x01", 3)) {
    Log(".DeviceWrite -> ReadConnectedUsers");
    FDecoder.SetReadConnectedUsers(true);
  }
  // Commands with the high bit set, except 0x85 and 0xBC to 0xBF, make the decoder drop data until
  // the counter reports a cleared buffer: 0x81 does, 0x85 and 0xBE do not.
  const bool startsIgnoring = (first & 0x80) != 0 && first != kServiceByte && !(first >= 0xBC && first <= 0xBF);
  const bool wasIgnoring = FDecoder.IgnoringUntilInterrupted();
  if (startsIgnoring) {
    Log(".DeviceWrite(" + Hex(bytes) + "): IgnoreDataUntilStreamInterrupted ###");
    FDecoder.SetIgnoreUntilInterrupted(true);
    // Cleared now, not after the answer: the counter's answer to the
    // command may come over the data link before the request's own "ok",
    // and it must not be cleared with the old data.
    ReceiveBuffer().Clear();
  }
  TQM_Result code = SendServerCmd(bytes);
  for (int repeat = 0; repeat < kCommandRepeats && code == QM_Err_RepeatRequest; ++repeat) {
    Log(".DeviceWrite: Repeat");
    PauseMs(kCommandRepeatPauseMs);
    code = SendServerCmd(bytes);
  }
  if (code == QM_No_Err) {
    Log("{" + Hex(bytes) + "}");
    // A sent 0x85 'P' or 0x85 'Q' marks a reset, which changes how the watch reads the next
    // silence and how a close is noted.
    if (bytes.size() >= 2 && first == kServiceByte && (bytes[1] == 'P' || bytes[1] == 'Q')) {
      FResetCmdSent = true;
      Log(".DeviceWrite ResetCmdSent");
    }
  } else if (code == QM_Err_RequestDenied && bytes.size() >= 2 && first == kServiceByte && bytes[1] == 0x12) {
    SetError(code, "Login failed: invalid password");
  }
  // A failed command puts the ignore flag back as it was, so data keep flowing.
  if (startsIgnoring && code != QM_No_Err) {
    Log(".DeviceWrite(" + Hex(bytes) + ") failed -> restore IgnoreDataUntilStreamInterrupted " + (wasIgnoring ? "true" : "false"));
    FDecoder.SetIgnoreUntilInterrupted(wasIgnoring);
  }
  return code;
}

TQM_Result TQM_NetworkDevice::SendServerCmd(std::string_view command) {
  if (command.size() > kMaxCommandLength) {
    SetError(QM_Err_BadFormat, "CMD too long (" + IntToText(command.size()) + ")");
    return QM_Err_BadFormat;
  }
  std::string reason;
  // After a failed or unanswered request, each command is preceded by a ping until one succeeds.
  if (FPingNeeded && !Reachable(reason)) {
    SetError(QM_Err_ConnectFailed, "No connection to network device " + DeviceIP() + ": " + reason);
    Log(".SendServerCmd failed " + Target());
    return QM_Err_ConnectFailed;
  }
  if (const int delay = Pacing().GetDelayNextCmdMs(); delay > 0) {
    // For an ESP peer a pending 1 ms delay is cleared without waiting; any other delay is slept
    // through.
    if (PeerType() == ptESP && delay == 1) {
      Pacing().SetDelayNextCmdMs(0);
    } else {
      Log(".SendServerCommand: delay cmd [ms] " + IntToText(delay));
      PauseMs(delay);
    }
  }
  const std::string request = EncodeCommand(LinkAddress(FServerPort.load()), command);
  const std::string text = Hex(request).substr(0, 40);
  Log(".SendServerCmd " + text + " -> Warte auf Antwort");
  TTcpClient client;
  const TReply reply = Request(client, request);
  if (reply.code != QM_No_Err) {
    FPingNeeded = true;
    Log(".SendServerCmd.Connect (" + Hex(command.substr(0, 10)) + (command.size() > 10 ? "..." : "") + ") failed" +
        ErrorMessage());
    return reply.code;
  }
  Log(".SendServerCmd Antwort=" + reply.answer);
  if (reply.answer == "ok") {
    FPingNeeded = false;
    QuitError();
    // Only an accepted command is kept as the last command byte and passed to the pacing rules.
    FLastCommandByte = static_cast<uint8_t>(command[0]);
    Pacing().ApplyCommandPacing(command);
    return QM_No_Err;
  }
  if (reply.read.status == TSocketStatus::Closed && reply.answer.empty()) {
    SetError(QM_Err_RequestFailed, "Command (" + Hex(command) + ") failed: TCP connection closed");
    return QM_Err_RequestFailed;
  }
  if (reply.answer.empty()) {
    FPingNeeded = true;
    Log(".SendServerCmd DisconnectSocket");
    SetError(QM_Err_RequestTimeout, "Request " + text + " timed out -> PingNeeded");
    return QM_Err_RequestTimeout;
  }
  // "bu" or an answer starting with "fe" means busy; DeviceWrite resends these.
  if (reply.answer == "bu" || reply.answer.starts_with("fe")) {
    SetError(QM_Err_RepeatRequest, "Command execution denied (busy), please repeat CMD");
    return QM_Err_RepeatRequest;
  }
  SetError(QM_Err_RequestDenied, "Request " + text + " failed: " + reply.answer);
  return QM_Err_RequestDenied;
}

// ---- Data-flow watch (report thread) ------------------------------------------------

bool TQM_NetworkDevice::CheckDeviceClosed() {
  // A counter told to reset drops its link: that is the reset, which the
  // data-flow watch answers after the counter's pause.
  if (FLinkLost.exchange(false) && !FResetCmdSent) {
    // The data-link thread only recorded the loss; the server is stopped
    // here, never on its own thread. The link is then made again, so that
    // a counter that dropped it keeps delivering; only when that fails is
    // the device closed.
    Log(".ServerDisconnect: unexpected -> StopData");
    FDisconnectOwed = true;
    StopData();
    Log(".ServerDisconnect: unexpected -> StopServer");
    StopServer();
    SetPortIsOpened(false);
    // The assigned user is kept, so StartData registers again under the same id.
    FOldUserId = FAssignedUser.load();
    std::string message;
    TQM_Result code = QM_Err_RepeatRequest;
    // Reopened as a recovery, so the decoder checks the first CDC block of the new link against
    // the old one.
    for (int round = 0; round < kRequestRounds && code == QM_Err_RepeatRequest; ++round)
      code = Open(message, TOpenKind::Recovery);
    if (code == QM_No_Err) {
      Log(".ServerDisconnect: data connection reopened");
      SetError(QM_No_Err_Recovered, "Network device: data connection lost and reopened");
      return false;
    }
    Log(".ServerDisconnect -> QM_Err_Disconnected");
    SetError(QM_Err_Disconnected, "Network device closed the data connection: " + message);
    return true;
  }
  // Tools mode has no daily reconnect and no data watch.
  if (!PortIsOpened() || FToolsMode) return false;
  // The daily reconnect goes first: a fresh link also restarts the watch.
  if (Clock().MonotonicMs() - FOpenMs > kReconnectAfterMs) {
    Log("CheckReconnect: more than one day elapsed");
    ClosePort();
    std::string message;
    if (Open(message, TOpenKind::Daily) != QM_No_Err) {
      Log("CheckReconnect: open failed " + message);
      return true;
    }
  }
  return WatchDataFlow();
}

bool TQM_NetworkDevice::WatchDataFlow() {
  // A finished liveness thread moves the state to Finished, so RecoverFromTCPError reads its
  // result.
  if (FTryState == TTryState::Running && FTryThread && FTryThread->Finished()) FTryState = TTryState::Finished;
  const int64_t last = FLastDataMs.load();
  // kNotWatched, set while opening, turns the watch off until the open completes.
  if (last == kNotWatched) return false;
  const int64_t silentMs = Clock().MonotonicMs() - last;
  // Within kDataTimeoutMs of the last data nothing happens, unless a reset was sent and the
  // silence is past the link's read time-out.
  if (silentMs <= kDataTimeoutMs) {
    // After a reset command the data link's first read time-out is the reset.
    if (!FResetCmdSent || silentMs <= kDataLinkReadTimeoutMs) return false;
    Log(".ServerExecute: device resetted");
  }
  Log("NetworkDevice: ReceiveTimeExceeded");
  // When ReceivedSec() is 0, the silence is reported as a hardware fault with no reconnect, and
  // the watch restarts from now.
  if (ReceivedSec() == 0) {
    const std::string message = "NetworkDevice does not send measurement data: Please check measurement hardware!";
    Log(message + " -> no recover");
    SetError(QM_HardwareFault, message);
    FLastDataMs = Clock().MonotonicMs();
    return true;
  }
  RecoverFromTCPError();
  // True when the recovery left an error.
  return ErrorCode() != QM_No_Err;
}

void TQM_NetworkDevice::RecoverFromTCPError() {
  if (FResetCmdSent) {
    SetError(QM_Err_DeviceResetted, "Device Resetted");
    // After a reset the first silence only sets bit 2 of FErrorFlags and returns; the next one
    // reconnects. DataArrived clears the flags when data come back.
    if ((FErrorFlags.fetch_or(2) & 2) == 0) {
      Log(".RecoverFromTCPError device resetted");
      return;
    }
    ConnectionLost();
    return;
  }
  // Bit 2 marks that a silence was seen; bit 4, set below, that a liveness test already passed
  // while no data followed.
  const uint8_t flags = FErrorFlags.fetch_or(2) | 2;
  Log(".RecoverFromTCPError FErrorFlags=" + IntToHex(flags, 2) + " #####");
  if (!DataLinkConnected()) {
    Log(".RecoverFromTCPError connection for measurement data already closed");
    ConnectionLost();
    return;
  }
  const int64_t now = Clock().MonotonicMs();
  // Cleared starts a TRYBABY test on its own thread, Running waits for it, and Finished falls
  // through to judge FTryCode; the first two restart the silence clock, so the watch does not act
  // again at once.
  switch (FTryState) {
    case TTryState::Cleared:
      if (FNoAnswerCounter == 0) {
        SetError(QM_Err_DataTransferInterrupted, "Network device: Data transfer interrupted. Please wait...");
        Log(".RecoverFromTCPError Peer antwortet nicht (QM_Err_DataTransferInterrupted) -> 1. TRY-Request ausführen");
      }
      StartLivenessTest();
      FLastDataMs = now;
      return;
    case TTryState::Running:
      FLastDataMs = now;
      Log("##### RecoverFromTCPError END, TryIsRunning #####");
      return;
    case TTryState::Finished: break;
  }
  FTryThread.reset();
  FTryState = TTryState::Cleared;
  // The first passing test clears the error and waits again; a second pass with still no data
  // reconnects.
  if (FTryCode == QM_No_Err) {
    if ((flags & 4) == 0) {
      FErrorFlags |= 4;
      FNoAnswerCounter = 0;
      FLastDataMs = now;
      QuitError();
      Log("##### RecoverFromTCPError END, Verbindung besteht noch #####");
      return;
    }
    Log(".RecoverFromTCPError FErrorFlags=" + IntToHex(flags, 2) + " TRY-Request antwortet ok, aber kein Empfang -> ClosePort");
    ConnectionLost();
    return;
  }
  // Unreachable, timed-out or busy tests keep waiting and are counted; after three the message
  // asks to check device and network.
  if (RecoverableTryFailure(FTryCode)) {
    FErrorFlags &= static_cast<uint8_t>(~4);
    const int count = ++FNoAnswerCounter;
    SetError(FTryCode, "Network device: Data transfer interrupted (" + IntToText(count) + "). " +
                           (count > 3 ? "Please check device and network." : "Please wait..."));
    Log("### Peer antwortet nicht (" + IntToText(count) + ") -> weiter warten, ErrorCode=" + IntToText(FTryCode) + " ###");
    FLastDataMs = now;
    return;
  }
  Log("##### RecoverFromTCPError TRY-Request failed -> CF lost connection");
  ConnectionLost();
}

void TQM_NetworkDevice::ConnectionLost() {
  Log(".RecoverFromTCPError connection lost");
  ShutdownDataLink();
  // Owed, so StopServer's StopData still cancels the registration although the link is down.
  FDisconnectOwed = true;
  StopServer();
  SetPortIsOpened(false);
  // After a reset the counter gets time to restart, 3000 ms for an ESP peer and 1000 ms otherwise,
  // and the reset mark is cleared.
  if (FResetCmdSent.exchange(false)) PauseMs(PeerType() == ptESP ? 3000 : 1000);
  FNoAnswerCounter = 0;
  FOldUserId = FAssignedUser.load();
  TQM_Result code = QM_Err_RepeatRequest;
  std::string message;
  for (int round = 0; round < kRequestRounds && code == QM_Err_RepeatRequest; ++round) {
    Log(".RecoverFromTCPError -> OpenPort");
    code = Open(message, TOpenKind::Recovery);
  }
  if (code == QM_No_Err) {
    Log("##### RecoverFromTCPError: reopened  #####################");
    QuitError();
    return;
  }
  SetError(code, "Network device lost, connection closed!");
}

void TQM_NetworkDevice::StartLivenessTest() {
  // The state is Running before the thread starts, so the watch cannot start a second test;
  // FTryCode is read only once the state is Finished.
  FTryState = TTryState::Running;
  FTryThread = std::make_unique<TTCPThread>(LogId(), "(TestDataConnected)", [this] {
    FTryCode = TestDataConnected();
    return FTryCode == QM_No_Err;
  });
}

TQM_Result TQM_NetworkDevice::TestDataConnected() {
  // Pings first, so no request goes to an unreachable device; FTryClient is a member so the
  // destructor can cancel a blocking request.
  const TEchoResult echo = FPinger.Echo(FAddress, kPingTimeoutMs);
  if (!echo.Ok()) {
    Log(".TestDataConnected ping " + Target() + " failed -> do not send request");
    FTryMessage = "No connection to " + Target();
    return QM_Err_PingFailed;
  }
  const TSocketResult connected = FTryClient.Connect(FAddress, FManagementPort, kConnectTimeoutMs);
  if (!connected.Ok()) {
    FTryMessage = SocketErrorText(connected);
    return QM_Err_ConnectFailed;
  }
  std::string answer;
  TSocketResult read = FTryClient.Write(EncodeRequest("TRYBABY", FAssignedUser.load(), LinkAddress(FServerPort.load())),
                                        kConnectTimeoutMs);
  if (read.Ok()) read = FTryClient.ReadLine(answer, kMaxAnswerLength, kRequestAnswerTimeoutMs);
  FTryClient.Close();
  // Answers are sorted as in StopData: "ok" passes, a close without an answer fails, no answer
  // times out, "fe" asks for a repeat, anything else is denied.
  if (answer == "ok") return QM_No_Err;
  if (read.status == TSocketStatus::Closed && answer.empty()) {
    FTryMessage = "Test Data Connected failed: TCP connection closed";
    return QM_Err_RequestFailed;
  }
  if (answer.empty()) {
    FTryMessage = "Request TRYBABY timed out";
    return QM_Err_RequestTimeout;
  }
  if (answer.starts_with("fe")) {
    FTryMessage = "repeat TRYBABY-Request(" + answer + ")";
    return QM_Err_RepeatRequest;
  }
  FTryMessage = "Request TRYBABY failed: " + answer;
  return QM_Err_RequestDenied;
}

// ---- Requests on one-shot threads and the flash read ----------------------------------

void TQM_NetworkDevice::StartReadHardFeature() {
  FExtraThread.reset();  // an earlier request ended long ago or ends now
  // Set before the thread starts, so the decoder already routes a fast answer as hard features.
  FDecoder.SetHardFeatureRequested(true);
  FExtraThread = std::make_unique<TTCPThread>(LogId(), "(ReadHardFeature)", [this] { return ReadHardFeature(); });
}

bool TQM_NetworkDevice::ReadHardFeature() {
  const std::string command(kReadHardFeatureCommand);
  // The awaited answer becomes crt_ReadNVS, so an access or storage block ends the wait in
  // MatchCommandAnswer; the earlier value is restored only on failure.
  const TCmdResponseType previous = Pacing().SetCmdResponse(crt_ReadNVS);
  Log(".ReadHardFeature: Peer=" + Target());
  const std::string request = EncodeCommand(LinkAddress(FServerPort.load()), command);
  const std::string text = Hex(request).substr(0, 40);
  std::string failure;
  const TSocketResult connected = FExtraClient.Connect(FAddress, FManagementPort, kConnectTimeoutMs);
  if (!connected.Ok()) {
    failure = ".ReadHardFeature.Connect failed: " + SocketErrorText(connected);
  } else {
    std::string answer;
    TSocketResult read = FExtraClient.Write(request, kConnectTimeoutMs);
    if (read.Ok()) read = FExtraClient.ReadLine(answer, kMaxAnswerLength, kRequestAnswerTimeoutMs);
    FExtraClient.Close();
    if (answer == "ok") {
      Log(".ReadHardFeature successful");
      FLastCommandByte = static_cast<uint8_t>(command[0]);
      return true;
    }
    if (read.status == TSocketStatus::Closed && answer.empty()) {
      failure = "ReadHardFeature Connected failed: TCP connection closed";
    } else if (answer.empty()) {
      failure = "Request " + text + " timed out";
    } else if (answer.starts_with("fe")) {
      failure = "repeat CMD-Request(" + answer + ")";
    } else {
      failure = "Request " + text + " failed: " + answer;
    }
  }
  Log(".ReadHardFeature failed: " + failure);
  // On failure the decoder stops expecting hard features, so later storage and access blocks are
  // service data again.
  FDecoder.SetHardFeatureRequested(false);
  Pacing().SetCmdResponse(previous);
  return false;
}

bool TQM_NetworkDevice::PeekData(std::span<uint8_t> out) {
  // An ESP counter that showed itself only after the open is asked now.
  if (FHardFeatureWanted.exchange(false)) StartReadHardFeature();
  // Runs on each PeekData, so a pending flash read advances while the caller polls.
  ContinueFlashRead();
  return TQM_BaseDevice::PeekData(out);
}

void TQM_NetworkDevice::ContinueFlashRead() {
  if (!PortIsOpened() || FToolsMode || PeerType() != ptColdfire) return;
  // Counters that tell their serial number in the version need no read;
  // older firmware keeps no flash block.
  if (Identity().SerialNumberValue() != kUnknownSerial || Identity().FirmwareVersionNumber() <= 18) return;
  TDeviceServiceState& service = Service();
  // Only the start of a read counts as a try, so at most kFlashReadTries reads begin; a read in
  // progress is continued on each call.
  if (service.StatusReadFlash() == rfs_Done) return;
  if (service.StatusReadFlash() == rfs_Idle) {
    if (FFlashReadTries >= kFlashReadTries) return;
    ++FFlashReadTries;
    Log("NetworkDevice.GetSerialNumberValue -> ReadFlash");
  }
  service.ReadFlash();
}

// ---- Data link (connection thread) --------------------------------------------------

void TQM_NetworkDevice::OnConnect(TTcpConnection& connection) {
  // Runs on the server's connection thread when the counter opens the data link.
  Log(".ServerConnect: Peer=" + FormatIPv4(connection.PeerAddress()) + ":" + IntToText(connection.PeerPort()) +
      ", Me=" + FormatIPv4(connection.LocalAddress()) + ":" + IntToText(connection.LocalPort()));
  {
    std::lock_guard lock(FLinkLock);
    // A second link replaces the first, after an error is logged.
    if (FDataLink != nullptr && FDataLink != &connection) LogErrorText(LogId(), "TQM_NetworkDevice.ServerConnect: another DeviceDataConnection");
    FDataLink = &connection;
  }
  // Wakes WaitDataLink and WaitPeer after the lock is released.
  FLinkChanged.notify_all();
}

void TQM_NetworkDevice::OnData(TTcpConnection& connection, std::span<const uint8_t> bytes) {
  {
    std::lock_guard lock(FLinkLock);
    // Bytes from any connection other than the current data link are dropped.
    if (FDataLink != &connection) return;
  }
  // Decoded outside the lock, on the connection thread.
  FDecoder.Feed(bytes);
}

void TQM_NetworkDevice::OnDisconnect(TTcpConnection& connection, const TSocketResult& reason) {
  bool dataLink = false;
  {
    std::lock_guard lock(FLinkLock);
    dataLink = FDataLink == &connection;
  }
  if (!dataLink) {
    Log(".ServerDisconnect: not DeviceDataConnection!");
    return;
  }
  // Only recorded here (before the link is forgotten, so whoever sees it
  // gone also sees the loss): the report thread unregisters and stops the
  // server.
  if (!FDisconnectRequested) {
    const std::string entry = TMissingDisconnects::Entry(FAssignedUser.load(), FServerPort.load());
    MissingDisconnects().Add(entry);
    Log("TQM_NetworkDevice.ServerDisconnect added missing disconnect " + entry);
    if (reason.status == TSocketStatus::Failed) Log(".ServerDisconnect: " + reason.text);
    FLinkLost = true;
  }
  {
    std::lock_guard lock(FLinkLock);
    // Cleared only if still this connection, since a newer link may have replaced it.
    if (FDataLink == &connection) FDataLink = nullptr;
  }
  FLinkChanged.notify_all();
}

void TQM_NetworkDevice::WriteData(std::span<const uint8_t> bytes) {
  // ColdFire payloads are checked for time stamps before they go to the stream sink.
  if (PeerType() == ptColdfire) CheckTimeStampBytes(bytes);
  TDeviceStreamSink::WriteData(bytes);
}

void TQM_NetworkDevice::PeerDetected(TQM_PeerType peer) {
  Identity().InitPeerType(peer);
  // An ESP peer arms the first-command rule and its receive buffer gets SetNoEOL; its hard
  // features are asked for when the open completes or on the next PeekData.
  FFirstCommand = peer == ptESP;
  if (peer == ptESP) {
    ReceiveBuffer().SetNoEOL();
    FHardFeatureWanted = true;
  }
  {
    std::lock_guard lock(FLinkLock);
    // Set under FLinkLock, so WaitPeer cannot miss the change.
    FPeerSeen = true;
  }
  FLinkChanged.notify_all();
}

void TQM_NetworkDevice::DataArrived() {
  // Any useful data clear the error flags and the no-answer count, and restart the silence clock.
  FErrorFlags = 0;
  FNoAnswerCounter = 0;
  FLastDataMs = Clock().MonotonicMs();
}

void TQM_NetworkDevice::UserIdChanged(uint8_t userId) { FAssignedUser = userId; }

// The stream log is the next log id, written only when that log is active.
bool TQM_NetworkDevice::StreamLogEnabled() const { return LogId() >= 0 && LogActive(LogId() + 1); }

void TQM_NetworkDevice::StreamLog(std::string_view line) {
  if (LogId() >= 0) LogDebug(LogId() + 1, line);
}

}  // namespace orb
