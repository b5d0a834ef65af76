#pragma once
// What a socket call came to: done, its deadline passed, the peer closed the
// connection, or an operating-system error (errno and its text).
#include <string>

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

}  // namespace orb
