#pragma once
// The rules of the session information window that need no widgets: which
// panels and buttons a session's window has, the order the visible panels
// stand in, and its caption.

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace orb {

// Panels 1 "Mode", 2 "Interval", 3 "Scrambler", 4 "Log Files", 5 "LTV",
// 6 "Allan Deviation", 7 "PPI".
constexpr int kInfoPanels = 7;

enum class TInfoSessionKind { Counter, ORCOnly, LTVOnly, Sensor };

struct TInfoPanelSet {
  // Index = panel number; element 0 is unused.
  std::array<bool, kInfoPanels + 1> Has{};
  // The professional internal panel (buffer amounts, server counts).
  bool Internal = false;
  // "Sync Enable", "Diff Reset" and "Show all" / "Show less".
  bool Buttons = false;
  int AllPanelCount = 0;
};

// Panel 6 only with bound Allan actions, panel 7 only with a PPI output.
TInfoPanelSet InfoPanelSet(TInfoSessionKind kind, bool allanBound, bool hasPPI, bool professional);

// The visible panels top to bottom: in number order, except that panel 5
// takes panel 4's place when both are visible.
std::vector<int> InfoPanelOrder(const std::array<bool, kInfoPanels + 1>& visible);

// "   Info[A: friendly]" or "   Info[A]".
std::string InfoCaption(std::string_view letter, std::string_view friendlyName);

}  // namespace orb
