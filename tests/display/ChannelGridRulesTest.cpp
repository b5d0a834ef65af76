// Cell mapping, looks and click rules of the channel grid.

#include <gtest/gtest.h>

#include <vector>

#include "display/ChannelGridRules.h"

namespace orb {
namespace {

using TChanges = std::vector<TChannelChange>;

// A grid whose channels are all off.
TChannelGridRules AllOff() {
  TChannelGridRules rules;
  // Default rules have the channels on; this switches channels 1..kChannels off so each case
  // enables only what it needs.
  for (int k = 1; k <= TQM_ChannelData::kChannels; ++k) rules.Data().SetChannelEnabled(k, false);
  return rules;
}

// The visible mask picks channels by bit: 0xFFFFFFFE hides channel 1, leaving 2..24, so 23 cells
// and none at 24; 0b1010 leaves channels 2 and 4, and a cell past them maps to 0.
TEST(ChannelGridRulesTest, CellsShowTheOfferedChannels) {
  TChannelGridRules rules;
  EXPECT_EQ(rules.ChannelOfCell(1), 1);
  rules.SetVisibleMask(0xFFFFFFFE);
  EXPECT_EQ(rules.ChannelOfCell(1), 2);
  EXPECT_EQ(rules.VisibleCount(), 23);
  EXPECT_EQ(rules.ChannelOfCell(24), 0);
  rules.SetVisibleMask(0b1010);
  EXPECT_EQ(rules.ChannelOfCell(2), 4);
  EXPECT_EQ(rules.ChannelOfCell(3), 0);

  // Horizontal grids count along rows, vertical ones down columns.
  EXPECT_EQ(TChannelGridRules::CellNumber(1, 1, 12, 2, true), 14);
  // Both are the cell after one full line plus one: 12 + 1 + 1 = 14 with lines of 12, and 2 + 1 +
  // 1 = 4 with lines of 2.
  EXPECT_EQ(TChannelGridRules::CellNumber(1, 1, 12, 2, false), 4);
}

// SetMaxChannels reports a change: 0 is refused and leaves 8, 30 is cut to 24, and setting 24
// again changes nothing.
TEST(ChannelGridRulesTest, MaxChannelsIsLimitedAndZeroIgnored) {
  TChannelGridRules rules;
  EXPECT_TRUE(rules.SetMaxChannels(8));
  EXPECT_FALSE(rules.SetMaxChannels(0));
  EXPECT_EQ(rules.Data().MaxChannels(), 8);
  EXPECT_TRUE(rules.SetMaxChannels(30));
  EXPECT_EQ(rules.Data().MaxChannels(), 24);
  EXPECT_FALSE(rules.SetMaxChannels(24));
}

TEST(ChannelGridRulesTest, SelectedFramesAvoidTheSquaresOwnColour) {
  const struct {
    int32_t Color;
    int32_t Frame;
  } cases[] = {{0x0000FF, 0x00FFFF}, {0x0080FF, 0x00FFFF}, {0x00FF00, 0x0000FF}};
  // A selected square gets a 4-pixel frame whose colour differs from its own: 0x00FFFF for the
  // first two colours, 0x0000FF for 0x00FF00.
  for (const auto& c : cases) {
    TChannelGridRules rules;
    TChanges changes;
    rules.Data().SetChannelEnabled(3, true);
    rules.Data().SetChannelColor(3, c.Color);
    rules.SetSelected(3, changes);
    const TSquareLook look = rules.Look(3, mcaToggleEnabled);
    EXPECT_EQ(look.Frame, c.Frame);
    EXPECT_EQ(look.FrameWidth, 4);
  }
  TChannelGridRules rules = AllOff();
  // Cell 0 has no channel and is drawn 0x808080; a disabled channel gets 0xC0C0C0, bold text and
  // no id.
  EXPECT_EQ(rules.Look(0, mcaToggleEnabled).Background, 0x808080);
  const TSquareLook disabled = rules.Look(5, mcaNone);
  EXPECT_EQ(disabled.Background, 0xC0C0C0);
  EXPECT_TRUE(disabled.Bold);
  EXPECT_FALSE(disabled.ShowId);
  rules.Data().SetChannelEnabled(5, true);
  rules.Data().SetChannelColor(5, 0x0000FF);
  EXPECT_EQ(rules.Look(5, mcaToggleEnabled).Text, 0xFFFFFF);
}

TEST(ChannelGridRulesTest, ClickActions) {
  using C = TChannelChange;
  const struct {
    const char* Name;
    TChannelClickAction Action;
    int Selected;
    std::vector<int> Clicks;  // on channel 2; channels 1..3 start enabled, 2 without persistence
    TChanges Changes;
    bool Enabled2;
    int SelectedAfter;
  } cases[] = {
      {"toggle", mcaToggleEnabled, 0, {2, 2}, {{C::Enabled, 2, false}, {C::Enabled, 2, true}}, true, 0},
      {"persist", mcaTogglePersist, 0, {2}, {{C::Persist, 2, true}}, true, 0},
      {"none", mcaNone, 0, {2}, {}, true, 0},
      {"select other", mcaSelectedToggleEnabled, 1, {2}, {{C::Selected, 2, true}}, true, 2},
      {"off selected",
       mcaSelectedToggleEnabled,
       2,
       {2},
       {{C::Enabled, 2, false}, {C::Selected, 0, true}},
       false,
       0},
      {"off all", mcaSelectedToggleEnabled, -1, {2}, {{C::Enabled, 2, false}, {C::Selected, 0, true}}, false, 0},
      {"cycle",
       mcaToggleEnabledPersist,
       0,
       {2, 2, 2},
       {{C::Persist, 2, true}, {C::Persist, 2, false}, {C::Enabled, 2, false}, {C::Enabled, 2, true}},
       true,
       0},
  };
  // Each case starts with only channels 1..3 enabled and the given selection, then clicks channel
  // 2.
  for (const auto& c : cases) {
    TChannelGridRules rules = AllOff();
    for (int k = 1; k <= 3; ++k) rules.Data().SetChannelEnabled(k, true);
    rules.Data().SetSelected(c.Selected);
    TChanges changes;
    for (int channel : c.Clicks) EXPECT_TRUE(rules.Click(channel, c.Action, changes)) << c.Name;
    // In the cycle, the second click ends persistence and switches the channel off together; in
    // both off cases the channel goes off and the selection falls to 0.
    EXPECT_EQ(changes, c.Changes) << c.Name;
    EXPECT_EQ(rules.Data().ChannelEnabled(2), c.Enabled2) << c.Name;
    EXPECT_EQ(rules.Data().Selected(), c.SelectedAfter) << c.Name;
  }
}

TEST(ChannelGridRulesTest, PersistenceNeedsAnEnabledChannelAndOneStaysOn) {
  TChannelGridRules rules = AllOff();
  TChanges changes;
  // Persistence on a disabled channel is ignored and records no change.
  rules.SetPersistEnabled(4, true, changes);
  EXPECT_TRUE(changes.empty());
  EXPECT_FALSE(rules.Data().PersistEnabled(4));

  rules.SetForceOneEnabled(true);
  rules.Data().SetChannelEnabled(4, true);
  // With force-one on, clicking the last enabled channel fails and keeps it on; once channel 5 is
  // on too, the click goes through.
  EXPECT_FALSE(rules.Click(4, mcaToggleEnabled, changes));  // the last one: beep
  EXPECT_TRUE(rules.Data().ChannelEnabled(4));
  EXPECT_TRUE(changes.empty());
  rules.Data().SetChannelEnabled(5, true);
  EXPECT_TRUE(rules.Click(4, mcaToggleEnabled, changes));
  EXPECT_FALSE(rules.Data().ChannelEnabled(4));
}

}  // namespace
}  // namespace orb
