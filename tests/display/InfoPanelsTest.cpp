// The information window's panel sets per session kind, the order of the
// visible panels, and its caption.

#include "display/InfoPanels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace orb {
namespace {

// "1234567" with "-" for a panel the set does not have.
std::string Panels(const TInfoPanelSet& set) {
  // Has is read at indices 1 through kInfoPanels, so slot 0 is never looked at. A present panel
  // shows as its own digit, which fits one character only while panel numbers stay below 10.
  std::string text;
  for (int panel = 1; panel <= kInfoPanels; ++panel) text += set.Has[static_cast<size_t>(panel)] ? char('0' + panel) : '-';
  return text;
}

// Each row is a session kind with the Allan, PPI and Professional flags, followed by the expected
// panel picture, Internal and Buttons. For example, a Counter with all three flags off loses
// panels 6 and 7, giving "12345--".
TEST(InfoPanelsTest, EachSessionKindHasItsPanelsAndButtons) {
  const struct {
    TInfoSessionKind Kind;
    bool Allan, PPI, Professional;
    const char* Panels;
    bool Internal, Buttons;
  } cases[] = {
      {TInfoSessionKind::Counter, true, true, true, "1234567", true, true},
      {TInfoSessionKind::Counter, false, false, false, "12345--", false, true},
      {TInfoSessionKind::ORCOnly, true, true, false, "1234-67", false, true},
      {TInfoSessionKind::LTVOnly, true, false, true, "---456-", true, false},
      {TInfoSessionKind::Sensor, true, true, true, "-2-4-6-", false, false},
      {TInfoSessionKind::Sensor, false, false, false, "-2-4---", false, false},
  };
  for (const auto& c : cases) {
    // The expected picture names the failing row, because two rows share a kind.
    SCOPED_TRACE(c.Panels);
    const TInfoPanelSet set = InfoPanelSet(c.Kind, c.Allan, c.PPI, c.Professional);
    EXPECT_EQ(Panels(set), c.Panels);
    EXPECT_EQ(set.Internal, c.Internal);
    EXPECT_EQ(set.Buttons, c.Buttons);
    // AllPanelCount must equal the digits in the picture; for "-2-4-6-", four dashes leave 7 - 4 =
    // 3 panels.
    EXPECT_EQ(set.AllPanelCount, kInfoPanels - std::count(c.Panels, c.Panels + kInfoPanels, '-'));
  }
}

TEST(InfoPanelsTest, PanelFiveTakesPanelFoursPlaceOnlyWhenBothShow) {
  // The lambda turns a digit string into a visibility array indexed from 1, leaving slot 0 false,
  // and spells InfoPanelOrder's result back as digits.
  const auto order = [](const char* shown) {
    std::array<bool, kInfoPanels + 1> visible{};
    for (const char* p = shown; *p != 0; ++p) visible[static_cast<size_t>(*p - '0')] = true;
    std::string text;
    for (const int panel : InfoPanelOrder(visible)) text += char('0' + panel);
    return text;
  };
  // Panels 4 and 5 swap places only when both are visible, as in "457" becoming "547"; with just
  // one of them, or with none visible, the order is unchanged.
  EXPECT_EQ(order("1234567"), "1235467");
  EXPECT_EQ(order("457"), "547");
  EXPECT_EQ(order("1247"), "1247");
  EXPECT_EQ(order("1257"), "1257");
  EXPECT_EQ(order(""), "");
}

TEST(InfoPanelsTest, CaptionNamesTheSessionAndItsFriendlyName) {
  // The caption starts with three blanks, and an empty friendly name drops the ": name" part
  // inside the brackets.
  EXPECT_EQ(InfoCaption("B", ""), "   Info[B]");
  EXPECT_EQ(InfoCaption("B", "Rack 2"), "   Info[B: Rack 2]");
}

}  // namespace
}  // namespace orb
