#pragma once
// View kinds of settings files older than format 5, in today's numbers.

namespace orb {

// 0 for a number that named no view.
int ConvertOldViewKind(int oldKind);

}  // namespace orb
