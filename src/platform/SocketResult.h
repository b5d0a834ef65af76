#pragma once
// What a socket call came to: done, its deadline passed, the peer closed the
// connection, or an operating-system error (errno and its text).
#include <string>
#include <string_view>

namespace orb {

enum class TSocketStatus { Ok, TimedOut, Closed, Failed };

struct TSocketResult {
  TSocketStatus status = TSocketStatus::Ok;
  int errorNumber = 0;  // errno when Failed
  std::string text;     // strerror(errorNumber) when Failed

  bool Ok() const { return status == TSocketStatus::Ok; }
  static TSocketResult FromErrno(int errorNumber);
  static TSocketResult Of(TSocketStatus status) { return {status, 0, {}}; }
};

// What a failed socket call tells a user: `noConnection` for a connection
// that was reset, refused, timed out or closed, "No connection to network"
// for an unreachable one, otherwise `prefix` + "SocketError(n): " + text.
std::string SocketErrorText(const TSocketResult& result, std::string_view noConnection,
                            std::string_view prefix = {});

}  // namespace orb
