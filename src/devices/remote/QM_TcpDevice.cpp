/*
 * A device fed by a data server over TCP, in one of two kinds: live, where each received line
 * becomes a record through MakeLiveRecord, or archive, where the receiver replays the range from
 * start to optional end and is given the receive buffer's free space as a callback. The receiver
 * hands data to OnReceived, or an empty string to report its error state, and records go into the
 * receive buffer that the report thread reads. CheckDeviceClosed turns an interrupted transfer
 * into a closed port carrying the receiver's error, and commands are always refused.
 */
#include "devices/remote/QM_TcpDevice.h"

#include <atomic>

#include "debuglog/LogUnit.h"
#include "devices/remote/RemoteRecords.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_TextUtils.h"

namespace orb {
namespace {

// Data-server devices are numbered program-wide from 1.
std::atomic<uint32_t> gNextSerial{1};

}  // namespace

TQM_TcpDevice::TQM_TcpDevice(int logId, const std::string& address, uint16_t port, int multiId,
                             IClock& clock, std::shared_ptr<TEvent> receiveEvent,
                             const TReceiverOptions& options)
    : TQM_BaseDevice(logId, QM_TCP_Device, multiId, clock, std::move(receiveEvent)) {
  SetHasCommandList(true);
  SetDevicePath(address + ":" + IntToText(port));
  // Only live devices take a serial number, drawn in creation order: the second data-server device
  // created gets 2.
  Identity().SetSerialNumberValue(gNextSerial.fetch_add(1));
  FReceiver = std::make_unique<TQM_TcpReceiver>(
      logId, [this](const std::string& data) { OnReceived(data); }, port, address, clock, options);
  Log("Created TcpDevice: " + ToString());
}

TQM_TcpDevice::TQM_TcpDevice(int logId, const std::string& address, uint16_t port,
                             TDateTime startLocal, std::optional<TDateTime> endLocal, int multiId,
                             IClock& clock, std::shared_ptr<TEvent> receiveEvent,
                             const TReceiverOptions& options)
    : TQM_BaseDevice(logId, QM_TCP_Archive, multiId, clock, std::move(receiveEvent)),
      FStartTime(startLocal),
      FEndTime(endLocal) {
  SetHasCommandList(true);
  SetDevicePath(address + ":" + IntToText(port));
  ReceiveBuffer().SetNoEOL();
  FReceiver = std::make_unique<TQM_TcpReceiver>(
      logId, [this](const std::string& data) { OnReceived(data); }, port, address, clock, options);
  Log("Created TcpArchive: " + ToString());
}

// The receiver is closed on destruction whether or not the port was opened.
TQM_TcpDevice::~TQM_TcpDevice() { FReceiver->ClosePort(); }

std::string TQM_TcpDevice::ToString() const {
  return DeviceTypeName(DevType()) + ": Receiver=" + FReceiver->ToString();
}

TQM_Result TQM_TcpDevice::OpenPort(std::string& message) {
  // Opening an opened device does nothing and reports success.
  if (PortIsOpened()) return QM_No_Err;
  Log("### Open " + ToString() + (BlockingIO() ? " (BlockingIO)" : "") + " ###");
  const bool opened =
      IsArchive() ? FReceiver->OpenArchive(FStartTime, FEndTime,
                                           [this] { return ReceiveBuffer().AvailableSpace(); })
                  : FReceiver->OpenPort(std::string(), false, std::string());
  if (!opened) {
    message = FReceiver->ErrorMessage();
    SetError(FReceiver->ErrorCode(), message);
    LogErrorText(LogId(), "### Failed Open " + ToString() + " ###");
    return FReceiver->ErrorCode();
  }
  QuitError();
  // Starts the archive end check of this run from zero buffered bytes.
  FBufferedAtEnd = 0;
  SetPortIsOpened(true);
  Log("### Opened " + ToString() + " ###");
  return QM_No_Err;
}

void TQM_TcpDevice::ClosePort() {
  // The receiver is closed in either case; only the flag change and the log need an open port.
  if (!PortIsOpened()) {
    FReceiver->ClosePort();
    return;
  }
  Log("### Close TcpDevice " + ToString() + " ###");
  FReceiver->ClosePort();
  SetPortIsOpened(false);
}

TQM_Result TQM_TcpDevice::DeviceWrite(std::string_view bytes) {
  // Refused, not failed: the link to the server stands.
  const std::string message = "TcpDevice do not send cmd to TCP server: " + BytesToHex(bytes);
  LogErrorText(LogId(), message);
  SetError(QM_CmdIgnored, message);
  return QM_CmdIgnored;
}

bool TQM_TcpDevice::CheckDeviceClosed() {
  if (!PortIsOpened() || !FReceiver->CheckDataTransferInterrupted()) return false;
  // The last records may have come between the reader's empty try and this
  // check: an archive ends only once its reader took what is buffered (or
  // took nothing more of a piece that cannot become a record).
  if (IsArchive()) {
    const size_t buffered = ReceiveBuffer().Amount();
    // An archive with bytes left closes only once the amount stops changing between checks: 500
    // buffered and 0 recorded returns false and records 500; a next check still at 500 closes, as
    // does one finding 0.
    if (buffered > 0 && buffered != FBufferedAtEnd) {
      FBufferedAtEnd = buffered;
      return false;
    }
  }
  LogErrorText(LogId(), "TQM_TcpDevice.CheckDeviceClosed: close connection");
  TQM_Result code = FReceiver->ErrorCode();
  // A live server that no longer answers has gone away, as one that closed
  // the data connection has: the source is closed and opened again.
  if (!IsArchive() && (code == QM_Err_ConnectFailed || code == QM_Err_RequestTimeout ||
                       code == QM_Err_RequestFailed)) {
    code = QM_Err_ServerDown;
  }
  const std::string message = FReceiver->ErrorMessage();
  ClosePort();
  SetError(code, message);
  return true;
}

void TQM_TcpDevice::WriteRecord(std::string_view bytes) {
  // On overflow all unread data is dropped so the newest record is kept.
  if (ReceiveBuffer().WriteAnsiString(bytes)) return;
  SetError(QM_Err_ReceiveBufferOverflow, "TcpDevice: Receive buffer overflow, buffer cleared");
  LogErrorText(LogId(), "TcpDevice: Receive buffer overflow, buffer cleared");
  ReceiveBuffer().Clear();
  ReceiveBuffer().WriteAnsiString(bytes);
}

void TQM_TcpDevice::OnReceived(const std::string& data) {
  // An empty string carries no data; an error is recorded only if the receiver holds one.
  if (data.empty()) {
    const TQM_Result code = FReceiver->ErrorCode();
    if (code != QM_No_Err) {
      const std::string message = FReceiver->ErrorMessage();
      LogErrorText(LogId(), "TcpDevice.ReceiverCallBack (" + std::string(ResultName(code)) + "): " + message);
      SetError(code, message);
    }
    return;
  }
  if (IsArchive()) {
    WriteRecord(data);
    return;
  }
  // Lines longer than kMaxLiveLine are dropped without an error.
  if (data.size() > kMaxLiveLine) return;  // not a report line
  FRecord = MakeLiveRecord(data);
  WriteRecord(FRecord);
}

}  // namespace orb
