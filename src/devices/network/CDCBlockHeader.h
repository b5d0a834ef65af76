#pragma once
// The 32-byte header in front of each piece of a ColdFire counter's framed
// stream on the network data link: eight 32-bit big-endian words.
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace orb {

inline constexpr uint32_t kCDCMagic = 0xBFBFBFBF;
inline constexpr size_t kCDCHeaderSize = 32;
// Counters send blocks of a few KiB; a larger Size is corrupt and would let
// the kept remainder grow without bound.
inline constexpr uint32_t kMaxCDCBlockSize = 65536;

namespace cdc_flag {
inline constexpr uint32_t kBufferCleared = 0x01;
inline constexpr uint32_t kToolsData = 0x02;
inline constexpr uint32_t kChannelSelection = 0x04;
inline constexpr uint32_t kRepeatAddressValid = 0x08;
inline constexpr uint32_t kSeveralUsers = 0x20;
}  // namespace cdc_flag

struct TCDCBlockHeader {
  std::array<uint32_t, 8> Words{};

  uint32_t Magic() const { return Words[0]; }
  uint32_t Size() const { return Words[1]; }
  uint32_t ByteCount() const { return Words[2]; }
  uint32_t PayloadOffset() const { return Words[3] & (Words[1] - 1); }  // behind the header
  uint32_t Flags() const { return Words[4]; }
  uint32_t WritePtr() const { return Words[5]; }
  uint32_t ReadPtr() const { return Words[6]; }
  uint32_t StreamAddress() const { return Words[6] & 0x300FFFFF; }

  static TCDCBlockHeader Parse(std::span<const uint8_t, kCDCHeaderSize> bytes);
  // Magic right, Size a power of two up to kMaxCDCBlockSize, and the payload inside it.
  bool Valid() const;
  uint8_t UserId() const;
  // Bytes still waiting on the counter.
  uint32_t PendingAmount() const;
  // The block follows on from a block that ended where this one's ring
  // position says (a restart of the counter keeps this true).
  bool Continuous() const;
  // The eight words as 8 hex digits joined by ", ".
  std::string Text() const;
  // "CDC ByteCount=n, Offset=o, Flags=FFFFFF.FF" (+ " ToolsData").
  std::string Summary() const;
};

}  // namespace orb
