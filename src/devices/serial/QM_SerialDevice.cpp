/*
 * Runs a counter on a serial port. Opening writes the register command and starts a reader thread,
 * which first tells an ESP counter from a ColdFire one by its first bytes. For a ColdFire counter
 * it passes the bytes straight to the stream sink; for an ESP counter it writes the queued
 * commands and reads, checks and feeds whole blocks. The reader only sets shared flags (FPortLost,
 * FReaderEnded, FRecoverNeeded); the caller's CheckDeviceClosed acts on them by closing, pausing,
 * reopening or re-registering. Port writes go through SerialWrite under FWriteLock, and ESP
 * commands wait in FCmdList under FCmdLock.
 */
#include "devices/serial/QM_SerialDevice.h"

#include <algorithm>
#include <array>
#include <condition_variable>

#include "debuglog/LogUnit.h"
#include "devices/network/ManagementRequests.h"
#include "devices/serial/ESPBufferAddress.h"
#include "platform/NumberFormat.h"
#include "protocol/PortCommands.h"
#include "protocol/ByteOrder.h"
#include "protocol/QM_ESPBlock.h"
#include "protocol/QM_Framing.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace {

constexpr uint8_t kLeadingByte = 0x01;
// DeviceWrite compares each command with these three bytes; a match tells the block decoder to
// read the connected users.
constexpr std::string_view kConnectedUsersCommand{"\x85" "B\x01", 3};
constexpr std::string_view kInterrupted = "Data transfer interrupted. Please check connection cable";
constexpr std::string_view kRecovered = "Data transmission recovered";
constexpr std::string_view kResetted = "Device resetted!";
constexpr std::string_view kSilent =
    "Serial device does not send measurement data: Please check measurement hardware and baud rate settings!";
constexpr size_t kStreamChunk = 4096;
// The longest wait at close for the queued commands to go out.
constexpr int64_t kDrainMs = 2 * TQM_SerialDevice::kBlockingReadMs;

// A view of the same bytes, so it is valid only while `text` is.
std::span<const uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Formats buffer addresses for log lines through AppendIntHex with a width of 8.
std::string Hex8(uint32_t value) {
  std::string text;
  AppendIntHex(text, value, 8);
  return text;
}

}  // namespace

// Only stores the settings; nothing is opened until OpenPort.
TQM_SerialDevice::TQM_SerialDevice(int logId, std::string path, int baud, IClock& clock,
                                   std::shared_ptr<TEvent> receiveEvent)
    : TQM_BaseDevice(logId, QM_Serial, 0, clock, std::move(receiveEvent)),
      TDeviceStreamSink(*this, "SerialDevice: Receive buffer overflow, buffer cleared"),
      FBaud(baud) {
  SetDevicePath(std::move(path));
}

// ClosePort stops and joins the reader thread before any member is destroyed.
TQM_SerialDevice::~TQM_SerialDevice() { ClosePort(); }

std::string TQM_SerialDevice::DisplayName() const {
  const std::string& path = DevicePath();
  // "/dev/ttyUSB0" becomes "ttyUSB0"; any other path is returned unchanged.
  return path.starts_with("/dev/") ? path.substr(5) : path;
}

std::string TQM_SerialDevice::ToString() const {
  std::string text = DisplayName() + ", Path=" + DevicePath() + ", Baud=" + IntToText(FBaud);
  if (PortIsOpened()) text += ", PortIsOpened";
  return text;
}

// ---- Opening and closing --------------------------------------------------------

TQM_Result TQM_SerialDevice::OpenPort(std::string& message) {
  // Closing first means a reopen starts with a stopped reader. Resetting the peer to ptUnknown
  // makes Run detect the peer again through CheckPeer.
  ClosePort();
  Log(FDbgTag + ".OpenPort " + ToString() + (BlockingIO() ? " (BlockingIO)" : ""));
  Identity().SetCFUserID(255);
  Identity().InitPeerType(ptUnknown);
  SetHasCommandList(false);
  SetORCReportHeader(0xFFFF);
  SetORCChannelCount(0);
  Pacing().SetCmdResponse(crt_none);
  FBlocks.ResetPeer();
  FRecoverNeeded = false;
  FResetCmdSent = false;
  FRecoverAfterReset = false;
  FRepeatKnown = false;
  // Registers with the bare register byte; reopens use OpenCommand, which can add the user.
  TQM_Result result = OpenLink(std::string(1, static_cast<char>(port_cmd::kRegister)));
  // Entering context-tool mode is wrapped in two pauses. A failed write turns into the result, and
  // its message is returned.
  if (result == QM_No_Err && ContextTool()) {
    WaitMs(kContextToolPauseMs);
    if (SerialWrite(port_cmd::kEnterContextTool)) {
      WaitMs(kContextToolPauseMs);
    } else {
      result = ErrorCode();
    }
  }
  if (result != QM_No_Err) message = ErrorMessage();
  return result;
}

void TQM_SerialDevice::WaitMs(int64_t ms) const {
  std::mutex mutex;
  std::condition_variable never;
  std::unique_lock lock(mutex);
  // The predicate is never true, so the wait lasts until the deadline on the device's clock.
  Clock().WaitUntil(never, lock, Clock().MonotonicMs() + ms, [] { return false; });
}

TQM_Result TQM_SerialDevice::OpenLink(const std::string& openCommand) {
  TTtyResult opened;
  {
    // Opening under FWriteLock keeps writes from other threads off a half-opened port.
    std::lock_guard lock(FWriteLock);
    opened = FPort.Open(DevicePath(), FBaud);
    FLastSystemError = opened.Code();
    if (opened.Ok()) FPort.SetWriteMsPerByte(kWriteMsPerByte);
  }
  if (!opened.Ok()) {
    SetSystemError(opened.Code(), "Error open Serial Device " + DisplayName(), opened.Text());
    // Only the first failure of a row of failed opens is logged; a success re-arms the log.
    if (!FSuppressErrorOpen) Log(".SerialOpen " + ErrorMessage());
    FSuppressErrorOpen = true;
    return QM_System_Err;
  }
  FSuppressErrorOpen = false;
  // This state is reset before the reader starts, because the reader reads FRemaining and the
  // flags at once.
  FfirstReceive = true;
  FPortLost = false;
  FRemaining.clear();
  SetPortIsOpened(true);
  StartReader();
  Log(".OpenPort send openCmd " + BytesToHex(openCommand));
  // The command goes out after the reader has started, so CheckPeer sees the counter's first
  // answer. On failure the error is taken before CloseLink and set again afterwards, so the caller
  // sees the write error.
  if (!SerialWrite(openCommand)) {
    const TDeviceError error = TakeError();
    CloseLink();
    SetError(error.Code, error.Message);
    return error.Code;
  }
  // Starts the window that CheckDeviceClosed uses to call a ColdFire counter silent.
  FPortOpenedMs = Clock().MonotonicMs();
  return QM_No_Err;
}

void TQM_SerialDevice::StartReader() {
  FReaderEnded = false;
  FReader.Start("TQM_SerialThrea", [this](std::stop_token stop) { Run(stop); });
}

void TQM_SerialDevice::StopReader() {
  // The stop is requested before the port is cancelled. The woken reader then finds the stop in
  // ReadFailed and ends without setting an error. The cancel is reset so reads after the next open
  // are not cancelled.
  FReader.RequestStop();
  FPort.Cancel();
  FReader.Join();
  FPort.ResetCancel();
}

void TQM_SerialDevice::CloseLink() {
  // The reader is joined before FWriteLock is taken. The reader's own writes take that lock, so
  // joining while holding it could block both threads.
  StopReader();
  std::lock_guard lock(FWriteLock);
  if (!FPort.IsOpen()) return;
  // A lost port has no modem lines left to clear.
  const int last = FLastSystemError;
  // RTS is dropped unless the port was lost or the last recorded system error is one of the listed
  // codes; a failure to drop it is only logged.
  if (last != 5 && last != 31 && last != 995 && !FPortLost) {
    if (const TTtyResult rts = FPort.SetRts(false); !rts.Ok()) Log("Error EscapeCommFunction " + rts.Text());
  }
  FPort.Close();
  SetPortIsOpened(false);
}

void TQM_SerialDevice::ClosePort() {
  // While this is set, read failures and empty reads end the reader quietly, and CheckDeviceClosed
  // does nothing.
  FCloseRequested = true;
  if (FPort.IsOpen() && PeerType() == ptESP && !FReaderEnded && !FPortLost) {
    Log(FDbgTag + ".ClosePort ESP -> send stop cmd");
    Pacing().SetCmdResponse(crt_none);
    // For an ESP peer, DeviceWrite queues this command behind the others. The wait ends when the
    // list is empty and nothing is in flight, when the reader has ended, or after kDrainMs. The
    // stop command is then written directly.
    if (ContextTool()) {
      // Left after what is still queued; the reader thread writes it.
      DeviceWrite(port_cmd::kLeaveContextTool);
      std::unique_lock lock(FCmdLock);
      Clock().WaitUntil(FCmdDone, lock, Clock().MonotonicMs() + kDrainMs,
                        [&] { return (FCmdList.empty() && FCmdWriting == 0) || FReaderEnded; });
    }
    SerialWrite(port_cmd::kStopCommand);
    Log(FDbgTag + ".ClosePort wait thread terminated");
  }
  const bool wasOpen = FPort.IsOpen();
  if (wasOpen) Log("### Close Device " + ToString());
  CloseLink();
  if (wasOpen) Log("### Device Closed " + DisplayName());
  // Unwritten commands are dropped so they never reach a later connection.
  DeleteCommands();
  SetPortIsOpened(false);
  FCloseRequested = false;
}

std::string TQM_SerialDevice::OpenCommand() const {
  std::string command(1, static_cast<char>(port_cmd::kRegister));
  const uint8_t user = FUserId.load();
  // User 3 gives the register byte followed by 0x02. The initial 255, or any value outside 1 to 4,
  // gives the register byte alone.
  if (user >= 1 && user <= 4) command += static_cast<char>(user - 1);
  return command;
}

// ---- Writing ----------------------------------------------------------------------

bool TQM_SerialDevice::SerialWrite(std::string_view bytes) {
  TTtyResult written;
  {
    std::lock_guard lock(FWriteLock);
    written = FPort.Write(AsBytes(bytes));
    // FLastSystemError is written under the same lock that CloseLink reads it under.
    if (!written.Ok()) FLastSystemError = written.Code();
  }
  if (written.Ok()) return true;
  SetSystemError(written.Code(), "SerialWrite: WriteFile failed", written.Text());
  // A failed write marks the port lost, so CheckDeviceClosed reopens it. For an ESP peer it also
  // arms a resumption from FRepeatAddr.
  FPortLost = true;
  if (PeerType() == ptESP) {
    FRecoverNeeded = true;
    Log(FDbgTag + ".SerialWrite -> recover needed RepeatAddr=" + Hex8(FRepeatAddr.load()));
  }
  return false;
}

void TQM_SerialDevice::CommandWritten(std::string_view command) {
  // The user command followed by 'P' or 'Q' counts as a reset. EmptyRead and CheckDeviceClosed
  // then treat the silence that follows as a reset, not as a loss.
  if (command.size() == 2 && static_cast<uint8_t>(command[0]) == port_cmd::kUserCommand &&
      (command[1] == 'P' || command[1] == 'Q')) {
    FResetCmdSent = true;
    Log(".CommandWritten ResetCmdSent");
  }
  if (!command.empty()) FLastCommandByte = static_cast<uint8_t>(command[0]);
  Pacing().ApplyCommandPacing(command);
}

TQM_Result TQM_SerialDevice::DeviceWrite(std::string_view bytes) {
  if (bytes.empty()) return QM_No_Err;
  // Nothing is queued once the reader that would write it has ended.
  if (HasCommandList() && FReaderEnded) {
    SetError(QM_WriteError, "SerialWrite: the command thread has ended");
    return QM_WriteError;
  }
  if (bytes == kConnectedUsersCommand) FBlocks.SetReadConnectedUsers(true);
  // Queued commands are written by the reader, which also calls CommandWritten for them. Without a
  // command list the write happens here on the caller's thread.
  if (HasCommandList()) {
    std::lock_guard lock(FCmdLock);
    FCmdList.emplace_back(bytes);
    return QM_No_Err;
  }
  if (!SerialWrite(bytes)) return ErrorCode();
  CommandWritten(bytes);
  return QM_No_Err;
}

int TQM_SerialDevice::GetPendingCmdsCount() const {
  std::lock_guard lock(FCmdLock);
  return static_cast<int>(FCmdList.size());
}

void TQM_SerialDevice::DeleteCommands() {
  std::lock_guard lock(FCmdLock);
  FCmdList.clear();
}

// ---- Watching the line (report thread) ------------------------------------------

bool TQM_SerialDevice::Pausing() const { return Clock().MonotonicMs() - FSleepStart < FSleepMs; }

// Clearing FSleepLogged lets each pause log its end once.
void TQM_SerialDevice::StartPause(int64_t ms) {
  FSleepStart = Clock().MonotonicMs();
  FSleepMs = ms;
  FSleepLogged = false;
}

bool TQM_SerialDevice::CheckDeviceClosed() {
  // Returns true while the device should count as not delivering: it is paused, still reopening or
  // silent. The cases are checked in order.
  if (FCloseRequested) return false;
  // 1. A lost port: close it, pause, reopen through the same path.
  if (FPortLost) {
    // The first call after a loss still finds the port open, so it closes it and starts the pause.
    // Later calls only wait.
    if (FPort.IsOpen()) {
      CloseLink();
      FRecoverNeeded = true;
      Log(FDbgTag + ".SerialReadAnsi: wait for re-open 500ms");
      StartPause(kReopenPauseMs);
    }
    // The interruption is set only when no error is set yet, so an earlier read error stays.
    if (ErrorCode() == QM_No_Err) SetError(QM_Err_DataTransferInterrupted, kInterrupted);
    if (Pausing()) return true;
    if (!FSleepLogged) Log(FDbgTag + ".CheckDeviceClosed: sleep finished");
    FSleepLogged = true;
    if (!FSuppressErrorReOpen) Log(FDbgTag + ".CheckDeviceClosed -> ReOpen");
    FSuppressErrorReOpen = true;
    // The earlier error is taken so OpenLink's own error cannot replace it. It is set again
    // afterwards, so the interruption stays until received data reports recovery.
    const TDeviceError earlier = TakeError();
    if (OpenLink(OpenCommand()) != QM_No_Err) {
      // The earlier error stays what the session sees.
      TakeError();
      SetError(earlier.Code, earlier.Message);
      StartPause(kReopenPauseMs);
      return true;
    }
    SetError(earlier.Code, earlier.Message);
    FSuppressErrorReOpen = false;
    return false;
  }
  // 2. An ESP counter that was reset: its thread ended on the silence.
  if (FReaderEnded && FResetCmdSent && !FRecoverAfterReset) {
    // FReaderEnded and FResetCmdSent together are what EmptyRead leaves after a reset command.
    SetError(QM_Err_DeviceResetted, kResetted);
    FResetCmdSent = false;
    FRecoverAfterReset = true;
    StartPause(kResetPauseMs);
    return true;
  }
  // 3. Register again after the reset's pause.
  if (FRecoverAfterReset) {
    if (Pausing()) return true;
    // The reader has already ended, so the join returns, and FReader can be started again. The
    // peer type is kept, so Run skips detection.
    FReader.Join();
    FRecoverAfterReset = false;
    SetORCReportHeader(0xFFFF);
    SetORCChannelCount(0);
    Pacing().SetCmdResponse(crt_none);
    FRemaining.clear();
    FfirstReceive = true;
    StartReader();
    const std::string command = OpenCommand();
    Log(".CheckDeviceClosed RecoverAfterRest -> send openCmd " + BytesToHex(command));
    SerialWrite(command);
    FPortOpenedMs = Clock().MonotonicMs();
    return false;
  }
  // 4. A ColdFire counter that never sent anything.
  if (PeerType() != ptESP && FPort.IsOpen() && Clock().MonotonicMs() - FPortOpenedMs > kSilentAfterMs) {
    // Without any byte since opening, the hardware fault is reported on every call past
    // kSilentAfterMs. Once data has come, only the window is restarted.
    if (FfirstReceive) {
      SetError(QM_HardwareFault, kSilent);
      return true;
    }
    FPortOpenedMs = Clock().MonotonicMs();
  }
  return false;
}

// ---- Reader thread ---------------------------------------------------------------

void TQM_SerialDevice::Run(std::stop_token stop) {
  FReaderStop = stop;
  // After OpenPort the peer is unknown. A reopen or re-registration keeps the known peer and reads
  // it at once.
  if (PeerType() == ptUnknown && !CheckPeer(stop)) {
    FReaderEnded = true;
    return;
  }
  // The loop ends on a stop, a lost port, or FReaderEnded set by ReadFailed or EmptyRead.
  while (!stop.stop_requested() && !FPortLost && !FReaderEnded) {
    if (PeerType() == ptESP) {
      SendNextCommand();
      ReadESP();
    } else {
      PassColdfire();
    }
  }
  FReaderEnded = true;
}

TTtyResult TQM_SerialDevice::ReadMore(size_t want, bool atOnce) {
  std::array<uint8_t, esp_block::kMaxBlockSize> chunk{};
  // One call reads at most esp_block::kMaxBlockSize bytes, however many are wanted.
  const std::span<uint8_t> into = std::span(chunk).first(std::min(want, chunk.size()));
  FPort.SetReadTimeout(atOnce ? TTtyPort::kAtOnce : kBlockingReadMs);
  const TTtyResult got = FPort.Read(into);
  FRemaining.append(reinterpret_cast<const char*>(chunk.data()), got.Count);
  if (got.Count > 0) FfirstReceive = false;
  // Only deadline reads handle a failure; an at-once read just returns it to its caller.
  if (!got.Ok() && !atOnce) ReadFailed(got);
  return got;
}

bool TQM_SerialDevice::CheckPeer(std::stop_token& stop) {
  while (!stop.stop_requested()) {
    // With 3 bytes buffered it asks for 5, to reach kPeerBytes (8). With 8 or more it asks for 1.
    const size_t want = FRemaining.size() < kPeerBytes ? kPeerBytes - FRemaining.size() : 1;
    const TTtyResult got = ReadMore(want, false);
    if (!got.Ok()) return false;
    // What came with them belongs to the first reception too.
    for (TTtyResult more = got; more.Ok() && more.Count > 0;) more = ReadMore(esp_block::kMaxBlockSize, true);
    // The magic may appear anywhere in the bytes; what comes before it is dropped. The
    // hard-feature request goes to the front of the queue, ahead of commands already queued,
    // except in context-tool mode.
    const size_t magic = FRemaining.find(esp_block::kMagic);
    if (magic != std::string::npos) {
      Log(".CheckPeer: ESP" + std::string(magic > 0 ? " -> skip " + IntToText(static_cast<int64_t>(magic)) + " bytes before magic: " + BytesToHex(FRemaining.substr(0, magic)) : ""));
      FRemaining.erase(0, magic);
      Identity().InitPeerType(ptESP);
      ReceiveBuffer().SetNoEOL();
      SetHasCommandList(true);
      if (!BlockingIO()) Log("CheckPeer BlockingIO needed");
      if (ContextTool()) return true;
      FBlocks.SetHardFeatureRequested(true);
      std::lock_guard lock(FCmdLock);
      FCmdList.emplace_front(kReadHardFeatureCommand);
      return true;
    }
    // Fewer than kPeerBytes bytes still settle the peer when the last byte ends a frame and the
    // read timed out.
    const bool ended = !FRemaining.empty() && IsFrameEnd(static_cast<uint8_t>(FRemaining.back()));
    // A counter that sent one short frame waits for its acknowledgement.
    if (FRemaining.size() < kPeerBytes && !(ended && got.TimedOut)) continue;
    // A frame behind a leading 0x01: the 0x01 does not belong to it.
    if (ended && FRemaining.size() >= 2 && static_cast<uint8_t>(FRemaining[0]) == kLeadingByte &&
        FRemaining.size() - 1 == FrameLength(static_cast<uint8_t>(FRemaining[1])) + 1) {
      // If FrameLength of the second byte is 5, seven buffered bytes lose their 0x01 and leave 6.
      FRemaining.erase(0, 1);
    }
    Log(".CheckPeer: ColdFire");
    Identity().InitPeerType(ptColdfire);
    // All the bytes collected so far go to the sink before PassColdfire streams the rest.
    WriteReceived(AsBytes(FRemaining));
    FRemaining.clear();
    return true;
  }
  return false;
}

void TQM_SerialDevice::PassColdfire() {
  std::array<uint8_t, kStreamChunk> chunk{};
  const TTtyResult got = FPort.ReadSome(chunk, kStreamWaitMs);
  if (got.Count > 0) {
    FfirstReceive = false;
    // The exchange makes only the first bytes after a loss report the recovery.
    if (FRecoverNeeded.exchange(false)) SetError(QM_No_Err_Recovered, kRecovered);
    WriteReceived(std::span(chunk).first(got.Count));
  }
  if (!got.Ok()) ReadFailed(got);
}

void TQM_SerialDevice::WriteReceived(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  TDeviceStreamSink::WriteData(bytes);
}

void TQM_SerialDevice::ReadFailed(const TTtyResult& result) {
  // During a close or stop the failure comes from the cancel, so the thread ends with no error.
  if (FCloseRequested || FReaderStop.stop_requested()) {
    FReaderEnded = true;
    return;
  }
  switch (result.Error) {
    case TSysErr::kAccessDenied:
    case TSysErr::kOperationAborted:
      FRecoverNeeded = true;
      SetError(QM_Err_DataTransferInterrupted, kInterrupted);
      Log(FDbgTag + ".SerialReadAnsi: port lost (" + IntToText(result.Code()) + ") " + result.Text());
      break;
    // An invalid handle sets no error and does not mark the port lost, so the thread ends but
    // CheckDeviceClosed does not reopen.
    case TSysErr::kInvalidHandle:
      break;
    default:
      SetSystemError(result.Code(), "Serial read failed", result.Text());
      break;
  }
  {
    std::lock_guard lock(FWriteLock);
    FLastSystemError = result.Code();
  }
  FPortLost = result.Error != TSysErr::kInvalidHandle;
  FReaderEnded = true;
}

// ---- ESP counters (reader thread) -----------------------------------------------

void TQM_SerialDevice::SendNextCommand() {
  // A delay above 1 skips this round. A delay of 1 is consumed and the command goes now. A command
  // that awaits a response holds back the next one.
  const int delay = Pacing().GetDelayNextCmdMs();
  if (delay > 1) return;  // the next round comes after the read's wait
  if (delay == 1) Pacing().SetDelayNextCmdMs(0);
  if (Pacing().AwaitedCmdResponse() != crt_none) return;
  std::string command;
  {
    std::lock_guard lock(FCmdLock);
    if (FCmdList.empty()) return;
    command = std::move(FCmdList.front());
    FCmdList.pop_front();
    // FCmdWriting lets ClosePort's drain wait for the write in flight, not only for an empty list.
    ++FCmdWriting;
  }
  // The write happens outside FCmdLock, a leaf lock, because SerialWrite takes FWriteLock.
  if (SerialWrite(command)) CommandWritten(command);
  {
    std::lock_guard lock(FCmdLock);
    --FCmdWriting;
  }
  FCmdDone.notify_all();
}

bool TQM_SerialDevice::Fill(size_t count, bool& empty) {
  empty = false;
  if (FRemaining.size() >= count) return true;
  // With 10 bytes buffered and count 16, it asks for 6. Getting 6 returns true; getting 4 returns
  // false and logs, and the 4 stay buffered. `empty` is true only when nothing at all is buffered.
  const size_t want = count - FRemaining.size();
  const TTtyResult got = ReadMore(want, false);
  if (!got.Ok()) return false;
  if (got.Count == want) return true;
  empty = FRemaining.empty();
  if (!empty) {
    Log(FDbgTag + ".SerialReadAnsi too less bytes, expected=" + IntToText(static_cast<int64_t>(want)) +
        " received=" + IntToText(static_cast<int64_t>(got.Count)));
  }
  return false;
}

void TQM_SerialDevice::ReadESP() {
  bool empty = false;
  if (!Fill(esp_block::kHeaderSize, empty)) {
    if (empty) {
      // An empty read is a quiet line; a partial header is dropped unless the port was lost.
      EmptyRead();
    } else if (!FPortLost) {
      Log(FDbgTag + ".ESPRead Header failed -> ignore FremainingData=" + BytesToHex(FRemaining));
      FRemaining.clear();
    }
    return;
  }
  if (!FRemaining.starts_with(esp_block::kMagic)) {
    const size_t magic = FRemaining.find(esp_block::kMagic, 1);
    // Without a later magic, it keeps the last kMagic.size() - 1 bytes, which may be the start of
    // a magic that arrives with the next read.
    const size_t skip = magic == std::string::npos ? FRemaining.size() - (esp_block::kMagic.size() - 1) : magic;
    Log(FDbgTag + ".ESPRead: TransmitReport Magic missing found=" + BytesToHex(FRemaining.substr(0, 4)) + " expected=" +
        BytesToHex(esp_block::kMagic) + " -> skip " + IntToText(static_cast<int64_t>(skip)));
    FRemaining.erase(0, skip);
    return;
  }
  const uint8_t count = static_cast<uint8_t>(FRemaining[5]);
  if (count > esp_block::kMaxValues) {
    Log(FDbgTag + ".ESPRead: TransmitReport invalid ValueCount " + IntToText(count));
    // Only the magic is dropped, so a later magic in the same bytes can still be found.
    FRemaining.erase(0, esp_block::kMagic.size());
    return;
  }
  const size_t size = esp_block::kHeaderSize + esp_block::kValueSize * count;
  if (!Fill(size, empty)) {
    if (!FPortLost) {
      Log(FDbgTag + ".ESPRead Values failed -> ignore FremainingData=" + BytesToHex(FRemaining));
      FRemaining.clear();
    }
    return;
  }
  const std::string block = FRemaining.substr(0, size);
  FRemaining.erase(0, size);
  HandleBlock(block);
}

void TQM_SerialDevice::HandleBlock(std::string_view block) {
  if (!ESPChecksumOk(block)) {
    Log("ERROR CheckSum ignored: " + BytesToHex(block));
    // A bad checksum starts a resumption unless one is already under way.
    if (!FRecoverNeeded) StartResumption(".ESPRead -> recover needed");
    return;
  }
  const uint32_t address = esp_address::OfBlock(LoadLE<uint32_t>(AsBytes(block).data() + 12));
  if (FRecoverNeeded && FRepeatKnown) {
    // While resuming from a known address, each other block is dropped. The command is sent again
    // if the last send failed.
    if (address != FRepeatAddr.load()) {
      if (LowLevelLog()) Log(".ESPRead: ignore report(" + Hex8(address) + ")");
      if (!FRecoverSend) SendResumption();
      return;
    }
    Log(".ESPRead: resumption address reached");
  }
  if (FRecoverNeeded.exchange(false)) {
    SetError(QM_No_Err_Recovered, kRecovered);
    FIgnoreNextEmptyReport = true;
  }
  FRecoverSend = false;
  // The block's address advanced by its size becomes the address the next block must have.
  FRepeatAddr = esp_address::Next(address, block.size());
  FRepeatKnown = true;
  FBlocks.Feed(AsBytes(block));
}

void TQM_SerialDevice::StartResumption(std::string_view why) {
  FRecoverNeeded = true;
  FRecoverSend = false;
  Log(std::string(why) + " RepeatAddr=" + Hex8(FRepeatAddr.load()));
  SetError(QM_Err_DataTransferInterrupted, kInterrupted);
  // With no good block yet, no address is known. The next good block is accepted as it is and
  // clears the recovery.
  if (FRepeatKnown) SendResumption();
}

void TQM_SerialDevice::SendResumption() {
  std::string command = {0x04, 's', 0, 0, 0, 0};
  // The address is stored big-endian at offset 2: 0x00012340 becomes 00 01 23 40. The block
  // address, in contrast, is read little-endian.
  StoreBE32(reinterpret_cast<uint8_t*>(command.data()) + 2, FRepeatAddr.load());
  Log(".ESPRead: set resumption address " + Hex8(FRepeatAddr.load()));
  // A failed send leaves FRecoverSend false, so the next dropped block tries again.
  FRecoverSend = SerialWrite(command);
  if (FRecoverSend) ++FResumptionsSent;
}

void TQM_SerialDevice::EmptyRead() {
  if (FCloseRequested) return;
  if (FIgnoreNextEmptyReport) {
    FIgnoreNextEmptyReport = false;
    return;
  }
  // In context-tool mode, silence while commands wait counts as no loss.
  if (ContextTool() && GetPendingCmdsCount() > 0) return;
  // After a reset command the thread ends; CheckDeviceClosed then pauses and registers again.
  if (FResetCmdSent) {
    Log(FDbgTag + ".SerialReadAnsi Timeout -> no recover after reset");
    SetError(QM_Err_DeviceResetted, kResetted);
    FReaderEnded = true;
    return;
  }
  if (FRecoverNeeded) return;
  StartResumption(FDbgTag + ".SerialReadAnsi Timeout -> recover needed");
}

// ---- Sink of the block decoder -----------------------------------------------------

}  // namespace orb
