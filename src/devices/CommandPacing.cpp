/*
 * Tracks the answer a device command awaits and the pause before the next command. The awaited
 * answer and the monotonic time it was set share one 64-bit atomic, so both always change
 * together. Timeouts are ended with compare_exchange, so among concurrent callers only the one
 * that ends the wait logs it, and a value set in the meantime is kept.
 */
#include "devices/CommandPacing.h"

#include <string>

#include "debuglog/LogUnit.h"
#include "devices/QM_BaseDevice.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_Commands.h"

namespace orb {
namespace {

// The low 56 bits hold the millisecond stamp and the top byte holds the answer; PackResponse masks
// the stamp to fit.
constexpr uint64_t kSinceMask = (uint64_t{1} << 56) - 1;

uint64_t PackResponse(TCmdResponseType response, int64_t sinceMs) {
  return (uint64_t{response} << 56) | (static_cast<uint64_t>(sinceMs) & kSinceMask);
}

TCmdResponseType UnpackResponse(uint64_t state) {
  return static_cast<TCmdResponseType>(state >> 56);
}

int64_t UnpackSince(uint64_t state) { return static_cast<int64_t>(state & kSinceMask); }

}  // namespace

TCommandPacing::TCommandPacing(const TQM_BaseDevice& device, IClock& clock, int logId)
    : FDevice(device), FClock(clock), FLogId(logId) {}

TCmdResponseType TCommandPacing::CmdResponse() const {
  return UnpackResponse(FCmdResponseState.load());
}

// The time is restamped even when the same answer is set again, which restarts its timeout; a log
// line is written only when the answer changes.
TCmdResponseType TCommandPacing::SetCmdResponse(TCmdResponseType response) {
  const uint64_t previous =
      FCmdResponseState.exchange(PackResponse(response, FClock.MonotonicMs()));
  if (UnpackResponse(previous) != response && LogActive(FLogId)) {
    LogDebug(FLogId, "TQM_BaseDevice.SetCmdResponse " + CmdResponseTypeName(response));
  }
  return UnpackResponse(previous);
}

TCmdResponseType TCommandPacing::AwaitedCmdResponse() {
  uint64_t state = FCmdResponseState.load();
  const TCmdResponseType response = UnpackResponse(state);
  if (response == crt_none) return crt_none;
  // For example, an answer set at 1000 ms and checked at 6200 ms has waited 5200 ms, which is at
  // least kTimeoutMs, so it is cleared to crt_none and logged.
  const int64_t waited = FClock.MonotonicMs() - UnpackSince(state);
  if (waited < kTimeoutMs) return response;
  // Only the caller that ends the wait logs it; an answer set meanwhile wins.
  if (FCmdResponseState.compare_exchange_strong(state, PackResponse(crt_none, 0))) {
    std::string text =
        "TQM_BaseDevice.CmdResponse no answer " + CmdResponseTypeName(response) + " after ";
    AppendIntText(text, waited);
    text += " ms, wait ended Device=" + FDevice.ToString();
    LogWarning(FLogId, text);
  }
  // Reloaded rather than returning crt_none: if the compare_exchange failed, another thread set a
  // new state, and that state is returned.
  return CmdResponse();
}

void TCommandPacing::SetDelayNextCmdMs(int ms) {
  if (ms <= 0) {
    FDelayDeadline = kNoDelay;
    LogDebugLazy(FLogId, [&] {
      return "TQM_BaseDevice.SetDelayNextCmdms delay finished Device=" + FDevice.ToString();
    });
    return;
  }
  FDelayDeadline = FClock.MonotonicMs() + ms;
  LogDebugLazy(FLogId, [&] {
    std::string text = "TQM_BaseDevice.SetDelayNextCmdMs ";
    AppendIntText(text, ms);
    return text + " Device=" + FDevice.ToString();
  });
}

// For example, a deadline of 2000 at 1500 ms gives 500. At or after the deadline, a non-ColdFire
// peer gets 0 but the deadline stays stored, so EndPacing still sees a pause. A ColdFire peer gets
// 1 until 5000 ms past the deadline, then the deadline is cleared once and 0 is returned.
int TCommandPacing::GetDelayNextCmdMs() {
  int64_t deadline = FDelayDeadline.load();
  if (deadline == kNoDelay) return 0;
  const int64_t now = FClock.MonotonicMs();
  if (now < deadline) return static_cast<int>(deadline - now);
  if (FDevice.PeerType() != ptColdfire) return 0;
  if (now - deadline >= kTimeoutMs) {
    if (FDelayDeadline.compare_exchange_strong(deadline, kNoDelay)) {
      std::string text = "TQM_BaseDevice.GetDelayNextCmdMs no answer for ";
      AppendIntText(text, now - deadline);
      text += " ms, delay ended Device=" + FDevice.ToString();
      LogWarning(FLogId, text);
    }
    return 0;
  }
  LogDebugLazy(FLogId, [&] {
    return "TQM_BaseDevice.GetDelayNextCmdMs report missing  Device=" + FDevice.ToString();
  });
  return 1;
}

TCmdResponseType TCommandPacing::ApplyAwaitedResponse(std::string_view command) {
  TCmdResponseType previous = CmdResponse();
  // Only ESP peers await an answer; for other peers the awaited answer is returned unchanged.
  if (FDevice.PeerType() == ptESP) {
    const TCmdResponseType response = ResponseForCommand(command, FDevice.ORCReportHeader());
    if (response != crt_none) {
      previous = SetCmdResponse(response);
    } else if (Is7020Cmd(command)) {
      LogDebug(FLogId, " invalid scrambler cmd -> no wait CmdResponse");
    }
  }
  return previous;
}

TCmdResponseType TCommandPacing::ApplyCommandPacing(std::string_view command) {
  const TCmdResponseType previous = ApplyAwaitedResponse(command);
  // A pause of 0 leaves any running pause as it is.
  const int pause = PauseAfterCommandMs(command);
  if (pause != 0) SetDelayNextCmdMs(pause);
  return previous;
}

void TCommandPacing::EndPacing(std::string_view reason) {
  // Both states are read first, so nothing is logged or reset when neither is active.
  const bool awaited = CmdResponse() != crt_none;
  const bool paused = FDelayDeadline.load() != kNoDelay;
  if (!awaited && !paused) return;
  LogDebugLazy(FLogId, [&] {
    return "TQM_BaseDevice.EndPacing " + std::string(reason) + " Device=" + FDevice.ToString();
  });
  if (awaited) SetCmdResponse(crt_none);
  if (paused) SetDelayNextCmdMs(0);
}

}  // namespace orb
