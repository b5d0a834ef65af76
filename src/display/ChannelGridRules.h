#pragma once
// The rules of the channel grid without the widget: which channel a cell
// shows, how a square looks, and what a click or a setter changes. The
// widget paints the looks, raises the changes as signals and beeps when a
// change is refused.

#include <cstdint>
#include <vector>

#include "session/ORB_ChannelData.h"

namespace orb {

enum TChannelClickAction {
  mcaToggleEnabled,
  mcaTogglePersist,
  mcaNone,
  mcaSelectedToggleEnabled,
  mcaToggleEnabledPersist
};

struct TChannelChange {
  enum TKind { Enabled, Persist, Selected };
  TKind Kind;
  int Channel;
  bool Value;
  bool operator==(const TChannelChange&) const = default;
};

struct TSquareLook {
  int32_t Background = 0;
  int32_t Text = 0;
  bool Bold = false;
  int32_t Frame = 0;
  int FrameWidth = 1;
  bool ShowId = false;
  bool Persist = false;  // yellow lower-right third with "P"
};

class TChannelGridRules {
 public:
  static constexpr int32_t kDefaultSelectedColor1 = 0x0000FF;  // red
  static constexpr int32_t kDefaultSelectedColor2 = 0x00FFFF;  // yellow
  static constexpr int32_t kOrange = 0x0080FF;
  static constexpr int32_t kPersistColor = 0x00FFFF;

  TChannelGridRules();

  TQM_ChannelData& Data() { return FData; }
  const TQM_ChannelData& Data() const { return FData; }
  void SetData(const TQM_ChannelData& data);

  // Bit n - 1 set: channel n is offered.
  uint32_t VisibleMask() const { return FVisibleMask; }
  void SetVisibleMask(uint32_t mask) { FVisibleMask = mask; }
  // Offered channels among 1..MaxChannels.
  int VisibleCount() const;
  // The channel of the n-th cell (from 1); 0 when the cell shows none.
  int ChannelOfCell(int n) const;
  // Cell number (from 1) of column/row in a grid of `columns` x `rows`.
  static int CellNumber(int column, int row, int columns, int rows, bool horizontal);

  // Limited to 24; 0 or the current count change nothing. True when changed.
  bool SetMaxChannels(int count);

  bool ForceOneEnabled() const { return FForceOneEnabled; }
  void SetForceOneEnabled(bool value) { FForceOneEnabled = value; }
  int32_t SelectedColor1() const { return FSelectedColor1; }
  int32_t SelectedColor2() const { return FSelectedColor2; }
  void SetSelectedColors(int32_t first, int32_t second);

  // Each returns false when the change is refused (the widget beeps) and
  // appends what changed.
  bool SetChannelEnabled(int channel, bool value, std::vector<TChannelChange>& changes);
  void SetPersistEnabled(int channel, bool value, std::vector<TChannelChange>& changes);
  // -1 selects all (the grid gets a red border).
  void SetSelected(int channel, std::vector<TChannelChange>& changes);
  bool DrawBorder() const { return FData.Selected() == -1; }
  bool Click(int channel, TChannelClickAction action, std::vector<TChannelChange>& changes);

  // Channel 0: a cell without a channel.
  TSquareLook Look(int channel, TChannelClickAction action) const;

 private:
  bool IsOffered(int channel) const;

  TQM_ChannelData FData;
  uint32_t FVisibleMask = 0xFFFFFFFF;
  bool FForceOneEnabled = false;
  int32_t FSelectedColor1 = kDefaultSelectedColor1;
  int32_t FSelectedColor2 = kDefaultSelectedColor2;
};

}  // namespace orb
