/*
 * Fills TMemoryStats from glibc's mallinfo2: fast-bin block bytes, bytes in use and the total size
 * of the main heap, and bytes in separately mapped blocks.
 */
#include "platform/MemoryStats.h"

#include <malloc.h>

namespace orb {

TMemoryStats ReadMemoryStats() {
  const struct mallinfo2 info = mallinfo2();
  TMemoryStats stats;
  stats.SmallAllocated = info.fsmblks;
  stats.SmallReserved = info.fsmblks;
  stats.MediumAllocated = info.uordblks;
  stats.MediumReserved = info.arena;
  stats.LargeAllocated = info.hblkhd;
  stats.LargeReserved = info.hblkhd;
  return stats;
}

}  // namespace orb
