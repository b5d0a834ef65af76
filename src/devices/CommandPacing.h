#pragma once
// The command pacing of one device: the answer a written command awaits and
// the pause before the next command may be written. Kept in atomics, so the
// command queue reads it under its lock and transports set it from their
// threads without a lock of its own.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "platform/Clock.h"
#include "protocol/QM_CommonTypes.h"

namespace orb {

class TQM_BaseDevice;

class TCommandPacing {
 public:
  // An awaited answer or a run-out ColdFire pause ends after this long: a
  // lost answer must not stall the command queue for good.
  static constexpr int64_t kTimeoutMs = 5000;

  // `device` gives the peer type, the report header and the text of log lines.
  TCommandPacing(const TQM_BaseDevice& device, IClock& clock, int logId);

  TCmdResponseType CmdResponse() const;
  // Returns the previous value, so a failed request can restore it.
  TCmdResponseType SetCmdResponse(TCmdResponseType response);
  // The awaited answer; one that has been awaited for kTimeoutMs is given up
  // (logged) and crt_none returned.
  TCmdResponseType AwaitedCmdResponse();
  void SetDelayNextCmdMs(int ms);  // 0 ends the pause
  // 0 without a pause, else the remaining ms; a pause that ran out gives 1
  // for ColdFire peers (it ends with the answer, or after kTimeoutMs) and 0
  // for the others.
  int GetDelayNextCmdMs();
  // The rules after `command` was written: the awaited answer of an ESP
  // counter and the pause after storage writes. Returns the previous
  // awaited answer.
  TCmdResponseType ApplyCommandPacing(std::string_view command);
  // Only the awaited answer of an ESP counter (a port thread keeps the
  // pauses itself).
  TCmdResponseType ApplyAwaitedResponse(std::string_view command);
  // Data were lost (buffer cleared or overflowed, link re-established): the
  // awaited answer and the pause end now.
  void EndPacing(std::string_view reason);

 private:
  static constexpr int64_t kNoDelay = INT64_MIN;

  const TQM_BaseDevice& FDevice;
  IClock& FClock;
  const int FLogId;
  // Awaited answer in the top byte, the monotonic ms it was set below.
  std::atomic<uint64_t> FCmdResponseState{0};
  std::atomic<int64_t> FDelayDeadline{kNoDelay};
};

}  // namespace orb
