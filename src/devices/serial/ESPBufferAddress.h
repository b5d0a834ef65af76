#pragma once
// Where an ESP block sits in the counter's send buffer, as the resumption
// command (0x04 's' + 4 address bytes, big-endian) names it. The counters
// put a buffer pointer into bits 0..17 of the P word; that a block's next
// address is its pointer plus its own length is our reading of the
// firmware, kept here only, next to the simulated counter that follows the
// same rule, so that a captured trace can correct both at once.
#include <cstddef>
#include <cstdint>

namespace orb::esp_address {

inline constexpr uint32_t kMask = 0x3FFFF;

constexpr uint32_t OfBlock(uint32_t p) { return p & kMask; }
constexpr uint32_t Next(uint32_t address, size_t blockSize) {
  return (address + static_cast<uint32_t>(blockSize)) & kMask;
}
// P with `address` in its pointer bits.
constexpr uint32_t WithAddress(uint32_t p, uint32_t address) { return (p & ~kMask) | (address & kMask); }

// The user a block belongs to: bits 20..23 of P hold the user number - 1;
// all bits set (16) is a block of no user (kNoUser), the counter's answer
// to a user too many; 5..15 name no user a counter has. Our reading too.
inline constexpr uint8_t kNoUser = 255;
constexpr uint8_t UserOfBlock(uint32_t p) {
  const uint8_t user = static_cast<uint8_t>(((p >> 20) & 0x0F) + 1);
  return user == 16 ? kNoUser : user;
}

}  // namespace orb::esp_address
