#pragma once
// A phase as a report field of fixed width: the form of the canonical report
// lines, written without shifting the text for its padding.

#include <string>

#include "platform/NumberFormat.h"
#include "protocol/QM_CommonTypes.h"

namespace orb {

constexpr int kMaxFieldWidth = 64;

// AppendPhaseFixed right-aligned in `width` characters (0..kMaxFieldWidth);
// a longer text keeps its first `width` characters.
void AppendPhaseFixedWidth(std::string& out, const Phase& phase, int width, int decimals,
                           const NumberFormat& format);

}  // namespace orb
