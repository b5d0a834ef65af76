#include "display/ContrastColor.h"

#include <algorithm>
#include <array>

namespace orb {
namespace {

// The dark entries of the channel and session palettes, sorted.
constexpr std::array<int32_t, 22> kDarkColors = {
    0x000000, 0x000080, 0x0000A0, 0x0000FF, 0x008000, 0x008040, 0x008080, 0x0080FF,
    0x1E69D2, 0x22B14C, 0x3F3F3F, 0x800000, 0x800080, 0x808000, 0x808080, 0xA09E5F,
    0xA4A0A0, 0xFF0000, 0xFF0080, 0xFF00FF, 0xFF8000, 0xFF80C0};
static_assert(std::ranges::is_sorted(kDarkColors));

}  // namespace

int32_t ContrastTextColor(int32_t background) {
  return std::ranges::binary_search(kDarkColors, background & 0xFFFFFF) ? kWhite : kBlack;
}

}  // namespace orb
