#include "display/ViewKinds.h"

#include <array>
#include <cstddef>

namespace orb {

// Maps an old view kind to today's number by table lookup; numbers outside 0..17 give 0.
int ConvertOldViewKind(int oldKind) {
  // Index: the old number.
  constexpr std::array<int, 18> kKinds = {0, 1, 1, 1, 3, 3, 3, 3, 8, 9, 4, 7, 1, 1, 3, 6, 2, 5};
  return oldKind >= 0 && oldKind < static_cast<int>(kKinds.size()) ? kKinds[static_cast<size_t>(oldKind)] : 0;
}

}  // namespace orb
