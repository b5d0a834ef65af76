/*
 * Runs one HID counter: opening it, writing commands, reading and joining its input reports, and
 * recovering a link that was lost or went quiet. StartLink opens the port and either starts the
 * reader thread (Run) or, in context-tool mode, leaves the port open for direct writes; StopLink
 * undoes either form. In thread mode DeviceWrite only queues output reports in Fobuf under
 * FWriteLock, and Run writes at most one of them before each read. Run and WriteOne set atomic
 * flags that CheckDeviceClosed reads from the report thread to set errors and schedule Recover.
 */
#include "devices/usb/QM_HidDevice.h"

#include <vector>

#include "devices/usb/QM_UsbThread.h"
#include "protocol/PortCommands.h"
#include "protocol/QM_TextUtils.h"

namespace orb {

namespace {

constexpr uint8_t kFirstHidCommand = 0x01;
constexpr std::string_view kInterrupted = "UsbDevice: Data transfer interrupted. Please wait...";
constexpr std::string_view kSilent = "UsbDevice does not send measurement data: Please check measurement hardware!";

// A command whose first byte has bit 7 set (not 0x85) makes the counter
// drop its buffered data: the stream is interrupted until it says so.
bool InterruptsStream(std::string_view command) {
  // Callers pass at least one byte, since command[0] is read without a check.
  const auto first = static_cast<uint8_t>(command[0]);
  return (first & 0x80) != 0 && first != port_cmd::kUserCommand;
}

}  // namespace

TQM_HidDevice::TQM_HidDevice(int logId, std::string path, std::unique_ptr<IHidPort> port, IClock& clock,
                             std::shared_ptr<TEvent> receiveEvent, std::string displayName, bool bootloader)
    : TQM_BaseDevice(logId, QM_HID, 0, clock, std::move(receiveEvent)),
      FDisplayName(displayName.empty() ? path : std::move(displayName)),
      FBootloader(bootloader),
      FPort(std::move(port)) {
  SetDevicePath(std::move(path));
}

TQM_HidDevice::~TQM_HidDevice() { ClosePort(); }

TQM_Result TQM_HidDevice::OpenPort(std::string& message) {
  // Stops any thread and closes any earlier port first, so a second OpenPort starts from a closed
  // device.
  ClosePort();
  Log("TQM_UsbDevice.OpenPort " + ToString());
  FInterruptReported = false;
  FSilentReported = false;
  const TTtyResult opened = StartLink();
  if (!opened.Ok() && opened.Error == TSysErr::kGenFailure && opened.Errno == 0) {
    // Opened, but the first command did not go out.
    message = "Can not write to device";
    SetError(QM_WriteError, message);
    return QM_WriteError;
  }
  if (!opened.Ok()) {
    // Access denied becomes QM_TooManyUser; every other open failure becomes QM_System_Err.
    const std::string reason = opened.Error == TSysErr::kAccessDenied ? "USB device is already in use" : opened.Text();
    message = "Error open Q+M device \"" + FDisplayName + "\": " + reason;
    SetError(opened.Error == TSysErr::kAccessDenied ? QM_TooManyUser : QM_System_Err, message);
    return ErrorCode();
  }
  Log("### Device opened " + ToString() + " ###");
  return QM_No_Err;
}

TTtyResult TQM_HidDevice::StartLink() {
  const TTtyResult opened = FPort->Open(DevicePath());
  if (!opened.Ok()) return opened;
  // The caps are read only once the port is open; their report lengths size the read buffers and
  // the output reports.
  FCaps = FPort->Caps();
  // A fresh link clears the joiner's counter check and every link-watch flag, so a Recover starts
  // like an opening.
  FJoiner.Reset();
  FIgnoreData = false;
  FLost = false;
  FSilent = false;
  FTimedOut = false;
  FReceived = false;
  FResetSent = false;
  Identity().InitPeerType(ptColdfire);
  if (ContextTool()) {
    SetHasCommandList(false);
    SetPortIsOpened(true);
    FDirectOpen = true;
    // When the entry command fails, the open is undone and kGenFailure is returned with no errno,
    // which OpenPort reports as a write error.
    if (WriteDirect(port_cmd::kEnterContextTool)) return opened;
    FDirectOpen = false;
    FPort->Close();
    SetPortIsOpened(false);
    return {.Error = TSysErr::kGenFailure};
  }
  SetHasCommandList(true);
  SetPortIsOpened(true);
  // The thread starts only after the port counts as opened; the first command is queued after it,
  // and a bootloader gets none.
  FThread.Start("QM_OR40_HID_Thr", [this](std::stop_token stop) { Run(stop); });
  if (!FBootloader) DeviceWrite(std::string(1, static_cast<char>(kFirstHidCommand)));
  return opened;
}

void TQM_HidDevice::StopLink(bool stop) {
  if (FDirectOpen) {
    FDirectOpen = false;
    // Nothing is written to a lost device; a bootloader is only stopped, never taken out of
    // context-tool mode.
    if (stop && !FLost && !FBootloader) WriteDirect(port_cmd::kLeaveContextTool);
    if (stop && !FLost) WriteDirect(port_cmd::kStopCommand);
    FPort->Close();
    SetPortIsOpened(false);
    return;
  }
  // No thread means no link is up, e.g. after a failed StartLink or a second ClosePort.
  if (!FThread.Joinable()) return;
  // The stop is queued before the stop request, so the thread can still write it on its way out.
  // Cancel unblocks a pending read, notify_all wakes a wait for commands, and ResetCancel after
  // Join lets the next open read again.
  if (stop && !FLost) DeviceWrite(port_cmd::kStopCommand);
  FThread.RequestStop();
  FPort->Cancel();
  FWriteWaiting.notify_all();
  FThread.Join();
  FPort->ResetCancel();
  FPort->Close();
  DeleteCommands();
  SetPortIsOpened(false);
}

void TQM_HidDevice::ClosePort() {
  StopLink(true);
  // Cleared so that CheckDeviceClosed does not reopen a device that was closed on purpose.
  FRecoverNeeded = false;
}

TQM_Result TQM_HidDevice::DeviceWrite(std::string_view bytes) {
  if (bytes.empty()) return QM_No_Err;
  if (FDirectOpen) {
    if (!WriteDirect(bytes)) {
      SetError(QM_WriteError, "Can not write to device");
      return QM_WriteError;
    }
    Pacing().ApplyCommandPacing(bytes);
    return QM_No_Err;
  }
  // Empty when the output report length is below 2 or the command is longer than 255 bytes.
  const std::vector<std::string> reports = HidOutputReports(bytes, FCaps.OutputReportLength);
  if (reports.empty()) {
    SetError(QM_WriteError, "HIDWriteReport failed");
    return QM_WriteError;
  }
  {
    std::lock_guard lock(FWriteLock);
    // The first report of a command carries its first byte.
    for (const std::string& report : reports) Fobuf.push_back(report);
  }
  FWriteWaiting.notify_all();
  // A user command 'P' or 'Q' resets the counter; empty reads after it are then not taken as a
  // silent counter.
  if (bytes.size() == 2 && static_cast<uint8_t>(bytes[0]) == port_cmd::kUserCommand && (bytes[1] == 'P' || bytes[1] == 'Q'))
    FResetSent = true;
  // Pacing is applied when the command is queued, not when the thread writes it.
  Pacing().ApplyCommandPacing(bytes);
  return QM_No_Err;
}

int TQM_HidDevice::GetPendingCmdsCount() const {
  std::lock_guard lock(FWriteLock);
  return static_cast<int>(Fobuf.size());
}

void TQM_HidDevice::DeleteCommands() {
  std::lock_guard lock(FWriteLock);
  Fobuf.clear();
}

bool TQM_HidDevice::WriteOne() {
  std::string report;
  {
    std::lock_guard lock(FWriteLock);
    // An empty queue counts as success, so Run goes on to its read.
    if (Fobuf.empty()) return true;
    report = std::move(Fobuf.front());
    Fobuf.pop_front();
  }
  const TTtyResult written = FPort->WriteReport({reinterpret_cast<const uint8_t*>(report.data()), report.size()});
  if (!written.Ok()) {
    Log("HIDWriteReport failed: " + written.Text());
    // Any failure ends Run, but only an aborted write marks the link lost for CheckDeviceClosed.
    if (written.Error == TSysErr::kOperationAborted) FLost = true;
    return false;
  }
  // report[1] is the command's length byte, report[2] its first byte.
  if (report.size() > 2 && report[1] != 0 && InterruptsStream(std::string_view(report).substr(2))) {
    // FIgnoreData holds until an all-zero payload (kCleared in Run) clears it; data received until
    // then is set aside, not stored.
    FIgnoreData = true;
    ReceiveBuffer().Clear();
  }
  return true;
}

bool TQM_HidDevice::WriteDirect(std::string_view command) {
  // Reports go out in order and stop at the first failure, so the earlier ones of the command may
  // already be written.
  const std::vector<std::string> reports = HidOutputReports(command, FCaps.OutputReportLength);
  if (reports.empty()) return false;
  for (const std::string& report : reports) {
    const TTtyResult written = FPort->WriteReport({reinterpret_cast<const uint8_t*>(report.data()), report.size()});
    if (!written.Ok()) {
      Log("HIDWriteReport failed: " + written.Text());
      if (written.Error == TSysErr::kOperationAborted) FLost = true;
      return false;
    }
  }
  return true;
}

void TQM_HidDevice::PollServiceLink() {
  if (!FDirectOpen || FLost) return;
  // One byte more than the input report length, which leaves room for the id byte the port puts in
  // front.
  std::vector<uint8_t> input(std::max<size_t>(FCaps.InputReportLength, hid_rules::kMinReport) + 1);
  // What is there now: the caller asks again until its answer is whole.
  for (;;) {
    // A timeout of 0 returns only what is waiting; a count of 0 ends the poll.
    const TTtyResult got = FPort->ReadReport(input, 0);
    if (!got.Ok()) {
      Log("HIDReadOneReport: ReadFile failed " + got.Text());
      if (got.Error == TSysErr::kOperationAborted) FLost = true;
      return;
    }
    if (got.Count == 0) return;
    FReceived = true;
    const THidInput report = FJoiner.Feed(std::span<const uint8_t>(input).first(got.Count));
    if (report.CounterMismatch) Log(THidReportJoiner::CounterText(report));
    if (report.Kind == THidInput::TKind::kBadCount)
      Log("HIDReadOneReport: unexpected byte count " + IntToText(static_cast<int64_t>(got.Count)));
    // Only data goes to the tools buffer; cleared payloads and bad counts are dropped here.
    if (report.Kind == THidInput::TKind::kData) ToolsBuffer().Write(report.Payload);
  }
}

void TQM_HidDevice::Run(std::stop_token stop) {
  std::vector<uint8_t> input(std::max<size_t>(FCaps.InputReportLength, hid_rules::kMinReport) + 1);
  // The number of consecutive empty reads tolerated before the counter counts as silent or gone.
  const int silentAfter = TimeoutCountLimit(false, ReadTimeoutMs(), ContextTool());
  int emptyReads = 0;
  while (!stop.stop_requested()) {
    // At most one queued report per loop, so a burst of commands goes out one per read.
    if (!WriteOne()) break;
    const TTtyResult got = FPort->ReadReport(input, ReadTimeoutMs());
    if (!got.Ok()) {
      // An abort with no stop request means the device went away; with one, it is StopLink's
      // Cancel, and the loop then ends on its condition.
      if (got.Error == TSysErr::kOperationAborted && !stop.stop_requested()) {
        FLost = true;
        break;
      }
      // A failed read waits for the next command.
      std::unique_lock lock(FWriteLock);
      FWriteWaiting.wait(lock, [&] { return stop.stop_requested() || !Fobuf.empty(); });
      continue;
    }
    if (got.Count == 0) {
      // In context-tool mode empty reads never end the thread; emptyReads is reset by any report.
      if (++emptyReads <= silentAfter || ContextTool()) continue;
      // A counter that never sent anything since opening is silent; one
      // that stopped is recovered.
      if (FReceived) {
        Log("HIDThread: nothing received, terminate Thread");
        FTimedOut = true;
        break;
      }
      if (!FResetSent) {
        FSilent = true;
        break;
      }
      // After a reset the thread keeps reading, waiting for the counter to start again.
      continue;
    }
    emptyReads = 0;
    FReceived = true;
    const THidInput report = FJoiner.Feed(std::span<const uint8_t>(input).first(got.Count));
    if (report.CounterMismatch) Log(THidReportJoiner::CounterText(report));
    switch (report.Kind) {
      case THidInput::TKind::kNone: break;
      case THidInput::TKind::kBadCount: Log("HIDReadOneReport: unexpected byte count " + IntToText(static_cast<int64_t>(got.Count))); break;
      case THidInput::TKind::kCleared:
        Log("################### HIDThread: Null-String empfangen -> Empfangspuffer gelöscht #####################");
        ReceiveBuffer().Clear();
        FIgnoreData = false;
        break;
      case THidInput::TKind::kData:
        if (FIgnoreData) {
          // Ignored data is marked in the receive buffer and saved as binary, not stored as a
          // measurement.
          ReceiveBuffer().SetReceivedDataIgnored();
          SaveBinaryData(report.Payload);
        } else {
          StoreReceived(report.Payload, "UsbDevice: Receive buffer overflow, buffer cleared");
          // Flowing data clears FInterruptReported, so the next loss is reported again.
          FInterruptReported = false;
        }
        break;
    }
  }
  // One last waiting report (the stop) still goes out.
  if (!FLost && stop.stop_requested()) WriteOne();
}

// Returns true while the device cannot be used. A pending recover comes first, then a silent
// counter, then a lost or timed-out link.
bool TQM_HidDevice::CheckDeviceClosed() {
  if (FRecoverNeeded) {
    Recover();
    return true;
  }
  // FSilent is cleared only by StartLink and this branch never sets FRecoverNeeded, so the fault
  // holds until the next OpenPort.
  if (FSilent) {
    // Not recovered: the counter is there but sends nothing.
    if (!FSilentReported) SetError(QM_HardwareFault, kSilent);
    FSilentReported = true;
    return true;
  }
  if (!FLost && !FTimedOut) return false;
  // exchange sets the error once per outage until data flows again.
  if (!FInterruptReported.exchange(true)) SetError(QM_Err_DataTransferInterrupted, kInterrupted);
  // No stop is written: the link is lost or the counter stopped answering.
  StopLink(false);
  FRecoverNeeded = true;
  // e.g. at 5000 ms the first reopen is tried at 5100 ms.
  FRecoverAt = Clock().MonotonicMs() + kRecoverPauseMs;
  return true;
}

void TQM_HidDevice::Recover() {
  // Called on each CheckDeviceClosed; does nothing until FRecoverAt is reached.
  if (Clock().MonotonicMs() < FRecoverAt) return;
  const TTtyResult opened = StartLink();
  if (!opened.Ok()) {
    FRecoverAt = Clock().MonotonicMs() + kRecoverPauseMs;
    Log("TQM_UsbDevice.RecoverFromUSBError: failed to reopen USB:" + DevicePath() + ", SystemLastError=" +
        IntToText(opened.Code()));
    // The not-connected line is logged once per outage; the error is set on each failed try.
    if (opened.Error == TSysErr::kFileNotFound || opened.Error == TSysErr::kDeviceGone) {
      if (!FSuppressNotConnected) Log("TQM_UsbDevice: device not connected " + FDisplayName);
      FSuppressNotConnected = true;
      SetError(QM_DeviceNotConnected, "Q+M device \"" + FDisplayName + "\" is not connected");
    }
    return;
  }
  // The counter starts over as after an opening: what was buffered is gone.
  FSuppressNotConnected = false;
  FRecoverNeeded = false;
  ReceiveBuffer().Clear();
  Log("TQM_UsbDevice.RecoverFromUSBError: reopened " + ToString());
}

}  // namespace orb
