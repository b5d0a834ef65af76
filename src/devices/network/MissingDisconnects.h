#pragma once
// Registrations that could not be cancelled on a counter ("UserID=" + id +
// "Port=" + 4 hex digits of our data-link port). Every network device of the
// program shares one list; the data-link threads, the report thread and the
// main thread change it, so it is guarded.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orb {

class TMissingDisconnects {
 public:
  static std::string Entry(uint8_t userId, uint16_t port);
  void Add(const std::string& entry);
  bool Empty() const;
  // Removes and returns the first entry of `userId` ("UserID=" + id).
  std::optional<std::string> TakeForUser(uint8_t userId);
  std::vector<std::string> Entries() const;
  void Clear();

 private:
  mutable std::mutex FLock;  // lock rank 24, leaf
  std::vector<std::string> FEntries;
};

TMissingDisconnects& MissingDisconnects();

}  // namespace orb
