#pragma once
// A counter on a USB-CDC port (a tty such as /dev/ttyACM0). All sessions of
// this program that use one port share its port thread (QM_UsbThread); a
// session registers as a user of the counter, its commands go through the
// thread's queue and the thread fills its receive buffer with the blocks
// of its user.
//
// The link watch (CheckDeviceClosed, report thread) tells a silent counter,
// a write time-out and a lost link apart and recovers the last by opening
// the port again and sending the resume command that fits (RecoveryCommand).
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "devices/QM_BaseDevice.h"
#include "devices/usb/QM_UsbThread.h"

namespace orb {

// What decides the command that resumes a recovered link.
struct TRecoveryState {
  bool Reconnected = false;   // the link came back after a reconnection
  bool ResetSent = false;     // a reset command was sent
  bool RepeatKnown = false;   // the counter named a repeat address
  uint32_t RepeatAddr = 0;
  bool Esp = false;
  int Firmware = 0;           // ColdFire firmware number
  bool Sharing = false;       // another session owns the port
  bool EarlierReception = false;
  bool ContextTool = false;
  uint8_t User = 255;         // 1..4, 255 unknown
};

struct TRecoveryCommand {
  std::string Bytes;  // empty: nothing to send
  int DelayNextMs = 0;
};

// The resume command after a recovered link.
TRecoveryCommand RecoveryCommand(const TRecoveryState& state);

// ColdFire firmware from this number on resumes each user by its own
// command (0x85 't'..'w'); below it with 0x85 's'.
inline constexpr int kPerUserResumeFirmware = 64;

class TQM_UsbDevice final : public TQM_BaseDevice, private IUsbSession {
 public:
  static constexpr int64_t kRecoverPauseMs = 100;

  TQM_UsbDevice(int logId, std::string path, IClock& clock = SystemClock(),
                std::shared_ptr<TEvent> receiveEvent = nullptr, std::string displayName = {});
  ~TQM_UsbDevice() override;

  TQM_Result OpenPort(std::string& message) override;
  void ClosePort() override;
  TQM_Result DeviceWrite(std::string_view bytes) override;
  bool CheckDeviceClosed() override;
  std::string ToString() const override;
  int GetPendingCmdsCount() const override;
  void DeleteCommands() override;

  const std::string& DisplayName() const { return FDisplayName; }
  uint8_t UsbUserId() const override { return FUserId.load(); }
  bool TooManyUsers() const { return FTooManyUsers.load(); }
  bool RecoverNeeded() const { return FRecoverNeeded; }

 private:
  void SetUsbUserId(uint8_t userId) override;
  void UsbData(std::span<const uint8_t> bytes) override;
  void UsbToolsData(std::span<const uint8_t> bytes) override { ToolsBuffer().Write(bytes); }
  void UsbBufferCleared() override { ReceiveBuffer().Clear(); }
  void UsbTooManyUsers() override;
  void UsbBufferAmount(uint32_t amount) override { FCFBufferAmount = amount; }

  // Gets a port thread for this session; false with the error set.
  bool CDCOpen();
  void ReleaseThread();
  void Recover();
  std::string RegisterCommand() const;

  const std::string FDisplayName;
  std::shared_ptr<TQM_UsbThread> FThread;  // report and main thread (the session hold keeps them apart)
  std::atomic<uint8_t> FUserId{255};
  std::atomic<bool> FTooManyUsers{false};
  std::atomic<bool> FReceivedData{false};
  std::atomic<bool> FBufferOverflow{false};
  std::atomic<uint32_t> FCFBufferAmount{0};
  bool FRecoverNeeded = false;
  bool FInterruptReported = false;
  bool FSuppressNotConnected = false;
  bool FResetSent = false;
  int64_t FRecoverAt = 0;
};

}  // namespace orb
