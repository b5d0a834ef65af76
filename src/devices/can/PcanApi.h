#pragma once
// The calls a CAN adapter channel offers, in the form of the vendor's
// PCAN-Basic library and with the status codes the CAN devices act on. The
// backend here is SocketCAN (the channel is a CAN network interface); tests
// use the in-process fake bus.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace orb {

namespace pcan {
inline constexpr uint32_t kOk = 0;
inline constexpr uint32_t kQueueEmpty = 0x20;          // PCAN_ERROR_QRCVEMPTY
inline constexpr uint32_t kNotInitialized = 0x4000000;  // PCAN_ERROR_INITIALIZE
inline constexpr uint32_t kIllegalHardware = 0x1400;
inline constexpr uint32_t kIllegalParameter = 0x8000;
inline constexpr std::array<uint32_t, 4> kNoAdapter = {0x200, 0x1400, 0x1800, 0x1C00};
inline constexpr uint16_t kUsbBus1 = 0x51;
inline constexpr uint16_t kBaud125k = 0x031C;
inline constexpr uint8_t kBusOffAutoReset = 7;
inline constexpr uint8_t kReceiveEvent = 3;
inline constexpr uint8_t kChannelCondition = 13;
inline constexpr uint32_t kChannelUnavailable = 0, kChannelAvailable = 1, kChannelOccupied = 2, kChannelPcanView = 3;
inline constexpr uint8_t kMessageExtended = 2;
inline constexpr uint8_t kMessageStatus = 0x80;
inline constexpr uint8_t kModeExtended = 2;

constexpr bool IsNoAdapter(uint32_t status) {
  for (uint32_t code : kNoAdapter)
    if (code == status) return true;
  return false;
}
}  // namespace pcan

struct TPcanMessage {
  uint32_t Id = 0;
  uint8_t Type = pcan::kMessageExtended;
  uint8_t Length = 0;
  std::array<uint8_t, 8> Data{};
};

class IPcanApi {
 public:
  virtual ~IPcanApi() = default;
  virtual uint32_t GetStatus(uint16_t channel) = 0;
  virtual uint32_t Initialize(uint16_t channel, uint16_t baud) = 0;
  virtual uint32_t GetValue(uint16_t channel, uint8_t parameter, uint32_t& value) = 0;
  virtual uint32_t SetValue(uint16_t channel, uint8_t parameter, uint32_t value) = 0;
  virtual uint32_t FilterMessages(uint16_t channel, uint32_t fromId, uint32_t toId, uint8_t mode) = 0;
  virtual uint32_t Reset(uint16_t channel) = 0;
  virtual uint32_t Read(uint16_t channel, TPcanMessage& message) = 0;
  virtual uint32_t Write(uint16_t channel, const TPcanMessage& message) = 0;
  virtual uint32_t Uninitialize(uint16_t channel) = 0;
  // Waits up to `timeoutMs` for a frame to read (the receive event); true
  // when one may be there.
  virtual bool WaitReceive(int timeoutMs) = 0;
  // "Unknown PCAN error " + code for codes without a text.
  virtual std::string GetErrorText(uint32_t status) const;
};

// SocketCAN: adapter channel 0x51 + n is the interface "can" + n.
class TSocketCanApi final : public IPcanApi {
 public:
  ~TSocketCanApi() override;
  uint32_t GetStatus(uint16_t channel) override;
  uint32_t Initialize(uint16_t channel, uint16_t baud) override;
  uint32_t GetValue(uint16_t channel, uint8_t parameter, uint32_t& value) override;
  uint32_t SetValue(uint16_t channel, uint8_t parameter, uint32_t value) override;
  uint32_t FilterMessages(uint16_t channel, uint32_t fromId, uint32_t toId, uint8_t mode) override;
  uint32_t Reset(uint16_t channel) override;
  uint32_t Read(uint16_t channel, TPcanMessage& message) override;
  uint32_t Write(uint16_t channel, const TPcanMessage& message) override;
  uint32_t Uninitialize(uint16_t channel) override;
  bool WaitReceive(int timeoutMs) override;
  // Why SocketCAN cannot be used here; empty when it can.
  static std::string Unavailable();

 private:
  int FSocket = -1;
  std::vector<std::pair<uint32_t, uint32_t>> FFilters;
};

// An adapter channel in process: frames written are kept, frames a test
// (or a fake counter) delivers come out of Read.
class TFakeCanBus final : public IPcanApi {
 public:
  uint32_t GetStatus(uint16_t channel) override;
  uint32_t Initialize(uint16_t channel, uint16_t baud) override;
  uint32_t GetValue(uint16_t channel, uint8_t parameter, uint32_t& value) override;
  uint32_t SetValue(uint16_t channel, uint8_t parameter, uint32_t value) override;
  uint32_t FilterMessages(uint16_t channel, uint32_t fromId, uint32_t toId, uint8_t mode) override;
  uint32_t Reset(uint16_t channel) override;
  uint32_t Read(uint16_t channel, TPcanMessage& message) override;
  uint32_t Write(uint16_t channel, const TPcanMessage& message) override;
  uint32_t Uninitialize(uint16_t channel) override;
  bool WaitReceive(int timeoutMs) override;

  // No adapter plugged in: Initialize answers 0x1400.
  void SetAdapterPresent(bool present);
  // The channel is taken by another program: its condition is occupied
  // and Initialize finds it initialised.
  void SetOccupiedElsewhere(bool occupied);
  // Every read answers `status` from now on (0: reads work again), as an
  // adapter pulled out or a bus fault does.
  void FailReads(uint32_t status);
  // A frame from the bus; dropped unless a filter lets it through (or it
  // is a status message of the adapter).
  void Deliver(const TPcanMessage& message);
  std::vector<TPcanMessage> Written() const;
  bool Initialized() const;

 private:
  bool Passes(uint32_t id) const;

  mutable std::mutex FLock;  // lock rank 52, leaf
  std::condition_variable FArrived;
  bool FPresent = true;
  bool FOccupiedElsewhere = false;
  bool FInitialized = false;
  uint32_t FReadFailure = pcan::kOk;
  uint32_t FBusOffAutoReset = 0;
  std::vector<std::pair<uint32_t, uint32_t>> FFilters;
  std::deque<TPcanMessage> FInbound;
  std::vector<TPcanMessage> FWritten;
};

}  // namespace orb
