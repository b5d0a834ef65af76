#pragma once
// A counter that is a HID device (device type QM_HID): its reports are read
// and its commands written by a reader thread of its own (THIDThread in the
// logs) through a HID port (hidraw on Linux, a fake in tests). Commands are
// padded to whole output reports and wait in the thread's write buffer; the
// input reports are checked and joined (HidReports) into the receive
// buffer.
//
// The link watch (CheckDeviceClosed, report thread) reports a counter that
// sends nothing after opening as a hardware fault, and a lost device as an
// interruption; it then opens the device again every kRecoverPauseMs until
// it is back, and starts it as a new opening does.
//
// Context-tool mode (a service connection): no thread runs. Commands are
// written as reports at once, and the service connection's reads of
// answers read the waiting reports (PollServiceLink); a counter in this
// mode sends nothing but answers, so their payload is service data.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "devices/QM_BaseDevice.h"
#include "devices/usb/HidReports.h"
#include "platform/HidPort.h"
#include "platform/WorkerThread.h"

namespace orb {

class TQM_HidDevice final : public TQM_BaseDevice {
 public:
  static constexpr int64_t kRecoverPauseMs = 100;

  TQM_HidDevice(int logId, std::string path, std::unique_ptr<IHidPort> port, IClock& clock = SystemClock(),
                std::shared_ptr<TEvent> receiveEvent = nullptr, std::string displayName = {}, bool bootloader = false);
  ~TQM_HidDevice() override;

  TQM_Result OpenPort(std::string& message) override;
  void ClosePort() override;
  TQM_Result DeviceWrite(std::string_view bytes) override;
  bool CheckDeviceClosed() override;
  bool ReopensLostLink() const override { return true; }
  std::string ToString() const override { return "HID " + FDisplayName + ", Path=" + DevicePath(); }
  int GetPendingCmdsCount() const override;
  void DeleteCommands() override;
  bool OffersContextTool() const override { return true; }
  void PollServiceLink() override;

  bool IgnoringData() const { return FIgnoreData.load(); }
  bool RecoverNeeded() const { return FRecoverNeeded; }

 private:
  // Opens the port and starts the thread and the counter; false with the
  // port's error.
  TTtyResult StartLink();
  // Ends the thread and closes the port; `stop`: the stop goes out first.
  void StopLink(bool stop);
  void Recover();
  void Run(std::stop_token stop);
  bool WriteOne();
  // Context-tool mode: the reports of one command, written at once.
  bool WriteDirect(std::string_view command);

  const std::string FDisplayName;
  const bool FBootloader;
  std::unique_ptr<IHidPort> FPort;
  THidCaps FCaps;
  // Context-tool mode: the port is open without a thread (report thread).
  bool FDirectOpen = false;

  // The output reports waiting, shared by DeviceWrite and the thread.
  mutable std::mutex FWriteLock;  // lock rank 55, leaf
  std::condition_variable FWriteWaiting;
  std::deque<std::string> Fobuf;

  THidReportJoiner FJoiner;  // thread only
  std::atomic<bool> FIgnoreData{false};
  std::atomic<bool> FLost{false};
  // Nothing came in the first empty reads after opening.
  std::atomic<bool> FSilent{false};
  // The data stopped after they had flowed: the link is recovered.
  std::atomic<bool> FTimedOut{false};
  std::atomic<bool> FReceived{false};
  std::atomic<bool> FResetSent{false};
  std::atomic<bool> FInterruptReported{false};  // cleared by the next data
  // Report thread only.
  bool FSilentReported = false;
  bool FRecoverNeeded = false;
  bool FSuppressNotConnected = false;
  int64_t FRecoverAt = 0;
  TWorkerThread FThread;  // last: joined before the rest goes
};

}  // namespace orb
