#pragma once
// A counter on a serial port (a tty; a symlink to one is followed). The
// port carries a ColdFire counter, whose frames the report thread takes
// apart with the byte-wise handshake (serial/SerialDecoder), or an ESP
// counter, whose blocks this device checks itself. The first bytes after
// opening tell which.
//
// Threads: one reader thread per open port (TQM_SerialThread in the logs)
// moves the port's bytes into the receive buffer. For ESP counters it also
// writes the queued commands, checks each block's checksum and buffer
// address and resumes the stream from the last good address after a fault.
// Opening, closing, the line watch and reopening after a lost port run on
// the caller's thread (CheckDeviceClosed on the report thread); the reader
// thread only notes a lost port, it never closes it. Handshake bytes and
// commands of ColdFire counters are written by the report thread.
//
// Context-tool mode (a service connection): the counter is put into it
// after registering and leaves it before the stop at close; an ESP counter
// is not asked for its hard features then, and an empty read while
// commands wait is no loss.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "devices/QM_BaseDevice.h"
#include "devices/network/DeviceStreamSink.h"
#include "devices/network/NetworkStreamDecoder.h"
#include "platform/TtyPort.h"
#include "platform/WorkerThread.h"

namespace orb {

class TQM_SerialDevice final : public TQM_BaseDevice, private TDeviceStreamSink {
 public:
  // Reads of ESP blocks wait this long for the block's bytes.
  static constexpr int kBlockingReadMs = 600;
  static constexpr int kWriteMsPerByte = 20;
  // How long one wait of the reader thread for a ColdFire byte lasts.
  static constexpr int kStreamWaitMs = 100;
  static constexpr int64_t kReopenPauseMs = 500;
  static constexpr int64_t kResetPauseMs = 1500;
  // A ColdFire counter that sent nothing this long after opening is silent.
  static constexpr int64_t kSilentAfterMs = 1000;
  static constexpr size_t kPeerBytes = 8;
  // The pause before and after entering context-tool mode.
  static constexpr int64_t kContextToolPauseMs = 100;

  TQM_SerialDevice(int logId, std::string path, int baud, IClock& clock = SystemClock(),
                   std::shared_ptr<TEvent> receiveEvent = nullptr);
  ~TQM_SerialDevice() override;

  TQM_Result OpenPort(std::string& message) override;
  void ClosePort() override;
  TQM_Result DeviceWrite(std::string_view bytes) override;
  bool CheckDeviceClosed() override;
  bool ReopensLostLink() const override { return true; }
  std::string ToString() const override;
  int GetPendingCmdsCount() const override;
  void DeleteCommands() override;
  bool OffersContextTool() const override { return true; }

  // The path without "/dev/".
  std::string DisplayName() const;
  int Baud() const { return FBaud; }
  // The address the next ESP block should have (the resumption's address).
  bool RecoverNeeded() const { return FRecoverNeeded.load(); }
  int Resumptions() const { return FResumptionsSent.load(); }

 private:
  // ---- Port (caller's thread) ----
  // Opens the port, starts the reader and registers with `openCommand`.
  TQM_Result OpenLink(const std::string& openCommand);
  void CloseLink();
  void StartReader();
  void StopReader();
  std::string OpenCommand() const;
  // The port is written under FWriteLock; false (error state set) on failure.
  bool SerialWrite(std::string_view bytes);
  void CommandWritten(std::string_view command);
  bool Pausing() const;
  void StartPause(int64_t ms);
  // A wait on the device's clock (caller's thread).
  void WaitMs(int64_t ms) const;

  // ---- Reader thread ----
  void Run(std::stop_token stop);
  // Collects the first bytes and tells the peer from them; false when the
  // thread is to end.
  bool CheckPeer(std::stop_token& stop);
  void PassColdfire();
  void SendNextCommand();
  void ReadESP();
  // Up to `want` more bytes into FRemaining: within the read deadline
  // (a failure is handled), or what is there at once.
  TTtyResult ReadMore(size_t want, bool atOnce);
  // Tops FRemaining up to `count` bytes; false when they did not come.
  bool Fill(size_t count, bool& empty);
  void HandleBlock(std::string_view block);
  void StartResumption(std::string_view why);
  void SendResumption();
  void EmptyRead();
  void ReadFailed(const TTtyResult& result);
  void WriteReceived(std::span<const uint8_t> bytes);

  // ---- Stream sink (reader thread); the rest is TDeviceStreamSink's ----
  void WriteData(std::span<const uint8_t> bytes) override { WriteReceived(bytes); }
  void PeerDetected(TQM_PeerType) override {}
  void DataArrived() override {}
  void UserIdChanged(uint8_t userId) override { FUserId = userId; }
  void PendingAmount(uint32_t) override {}
  uint8_t LastCommandByte() const override { return FLastCommandByte.load(); }
  void Log(std::string_view line) override { TQM_BaseDevice::Log(line); }
  using TQM_BaseDevice::LowLevelLog;
  bool StreamLogEnabled() const override { return false; }
  void StreamLog(std::string_view) override {}

  const int FBaud;
  const std::string FDbgTag = "TQM_SerialDevice";

  // Guards the port's opening, closing and writes: nobody writes a port
  // that is being closed, and writes of two threads do not interleave.
  mutable std::mutex FWriteLock;  // lock rank 47, leaf
  TTtyPort FPort;
  int FLastSystemError = 0;

  // ESP commands waiting for the reader thread, shared with DeviceWrite.
  mutable std::mutex FCmdLock;  // lock rank 48, leaf
  std::deque<std::string> FCmdList;
  int FCmdWriting = 0;  // taken off the list, not yet written
  // The reader thread wrote a command (the close waits for the queue).
  std::condition_variable FCmdDone;

  // The reader's own stop state, read by the reader: the owner's handle is
  // still being assigned while the reader's first read may fail.
  std::stop_token FReaderStop;
  TWorkerThread FReader;
  std::atomic<bool> FReaderEnded{false};
  std::atomic<bool> FPortLost{false};
  std::atomic<bool> FCloseRequested{false};
  std::atomic<bool> FfirstReceive{true};
  std::atomic<bool> FRecoverNeeded{false};
  std::atomic<bool> FResetCmdSent{false};
  std::atomic<uint8_t> FLastCommandByte{0};
  std::atomic<uint8_t> FUserId{255};
  std::atomic<int> FResumptionsSent{0};

  // Caller's thread only.
  bool FRecoverAfterReset = false;
  int64_t FPortOpenedMs = 0;
  int64_t FSleepStart = 0;
  int64_t FSleepMs = 0;
  bool FSuppressErrorOpen = false;
  bool FSuppressErrorReOpen = false;
  bool FSleepLogged = false;

  // Reader thread only.
  std::string FRemaining;
  bool FRecoverSend = false;
  bool FIgnoreNextEmptyReport = false;
  bool FRepeatKnown = false;
  std::atomic<uint32_t> FRepeatAddr{0};
  TNetworkStreamDecoder FBlocks{*this};
};

}  // namespace orb
