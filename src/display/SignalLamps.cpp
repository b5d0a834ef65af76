/*
 * Keeps lamp state as four masks with bit input-1 per input: present levels, acknowledged levels,
 * unacknowledged changes and inactive inputs; SetSignalLevels gathers changes, Click and
 * ClearChanges acknowledge them, and State combines the masks for one lamp.
 */
#include "display/SignalLamps.h"

#include <bit>

#include "platform/NumberFormat.h"

namespace orb {
namespace {

// Inputs outside 1..32 give an empty mask, and the callers then do nothing or report inactive.
uint32_t Mask(int input) { return input >= 1 && input <= TSignalLamps::kInputs ? 1U << (input - 1) : 0; }

}  // namespace

void TSignalLamps::SetSignalLevels(uint32_t levels) {
  FHigh = levels;
  if (!FLevelSet) {
    FLevelSet = true;
    FLastHigh = levels;
    FChanged = 0;
    return;
  }
  // Changes accumulate by OR, so a bit that flips and flips back stays marked; inactive inputs are
  // never marked.
  FChanged |= (FHigh ^ FLastHigh) & ~FInactive;
}

void TSignalLamps::Click(int input) {
  const uint32_t mask = Mask(input);
  if (mask == 0) return;
  if ((FInactive & mask) != 0) {
    FInactive &= ~mask;
    // A reactivated input takes its present level as acknowledged, so it does not show as changed.
    FLastHigh = (FLastHigh & ~mask) | (FHigh & mask);
    FChanged &= ~mask;
  } else if ((FChanged & mask) != 0) {
    FLastHigh = (FLastHigh & ~mask) | (FHigh & mask);
    FChanged &= ~mask;
  } else {
    FInactive |= mask;
  }
}

void TSignalLamps::ClearChanges() {
  // Only changed bits get their present level copied into the acknowledged mask.
  FLastHigh = (FLastHigh & ~FChanged) | (FHigh & FChanged);
  FChanged = 0;
}

void TSignalLamps::SetInactive(uint32_t mask) {
  FInactive = mask;
  FChanged &= ~mask;
}

TSignalState TSignalLamps::State(int input) const {
  const uint32_t mask = Mask(input);
  if (mask == 0 || (FInactive & mask) != 0) return ssInactive;
  const bool high = (FHigh & mask) != 0;
  const bool acknowledgedHigh = (FLastHigh & mask) != 0;
  // A changed lamp pairs present and acknowledged level: now high, acknowledged low gives
  // ssHighLow.
  if ((FChanged & mask) == 0) return high ? ssHigh : ssLow;
  if (high) return acknowledgedHigh ? ssHighHigh : ssHighLow;
  return acknowledgedHigh ? ssLowHigh : ssLowLow;
}

int TSignalLamps::ShownCount(bool showAll) const {
  if (showAll) return kInputs;
  // With 30 inputs inactive 2 are shown; with all inactive still 1.
  const int active = kInputs - std::popcount(FInactive);
  return active < 1 ? 1 : active;
}

std::string ByteLabel(uint32_t levels, int byte) {
  if (byte < 1 || byte > 4) return {};
  // Byte 2 of 0x1234 is 0x12, shown as "0x12=18".
  const uint32_t value = (levels >> (8 * (byte - 1))) & 0xFFU;
  return "0x" + IntToHex(value, 2) + "=" + IntToText(value);
}

}  // namespace orb
