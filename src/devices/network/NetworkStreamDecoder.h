#pragma once
// Decodes the data link of a network counter: recognises the peer from its
// first bytes, cuts ColdFire CDC blocks or ESP blocks out of the arrivals,
// keeps an incomplete block for the next arrival and hands payloads, service
// answers and news to its sink. Runs on the data link's connection thread;
// the flags that the command path sets are atomics.
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "devices/network/CDCBlockHeader.h"
#include "devices/network/NetworkStreamSink.h"
#include "protocol/QM_ESPBlock.h"

namespace orb {

class TNetworkStreamDecoder {
 public:
  explicit TNetworkStreamDecoder(INetworkStreamSink& sink) : FSink(sink) {}

  // One arrival of the data link.
  void Feed(std::span<const uint8_t> bytes);
  // A new data link after a reconnect: the first CDC block is checked for
  // continuity with the last one; `requested` tells the daily reconnect
  // from a recovery. Kept bytes of the old link are dropped.
  void NoteReconnect(bool requested);
  // The peer is recognised again (a new open).
  void ResetPeer();

  TQM_PeerType Peer() const { return FPeer.load(); }
  size_t KeptBytes() const { return FKept.size(); }

  void SetIgnoreUntilInterrupted(bool ignore) { FIgnoreUntilInterrupted = ignore; }
  bool IgnoringUntilInterrupted() const { return FIgnoreUntilInterrupted; }
  void SetReadConnectedUsers(bool read) { FReadConnectedUsers = read; }
  void SetHardFeatureRequested(bool requested) { FHardFeatureRequested = requested; }

 private:
  size_t Process(std::span<const uint8_t> bytes);
  // Bytes consumed before the peer was recognised (all but a kept prefix
  // that may begin a header when it is not recognised).
  size_t DetectPeer(std::span<const uint8_t> bytes);
  size_t ProcessCDC(std::span<const uint8_t> bytes);
  void HandleCDCBlock(const TCDCBlockHeader& header, std::span<const uint8_t> block);
  // False when the block repeats the last one of the old link.
  bool CheckReconnect(const TCDCBlockHeader& header);
  size_t ProcessESP(std::span<const uint8_t> bytes);
  void HandleESPBlock(const TESPBlock& block, std::span<const uint8_t> raw);
  void MatchCommandAnswer(const TESPBlock& block);
  void NoteUserId(uint8_t userId);
  void ClearedOnCounter();
  void DeliverConnectedUsers(std::span<const uint8_t> payload, bool framed);
  void StreamLogFrames(std::span<const uint8_t> payload);

  INetworkStreamSink& FSink;
  std::atomic<TQM_PeerType> FPeer{ptUnknown};
  std::vector<uint8_t> FKept;  // an incomplete block of the last arrival
  std::optional<TCDCBlockHeader> FLastHeader;
  std::optional<uint32_t> FRepeatAddress;  // stream address of the last CDC block
  uint32_t FRepeatCount = 0;               // and its payload length
  bool FReconnected = false, FRequestedReconnect = false;
  uint8_t FUserId = 255;
  TESPBlockReader FESPReader;
  std::atomic<bool> FIgnoreUntilInterrupted{false};
  std::atomic<bool> FReadConnectedUsers{false};
  std::atomic<bool> FHardFeatureRequested{false};
};

}  // namespace orb
