#pragma once
// The colour of text drawn on a channel or session colour: white on the
// dark colours of the palettes, black on every other colour. Colours are
// $00BBGGRR.

#include <cstdint>

namespace orb {

constexpr int32_t kWhite = 0xFFFFFF;
constexpr int32_t kBlack = 0x000000;

int32_t ContrastTextColor(int32_t background);

}  // namespace orb
