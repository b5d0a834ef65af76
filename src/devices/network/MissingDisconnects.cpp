/*
 * Keeps one mutex-guarded list of text entries, each naming a registration that was not cancelled,
 * and every caller reaches it through the single static instance that MissingDisconnects()
 * returns. Add ignores an entry that is already listed. TakeForUser removes the entry it returns,
 * so each registration is handed out only once.
 */
#include "devices/network/MissingDisconnects.h"

#include <algorithm>

#include "platform/NumberFormat.h"

namespace orb {

std::string TMissingDisconnects::Entry(uint8_t userId, uint16_t port) {
  return "UserID=" + IntToText(userId) + "Port=" + IntToHex(port, 4);
}

void TMissingDisconnects::Add(const std::string& entry) {
  std::lock_guard lock(FLock);
  if (std::find(FEntries.begin(), FEntries.end(), entry) == FEntries.end()) FEntries.push_back(entry);
}

bool TMissingDisconnects::Empty() const {
  std::lock_guard lock(FLock);
  return FEntries.empty();
}

std::optional<std::string> TMissingDisconnects::TakeForUser(uint8_t userId) {
  // The prefix ends in "Port=", so asking for user 1 cannot match an entry of user 12, which
  // begins "UserID=12Port=".
  const std::string prefix = "UserID=" + IntToText(userId) + "Port=";
  std::lock_guard lock(FLock);
  const auto it = std::find_if(FEntries.begin(), FEntries.end(),
                               [&](const std::string& entry) { return entry.starts_with(prefix); });
  if (it == FEntries.end()) return std::nullopt;
  std::string entry = *it;
  FEntries.erase(it);
  return entry;
}

std::vector<std::string> TMissingDisconnects::Entries() const {
  std::lock_guard lock(FLock);
  // Returns a copy, so callers can walk the entries without holding FLock while other threads
  // change the list.
  return FEntries;
}

void TMissingDisconnects::Clear() {
  std::lock_guard lock(FLock);
  FEntries.clear();
}

TMissingDisconnects& MissingDisconnects() {
  // A function-local static is built on the first call, and C++ makes that construction
  // thread-safe.
  static TMissingDisconnects list;
  return list;
}

}  // namespace orb
