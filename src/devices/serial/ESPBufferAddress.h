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

}  // namespace orb::esp_address
