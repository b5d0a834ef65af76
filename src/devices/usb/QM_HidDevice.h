#pragma once
// A counter that is a HID device (device type QM_HID): its reports are read
// and its commands written by a reader thread of its own (THIDThread in the
// logs) through a HID port (hidraw on Linux, a fake in tests). Commands are
// padded to whole output reports and wait in the thread's write buffer; the
// input reports are checked and joined (HidReports) into the receive
// buffer.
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
  TQM_HidDevice(int logId, std::string path, std::unique_ptr<IHidPort> port, IClock& clock = SystemClock(),
                std::shared_ptr<TEvent> receiveEvent = nullptr, std::string displayName = {}, bool bootloader = false);
  ~TQM_HidDevice() override;

  TQM_Result OpenPort(std::string& message) override;
  void ClosePort() override;
  TQM_Result DeviceWrite(std::string_view bytes) override;
  bool CheckDeviceClosed() override;
  std::string ToString() const override { return "HID " + FDisplayName + ", Path=" + DevicePath(); }
  int GetPendingCmdsCount() const override;
  void DeleteCommands() override;

  bool IgnoringData() const { return FIgnoreData.load(); }

 private:
  void Run(std::stop_token stop);
  bool WriteOne();

  const std::string FDisplayName;
  const bool FBootloader;
  std::unique_ptr<IHidPort> FPort;
  THidCaps FCaps;

  // The output reports waiting, shared by DeviceWrite and the thread.
  mutable std::mutex FWriteLock;  // lock rank 55, leaf
  std::condition_variable FWriteWaiting;
  std::deque<std::string> Fobuf;

  THidReportJoiner FJoiner;  // thread only
  std::atomic<bool> FIgnoreData{false};
  std::atomic<bool> FLost{false};
  bool FInterruptReported = false;
  TWorkerThread FThread;  // last: joined before the rest goes
};

}  // namespace orb
