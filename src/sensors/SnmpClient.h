#pragma once
// SNMP v2c GET requests over UDP through net-snmp's single-session API (one
// client per thread; sessions do not share state). Bounded: each request
// waits `timeoutMs` and is sent `retries` more times before it counts as
// unanswered. Another thread can cut a wait short with Cancel.

#include <cstdint>
#include <string>

#include "platform/CancelEvent.h"

namespace orb {

enum class TSnmpStatus {
  Ok,
  NoReply,  // no answer within the time-out and retries
  Failed,   // an error status, an exception value or a value that is not a number
  Cancelled,  // Cancel was called before the answer came
};

struct TSnmpReply {
  TSnmpStatus Status = TSnmpStatus::Failed;
  int64_t Value = 0;
  std::string Error;       // what failed: "2", "noSuchObject", "not a number"
  int32_t RequestId = 0;   // of the request sent
  int32_t ReplyId = 0;     // of the reply; 0 without one
};

class TSnmpClient {
 public:
  static constexpr int kDefaultPort = 161;

  TSnmpClient() = default;
  ~TSnmpClient();
  TSnmpClient(const TSnmpClient&) = delete;
  TSnmpClient& operator=(const TSnmpClient&) = delete;

  // False with the reason in `error` when the session cannot be opened.
  bool Open(const std::string& address, int port, const std::string& community, int timeoutMs,
            int retries, std::string& error);
  void Close();
  bool IsOpen() const { return FSession != nullptr; }

  // The INTEGER (or gauge, counter, or OCTET STRING of digits) at the
  // numeric `oid` ("1.3.6.1...").
  TSnmpReply Get(const std::string& oid);
  // Any thread: the running and every later Get return Cancelled at once,
  // until the next Open.
  void Cancel() { FCancel.Set(); }

  // The request in flight; the library's callback fills it in.
  struct TPending {
    int RequestId = 0;
    bool Done = false;
    TSnmpReply Reply;
  };

 private:
  // False once cancelled or when waiting failed.
  bool WaitForAnswer();

  void* FSession = nullptr;
  TCancelEvent FCancel;
  // A member, not on the stack: the library may still call back for a
  // cancelled request when the session closes.
  TPending FPending;
};

}  // namespace orb
