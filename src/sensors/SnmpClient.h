#pragma once
// SNMP v2c GET requests over UDP through net-snmp's single-session API (one
// client per thread; sessions do not share state). Bounded: each request
// waits `timeoutMs` and is sent `retries` more times before it counts as
// unanswered.

#include <cstdint>
#include <string>

namespace orb {

enum class TSnmpStatus {
  Ok,
  NoReply,  // no answer within the time-out and retries
  Failed,   // an error status, an exception value or a value that is not a number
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

 private:
  void* FSession = nullptr;
};

}  // namespace orb
