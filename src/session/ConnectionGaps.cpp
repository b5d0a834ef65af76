/*
 * Tracks a counter's connection gaps with atomics alone. Interrupted and Recovered open a gap by a
 * compare-and-swap on its start time, and DataArrived closes it by swapping the start back to -1
 * and adding its length to the closed total. Since only one caller can open or close a given gap,
 * racing threads count it once.
 */
#include "session/ConnectionGaps.h"

#include "platform/NumberFormat.h"

namespace orb {

bool TConnectionGaps::Interrupted() {
  // The data stopped with the last report, not when the loss was noticed.
  const int64_t lastData = FLastDataMs.load();
  // With no data seen yet the gap starts now.
  const int64_t start = lastData >= 0 ? lastData : FClock.MonotonicMs();
  int64_t none = -1;
  // Only the call that finds -1 opens the gap; a second Interrupted while one is open returns
  // false and counts nothing.
  if (!FGapStartMs.compare_exchange_strong(none, start)) return false;
  ++FInterruptions;
  return true;
}

bool TConnectionGaps::Recovered() {
  const int64_t ended = FLastGapEndMs.load();
  // Gap closed at 10000 ms: a word at 13000 is that gap's (3000 < 5000) and ignored; one at 16000
  // opens a new gap.
  if (ended >= 0 && FClock.MonotonicMs() - ended < kRecoveryWordMs) return false;
  return Interrupted();
}

std::optional<int64_t> TConnectionGaps::DataArrived() {
  const int64_t now = FClock.MonotonicMs();
  FLastDataMs.store(now, std::memory_order_relaxed);
  // The cheap check first: this runs for every data report.
  if (FGapStartMs.load(std::memory_order_relaxed) < 0) return std::nullopt;
  // The exchange lets only one caller take the start; a racing caller gets -1 and reports nothing.
  const int64_t start = FGapStartMs.exchange(-1);
  if (start < 0) return std::nullopt;
  const int64_t length = now - start;
  FClosedGapsMs += length;
  FLastGapEndMs = now;
  return length;
}

int64_t TConnectionGaps::MsWithoutData() const {
  const int64_t start = FGapStartMs.load();
  const int64_t open = start >= 0 ? FClock.MonotonicMs() - start : 0;
  return FClosedGapsMs.load() + open;
}

std::string GapSecondsText(int64_t ms) {
  return FloatToFixed(static_cast<double>(ms) / 1000.0, 1) + " s";
}

}  // namespace orb
