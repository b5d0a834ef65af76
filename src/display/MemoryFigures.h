#pragma once
// The figures of the memory state window: each keeps its current value,
// its lowest and highest value and the direction of its last change, and
// reads as "1.536 = 1,50 KB". Counts are 64-bit: a process may hold more
// than 4 GiB.

#include <cstdint>
#include <string>

#include "platform/NumberFormat.h"

namespace orb {

struct TMemoryStatistic {
  uint64_t Value = 0;
  uint64_t Min = 0;  // 0: not yet set
  uint64_t Max = 0;  // 0: not yet set
  int Direction = 0;  // -1, 0, +1 for the last change
  bool NewMin = false;
  bool NewMax = false;

  void Update(uint64_t value);
};

// The byte count with "." between groups of three digits, " = ", then the
// size in Bytes (up to 1024), KB (up to 1048576) or MB with two decimals.
std::string FormatMemoryValue(uint64_t bytes, const NumberFormat& format);

}  // namespace orb
