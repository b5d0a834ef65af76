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
//
// The blocks the thread hands over are taken apart as a network counter's
// data link is (network/NetworkStreamDecoder): CDC blocks with their
// continuity check after a reconnection, ESP blocks with their service
// answers and hard features.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "devices/QM_BaseDevice.h"
#include "devices/network/DeviceStreamSink.h"
#include "devices/network/NetworkStreamDecoder.h"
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

class TQM_UsbDevice final : public TQM_BaseDevice, private IUsbSession, private TDeviceStreamSink {
 public:
  static constexpr int64_t kRecoverPauseMs = 100;
  // A reconnected session that got no data this long recovers again.
  static constexpr int64_t kReconnectTimeoutMs = 7000;

  TQM_UsbDevice(int logId, std::string path, IClock& clock = SystemClock(),
                std::shared_ptr<TEvent> receiveEvent = nullptr, std::string displayName = {});
  ~TQM_UsbDevice() override;

  TQM_Result OpenPort(std::string& message) override;
  void ClosePort() override;
  TQM_Result DeviceWrite(std::string_view bytes) override;
  bool CheckDeviceClosed() override;
  bool ReopensLostLink() const override { return true; }
  std::string ToString() const override;
  int GetPendingCmdsCount() const override;
  void DeleteCommands() override;
  bool OffersContextTool() const override { return true; }
  // A session that shares the port reads and sets the owner's pause.
  int GetDelayNextCmdMs() override;
  void SetDelayNextCmdMs(int ms) override;
  // Context-tool mode: the port thread does not run; the service
  // connection's reads of answers drive it from here.
  void PollServiceLink() override;

  const std::string& DisplayName() const { return FDisplayName; }
  uint8_t UsbUserId() const override { return FUserId.load(); }
  bool TooManyUsers() const { return FTooManyUsers.load(); }
  bool RecoverNeeded() const { return FRecoverNeeded; }
  TLoginState LoginState() const { return FLoginState.load(); }
  // The counter's stream position this session would resume from.
  bool RepeatKnown() const { return FRepeatKnown.load(); }
  uint32_t RepeatAddr() const { return FRepeatAddr.load(); }
  uint32_t CFBufferAmount() const { return FCFBufferAmount.load(); }
  // Device restarted or data transfer restarted: data were lost across a
  // reconnection; unless the counter cleared the buffer itself, the
  // receive buffer marks its data as ignored.
  void SetReconnectFailed(bool restarted, bool cleared);

 private:
  // ---- IUsbSession (port thread) ----
  void SetUsbUserId(uint8_t userId) override;
  void UsbBlock(std::span<const uint8_t> block) override;
  void UsbRepeatAddress(uint32_t address) override;
  void UsbEspAddress(uint32_t next) override;
  void UsbTooManyUsers() override;
  bool UsbRefused() const override { return FTooManyUsers.load(); }
  void UsbReconnectFailed(bool restarted, bool cleared) override { SetReconnectFailed(restarted, cleared); }
  bool UsbReconnecting() const override { return FisReconnected.load(); }
  void UsbReconnectDone() override { FisReconnected = false; }
  TLoginState UsbLoginState() const override { return FLoginState.load(); }
  void SetUsbLoginState(TLoginState state) override { FLoginState = state; }
  void UsbRegistered(uint32_t ownerHardFeatures) override;
  uint32_t UsbHardFeatures() const override { return Identity().HardFeature32(); }
  void UsbCommandWritten(std::string_view command) override;
  TCmdResponseType UsbAwaitedResponse() override { return Pacing().AwaitedCmdResponse(); }
  int UsbDelayNextCmdMs() override { return Pacing().GetDelayNextCmdMs(); }
  void SetUsbDelayNextCmdMs(int ms) override { Pacing().SetDelayNextCmdMs(ms); }

  // ---- Stream sink (port thread); the rest is TDeviceStreamSink's ----
  void WriteData(std::span<const uint8_t> bytes) override;
  void PeerDetected(TQM_PeerType peer) override;
  void DataArrived() override { FReceivedData = true; }
  void UserIdChanged(uint8_t) override {}  // the port thread numbers the users
  void PendingAmount(uint32_t amount) override { FCFBufferAmount = amount; }
  uint8_t LastCommandByte() const override { return FLastCommandByte.load(); }
  void Log(std::string_view line) override { TQM_BaseDevice::Log(line); }
  using TQM_BaseDevice::LowLevelLog;
  bool StreamLogEnabled() const override { return false; }
  void StreamLog(std::string_view) override {}

  // Gets a port thread for this session; false with the error set.
  // `reconnect`: the first CDC block must go on where the old link ended.
  bool CDCOpen(bool reconnect);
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
  std::atomic<TLoginState> FLoginState{ls_waitBufferCleared};
  std::atomic<bool> FRepeatKnown{false};
  std::atomic<uint32_t> FRepeatAddr{0};
  std::atomic<bool> FisReconnected{false};
  std::atomic<int64_t> FReconnectedTick{0};
  std::atomic<bool> FReconnectDataSeen{false};
  std::atomic<uint8_t> FLastCommandByte{0};
  std::atomic<bool> FResetCmdSent{false};
  // The pause after the resume command the recovery queued (report thread
  // sets, port thread takes).
  std::atomic<int> FDelayAfterResume{0};
  // Read and fed by the port thread only; reset while no thread delivers.
  TNetworkStreamDecoder FBlocks{*this};
  bool FRecoverNeeded = false;
  bool FInterruptReported = false;
  bool FSuppressNotConnected = false;
  bool FResetSent = false;
  bool FRecoverAfterReconnect = false;
  int64_t FRecoverAt = 0;
};

}  // namespace orb
