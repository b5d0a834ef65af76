/*
 * Keeps a copy of the channel data together with which channels the grid offers, and turns grid
 * clicks into edits of that copy. Every edit goes through SetChannelEnabled, SetPersistEnabled or
 * SetSelected. These change the data only when the value differs and append one TChannelChange per
 * real edit, so callers can apply just the listed changes. Look builds each square's colors and
 * frame from the same data.
 */
#include "display/ChannelGridRules.h"

#include <algorithm>

#include "display/ContrastColor.h"

namespace orb {
namespace {

constexpr int32_t kNoChannelColor = 0x808080;
constexpr int32_t kDisabledColor = 0xC0C0C0;
constexpr int32_t kDisabledTextColor = 0x808080;

}  // namespace

TChannelGridRules::TChannelGridRules() { FData.SetMaxChannels(TQM_ChannelData::kChannels); }

void TChannelGridRules::SetData(const TQM_ChannelData& data) { FData = data; }

// Bit channel-1 of FVisibleMask: channel 1 is bit 0.
bool TChannelGridRules::IsOffered(int channel) const { return (FVisibleMask >> (channel - 1)) & 1U; }

int TChannelGridRules::VisibleCount() const {
  int count = 0;
  for (int c = 1; c <= FData.MaxChannels(); ++c) count += IsOffered(c) ? 1 : 0;
  return count;
}

// n counts 1-based over the offered channels: with only channels 2 and 4 offered, cell 1 gives 2,
// cell 2 gives 4 and cell 3 gives 0.
int TChannelGridRules::ChannelOfCell(int n) const {
  for (int c = 1; c <= FData.MaxChannels(); ++c) {
    if (IsOffered(c) && --n == 0) return c;
  }
  return 0;
}

int TChannelGridRules::CellNumber(int column, int row, int columns, int rows, bool horizontal) {
  // 1-based: with 4 columns and 2 rows, column 1 row 1 is cell 6 when rows fill first and cell 4
  // when columns fill first.
  return horizontal ? row * columns + column + 1 : column * rows + row + 1;
}

bool TChannelGridRules::SetMaxChannels(int count) {
  count = std::min(count, TQM_ChannelData::kChannels);
  if (count <= 0 || count == FData.MaxChannels()) return false;
  FData.SetMaxChannels(count);
  return true;
}

void TChannelGridRules::SetSelectedColors(int32_t first, int32_t second) {
  FSelectedColor1 = first;
  FSelectedColor2 = second;
}

bool TChannelGridRules::SetChannelEnabled(int channel, bool value,
                                          std::vector<TChannelChange>& changes) {
  // True means nothing was refused. An out-of-range channel or an unchanged value counts as done
  // with no change listed, and only the force-one rule below returns false.
  if (channel < 1 || channel > TQM_ChannelData::kChannels) return true;
  if (FData.ChannelEnabled(channel) == value) return true;
  if (!value && FForceOneEnabled) {
    int enabled = 0;
    for (int c = 1; c <= FData.MaxChannels(); ++c) {
      enabled += IsOffered(c) && FData.ChannelEnabled(c) ? 1 : 0;
    }
    // With fewer than two offered channels enabled, this one is the last, so it stays on.
    if (enabled < 2) return false;
  }
  FData.SetChannelEnabled(channel, value);
  changes.push_back({TChannelChange::Enabled, channel, value});
  return true;
}

void TChannelGridRules::SetPersistEnabled(int channel, bool value,
                                          std::vector<TChannelChange>& changes) {
  if (channel < 1 || channel > TQM_ChannelData::kChannels) return;
  if (FData.PersistEnabled(channel) == value) return;
  // Persist can only be switched on for an enabled channel; switching it off is always allowed.
  if (value && !FData.ChannelEnabled(channel)) return;
  FData.SetPersistEnabled(channel, value);
  changes.push_back({TChannelChange::Persist, channel, value});
}

void TChannelGridRules::SetSelected(int channel, std::vector<TChannelChange>& changes) {
  if (FData.Selected() == channel) return;
  FData.SetSelected(channel);
  changes.push_back({TChannelChange::Selected, channel, true});
}

bool TChannelGridRules::Click(int channel, TChannelClickAction action,
                              std::vector<TChannelChange>& changes) {
  if (channel < 1) return true;
  const bool enabled = FData.ChannelEnabled(channel);
  switch (action) {
    case mcaToggleEnabled:
      return SetChannelEnabled(channel, !enabled, changes);
    case mcaTogglePersist:
      SetPersistEnabled(channel, !FData.PersistEnabled(channel), changes);
      return true;
    case mcaNone:
      return true;
    case mcaSelectedToggleEnabled:
      if (!enabled) return SetChannelEnabled(channel, true, changes);
      if (FData.Selected() == channel || FData.Selected() == -1) {
        // The disable runs first, so a refused one leaves the selection as it was.
        if (!SetChannelEnabled(channel, false, changes)) return false;
        SetSelected(0, changes);
        return true;
      }
      SetSelected(channel, changes);
      return true;
    case mcaToggleEnabledPersist:
      // Repeated clicks cycle off, on, on with persist, then off again.
      if (!enabled) return SetChannelEnabled(channel, true, changes);
      if (FData.PersistEnabled(channel)) {
        SetPersistEnabled(channel, false, changes);
        return SetChannelEnabled(channel, false, changes);
      }
      SetPersistEnabled(channel, true, changes);
      return true;
  }
  return true;
}

TSquareLook TChannelGridRules::Look(int channel, TChannelClickAction action) const {
  TSquareLook look;
  if (channel < 1) {
    look.Background = kNoChannelColor;
    look.Text = kWhite;
    look.Frame = kWhite;
    return look;
  }
  if (FData.ChannelEnabled(channel)) {
    look.Background = FData.ChannelColor(channel);
    look.Text = ContrastTextColor(look.Background);
  } else {
    look.Background = kDisabledColor;
    look.Text = kDisabledTextColor;
    look.Bold = true;
  }
  if (FData.Selected() == channel) {
    // A frame in the square's own color would not show, so the second selected color is used when
    // the background equals the first one or kOrange.
    const bool clash = look.Background == FSelectedColor1 || look.Background == kOrange;
    look.Frame = clash ? FSelectedColor2 : FSelectedColor1;
    look.FrameWidth = 4;
  } else {
    look.Frame = kWhite;
  }
  look.ShowId = action != mcaNone;
  look.Persist = FData.PersistEnabled(channel);
  return look;
}

}  // namespace orb
