#pragma once
// Counters behind a CAN adapter channel. Up to sixteen counters (nodes
// 0..15) with four channels each share one channel of the adapter: one
// process-wide TRackItem per adapter owns the channel and one reader thread
// that hands each counter's frames to its TQM_CANDeviceItem. A counter
// sends the same byte stream as over USB (ColdFire frames or ESP blocks).
//
// A counter leaves the rack under the rack's lock and then waits until no
// delivery into it runs; the last one to leave uninitialises the channel.
//
// An ESP counter's blocks are taken apart as a network counter's data link
// is (network/NetworkStreamDecoder): service answers, hard features and
// the buffer-cleared blocks. A counter that fell silent and sends again is
// registered anew by the link watch.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/QM_BaseDevice.h"
#include "devices/can/CanFrames.h"
#include "devices/can/PcanApi.h"
#include "devices/network/DeviceStreamSink.h"
#include "devices/network/NetworkStreamDecoder.h"
#include "platform/WorkerThread.h"

namespace orb {

class TQM_CANDeviceItem;

class TRackItem {
 public:
  static constexpr int64_t kSilentMs = 1000;
  // The link watch's wait after it reported a silence (ended early by data).
  static constexpr int64_t kSilenceWaitMs = 100;

  TRackItem(IPcanApi& api, int logId, int waitMs);
  ~TRackItem();
  TRackItem(const TRackItem&) = delete;
  TRackItem& operator=(const TRackItem&) = delete;

  // Initialises the channel and starts the reader; the reason when it cannot.
  std::string Start();
  // The counter's index, or -1 (a counter of the same node and channel is
  // connected, or the channel refused the filters).
  int Connect(TQM_CANDeviceItem& device);
  // No frame is handed to the device after this returns; true when it was
  // the last one.
  bool Disconnect(TQM_CANDeviceItem& device);
  uint32_t Write(const TCanFrame& frame);
  bool ThreadEnded() const { return FThreadEnded.load(); }
  // Why the reader ended ("ReadCANFrame: (n)=text").
  std::string ReadError() const;
  // The adapter's last status message (0 while none came).
  uint32_t Status() const { return FStatus.load(); }
  TQM_PeerType Peer() const { return FPeer.load(); }
  void SetPeer(TQM_PeerType peer) { FPeer = peer; }
  IPcanApi& Api() { return FApi; }

 private:
  struct TRackInfo {
    TQM_CANDeviceItem* Device;
    TCanIds Ids;
  };
  void StartReader();
  void Run(std::stop_token stop);
  void Dispatch(const TPcanMessage& message);

  IPcanApi& FApi;
  const int FLogId;
  const int FWaitMs;
  mutable std::mutex FLock;  // lock rank 54, leaf but for the delivery wait: the counters and the delivery mark
  std::condition_variable FDeliveryDone;
  std::vector<TRackInfo> FList;
  TQM_CANDeviceItem* FDelivering = nullptr;
  std::atomic<TQM_PeerType> FPeer{ptUnknown};
  std::atomic<uint32_t> FStatus{0};
  std::atomic<bool> FThreadEnded{false};
  std::string FReadError;  // under FLock
  TWorkerThread FThread;  // last: joined before the rest goes
};

class TQM_CANDeviceItem final : public TQM_BaseDevice, private ICanStreamSink, private TDeviceStreamSink {
 public:
  // The reason the counter cannot be reached by this name, node and
  // channel; empty when it can.
  static std::string CheckTarget(std::string_view name, int node, int channel);
  // Why the adapter cannot be used; empty when it can. `api` null: the
  // adapter's library is not there.
  static std::string CheckCAN(IPcanApi* api);

  // The wait for a counter's answer at opening (another program's data, a refusal).
  static constexpr int64_t kAnswerWaitMs = 100;

  // `pause` replaces the waits at opening (tests); empty: the receive event is awaited.
  TQM_CANDeviceItem(int logId, IPcanApi& api, uint8_t type, uint8_t channel, uint8_t node,
                    IClock& clock = SystemClock(), std::shared_ptr<TEvent> receiveEvent = nullptr,
                    std::function<void(int ms)> pause = {});
  ~TQM_CANDeviceItem() override;

  TQM_Result OpenPort(std::string& message) override;
  void ClosePort() override;
  TQM_Result DeviceWrite(std::string_view bytes) override;
  bool CheckDeviceClosed() override;
  std::string ToString() const override { return "QM_CAN: " + FCANName; }

  const TCanIds& Ids() const { return FIds; }
  uint8_t Node() const { return FNode; }
  uint8_t Channel() const { return FChannel; }
  uint8_t Type() const { return FType; }
  bool IgnoringData() const { return FIgnoreData.load(); }
  // The adapter's last status message; 0 while none came or closed.
  uint32_t AdapterStatus() const { return FRack ? FRack->Status() : 0; }

 private:
  friend class TRackItem;
  // Reader thread: one data frame of this counter.
  void Frame(std::span<const uint8_t> payload);
  std::string OpenCommand() const;
  void PauseForAnswer();
  // Lets go of the shared adapter item; the last counter frees it.
  void ReleaseRack();

  // ---- ICanStreamSink (reader thread) ----
  void FamilyDetected(TQM_PeerType peer) override;
  void StreamBytes(std::span<const uint8_t> bytes) override;
  void AllInUse() override;
  void StreamInterrupted() override;
  void Log(std::string_view line) override { TQM_BaseDevice::Log(line); }

  // ---- Stream sink of ESP blocks (reader thread); the rest is TDeviceStreamSink's ----
  void PeerDetected(TQM_PeerType) override {}  // the frame assembler tells the family
  void DataArrived() override {}
  void UserIdChanged(uint8_t) override {}
  void PendingAmount(uint32_t) override {}
  uint8_t LastCommandByte() const override { return FLastCommandByte.load(); }
  using TQM_BaseDevice::LowLevelLog;
  bool StreamLogEnabled() const override { return false; }
  void StreamLog(std::string_view) override {}

  IPcanApi& FApi;
  const std::function<void(int)> FPause;
  const uint8_t FType;
  const uint8_t FChannel;
  const uint8_t FNode;
  const TCanIds FIds;
  const std::string FCANName;
  std::shared_ptr<TRackItem> FRack;
  TCanFrameAssembler FAssembler{*this};  // reader thread
  TNetworkStreamDecoder FBlocks{*this};  // reader thread
  std::atomic<bool> FDataReceived{false};
  std::atomic<int64_t> FReceivedTick{0};
  // Silence was reported; the next frame is a reconnection, which the
  // link watch answers with a new registration.
  std::atomic<bool> FNoDataReported{false};
  std::atomic<bool> FReconnectPending{false};
  // Report thread: the reference-clock state last reported with a silence.
  bool FClockErrorReported = false;
  // After a stream-interrupting command the counter's data are ignored
  // until it announces the interruption.
  std::atomic<bool> FIgnoreData{false};
  std::atomic<uint8_t> FLastCommandByte{0};
  // Reader thread: after a reconnection the first frame is dropped unless
  // it repeats the last one before.
  bool FIgnoreFirstFrame = false;
  std::array<uint8_t, 8> FLastFrame{};
  size_t FLastFrameLength = 0;
  bool FFirstCommand = true;
};

}  // namespace orb
