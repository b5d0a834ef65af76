/*
 * Drives a CDC counter through a port thread taken from UsbThreadList, which other sessions on the
 * same port may share. Commands are queued on that thread with AddCommand. The thread writes them,
 * reads the port and calls back the Usb* methods, PeerDetected, SetReconnectFailed and WriteData
 * on its own thread, which feed FBlocks and the receive buffer and record the repeat address, user
 * id and command effects. CheckDeviceClosed, run from the report thread, turns an ended thread or
 * a reconnect without data into an error and schedules Recover. Recover reopens the port and lets
 * RecoveryCommand choose the command that resumes or restarts the stream.
 */
#include "devices/usb/QM_UsbDevice.h"

#include "devices/network/ManagementRequests.h"
#include "platform/NumberFormat.h"
#include "protocol/PortCommands.h"
#include "protocol/ByteOrder.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace {

constexpr std::string_view kInterrupted = "UsbDevice: Data transfer interrupted. Please wait...";
constexpr std::string_view kSilent = "UsbDevice does not send measurement data: Please check measurement hardware!";
constexpr std::string_view kResetted = "Device resetted!";
constexpr std::string_view kInUse = "USB device is already in use";
constexpr int kEspResumeDelayMs = 1000;

std::string WithAddress(std::string command, uint32_t address) {
  command.append(4, '\0');
  // The address is appended big-endian; e.g. 0x00012345 adds the bytes 00 01 23 45.
  StoreBE32(reinterpret_cast<uint8_t*>(command.data()) + command.size() - 4, address);
  return command;
}

}  // namespace

TRecoveryCommand RecoveryCommand(const TRecoveryState& state) {
  // Users 1 to 4 are sent as a zero-based index, e.g. user 2 as the register byte followed by 1;
  // any other value sends the register byte alone.
  const bool userKnown = state.User >= 1 && state.User <= 4;
  const std::string again = userKnown ? std::string{static_cast<char>(port_cmd::kRegister), static_cast<char>(state.User - 1)}
                                      : std::string(1, static_cast<char>(port_cmd::kRegister));
  // After a reconnect timeout or a reset, the counter is registered afresh even when a repeat
  // address is known.
  if (state.Reconnected || state.ResetSent) return {again};
  if (state.RepeatKnown) {
    if (state.Esp) {
      // An ESP counter whose port thread belongs to another session gets no command: the empty
      // result makes Recover queue nothing.
      if (state.Sharing) return {};
      return {WithAddress(std::string{0x04, 's'}, state.RepeatAddr), kEspResumeDelayMs};
    }
    // Older firmware or an unknown user resumes with 's'; otherwise the letter counts on from 't',
    // e.g. user 3 gives 'v'.
    if (state.Firmware < kPerUserResumeFirmware || !userKnown)
      return {WithAddress(std::string{static_cast<char>(port_cmd::kUserCommand), 's'}, state.RepeatAddr)};
    return {WithAddress(std::string{static_cast<char>(port_cmd::kUserCommand), static_cast<char>('t' + state.User - 1)},
                        state.RepeatAddr)};
  }
  // Without a repeat address, a ColdFire counter that sent data before and knows the user gets 'r'
  // with the user index.
  if (state.EarlierReception && !state.Esp && userKnown)
    return {std::string{static_cast<char>(port_cmd::kUserCommand), 'r', static_cast<char>(state.User - 1)}};
  if (state.ContextTool) return {std::string{static_cast<char>(port_cmd::kUserCommand), 0x10}};
  return {again};
}

TQM_UsbDevice::TQM_UsbDevice(int logId, std::string path, IClock& clock, std::shared_ptr<TEvent> receiveEvent,
                             std::string displayName)
    : TQM_BaseDevice(logId, QM_CDC, 0, clock, std::move(receiveEvent)),
      TDeviceStreamSink(*this, "UsbDevice: Receive buffer overflow, buffer cleared"),
      FDisplayName(displayName.empty() ? (path.starts_with("/dev/") ? path.substr(5) : path) : std::move(displayName)) {
  SetDevicePath(std::move(path));
}

TQM_UsbDevice::~TQM_UsbDevice() { ClosePort(); }

std::string TQM_UsbDevice::ToString() const { return "USB " + FDisplayName + ", Path=" + DevicePath(); }

std::string TQM_UsbDevice::RegisterCommand() const {
  const uint8_t user = FUserId.load();
  if (user >= 1 && user <= 4) return {static_cast<char>(port_cmd::kRegister), static_cast<char>(user - 1)};
  return std::string(1, static_cast<char>(port_cmd::kRegister));
}

bool TQM_UsbDevice::CDCOpen(bool reconnect) {
  TQM_Result result = QM_No_Err;
  std::string reason;
  // No thread delivers into this session now: its decoder starts afresh.
  FBlocks.ResetPeer();
  // Only a plain loss recovery passes reconnect as true; an opening and a recovery after a reset
  // or a reconnect timeout pass false.
  if (reconnect) FBlocks.NoteReconnect(false);
  // GetThread may hand back a thread that already serves the port; on failure it fills result and
  // reason instead.
  FThread = UsbThreadList().GetThread(LogId(), DevicePath(), *this, ReadTimeoutMs(), Clock(), ContextTool(), result,
                                      reason);
  if (FThread) return true;
  // An internal error keeps its reason as is; other failures are prefixed with the device name.
  if (result == QM_DLL_internalError) {
    SetError(result, reason);
  } else {
    SetError(result, "Error open Q+M device \"" + FDisplayName + "\": " + reason);
  }
  return false;
}

TQM_Result TQM_UsbDevice::OpenPort(std::string& message) {
  ClosePort();
  Log("TQM_UsbDevice.OpenPort " + ToString());
  Identity().SetCFUserID(255);
  // The first bytes tell the family again; an ESP counter known from
  // before waits for its login.
  const bool esp = PeerType() == ptESP;
  Identity().InitPeerType(esp ? ptESP : ptColdfire);
  SetORCReportHeader(0xFFFF);
  SetORCChannelCount(0);
  Pacing().SetCmdResponse(esp ? crt_login : crt_none);
  // Every per-connection flag starts cleared, so a reopen inherits no recover, reconnect or
  // refused session.
  FLoginState = ls_waitBufferCleared;
  FTooManyUsers = false;
  FReceivedData = false;
  FRecoverNeeded = false;
  FInterruptReported = false;
  FisReconnected = false;
  FRepeatKnown = false;
  if (!CDCOpen(false)) {
    message = ErrorMessage();
    return ErrorCode();
  }
  SetHasCommandList(true);
  SetPortIsOpened(true);
  // A ColdFire counter in context-tool mode is entered at once; others
  // register as a user first.
  FThread->AddCommand(ContextTool() && !esp ? std::string(port_cmd::kEnterContextTool) : RegisterCommand(), *this);
  // An ESP counter in context-tool mode registers first, and the entry command follows it.
  if (ContextTool() && esp) FThread->AddCommand(port_cmd::kEnterContextTool, *this);
  // In context-tool mode the caller writes: the first commands go now.
  for (int queued = ContextTool() ? FThread->GetPendingCmdsCount() : 0; queued > 0; --queued) {
    // The count is taken once, before the loop. A write failure closes the port again and reports
    // a write error.
    if (!FThread->Write()) {
      ClosePort();
      message = "Can not write to device";
      SetError(QM_WriteError, message);
      return QM_WriteError;
    }
  }
  Log("### Device opened " + ToString() + " ###");
  return QM_No_Err;
}

void TQM_UsbDevice::ReleaseThread() {
  UsbThreadList().Release(FThread, *this);
  FThread.reset();
}

void TQM_UsbDevice::ClosePort() {
  if (FThread) {
    Pacing().SetCmdResponse(crt_none);
    // An ended thread gets no further commands; only its release follows.
    if (!FThread->Ended()) {
      // Queued in this order, the port thread writes them in this order.
      if (ContextTool()) FThread->AddCommand(port_cmd::kLeaveContextTool, *this);
      FThread->AddCommand(port_cmd::kStopCommand, *this);
    }
    // Released rather than stopped, since other sessions may share the thread.
    ReleaseThread();
  }
  FRecoverNeeded = false;
  SetPortIsOpened(false);
}

TQM_Result TQM_UsbDevice::DeviceWrite(std::string_view bytes) {
  if (!FThread || FThread->Ended()) {
    SetError(QM_WriteError, "Can not write to device");
    return QM_WriteError;
  }
  // As with HID devices, a 'P' or 'Q' user command counts as a reset: CheckDeviceClosed reports it
  // as Device resetted instead of an interruption.
  if (bytes.size() == 2 && static_cast<uint8_t>(bytes[0]) == port_cmd::kUserCommand && (bytes[1] == 'P' || bytes[1] == 'Q'))
    FResetSent = true;
  // The port thread paces the command once it is written.
  FThread->AddCommand(bytes, *this);
  // In context-tool mode the caller's thread writes the command at once, and a failed write is
  // reported here.
  if (ContextTool() && !FThread->Write()) {
    SetError(QM_WriteError, "Can not write to device");
    return QM_WriteError;
  }
  return QM_No_Err;
}

void TQM_UsbDevice::PollServiceLink() {
  if (!ContextTool() || !FThread || FThread->Ended()) return;
  // Writes the queued commands until one fails, then reads once.
  for (int queued = FThread->GetPendingCmdsCount(); queued > 0 && FThread->Write(); --queued) {
  }
  FThread->Read();
}

int TQM_UsbDevice::GetDelayNextCmdMs() {
  int ms = 0;
  // The thread's own delay is used when it takes this device as its owner; otherwise this device's
  // pacing is used.
  if (FThread && FThread->GetOwnerDelayNextCmdMs(*this, ms)) return ms;
  return Pacing().GetDelayNextCmdMs();
}

void TQM_UsbDevice::SetDelayNextCmdMs(int ms) {
  if (FThread && FThread->SetOwnerDelayNextCmdMs(*this, ms)) return;
  Pacing().SetDelayNextCmdMs(ms);
}

int TQM_UsbDevice::GetPendingCmdsCount() const { return FThread ? FThread->GetPendingCmdsCount() : 0; }

void TQM_UsbDevice::DeleteCommands() {
  if (FThread) FThread->DeleteCommands(*this);
}

// ---- The thread's deliveries (port thread) --------------------------------------

void TQM_UsbDevice::SetUsbUserId(uint8_t userId) {
  FUserId = userId;
  Identity().SetCFUserID(userId);
}

void TQM_UsbDevice::UsbBlock(std::span<const uint8_t> block) {
  // For an ESP counter, the first block after registration ends the wait for the login answer.
  if (LoginState() == ls_registered && Pacing().CmdResponse() == crt_login) {
    Log("TQM_UsbThread.ReadESP Login ok: -> reset wait CmdResponse crt_login");
    Pacing().SetCmdResponse(crt_none);
  }
  FBlocks.Feed(block);
}

void TQM_UsbDevice::UsbRepeatAddress(uint32_t address) {
  FRepeatAddr = address;
  FRepeatKnown = true;
}

// An ESP counter reports the next address, stored as the repeat address used for resuming.
void TQM_UsbDevice::UsbEspAddress(uint32_t next) {
  FRepeatAddr = next;
  FRepeatKnown = true;
}

void TQM_UsbDevice::UsbRegistered(uint32_t ownerHardFeatures) {
  Log("TQM_UsbThread.ReadESP: registered as user " + IntToText(FUserId.load()));
  // The owner's hard features are taken only when none are known yet.
  if (ownerHardFeatures != 0 && Identity().HardFeature32() == 0) Identity().SetHardFeature32(ownerHardFeatures);
}

void TQM_UsbDevice::UsbCommandWritten(std::string_view command) {
  if (command.empty()) return;
  const auto first = static_cast<uint8_t>(command[0]);
  FLastCommandByte = first;
  Pacing().ApplyAwaitedResponse(command);
  if (first == port_cmd::kEspResume && FDelayAfterResume.load() > 0)
    Pacing().SetDelayNextCmdMs(FDelayAfterResume.exchange(0));
  if (command == kReadHardFeatureCommand) FBlocks.SetHardFeatureRequested(true);
  if (command == std::string_view("\x85" "B\x01", 3)) FBlocks.SetReadConnectedUsers(true);
  // A command that makes the counter drop what it holds for this user:
  // its data are ignored until the counter says the stream was cleared.
  const bool interrupts = (first & 0x80) != 0 && first != port_cmd::kUserCommand && (first < 0xBC || first > 0xBF);
  if (!interrupts) return;
  if (FTooManyUsers) {
    Log("QM_UsbThread.SendCommandIntern: TooManyUsers -> Do not ignore data");
    return;
  }
  // Data from now on is ignored until FBlocks sees the stream cleared; what was buffered is
  // dropped.
  FBlocks.SetIgnoreUntilInterrupted(true);
  ReceiveBuffer().Clear();
}

void TQM_UsbDevice::WriteData(std::span<const uint8_t> bytes) {
  FReceivedData = true;
  FReconnectDataSeen = true;
  // The overflow is only flagged here, on the port thread; CheckDeviceClosed reports it.
  if (!StoreReceived(bytes)) FBufferOverflow = true;
}

void TQM_UsbDevice::PeerDetected(TQM_PeerType peer) {
  Identity().InitPeerType(peer);
  if (peer != ptESP) return;
  ReceiveBuffer().SetNoEOL();
}

void TQM_UsbDevice::SetReconnectFailed(bool restarted, bool cleared) {
  const std::string_view message = restarted ? "Data lost! Device restarted" : "Data lost! Data transfer restarted";
  Log("TQM_UsbDevice.SetReconnectFailed: " + std::string(message));
  SetError(QM_Err_Reconnected, message);
  FisReconnected = false;
  // When the counter already cleared its data nothing is marked; otherwise the buffered data is
  // marked as ignored.
  if (!cleared) ReceiveBuffer().SetReceivedDataIgnored();
}

void TQM_UsbDevice::UsbTooManyUsers() {
  FTooManyUsers = true;
  SetError(QM_TooManyUser, "Error open Q+M device \"" + FDisplayName + "\": " + std::string(kInUse));
}

// ---- Link watch (report thread) --------------------------------------------------

bool TQM_UsbDevice::CheckDeviceClosed() {
  // exchange reports each overflow once and clears the flag.
  if (FBufferOverflow.exchange(false))
    SetError(QM_Err_ReceiveBufferOverflow, "UsbDevice: Receive buffer overflow, buffer cleared");
  // Without a thread the port is closed or waiting for a reopen; either way the device counts as
  // closed.
  if (!FThread) {
    if (FRecoverNeeded) Recover();
    return true;
  }
  const int64_t now = Clock().MonotonicMs();
  if (!FThread->Ended()) {
    // A running thread counts as closed only after a reconnect with no data for longer than
    // kReconnectTimeoutMs.
    if (!FisReconnected || FReconnectDataSeen || now - FReconnectedTick.load() <= kReconnectTimeoutMs) return false;
    // Reconnected, but the counter's data did not come back.
    Log("TQM_UsbDevice.CDCCheckThreadEnd isReconnected timed out (" + IntToText(kReconnectTimeoutMs) + ") -> recover");
    // The reopen after this timeout registers afresh, since RecoveryCommand treats it as
    // Reconnected.
    FThread->DeleteCommands(*this);
    ReleaseThread();
    SetPortIsOpened(false);
    FRecoverNeeded = true;
    FRecoverAfterReconnect = true;
    FRecoverAt = now + kRecoverPauseMs;
    return true;
  }
  const TQM_UsbThread::TEnd end = FThread->EndReason();
  // Silent is a counter that never sent data on this connection; one whose
  // data flowed and whose port closes again while it is away is still gone.
  const bool silent = !FThread->Received() && !FReceivedData && !FResetSent && !ContextTool();
  // A thread end with system error 1460 during an ESP reconnect drops the repeat address, so the
  // reopen registers anew.
  if (end.SystemError == 1460 && PeerType() == ptESP && FisReconnected) {
    // The counter did not take up the resumption: it registers anew.
    Log("TQM_UsbDevice.CDCCheckThreadEnd: after timeout ESP reconnect failed -> reset device");
    FRepeatKnown = false;
    FRecoverAfterReconnect = true;
  }
  Log("TQM_UsbDevice.CDCCheckThreadEnd Free CDC Thread: (" + IntToText(end.SystemError) + ") " + end.Message);
  ReleaseThread();
  SetPortIsOpened(false);
  // A thread end with system error 121 is reported as a write timeout and is not recovered.
  if (end.SystemError == 121) {
    SetError(QM_WriteError, "Writing to USB device failed: timeout");
    return true;
  }
  // A silent counter is not recovered; it stays faulted until the next OpenPort.
  if (silent) {
    SetError(QM_HardwareFault, kSilent);
    return true;
  }
  if (FTooManyUsers) return true;  // a refused session does not recover
  // A reset is reported on each thread end; an interruption only once, until data flows again.
  if (FResetSent) {
    SetError(QM_Err_DeviceResetted, kResetted);
  } else if (!FInterruptReported) {
    SetError(QM_Err_DataTransferInterrupted, kInterrupted);
  }
  FInterruptReported = true;
  FRecoverNeeded = true;
  // e.g. an end seen at 8000 ms gives the first reopen at 8100 ms.
  FRecoverAt = now + kRecoverPauseMs;
  return true;
}

void TQM_UsbDevice::Recover() {
  if (Clock().MonotonicMs() < FRecoverAt) return;
  // The pending error is taken so that a failed reopen can restore it, and a successful one can
  // set it again at the end.
  const TDeviceError earlier = TakeError();
  const bool afterReconnect = FRecoverAfterReconnect;
  if (!CDCOpen(!FResetSent && !afterReconnect)) {
    const TDeviceError failed = TakeError();
    Log("TQM_UsbDevice.RecoverFromUSBError: failed to reopen USB:" + DevicePath() + ", " + failed.Message);
    FRecoverAt = Clock().MonotonicMs() + kRecoverPauseMs;
    // A missing device is found by the text of the open error, and its error replaces the earlier
    // one.
    if (failed.Message.find("No such file") != std::string::npos || failed.Message.find("No such device") != std::string::npos) {
      if (!FSuppressNotConnected) Log("TQM_UsbDevice: device not connected " + FDisplayName);
      FSuppressNotConnected = true;
      SetError(QM_DeviceNotConnected, "Q+M device \"" + FDisplayName + "\" is not connected");
      return;
    }
    SetError(earlier.Code, earlier.Message);
    return;
  }
  FSuppressNotConnected = false;
  const bool esp = PeerType() == ptESP;
  TRecoveryState state;
  state.Reconnected = afterReconnect;
  state.ResetSent = FResetSent;
  state.RepeatKnown = FRepeatKnown;
  state.RepeatAddr = FRepeatAddr;
  state.Esp = esp;
  // Sharing means the port thread belongs to another session on the same port.
  state.Sharing = FThread->Owner() != this;
  state.EarlierReception = FReceivedData;
  state.User = FUserId;
  state.Firmware = Identity().FirmwareVersionNumber();
  state.ContextTool = ContextTool();
  const TRecoveryCommand command = RecoveryCommand(state);
  // After a reconnect timeout the stream starts over: the buffer is cleared and the repeat address
  // forgotten.
  if (afterReconnect) {
    ReceiveBuffer().Clear();
    FRepeatKnown = false;
    SetError(QM_Err_Reconnected, "Data lost! Data transfer restarted");
  }
  // The pause follows the resume command, once the port thread wrote it.
  FDelayAfterResume = command.Bytes.empty() ? 0 : command.DelayNextMs;
  if (!command.Bytes.empty()) FThread->AddCommand(command.Bytes, *this);
  if (FResetSent) {
    Log("TQM_UsbDevice.RecoverFromUSBError: re-Open ok after reset");
    FRepeatKnown = false;
  } else if (!afterReconnect) {
    // Without a repeat address the stream is not resumed, so what was buffered is cleared.
    if (!FRepeatKnown) ReceiveBuffer().Clear();
    // Starts the reconnect watch that CheckDeviceClosed checks, except for an ESP counter sharing
    // its thread.
    if (!esp || !state.Sharing) {
      FReconnectDataSeen = false;
      FReconnectedTick = Clock().MonotonicMs();
      FisReconnected = true;
    }
  }
  FResetSent = false;
  FRecoverAfterReconnect = false;
  FRecoverNeeded = false;
  SetPortIsOpened(true);
  // A recovery after a reconnect timeout keeps its Reconnected error instead of the earlier one.
  if (!afterReconnect && earlier.Code != QM_No_Err) SetError(earlier.Code, earlier.Message);
  Log("TQM_UsbDevice.RecoverFromUSBError: reopened, sent " + BytesToHex(command.Bytes));
}

}  // namespace orb
