#pragma once
// What travels between a counter and this program over a CAN bus: the
// 29-bit identifiers of a counter (command, data, heartbeat), commands cut
// into frames of at most 8 data bytes, and the data frames put together
// into the counter's byte stream again (ColdFire bytes as they come, ESP
// blocks whole), with the family told from the first frame.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/QM_CommonTypes.h"

namespace orb {

struct TCanFrame {
  uint32_t Id = 0;
  uint8_t Length = 0;  // 0..8
  std::array<uint8_t, 8> Data{};
  std::string_view Bytes() const { return {reinterpret_cast<const char*>(Data.data()), Length}; }
};

// The identifiers of counter `node` (0..15), channel `channel` (0..3) of
// type `type` (0x20, 0x21). The bit layout is the counters' firmware's:
// kept here only, so that a captured trace can correct it.
struct TCanIds {
  uint32_t Command = 0;
  uint32_t Receive = 0;
  uint32_t Heartbeat = 0;
};
namespace can_ids {
inline constexpr uint32_t kCommandBase = 0x3000FC0;
inline constexpr uint32_t kReceiveBase = 0x8000FC0;
inline constexpr uint32_t kHeartbeatBase = 0x9000010;
inline constexpr uint32_t kReceiveRange = 0x07000000;  // receive id .. receive id OR this
inline constexpr uint8_t kMaxNode = 15;
inline constexpr uint8_t kMaxChannel = 3;
}  // namespace can_ids
TCanIds CanIdsFor(uint8_t type, uint8_t node, uint8_t channel);

// The command with its length byte in front, in frames of up to 8 bytes.
std::vector<TCanFrame> CommandFrames(std::string_view command, uint32_t id);

// Where the assembler hands what it put together.
class ICanStreamSink {
 public:
  virtual ~ICanStreamSink() = default;
  virtual void FamilyDetected(TQM_PeerType peer) = 0;
  // ColdFire bytes, or one whole ESP block.
  virtual void StreamBytes(std::span<const uint8_t> bytes) = 0;
  // The counter refused the user ("AllInUse").
  virtual void AllInUse() = 0;
  // The counter says it interrupted the stream (kStreamInterrupted).
  virtual void StreamInterrupted() = 0;
  virtual void Log(std::string_view line) = 0;
};

inline constexpr std::string_view kAllInUse = "AllInUse";
// The frame with which a counter announces that it dropped what it held
// after a stream-interrupting command. Its exact form is the firmware's and
// not known here: this is our reading, kept in this one place (with
// "AllInUse", which has the same shape) so that a captured trace can
// correct it.
inline constexpr std::string_view kStreamInterrupted = "StrmIntr";

// One counter's data frames in order. The family is taken from the first
// frame unless `peer` already knows it (the family is shared by all
// counters of one adapter channel).
class TCanFrameAssembler {
 public:
  explicit TCanFrameAssembler(ICanStreamSink& sink) : FSink(sink) { FESP.reserve(512); }
  void SetPeer(TQM_PeerType peer) { FPeer = peer; }
  TQM_PeerType Peer() const { return FPeer; }
  void Feed(std::span<const uint8_t> payload);
  void Reset();

 private:
  void TakeESPBlocks();

  ICanStreamSink& FSink;
  TQM_PeerType FPeer = ptUnknown;
  std::vector<uint8_t> FESP;  // ESP bytes not yet a whole block (FremainingData)
};

}  // namespace orb
