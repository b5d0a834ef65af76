/*
 * Names the sync codes, formats queued records for the log, and keeps the bounded, lock-guarded
 * queue that carries them to the main thread. AddSync logs the record, takes FLock, trims the
 * queue through MakeRoomLocked when it is at capacity, appends, and reports any drops only after
 * the lock is released. Pop removes the oldest record under the same lock. FItems is the only
 * state shared between threads, and MakeRoomLocked must be called with FLock held.
 */
#include "session/ORB_Sync.h"

#include <array>
#include <set>
#include <tuple>

#include "platform/NumberFormat.h"
#include "settings/ORB_DebugConf.h"

namespace orb {

namespace {

// The order matters: entry What-1 is the name of TSyncWhat value What, so 1 gives "DataReset" and
// 21 gives "Devices".
constexpr std::array<const char*, 21> kWhatNames = {"DataReset",
                                                    "DataResetLTV",
                                                    "ChannelCount",
                                                    "LTVChannels",
                                                    "ODICards",
                                                    "RateIndex",
                                                    "Mode",
                                                    "Scrambler",
                                                    "PhaseDiffReset",
                                                    "ReSync",
                                                    "ORC only",
                                                    "LTV only",
                                                    "LTV Calibration",
                                                    "Peer",
                                                    "OHR Data",
                                                    "Clock Precedence",
                                                    "PLL State",
                                                    "Operating Mode",
                                                    "LTV MasterClock",
                                                    "PPI",
                                                    "Devices"};

}  // namespace

std::string SyncWhatName(int What) {
  // Codes outside 1..21 are never used as an index. For example, 0 and 22 both give text such as
  // "Unknown what=22".
  if (What < 1 || What > static_cast<int>(kWhatNames.size())) {
    return "Unknown what=" + IntToText(What);
  }
  return kWhatNames[static_cast<size_t>(What - 1)];
}

std::string TMainSyncData::ToString() const {
  std::string text = "TMainSyncData " + SyncWhatName(What) + " Code=" + IntToText(Code) +
                     ", aInt=" + IntToText(aInt) + ", " + Text + ", Sender=";
  if (Sender) {
    text += "Session " + IntToText(Sender->Index) + "/" + (Sender->IsCopy ? "True" : "False");
  } else {
    text += "nil";
  }
  return text;
}

// The floor of 4 keeps the trim target FCapacity*3/4 at 3 or more, so a trim never empties the
// queue. A requested capacity of 1 becomes 4, with a target of 3.
TMainSyncQueue::TMainSyncQueue(const TDebugConf* Debug, size_t Capacity)
    : FDebug(Debug), FCapacity(Capacity < 4 ? 4 : Capacity) {}

void TMainSyncQueue::AddSync(TMainSyncData Data) {
  // Logged before the push so that this line precedes the main thread's line
  // for the same record.
  if (FDebug != nullptr && FDebug->Active(dcSync)) {
    FDebug->Info(dcSync, "ORB_Sync.AddSync " + Data.ToString());
  }
  // This stays all zero unless a trim ran. It is declared outside the locked block so the warning
  // below can use it after the lock is released.
  TDropped dropped;
  {
    std::lock_guard lock(FLock);
    // A trim leaves at most three quarters of the capacity, so the push always fits. With 4096,
    // the queue drops to 3072 or fewer records before it becomes 3073 or fewer.
    if (FItems.size() >= FCapacity) dropped = MakeRoomLocked();
    FItems.push_back(std::move(Data));
  }
  // The warning is written outside FLock, so logging never runs under the queue lock. It is also
  // skipped when FDebug is null.
  if (FDebug != nullptr && (dropped.Superseded > 0 || dropped.Oldest > 0)) {
    FDebug->Warning(dcAlways,
                    "ORB_Sync.AddSync queue full: dropped " +
                        IntToText(static_cast<int64_t>(dropped.Superseded)) + " superseded and " +
                        IntToText(static_cast<int64_t>(dropped.Oldest)) + " oldest records");
  }
}

std::optional<TMainSyncData> TMainSyncQueue::Pop() {
  std::lock_guard lock(FLock);
  if (FItems.empty()) return std::nullopt;
  // The record is moved out before pop_front destroys the slot.
  TMainSyncData front = std::move(FItems.front());
  FItems.pop_front();
  return front;
}

size_t TMainSyncQueue::Size() const {
  std::lock_guard lock(FLock);
  return FItems.size();
}

TMainSyncQueue::TDropped TMainSyncQueue::MakeRoomLocked() {
  using TKey = std::tuple<int, bool, int, bool, uint64_t>;
  // The key includes Generation, so records from a session recreated at the same index and copy
  // flag never supersede the old session's records. Records without a Sender share one key for
  // each What.
  auto keyOf = [](const TMainSyncData& d) {
    return d.Sender ? TKey{d.What, true, d.Sender->Index, d.Sender->IsCopy, d.Sender->Generation}
                    : TKey{d.What, false, 0, false, 0};
  };
  // Walk from the newest record: the first of each key is the one to keep.
  std::set<TKey> seen;
  std::deque<TMainSyncData> kept;
  TDropped dropped;
  // Because the walk runs newest first and push_front is used, kept ends up in the original
  // oldest-first order.
  for (auto it = FItems.rbegin(); it != FItems.rend(); ++it) {
    if (seen.insert(keyOf(*it)).second) {
      kept.push_front(std::move(*it));
    } else {
      ++dropped.Superseded;
    }
  }
  // For example, a capacity of 4096 gives 3072 and a capacity of 4 gives 3.
  const size_t target = FCapacity * 3 / 4;
  while (kept.size() > target) {
    // The front of kept is the oldest survivor, so the oldest records go first.
    kept.pop_front();
    ++dropped.Oldest;
  }
  // The moved-from records left in FItems are discarded here.
  FItems = std::move(kept);
  return dropped;
}

}  // namespace orb
