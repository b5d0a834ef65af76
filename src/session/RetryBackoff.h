#pragma once
// The pauses between attempts to reach a counter that is gone: short at
// first, so a reboot costs little data, then longer, so a counter away for
// hours is not hammered.

#include <algorithm>
#include <cstdint>

namespace orb {

class TRetryBackoff {
 public:
  static constexpr int64_t kFirstPauseMs = 500;
  static constexpr int64_t kLongestPauseMs = 10'000;

  // The pause before the next attempt; each call doubles the one after.
  int64_t NextPauseMs() {
    const int64_t pause = FPauseMs;
    FPauseMs = std::min(FPauseMs * 2, kLongestPauseMs);
    return pause;
  }
  void Reset() { FPauseMs = kFirstPauseMs; }

 private:
  int64_t FPauseMs = kFirstPauseMs;
};

}  // namespace orb
