#pragma once
// The lamps of one digital-input card without widgets: present and
// acknowledged levels of 32 inputs, the inputs changed since the user last
// acknowledged them, the inputs switched off, and each lamp's state.

#include <cstdint>
#include <string>

namespace orb {

enum TSignalState { ssInactive, ssHigh, ssLow, ssHighHigh, ssHighLow, ssLowLow, ssLowHigh };

class TSignalLamps {
 public:
  static constexpr int kInputs = 32;
  static constexpr int32_t kHighColor = 0x0080FF;  // orange
  static constexpr int32_t kLowColor = 0xA09E5F;

  // New present levels; the first ever become the acknowledged ones.
  void SetSignalLevels(uint32_t levels);
  // Input 1..32: acknowledges a changed lamp, switches a steady active one
  // off and an inactive one on (its present level acknowledged).
  void Click(int input);
  // Acknowledges every changed lamp.
  void ClearChanges();
  TSignalState State(int input) const;
  uint32_t High() const { return FHigh; }
  uint32_t Inactive() const { return FInactive; }
  void SetInactive(uint32_t mask);
  bool LevelSet() const { return FLevelSet; }
  // Inputs shown: all, or the active ones (at least one).
  int ShownCount(bool showAll) const;

 private:
  uint32_t FHigh = 0;
  uint32_t FLastHigh = 0;
  uint32_t FChanged = 0;
  uint32_t FInactive = 0;
  bool FLevelSet = false;
};

// Byte 1..4 (low byte first) of a card's levels: "0x" + two hexadecimal
// digits + "=" + the decimal value.
std::string ByteLabel(uint32_t levels, int byte);

}  // namespace orb
