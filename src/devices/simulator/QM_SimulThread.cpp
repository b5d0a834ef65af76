/*
 * Runs the simulated counter on a worker thread. Run waits until each due time, takes the shared
 * state lock and calls Round, which emits timestamps and data through the owner in the ratio set
 * by the current interval. SetRate, SetInterval and SetMode record pending changes; TrySwitch
 * applies them only when the owner's timestamp falls on the interval boundary, then emits a 7020
 * report. FWakeLock guards FRunning and FDueMs for WaitCaughtUp, while Round runs under the state
 * lock that the caller passes in.
 */
#include "devices/simulator/QM_SimulThread.h"

#include <algorithm>
#include <string>
#include <utility>

#include "debuglog/LogFormat.h"
#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_Commands.h"

namespace orb {

namespace {

constexpr int kTimeStampMs = 100;
constexpr uint8_t kStartRate = 9;  // 1 s

std::string_view BoolText(bool value) { return value ? "True" : "False"; }

}  // namespace

TQM_SimulThread::TQM_SimulThread(ISimulReports& owner, std::mutex& stateLock, IClock& clock,
                                 int logId)
    : FOwner(owner), FStateLock(stateLock), FClock(clock), FLogId(logId) {
  // FInterval is still 0 here, so this first interval takes effect at once and sets no 7020.
  SetRate(kStartRate);
}

TQM_SimulThread::~TQM_SimulThread() { Stop(); }

void TQM_SimulThread::Start() {
  {
    std::lock_guard lock(FWakeLock);
    FRunning = true;
    // The first round is due one wait after the start.
    FDueMs = FClock.MonotonicMs() + FnextWaitMs;
  }
  FWorker.Start("simulator", [this](std::stop_token stop) { Run(stop); });
}

void TQM_SimulThread::Stop() { FWorker.Join(); }

void TQM_SimulThread::WaitCaughtUp() {
  std::unique_lock lock(FWakeLock);
  // This returns once the worker has stopped or its next due time is still ahead, meaning every
  // round due by now has run.
  FCaughtUp.wait(lock, [this] { return !FRunning || FDueMs > FClock.MonotonicMs(); });
}

void TQM_SimulThread::Run(std::stop_token stop) {
  // Notifying under FWakeLock wakes a WaitUntil blocked on FWake when a stop is requested.
  const std::stop_callback wake(stop, [this] {
    std::lock_guard lock(FWakeLock);
    FWake.notify_all();
  });
  int64_t due = 0;
  {
    std::lock_guard lock(FWakeLock);
    due = FDueMs;
  }
  for (;;) {
    {
      std::unique_lock lock(FWakeLock);
      // The due time is published, and waiters are notified before each wait.
      FDueMs = due;
      FCaughtUp.notify_all();
      // A true result from WaitUntil ends the loop.
      if (FClock.WaitUntil(FWake, lock, due, [&stop] { return stop.stop_requested(); })) break;
    }
    // Round runs under the state lock only after FWakeLock has been released.
    std::lock_guard state(FStateLock);
    Round();
    // Due times advance from the previous due time rather than from the clock, and FnextWaitMs is
    // read after Round, so a switch made in this round already sets the next wait.
    due += FnextWaitMs;
  }
  std::lock_guard lock(FWakeLock);
  FRunning = false;
  FCaughtUp.notify_all();
}

void TQM_SimulThread::SetRate(int index) {
  LogDebugFormat(FLogId, "TQM_SimulThread.SetRate: {}", index);
  const int ms = IntervalIndexToMs(index);
  // An index for which IntervalIndexToMs gives 0 is ignored.
  if (ms == 0) return;  // no such interval
  // The rate stays pending and moves to FRate either in SetInterval's immediate branch or in
  // TrySwitch.
  FnewRate = static_cast<uint8_t>(index);
  SetInterval(ms);
}

void TQM_SimulThread::SetInterval(int ms) {
  LogDebugFormat(FLogId, "TQM_SimulThread.SetInterval: {}", ms);
  const bool wasSet = FInterval != 0;
  // Once an interval is set, any call asks for a 7020 report at the next boundary, even when the
  // interval is unchanged.
  if (wasSet) FnewDo7020 = true;
  // Examples: 20 ms gives 5 data per timestamp; 500 ms gives 5 timestamps per data; 100 ms gives 0
  // and 1.
  const int dataPerTimestamp = ms < kTimeStampMs ? kTimeStampMs / ms : 0;
  const int timestampPerData = ms < kTimeStampMs ? 0 : ms / kTimeStampMs;
  if (wasSet && ms != FInterval) {
    FnewInterval = ms;
    FnewDataPerTimestamp = dataPerTimestamp;
    FnewTimestampPerData = timestampPerData;
  } else {
    // The interval in use again: an interval change still pending is void.
    FInterval = ms;
    FDataPerTimestamp = dataPerTimestamp;
    FTimestampPerData = timestampPerData;
    FnewInterval = 0;
    FnewDataPerTimestamp = -1;
    FnewTimestampPerData = -1;
    FRate = FnewRate;
    FnewRate = kNone;
    // The worker wakes at the faster of the interval and the timestamp period: 20 ms for 20, 100
    // ms for 500.
    FnextWaitMs = std::min(ms, kTimeStampMs);
  }
  LogState("TQM_SimulThread.SetInterval: Interval=");
}

void TQM_SimulThread::SetMode(uint8_t mode) {
  LogDebugFormat(FLogId, "TQM_SimulThread.SetMode: old={} new={}, Do7020={}, new Do7020=True",
                 FMode, mode, BoolText(FnewDo7020));
  FnewDo7020 = true;
  // Only the mode waits for the boundary; a pending interval keeps its own
  // ratios.
  FnewMode = mode != FMode ? mode : kNone;
}

void TQM_SimulThread::Round() {
  // The very first round emits only a timestamp, which counts toward the next data report when
  // data is slower than timestamps.
  if (FFirstTimestampNeeded) {
    FFirstTimestampNeeded = false;
    LogDebug(FLogId, "TQM_SimulThread.Execute: first timestamp");
    FOwner.GenerateTimeStamp();
    if (FTimestampPerData > 0) ++FTimestampCounter;
    return;
  }
  if (FInterval < kTimeStampMs) {
    // Fast intervals: after FDataPerTimestamp data reports a timestamp goes out, and a switch in
    // that round skips the data report.
    if (FDataCounter >= FDataPerTimestamp) {
      FOwner.GenerateTimeStamp();
      FDataCounter = 0;
      if (TrySwitch()) return;
    }
    FOwner.GenerateData(FRate, FMode, FInterval);
    ++FDataCounter;
    return;
  }
  FOwner.GenerateTimeStamp();
  // Slow intervals: every round emits a timestamp, and every FTimestampPerData-th round also emits
  // data, e.g. every fifth at 500 ms.
  if (++FTimestampCounter >= FTimestampPerData) {
    FOwner.GenerateData(FRate, FMode, FInterval);
    FTimestampCounter = 0;
    TrySwitch();
  }
}

bool TQM_SimulThread::TrySwitch() {
  if (!FnewDo7020) return false;
  const int boundary = FnewInterval != 0 ? FnewInterval : FInterval;
  // The switch waits for the owner's timestamp to be a multiple of the new interval, or of the
  // current one: a change to 500 ms applies only at 1000, 1500 and so on.
  if (FOwner.TimeStampMs() % boundary != 0) return false;
  LogDebug(FLogId, "TQM_SimulThread.Execute: switchInterval");
  if (FnewInterval != 0) FInterval = std::exchange(FnewInterval, 0);
  if (FnewDataPerTimestamp >= 0) FDataPerTimestamp = std::exchange(FnewDataPerTimestamp, -1);
  if (FnewTimestampPerData >= 0) FTimestampPerData = std::exchange(FnewTimestampPerData, -1);
  if (FnewMode != kNone) FMode = std::exchange(FnewMode, kNone);
  if (FnewRate != kNone) FRate = std::exchange(FnewRate, kNone);
  FnextWaitMs = std::min(FInterval, kTimeStampMs);
  FnewDo7020 = false;
  // The 7020 report goes out with the rate and mode just applied.
  FOwner.Generate7020(FRate, FMode);
  LogState("TQM_SimulThread.Execute: Interval/Rate=");
  return true;
}

void TQM_SimulThread::LogState(const char* where) const {
  if (!LogActive(FLogId)) return;
  std::string text = where;
  AppendIntText(text, FInterval);
  text += '/';
  AppendIntText(text, FRate);
  text += ", Mode=";
  AppendIntText(text, FMode);
  text += ", DataPerTimestamp=";
  AppendIntText(text, FDataPerTimestamp);
  text += ", TimestampPerData=";
  AppendIntText(text, FTimestampPerData);
  text += ", newInterval=";
  AppendIntText(text, FnewInterval);
  text += ", newMode=";
  AppendIntText(text, FnewMode);
  text += ", Do7020=";
  text += BoolText(FnewDo7020);
  LogDebug(FLogId, text);
}

}  // namespace orb
