/*
 * Computes a counter's CAN identifiers, splits a command into length-prefixed frames, and turns
 * incoming data frames back into the counter's byte stream for an ICanStreamSink. The assembler
 * checks each frame for the two control texts first. It then settles the peer family once, passes
 * ColdFire payloads straight through, and buffers ESP bytes until TakeESPBlocks can hand over
 * whole blocks.
 */
#include "devices/can/CanFrames.h"

#include <algorithm>

#include "platform/NumberFormat.h"
#include "protocol/QM_ESPBlock.h"

namespace orb {

TCanIds CanIdsFor(uint8_t type, uint8_t node, uint8_t channel) {
  const uint32_t typeBits = uint32_t{type} << 16;
  const uint32_t nodeBits = uint32_t{node} << 12;
  // With type 0x20, node 2 and channel 1, Command is 0x3202FC1, Receive is 0x8202FC1 and Heartbeat
  // is 0x9202010; the heartbeat carries no channel bits.
  return {(typeBits + can_ids::kCommandBase) | nodeBits | channel,
          (typeBits + can_ids::kReceiveBase) | nodeBits | channel,
          (typeBits + can_ids::kHeartbeatBase) | nodeBits};
}

std::vector<TCanFrame> CommandFrames(std::string_view command, uint32_t id) {
  std::vector<TCanFrame> frames;
  // The length must fit in the single leading byte, so a longer command yields no frames at all.
  if (command.size() > 255) return frames;
  std::string bytes(1, static_cast<char>(command.size()));
  bytes += command;
  // A 10-byte command becomes 11 bytes with its length byte, sent as frames of 8 and 3 bytes.
  for (size_t at = 0; at < bytes.size(); at += 8) {
    TCanFrame frame;
    frame.Id = id;
    frame.Length = static_cast<uint8_t>(std::min<size_t>(8, bytes.size() - at));
    std::copy_n(reinterpret_cast<const uint8_t*>(bytes.data()) + at, frame.Length, frame.Data.begin());
    frames.push_back(frame);
  }
  return frames;
}

void TCanFrameAssembler::Reset() {
  // Only the partial ESP bytes go; the detected family is kept.
  FESP.clear();
}

void TCanFrameAssembler::Feed(std::span<const uint8_t> payload) {
  const std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
  // The control texts must fill the whole payload and are handled before family detection, so they
  // never set the family or reach the stream.
  if (text == kAllInUse) {
    FSink.AllInUse();
    return;
  }
  if (text == kStreamInterrupted) {
    FSink.StreamInterrupted();
    return;
  }
  if (FPeer == ptUnknown && !payload.empty()) {
    // An ESP block header, padded with zeros to its size, starts the first frame.
    std::array<uint8_t, esp_block::kHeaderSize> header{};
    std::copy_n(payload.begin(), std::min(payload.size(), header.size()), header.begin());
    // A payload shorter than the header is judged on the bytes it has; a value count above
    // kMaxValues makes the first frame count as ColdFire.
    const bool esp = std::equal(esp_block::kMagic.begin(), esp_block::kMagic.end(), header.begin(),
                                [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; }) &&
                     header[5] <= esp_block::kMaxValues;
    FPeer = esp ? ptESP : ptColdfire;
    FSink.FamilyDetected(FPeer);
  }
  if (FPeer != ptESP) {
    FSink.StreamBytes(payload);
    return;
  }
  FESP.insert(FESP.end(), payload.begin(), payload.end());
  TakeESPBlocks();
}

void TCanFrameAssembler::TakeESPBlocks() {
  for (;;) {
    const std::string_view bytes(reinterpret_cast<const char*>(FESP.data()), FESP.size());
    const size_t magic = bytes.find(esp_block::kMagic);
    if (magic == std::string_view::npos) {
      // Keep what may begin a magic.
      const size_t keep = std::min(FESP.size(), esp_block::kMagic.size() - 1);
      FESP.erase(FESP.begin(), FESP.end() - static_cast<std::ptrdiff_t>(keep));
      return;
    }
    if (magic > 0) {
      FSink.Log("TRackItem.DoESPFrame: TransmitReport Magic on pos=" + IntToText(static_cast<int64_t>(magic)) +
                " -> delete first " + IntToText(static_cast<int64_t>(magic)) + " bytes");
      FESP.erase(FESP.begin(), FESP.begin() + static_cast<std::ptrdiff_t>(magic));
    }
    // The magic now sits at offset 0; wait for more bytes until the header with its count is
    // complete.
    if (FESP.size() < esp_block::kHeaderSize) return;
    const uint8_t count = FESP[5];
    // A count above kMaxValues marks a false magic; dropping only the magic bytes lets the search
    // resume right after it.
    if (count > esp_block::kMaxValues) {
      FESP.erase(FESP.begin(), FESP.begin() + static_cast<std::ptrdiff_t>(esp_block::kMagic.size()));
      continue;
    }
    const size_t size = esp_block::kHeaderSize + esp_block::kValueSize * count;
    if (FESP.size() < size) return;
    // The block is handed over whole and then erased, and the loop looks for a further block
    // already in the buffer.
    FSink.StreamBytes(std::span<const uint8_t>(FESP).first(size));
    FESP.erase(FESP.begin(), FESP.begin() + static_cast<std::ptrdiff_t>(size));
  }
}

}  // namespace orb
