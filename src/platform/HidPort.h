#pragma once
// A HID device as the counters' transport sees it: whole reports in and
// out, each starting with its report id (0 for devices without numbered
// reports, where the kernel gives none and the port puts it in front), the
// report lengths from the device's report descriptor (report id included),
// exclusive use, and a cancel that wakes a blocked read. The Linux backend
// is hidraw; tests use the fake.
#include <cstddef>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/TtyPort.h"

namespace orb {

struct THidCaps {
  size_t InputReportLength = 0;   // report id included
  size_t OutputReportLength = 0;  // report id included
  bool NumberedReports = false;
};

// The longest input and output report of a report descriptor (untrusted
// bytes: every item is bounds-checked; an unreadable rest is ignored).
THidCaps HidCapsFromDescriptor(std::span<const uint8_t> descriptor);

class IHidPort {
 public:
  virtual ~IHidPort() = default;
  virtual TTtyResult Open(const std::string& path) = 0;
  virtual void Close() = 0;
  virtual THidCaps Caps() const = 0;
  virtual uint16_t VendorId() const = 0;
  virtual uint16_t ProductId() const = 0;
  // One report into `out` (id first); Count 0 with TimedOut after `timeoutMs`.
  virtual TTtyResult ReadReport(std::span<uint8_t> out, int timeoutMs) = 0;
  // One whole report, id first.
  virtual TTtyResult WriteReport(std::span<const uint8_t> report) = 0;
  virtual void Cancel() = 0;
  virtual void ResetCancel() = 0;
};

class THidrawPort final : public IHidPort {
 public:
  THidrawPort() = default;
  ~THidrawPort() override;
  TTtyResult Open(const std::string& path) override;
  void Close() override;
  THidCaps Caps() const override { return FCaps; }
  uint16_t VendorId() const override { return FVendorId; }
  uint16_t ProductId() const override { return FProductId; }
  TTtyResult ReadReport(std::span<uint8_t> out, int timeoutMs) override;
  TTtyResult WriteReport(std::span<const uint8_t> report) override;
  void Cancel() override;
  void ResetCancel() override;

 private:
  int FFd = -1;
  TCancelEvent FCancel;
  THidCaps FCaps;
  uint16_t FVendorId = 0;
  uint16_t FProductId = 0;
};

// Reports a test queues come out of ReadReport; written reports are kept.
class TFakeHidPort final : public IHidPort {
 public:
  explicit TFakeHidPort(THidCaps caps) : FCaps(caps) {}
  TTtyResult Open(const std::string& path) override;
  void Close() override;
  THidCaps Caps() const override { return FCaps; }
  uint16_t VendorId() const override { return 0x1FC9; }
  uint16_t ProductId() const override { return 1; }
  TTtyResult ReadReport(std::span<uint8_t> out, int timeoutMs) override;
  TTtyResult WriteReport(std::span<const uint8_t> report) override;
  void Cancel() override;
  void ResetCancel() override;

  void QueueInput(std::string report);
  std::vector<std::string> Written() const;
  // The device is gone: reads and writes fail as on a lost port, and it
  // cannot be opened until it is plugged in again.
  void Unplug();
  void Replug();
  bool IsOpen() const;

 private:
  const THidCaps FCaps;
  mutable std::mutex FLock;  // lock rank 51, leaf
  std::condition_variable FChanged;
  std::deque<std::string> FInput;
  std::vector<std::string> FWritten;
  bool FOpen = false;
  bool FGone = false;
  bool FCancelled = false;
};

}  // namespace orb
