#pragma once
// What the C library's allocator holds, as the memory state window shows it:
// small blocks (fast bins), medium blocks (the heap in use) and large blocks
// (mapped separately), each allocated and reserved.

#include <cstdint>

namespace orb {

struct TMemoryStats {
  uint64_t SmallAllocated = 0;
  uint64_t SmallReserved = 0;
  uint64_t MediumAllocated = 0;
  uint64_t MediumReserved = 0;
  uint64_t LargeAllocated = 0;
  uint64_t LargeReserved = 0;
};

TMemoryStats ReadMemoryStats();

}  // namespace orb
