/*
 * A mutex-guarded event whose set flag and generation change together under one lock. Its waits
 * run through the injected clock, so a test clock can drive the timeouts. NamedEvent keeps one
 * shared event per name in a map that lives as long as the process.
 */
#include "platform/Event.h"

#include <map>
#include <string>

namespace orb {

TEvent::TEvent(IClock& clock) : FClock(clock) {}

void TEvent::SetEvent() {
  bool wake = false;
  {
    std::lock_guard lock(FLock);
    FSet = true;
    ++FGeneration;
    // The waiter count is read under the same lock a waiter raises it under: a waiter either has
    // already registered and gets notified, or it has not yet checked and will see FSet true.
    wake = FWaiters > 0;
  }
  // Skipping the notify when nobody waits saves a futex call per write.
  if (wake) FChanged.notify_all();
}

void TEvent::ResetEvent() {
  std::lock_guard lock(FLock);
  // The generation is left alone, so WaitForChange callers still see any set that happened before
  // the reset.
  FSet = false;
}

bool TEvent::IsSet() const {
  std::lock_guard lock(FLock);
  return FSet;
}

uint64_t TEvent::Generation() const {
  std::lock_guard lock(FLock);
  return FGeneration;
}

bool TEvent::WaitFor(int64_t timeoutMs) {
  std::unique_lock lock(FLock);
  if (FSet) return true;
  ++FWaiters;
  const bool set =
      FClock.WaitUntil(FChanged, lock, FClock.MonotonicMs() + timeoutMs, [this] { return FSet; });
  --FWaiters;
  return set;
}

bool TEvent::WaitForChange(uint64_t seenGeneration, int64_t timeoutMs) {
  return WaitForChangeUntil(seenGeneration, FClock.MonotonicMs() + timeoutMs);
}

bool TEvent::WaitForChangeUntil(uint64_t seenGeneration, int64_t deadlineMs) {
  std::unique_lock lock(FLock);
  if (FGeneration != seenGeneration) return true;
  ++FWaiters;
  const bool changed = FClock.WaitUntil(FChanged, lock, deadlineMs,
                                        [&] { return FGeneration != seenGeneration; });
  --FWaiters;
  return changed;
}

std::shared_ptr<TEvent> NamedEvent(std::string_view name) {
  static std::mutex registryLock;  // lock rank 36, leaf
  // Allocated and never deleted, so events handed out stay valid through static destruction.
  static auto* registry = new std::map<std::string, std::shared_ptr<TEvent>, std::less<>>();
  std::lock_guard lock(registryLock);
  auto found = registry->find(name);
  if (found == registry->end()) {
    found = registry->emplace(std::string(name), std::make_shared<TEvent>()).first;
  }
  return found->second;
}

}  // namespace orb
