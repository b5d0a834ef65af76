#pragma once
// A phase as a report field of fixed width: the form of the canonical report
// lines, written without shifting the text for its padding.

#include <string>

#include "platform/NumberFormat.h"
#include "protocol/QM_CommonTypes.h"

namespace orb {

constexpr int kMaxFieldWidth = 64;

// The text AppendPhaseFixed appends, written so that it ends just before
// `end` (with kFixedTextRoom characters of room before it); nullptr where
// that text takes the general path (a phase that does not normalise, more
// than 19 decimals).
char* FormatPhaseFixedBefore(char* end, const Phase& phase, int decimals, char separator);

// AppendPhaseFixed right-aligned in `width` characters (0..kMaxFieldWidth);
// a longer text keeps its first `width` characters.
void AppendPhaseFixedWidth(std::string& out, const Phase& phase, int width, int decimals,
                           const NumberFormat& format);

}  // namespace orb
