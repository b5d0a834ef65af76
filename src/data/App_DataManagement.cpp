/*
 * Implements the base measurement store behind the session's views and report thread. Every
 * accessor takes the recursive store lock. Setters that raise events copy the handler inside the
 * lock, then log and call Deliver after the lock block, so the call runs on a copy that a
 * concurrent SetOn… cannot replace. Each horizontal scale owns one ring: AdvanceX moves the write
 * position, and once the ring is full it also moves the oldest position. The GetNew… methods turn
 * a view's last position into a count or start index. A header change from a valid header, or an
 * explicit Reset, empties every ring.
 */
#include "data/App_DataManagement.h"

#include <algorithm>

#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_Header.h"

namespace orb {
namespace {

std::string_view BoolText(bool value) { return value ? "True" : "False"; }

bool ValidChannel(int k) { return k >= 1 && k <= kMaxDataChannels; }

}  // namespace

TDataManagement::TDataManagement(int aLogID, int aSessId, bool aSessIsCopy)
    : TDataManagement(aLogID, aSessId, aSessIsCopy, "TDataManagement") {}

TDataManagement::TDataManagement(int aLogID, int aSessId, bool aSessIsCopy,
                                 std::string_view className)
    : FLogId(aLogID), FSessId(aSessId), FSessIsCopy(aSessIsCopy) {
  FDbgTag.append(className).append("[");
  AppendIntText(FDbgTag, aSessId);
  FDbgTag.append("/").append(BoolText(aSessIsCopy)).append("]");
  Log(".BaseCreate");
  // Qualified so the base version runs; FChannelCount starts at 0 and no ring holds values yet, so
  // this Reset raises no event.
  TDataManagement::Reset();
}

TDataManagement::~TDataManagement() { Log(".BaseDestroy"); }

void TDataManagement::Log(std::string_view text) const {
  // Skips building the tagged line when the logger writes nowhere.
  if (!LogActive(FLogId)) return;
  std::string line = DbgTag();
  line.append(text);
  LogDebug(FLogId, line);
}

void TDataManagement::LogError(std::string_view text) const {
  if (!LogActive(FLogId)) return;
  std::string line = DbgTag();
  line.append(text);
  LogErrorText(FLogId, line);
}

bool TDataManagement::SetChannelCount(int n) {
  TOnInt handler;
  {
    TLock lock(FLockObj);
    if (n == FChannelCount) return false;
    FChannelCount = n;
    // The copy is taken under the lock; the handler is called on it after the lock is released.
    handler = FOnChannelCount;
  }
  LogDebugLazy(FLogId, [&] {
    std::string line = DbgTag() + ".BaseSetChannelCount ";
    AppendIntText(line, n);
    return line;
  });
  if (handler) Deliver([handler, n] { handler(2, n); });
  return true;
}

void TDataManagement::SetSessIsCopy(bool Value) {
  {
    TLock lock(FLockObj);
    FSessIsCopy = Value;
    // Rewrites only the part after the slash, e.g. "Name[7/True]" becomes "Name[7/False]"; the
    // class name and session id stay.
    const size_t slash = FDbgTag.find('/');
    if (slash != std::string::npos) {
      FDbgTag.resize(slash + 1);
      FDbgTag.append(BoolText(Value)).append("]");
    }
  }
  Log(std::string(".SetSessIsCopy ").append(BoolText(Value)));
}

void TDataManagement::SetVirtualFactors(int k, const TChannelFactors& factors) {
  if (k < 1 || k > kMaxVirtualChannels) return;
  const auto used = [](const TChannelFactors& channel) {
    return std::any_of(channel.begin(), channel.end(), [](double f) { return f != 0; }) ? 1 : 0;
  };
  TLock lock(FLockObj);
  // Only this channel can change the count.
  const int count = FVirtualChannelCount.load() - used(FVirtualFactors[k - 1]) + used(factors);
  FVirtualFactors[k - 1] = factors;
  FVirtualChannelCount = count;
  // Makes the next VirtualChannelCount call log the new count.
  FVirtualCountUnread = true;
}

TChannelFactors TDataManagement::VirtualFactors(int k) const {
  if (k < 1 || k > kMaxVirtualChannels) return {};
  TLock lock(FLockObj);
  return FVirtualFactors[k - 1];
}

int TDataManagement::VirtualChannelCount() const {
  const int count = FVirtualChannelCount.load();
  // The first read after a change tells the count.
  if (FVirtualCountUnread.exchange(false)) {
    LogDebugLazy(FLogId, [&] {
      std::string line = FDbgTag + ".Base GetVirtualChannelCount=";
      AppendIntText(line, count);
      return line;
    });
  }
  return count;
}

void TDataManagement::AdvanceX(THorizontalScale scale) {
  TLock lock(FLockObj);
  TRing& ring = FRings[scale];
  if (ring.Count == kRingSize) {
    // Full ring: the oldest value is overwritten, so the oldest position moves along with the
    // write position, and the two stay equal from then on.
    ring.FirstX = (ring.FirstX + 1) & kRingMask;
  } else {
    ++ring.Count;
  }
  ring.LaufX = (ring.LaufX + 1) & kRingMask;
  // Every value on hsNone returns the sync text to its reset value.
  if (scale == hsNone) FSync = FSyncReset;
}

void TDataManagement::Reset() {
  Log(".BaseReset");
  bool held = false;
  TOnSender handler;
  {
    TLock lock(FLockObj);
    for (TRing& ring : FRings) {
      // Recorded before the rings are cleared, so OnReset fires only when something was actually
      // emptied.
      held = held || ring.Count > 0;
      ring = TRing{};
    }
    FSync = FSyncReset;
    handler = FOnReset;
  }
  // Called after the lock block. Its OnChannelCount event, raised only when the count was not 0,
  // is delivered before OnReset.
  SetChannelCount(0);
  if (held && handler) Deliver([handler, this] { handler(3, this); });
}

int TDataManagement::ChannelCount() const { return FChannelCount.load(); }

std::string TDataManagement::ChannelName(int channel) const {
  if (!ValidChannel(channel)) return {};
  TLock lock(FLockObj);
  return FChannelNames[channel - 1];
}

void TDataManagement::SetChannelName(int channel, const std::string& name) {
  if (!ValidChannel(channel)) return;
  TLock lock(FLockObj);
  FChannelNames[channel - 1] = name;
}

std::string TDataManagement::OutputPath() const {
  TLock lock(FLockObj);
  return FOutputPath;
}

void TDataManagement::SetOutputPath(const std::string& path) {
  TLock lock(FLockObj);
  FOutputPath = path;
}

bool TDataManagement::SessIsCopy() const {
  TLock lock(FLockObj);
  return FSessIsCopy;
}

std::string TDataManagement::DbgTag() const {
  TLock lock(FLockObj);
  return FDbgTag;
}

bool TDataManagement::IsLogTypeNeeded(int bit) const {
  const uint32_t types = SamplerLogTypes();
  // The range check keeps the shift defined; a bit outside 0..31, or no log types at all, gives
  // false.
  return types != 0 && bit >= 0 && bit < 32 && (types & (uint32_t{1} << bit)) != 0;
}

int TDataManagement::ScaleFactor(THorizontalScale scale) const {
  TLock lock(FLockObj);
  return FScaleFactor[scale];
}

void TDataManagement::SetScaleFactor(THorizontalScale scale, int value) {
  TOnInt handler;
  {
    TLock lock(FLockObj);
    // An unchanged factor raises no event.
    if (FScaleFactor[scale] == value) return;
    FScaleFactor[scale] = value;
    handler = FOnScaleFactor;
  }
  LogDebugLazy(FLogId, [&] {
    std::string line = DbgTag() + ".BaseSetScaleFactor[";
    line.append(HorizontalScaleName(scale)).append("]=");
    AppendIntText(line, value);
    return line;
  });
  if (handler) Deliver([handler, scale, value] { handler(scale, value); });
}

std::string TDataManagement::Sync() const {
  TLock lock(FLockObj);
  return FSync;
}

void TDataManagement::SetSync(const std::string& value) {
  TLock lock(FLockObj);
  FSync = value;
}

std::string TDataManagement::SyncReset() const {
  TLock lock(FLockObj);
  return FSyncReset;
}

void TDataManagement::SetSyncReset(const std::string& value) {
  TLock lock(FLockObj);
  if (value == FSyncReset) return;
  // A Sync still at the old reset value follows the new one: with both at "0", setting "1" makes
  // both "1". A Sync set by SetSync is kept.
  if (FSync == FSyncReset) FSync = value;
  FSyncReset = value;
}

TQMHeader TDataManagement::ValueHeader() const {
  TLock lock(FLockObj);
  return FValueHeader;
}

bool TDataManagement::SetHeader(uint16_t value) {
  uint16_t old;
  {
    TLock lock(FLockObj);
    old = FValueHeader.FHeader;
    FValueHeader.SetHeader(value);
    // The first header after creation (kHeaderUnset) and an unchanged stored header return false
    // without a reset. The comparison uses the stored form after SetHeader.
    if (old == kHeaderUnset || old == FValueHeader.FHeader) return false;
  }
  LogDebugLazy(FLogId, [&] {
    return DbgTag() + ".Base Header changed: old=" + IntToHex(old, 4) +
           ", new=" + IntToHex(value & ~kLostDataBit, 4);
  });
  // Runs after the lock block; Reset then raises its own events.
  Reset();
  return true;
}

void TDataManagement::AddError(int code, const std::string& text) {
  LogError(".BaseAddError: " + text);
  TOnText handler;
  {
    TLock lock(FLockObj);
    handler = FOnError;
  }
  if (handler) Deliver([handler, code, text] { handler(code, 0, text); });
}

void TDataManagement::AddWarning(int code, const std::string& text) {
  Log(".BaseAddWarning: " + text);
  TOnText handler;
  {
    TLock lock(FLockObj);
    handler = FOnWarning;
  }
  if (handler) Deliver([handler, code, text] { handler(code, 0, text); });
}

void TDataManagement::SetOnChannelCount(TOnInt handler) {
  TLock lock(FLockObj);
  FOnChannelCount = std::move(handler);
}

void TDataManagement::SetOnError(TOnText handler) {
  TLock lock(FLockObj);
  FOnError = std::move(handler);
}

void TDataManagement::SetOnWarning(TOnText handler) {
  TLock lock(FLockObj);
  FOnWarning = std::move(handler);
}

void TDataManagement::SetOnReset(TOnSender handler) {
  TLock lock(FLockObj);
  FOnReset = std::move(handler);
}

void TDataManagement::SetOnScaleFactor(TOnInt handler) {
  TLock lock(FLockObj);
  FOnScaleFactor = std::move(handler);
}

void TDataManagement::SetMainThreadPoster(IMainThreadPoster* poster) {
  TLock lock(FLockObj);
  FPoster = poster;
}

int TDataManagement::GetNewCount(int startX, THorizontalScale scale) const {
  TLock lock(FLockObj);
  const TRing& ring = FRings[scale];
  // -1 asks for the number of values held, not a difference.
  if (startX == -1) return ring.Count;
  int n;
  if (ring.Count < kRingSize) {
    n = ring.Count - startX;
  } else {
    // In a full ring FirstX equals the write position, so with FirstX=5 and startX=2040, n = 5 -
    // 2040 + 2048 = 13 values written since.
    n = ring.FirstX - startX;
    if (n < 0) n += kRingSize;
  }
  // A stale startX beyond Count gives a negative n, so it returns 0. For example, Count=100 and
  // startX=150 returns 0, while startX=90 returns 10.
  return std::clamp(n, 0, ring.Count);
}

int TDataManagement::GetNewX(int count, THorizontalScale scale) const {
  TLock lock(FLockObj);
  const TRing& ring = FRings[scale];
  const int back = std::clamp(count, 0, ring.Count);
  int x = ring.LaufX - back;
  // Before the ring is full, LaufX equals Count and x never goes negative. Full: LaufX=3 and
  // count=10 give 3 - 10 + 2048 = 2041.
  if (x < 0) x += ring.Count;
  return x;
}

int TDataManagement::GetNewX(int& count, int startX, THorizontalScale scale) const {
  TLock lock(FLockObj);
  const TRing& ring = FRings[scale];
  const bool full = ring.Count == kRingSize;
  // Before the ring is full the values lie at 0 .. Count - 1, so a start
  // beyond them is from before a reset, and no more than startX values lie
  // before it.
  if (startX < 0 || startX >= kRingSize || (!full && startX > ring.Count)) {
    count = 0;
    return 0;
  }
  if (count < 0) count = 0;
  // Asking for more values than are held returns all of them from slot 0, which is correct only
  // before wrapping; a full ring cannot hit this because count is at most 2048 there.
  if (ring.Count < count) {
    count = ring.Count;
    return 0;
  }
  // Not full, Count=100, startX=40 and count=50: only 40 values precede slot 40, so count becomes
  // 40 and the start is 0.
  if (!full && startX < count) {
    count = startX;
    return 0;
  }
  // Full ring, startX=5 and count=10 give 5 - 10 + 2048 = 2043.
  int x = startX - count;
  if (x < 0) x += kRingSize;
  return x;
}

int TDataManagement::GetWriteX(THorizontalScale scale) const {
  TLock lock(FLockObj);
  return FRings[scale].LaufX;
}

}  // namespace orb
