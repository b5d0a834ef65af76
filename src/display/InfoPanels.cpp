/*
 * Decides which info-window panels a session shows and in what order they stand, and builds the
 * window caption. InfoPanelSet starts from all seven panels plus the buttons, then removes panels
 * by session kind, Allan binding and PPI output, and counts what remains. InfoPanelOrder lists a
 * visibility array in number order with one swap.
 */
#include "display/InfoPanels.h"

#include <utility>

namespace orb {

TInfoPanelSet InfoPanelSet(TInfoSessionKind kind, bool allanBound, bool hasPPI, bool professional) {
  TInfoPanelSet set;
  set.Has.fill(true);
  set.Has[0] = false;
  set.Internal = professional;
  set.Buttons = true;
  switch (kind) {
    case TInfoSessionKind::Counter:
      break;
    case TInfoSessionKind::ORCOnly:
      set.Has[5] = false;
      break;
    case TInfoSessionKind::LTVOnly:
      set.Has[1] = set.Has[2] = set.Has[3] = false;
      set.Buttons = false;
      break;
    case TInfoSessionKind::Sensor:
      // A PPI output belongs to a counter.
      set.Has[1] = set.Has[3] = set.Has[5] = set.Has[7] = false;
      set.Internal = false;
      set.Buttons = false;
      break;
  }
  // These removals come after the kind's, so they can only clear panels, never restore them.
  if (!allanBound) set.Has[6] = false;
  if (!hasPPI) set.Has[7] = false;
  // For example, a sensor with bound Allan actions keeps panels 2, 4 and 6, so the count is 3.
  for (int panel = 1; panel <= kInfoPanels; ++panel) set.AllPanelCount += set.Has[static_cast<size_t>(panel)] ? 1 : 0;
  return set;
}

std::vector<int> InfoPanelOrder(const std::array<bool, kInfoPanels + 1>& visible) {
  std::vector<int> order;
  for (int panel = 1; panel <= kInfoPanels; ++panel) {
    if (visible[static_cast<size_t>(panel)]) order.push_back(panel);
  }
  // Panel 5 directly follows 4 when both are visible, so swapping 4 with its successor turns
  // 1,2,4,5,6 into 1,2,5,4,6.
  if (visible[4] && visible[5]) {
    for (size_t i = 0; i + 1 < order.size(); ++i) {
      if (order[i] == 4) {
        std::swap(order[i], order[i + 1]);
        break;
      }
    }
  }
  return order;
}

std::string InfoCaption(std::string_view letter, std::string_view friendlyName) {
  std::string caption = "   Info[" + std::string(letter);
  if (!friendlyName.empty()) caption += ": " + std::string(friendlyName);
  return caption + "]";
}

}  // namespace orb
