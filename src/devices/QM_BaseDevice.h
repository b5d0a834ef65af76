#pragma once
// The base of every connection to a counter. A transport derives from it and
// implements the five operations marked below; everything else is shared:
//
// - Bytes arrive only through the receive buffer. Transport threads write
//   into ReceiveBuffer() (which sets the receive event) and do nothing else
//   with the report side; the report device reads on its own thread.
// - Errors are reported with SetError / SetSystemError from any thread; the
//   report device takes code and message in one step (TakeError).
// - Command pacing (awaited answer, pause before the next command) is the
//   member Pacing(); transports call its ApplyCommandPacing after a write
//   and SetCmdResponse(crt_none) when the answer arrives.
// - Binary recording may be fed from any thread.
//
// The identity of the peer (Identity()), the command pacing (Pacing()) and
// the storage dialogues with their state (Service()) are member objects of
// their own.

#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "devices/CommandPacing.h"
#include "devices/DeviceIdentity.h"
#include "devices/DeviceServiceState.h"
#include "platform/Clock.h"
#include "platform/Event.h"
#include "protocol/CircularBuffer.h"
#include "protocol/QM_CommonTypes.h"

namespace orb {

class TQM_ReportDevice;

// The error state of a link.
struct TDeviceError {
  TQM_Result Code = QM_No_Err;
  std::string Message;
  int SystemError = 0;
};

class TQM_BaseDevice {
 public:
  static constexpr uint32_t kUnknownSerial = TDeviceIdentity::kUnknownSerial;
  static constexpr int kDefaultReadTimeoutMs = 200;

  // Without an event of its own the device uses the process-wide
  // "BaseReceiveEvent".
  TQM_BaseDevice(int logId, TQM_DeviceType type, int multiId = 0, IClock& clock = SystemClock(),
                 std::shared_ptr<TEvent> receiveEvent = nullptr);
  virtual ~TQM_BaseDevice();
  TQM_BaseDevice(const TQM_BaseDevice&) = delete;
  TQM_BaseDevice& operator=(const TQM_BaseDevice&) = delete;

  // ---- What a transport implements --------------------------------------
  virtual TQM_Result OpenPort(std::string& message) = 0;
  virtual void ClosePort() = 0;
  // Writes one command; on failure sets the error state and returns its code.
  virtual TQM_Result DeviceWrite(std::string_view bytes) = 0;
  // Called when a read found no data: a transport whose link died sets the
  // error state and returns true.
  virtual bool CheckDeviceClosed() = 0;
  // A transport whose link watch reopens a lost link by itself: it counts as
  // open while the watch works, so its reader keeps reading (the reads are
  // what run the watch).
  virtual bool ReopensLostLink() const { return false; }
  // The device text of log lines.
  virtual std::string ToString() const;

  // Transports that keep their own command handling override these.
  virtual int GetPendingCmdsCount() const { return 0; }
  virtual void DeleteCommands() {}
  virtual void ResetDevice() {}
  virtual std::string DeviceHost() const { return std::string(); }
  virtual std::string DeviceIP() const { return std::string(); }
  // This program's own address and port on the link ("10.0.0.2:1024"), by
  // which it finds itself among a counter's users; empty where there is none.
  virtual std::string OwnAddressText() const { return std::string(); }
  // Whether the transport has a context-tool mode (SetContextTool).
  virtual bool OffersContextTool() const { return false; }
  // A transport whose caller drives it in context-tool mode writes what is
  // queued and reads the counter's answers here; ToolsReadAll calls it.
  virtual void PollServiceLink() {}
  virtual bool IsEqual(const TQM_BaseDevice& other) const;

  // ---- Reading (report thread) ---------------------------------------------
  // When nothing is there: CheckDeviceClosed, then (no error, blocking mode)
  // one wait of ReadTimeoutMs on the receive event and one more try. A write
  // between the try and the wait is never missed.
  virtual bool DeviceRead(size_t count, std::string& out);  // up to count (1..255) bytes
  virtual bool PeekData(std::span<uint8_t> out);            // exactly out.size() bytes
  virtual bool PeekAnsi(size_t count, std::string& out);
  virtual bool PeekChar(uint8_t& value);
  virtual bool ConfirmPeekedData(size_t count);
  // Service answers, in pieces of at most 255 bytes.
  bool ToolsRead(size_t count, std::string& out);
  std::string ToolsReadAll();

  size_t BufferAmount() const { return FReceiveBuffer->Amount(); }
  size_t BufferHighAmount() const { return FReceiveBuffer->HighAmount(); }
  void GetBufferAmounts(size_t& amount, size_t& highAmount) const {
    FReceiveBuffer->GetAmounts(amount, highAmount);
  }
  // Takes the buffer-cleared flag; a loss of data also ends the pacing,
  // because the answer it waits for may be among the lost bytes.
  bool ReceiveBufferCleared();
  TCircularBuffer& ReceiveBuffer() { return *FReceiveBuffer; }
  // Received bytes into the receive buffer and the recording (transport
  // threads). A full buffer is cleared and takes the bytes afresh; then
  // the result is false, for a transport that reports the overflow later.
  bool StoreReceived(std::span<const uint8_t> bytes);
  // The same, with the overflow reported at once as
  // QM_Err_ReceiveBufferOverflow with the transport's own text.
  void StoreReceived(std::span<const uint8_t> bytes, std::string_view overflowText);
  TCircularBuffer& ToolsBuffer() { return *FToolsBuffer; }
  const std::shared_ptr<TEvent>& ReceiveEvent() const { return FReceiveEvent; }

  // ---- Error state (any thread) ------------------------------------------
  void SetError(TQM_Result code, std::string_view message);
  // Code QM_System_Err, message header + ": (" + number + ")=" + content.
  void SetSystemError(int lastError, std::string_view header, std::string_view content);
  // Returns code, message and system error and clears them in one step.
  TDeviceError TakeError();
  void QuitError() { TakeError(); }
  TQM_Result ErrorCode() const;
  std::string ErrorMessage() const;
  int SystemLastError() const;

  // ---- Command pacing (any thread) ----------------------------------------
  TCommandPacing& Pacing() { return FPacing; }
  // The pause before this device's next command may be written. Sessions
  // that share a port keep the port owner's (the USB transport passes them
  // on); the command queue reads and ends it through these.
  virtual int GetDelayNextCmdMs() { return FPacing.GetDelayNextCmdMs(); }
  virtual void SetDelayNextCmdMs(int ms) { FPacing.SetDelayNextCmdMs(ms); }
  const TCommandPacing& Pacing() const { return FPacing; }

  // ---- Identity ------------------------------------------------------------------
  int LogId() const { return FLogId; }
  int MultiId() const { return FMultiId; }
  TQM_DeviceType DevType() const { return FDevType; }
  const std::string& DevicePath() const { return FDevicePath; }
  void SetDevicePath(std::string path) { FDevicePath = std::move(path); }
  // Who is at the other end: peer, serial number, features, versions, users.
  TDeviceIdentity& Identity() { return FIdentity; }
  const TDeviceIdentity& Identity() const { return FIdentity; }
  // Shorthands for what the transports and decoders ask all the time.
  TQM_PeerType PeerType() const { return FIdentity.PeerType(); }

  int ORCChannelCount() const { return FORCChannelCount.load(); }
  void SetORCChannelCount(int count) { FORCChannelCount = count; }
  uint32_t ORCReportHeader() const { return FORCReportHeader.load(); }
  void SetORCReportHeader(uint32_t header) { FORCReportHeader = header; }
  TQM_DeviceStartState DeviceStartState() const { return FDeviceStartState.load(); }
  void SetDeviceStartState(TQM_DeviceStartState state) { FDeviceStartState = state; }
  uint32_t ReceivedSec() const { return FReceivedSec.load(); }
  void SetReceivedSec(uint32_t second) { FReceivedSec = second; }
  // The counter reported its reference clock invalid (set by the source
  // from the counter's reports; read by the link watch).
  bool ReferenceClockError() const { return FReferenceClockError.load(); }
  void SetReferenceClockError(bool error) { FReferenceClockError = error; }

  // ---- Link state ------------------------------------------------------------
  bool PortIsOpened() const { return FPortIsOpened.load(); }
  void SetPortIsOpened(bool opened) { FPortIsOpened = opened; }
  bool BlockingIO() const { return FBlockingIO.load(); }
  void SetBlockingIO(bool blocking) { FBlockingIO = blocking; }
  int ReadTimeoutMs() const { return FReadTimeoutMs.load(); }
  void SetReadTimeoutMs(int ms) { FReadTimeoutMs = ms; }
  bool HasCommandList() const { return FHasCommandList.load(); }
  void SetHasCommandList(bool has) { FHasCommandList = has; }
  // Context-tool mode: a service connection (configuration of the
  // counter), set before the port opens.
  bool ContextTool() const { return FContextTool.load(); }
  void SetContextTool(bool on) { FContextTool = on; }

  // ---- Options the source passes on (any thread) ----------------------------------
  // Low-level logging: transports log each received piece on the device's log.
  bool LowLevelLog() const { return FLowLevelLog.load(); }
  void SetLowLevelLog(bool on) { FLowLevelLog = on; }
  // The 0x7019 option: an ESP counter's identity answers are delivered as
  // 0x7019 messages too, not only taken as hard features.
  bool Opt7019() const { return FOpt7019.load(); }
  void SetOpt7019(bool on) { FOpt7019 = on; }

  bool IsSerialDevice() const { return FDevType == QM_Serial; }
  bool IsUSBDevice() const { return FDevType == QM_HID || FDevType == QM_CDC; }
  bool IsNetworkDevice() const { return FDevType == QM_Remote; }
  bool IsCANDevice() const { return FDevType == QM_CAN_Rack; }
  // A bare FPGA board, not a counter (a counter's version may still name its FPGA).
  bool IsFPGABoard() const { return FDevType == QM_FPGAUSB || FDevType == QM_FPGANet; }

  // ---- Bytes seen by a transport (any thread) --------------------------------
  // While the start state is unknown: a framed 0x7016 time stamp (08 70 16
  // and 4 value bytes) with value 1 means a cold start, any other a warm one.
  void CheckTimeStampBytes(std::span<const uint8_t> bytes);

  // Serial, USB, network and CAN devices only; false for the others or when
  // the file cannot be created.
  bool StartSaveBinaryData(const std::string& fileName);
  void StopSaveBinaryData();
  void SaveBinaryData(std::span<const uint8_t> data);
  bool BinSaveRawData() const { return FBinSaveRawData.load(); }

  // ---- Service state ------------------------------------------------------------
  // Calibration, number format, high-resolution settings and flash read.
  TDeviceServiceState& Service() { return FService; }
  const TDeviceServiceState& Service() const { return FService; }

 protected:
  IClock& Clock() const { return FClock; }
  void Log(std::string_view text) const;

 private:
  template <typename Attempt>
  bool ReadOrWait(Attempt attempt);
  bool Store(std::span<const uint8_t> bytes, const std::string_view* overflowText);

  const int FLogId;
  const int FMultiId;
  const TQM_DeviceType FDevType;
  IClock& FClock;
  std::string FDevicePath;

  std::shared_ptr<TEvent> FReceiveEvent;
  std::unique_ptr<TCircularBuffer> FReceiveBuffer;
  std::unique_ptr<TCircularBuffer> FToolsBuffer;

  mutable std::mutex FErrorLock;  // lock rank 12, leaf
  TDeviceError FError;

  TCommandPacing FPacing;

  TDeviceIdentity FIdentity;
  std::atomic<int> FORCChannelCount{0};
  std::atomic<uint32_t> FORCReportHeader{0xFFFF};
  std::atomic<TQM_DeviceStartState> FDeviceStartState{ds_unknown};
  std::atomic<uint32_t> FReceivedSec{0};
  std::atomic<bool> FReferenceClockError{false};

  std::atomic<bool> FPortIsOpened{false};
  std::atomic<bool> FBlockingIO{false};
  std::atomic<int> FReadTimeoutMs{kDefaultReadTimeoutMs};
  std::atomic<bool> FHasCommandList{false};  // a serial device learns it on its reader thread
  std::atomic<bool> FContextTool{false};
  std::atomic<bool> FLowLevelLog{false};
  std::atomic<bool> FOpt7019{false};

  std::mutex FRecordLock;  // lock rank 13, leaf
  std::ofstream FBinDataStream;
  std::atomic<bool> FBinSaveRawData{false};

  TDeviceServiceState FService;
};

}  // namespace orb
