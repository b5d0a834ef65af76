#pragma once
// The interruptions of one counter's connection: how many there were and
// how long the data stayed away. A gap runs from the last data before the
// link broke to the first data after it; a gap still open counts up to now.
//
// Any thread: the report thread and the main thread open gaps, the report
// thread closes them, any thread reads the counts.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/Clock.h"

namespace orb {

class TConnectionGaps {
 public:
  // A device's word that it took a lost link up again may come this long
  // after the data that closed the gap: it belongs to that gap.
  static constexpr int64_t kRecoveryWordMs = 5000;

  explicit TConnectionGaps(const IClock& clock) : FClock(clock) {}

  // The link broke; true when this opened a gap (not one already open).
  bool Interrupted();
  // The device says it took a lost link up again by itself. Unless it is
  // about a gap already known, the link was lost unnoticed: a gap of its own.
  bool Recovered();
  // Data came: the length in ms of the gap this closed, if one was open.
  std::optional<int64_t> DataArrived();
  bool InGap() const { return FGapStartMs.load() >= 0; }

  int Interruptions() const { return FInterruptions.load(); }
  int64_t MsWithoutData() const;

 private:
  const IClock& FClock;
  std::atomic<int64_t> FGapStartMs{-1};  // -1: no gap open
  std::atomic<int64_t> FLastDataMs{-1};
  std::atomic<int64_t> FLastGapEndMs{-1};
  std::atomic<int> FInterruptions{0};
  std::atomic<int64_t> FClosedGapsMs{0};
};

// "12.4 s": a gap's length as the messages and the summary write it.
std::string GapSecondsText(int64_t ms);

}  // namespace orb
