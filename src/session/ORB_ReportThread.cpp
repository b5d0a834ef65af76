/*
 * Runs the report thread's loop and the handshake that lets the main thread take sessions out of
 * it. Execute repeats Pass, writes the held log lines, then waits on the receive event. Pass
 * copies the session list only when its version has moved and sets FInPass. It wraps each session
 * call in EnterSession and LeaveSession, which publish FCurrent under FLock. RemoveSession blocks
 * on FLeft until FCurrent is another session and no pass walks an outdated snapshot; Pass and
 * LeaveSession notify only while FWaiters is above zero.
 */
#include "session/ORB_ReportThread.h"

#include <exception>

#include "debuglog/LogUnit.h"
#include "session/ORB_Sessions.h"
#include "settings/ORB_DebugConf.h"

namespace orb {

TORB_ReportThread::TORB_ReportThread(const TReportThreadServices& services,
                                     std::vector<TSessionItem*> sessions)
    : FServices(services),
      FReceiveEvent(services.ReceiveEvent ? services.ReceiveEvent : NamedEvent("BaseReceiveEvent")),
      FSessions(std::move(sessions)) {
  // The thread starts in the body, after every member, FLock and FSnapshotVersion among them, has
  // been initialised, so Execute never sees a half-built object.
  FThread.Start("ReportThread", [this](std::stop_token stop) { Execute(stop); });
}

TORB_ReportThread::~TORB_ReportThread() { Terminate(); }

void TORB_ReportThread::Terminate() {
  // Join leaves the thread not joinable, so every call after the first returns here.
  if (!FThread.Joinable()) return;
  FThread.RequestStop();
  // Without this signal the thread could sleep up to kIdleWaitMs before it notices the stop
  // request.
  FReceiveEvent->SetEvent();  // ends the wait between passes
  FThread.Join();
  // Nobody is inside a session any more.
  std::lock_guard lock(FLock);
  FCurrent = nullptr;
  FInPass = false;
}

void TORB_ReportThread::SetSessions(std::vector<TSessionItem*> sessions) {
  std::lock_guard lock(FLock);
  FSessions = std::move(sessions);
  ++FListVersion;
}

void TORB_ReportThread::RemoveSession(TSessionItem* aSession) {
  std::unique_lock lock(FLock);
  // The announcement is stored before the wait, so EnterSession skips aSession from now on; null
  // only clears it and returns without waiting.
  FRemovedSession = aSession;
  if (aSession == nullptr) return;
  ++FWaiters;
  FLeft.wait(
      lock, [&] { return FCurrent != aSession && (!FInPass || FSnapshotVersion == FListVersion); });
  --FWaiters;
}

void TORB_ReportThread::Execute(std::stop_token stop) {
  Log(".Execute START");
  while (!stop.stop_requested()) {
    try {
      // Read before the pass: a device that signals during the pass ends
      // the wait at once.
      const uint64_t seen = FReceiveEvent->Generation();
      int openCount = 0;
      const bool nextPassAtOnce = Pass(openCount) && !stop.stop_requested();
      WriteLogLines(nextPassAtOnce);
      if (nextPassAtOnce || stop.stop_requested()) continue;
      const int64_t wait = openCount == 0      ? kIdleWaitMs
                           : FHasSerialSession ? kSerialWaitMs
                                               : kReceiveTimeoutMs;
      FReceiveEvent->ResetEvent();
      // The deadline is taken from the monotonic clock, so a change of the wall-clock time neither
      // stretches nor shortens the wait.
      const int64_t deadline = FServices.Clock->MonotonicMs() + wait;
      FWaitMs = wait;
      FReceiveEvent->WaitForChangeUntil(seen, deadline);
      FWaitMs = 0;
    } catch (const std::exception& e) {
      // LeaveSession clears FCurrent, so a waiting RemoveSession is not held by a session the
      // exception left behind.
      LeaveSession();
      Log(".Execute failed");
      Failed(nullptr, ExceptionClassName(e), e.what());
    } catch (...) {
      LeaveSession();
      Failed(nullptr, "unknown", "");
    }
  }
  Log(".Execute END");
}

bool TORB_ReportThread::Pass(int& openCount) {
  {
    std::lock_guard lock(FLock);
    // FSnapshotVersion starts at all ones, so the first pass always copies the list.
    if (FSnapshotVersion != FListVersion) {
      FSnapshot = FSessions;
      FSnapshotVersion = FListVersion;
    }
    FInPass = true;
  }
  bool taken = false;
  bool serial = false;
  for (TSessionItem* session : FSnapshot) {
    if (!EnterSession(session)) continue;
    if (session->OpenString() != "none") {
      serial = serial || IsOlderSerialCounter(*session);
      // Running or lent sessions count as open; a pass with none of them leads to the 1000 ms idle
      // wait.
      if (session->IsRunning() || session->ConnectionLent()) ++openCount;
      // This inner catch keeps one failing session from ending the pass for the sessions after it.
      try {
        if (session->GetReport()) taken = true;
      } catch (const std::exception& e) {
        Failed(session, ExceptionClassName(e), e.what());
      } catch (...) {
        Failed(session, "unknown", "");
      }
    }
    LeaveSession();
  }
  // Stored after the walk, so HasSerialSession describes the whole of the last pass.
  FHasSerialSession = serial;
  bool wake = false;
  {
    std::lock_guard lock(FLock);
    FInPass = false;
    wake = FWaiters > 0;
  }
  if (wake) FLeft.notify_all();
  ++FPassCount;
  return taken;
}

void TORB_ReportThread::WriteLogLines(bool nextPassAtOnce) {
  if (FServices.HeldLines == nullptr) return;
  if (nextPassAtOnce) {
    FServices.HeldLines->WriteDueLines();
  } else {
    FServices.HeldLines->WriteHeldLines();
  }
}

bool TORB_ReportThread::EnterSession(TSessionItem* session) {
  if (session == nullptr) return false;
  {
    std::lock_guard lock(FLock);
    if (session != FRemovedSession) {
      FCurrent = session;
      return true;
    }
  }
  if (FServices.Debug != nullptr && FServices.Debug->Active(dcReportThread)) {
    Log(std::string(session->SessionType() == 0 ? ".GetQMReport" : ".GetSensorReport") +
        ": session removed " + session->ToString());
  }
  return false;
}

void TORB_ReportThread::LeaveSession() {
  bool wake = false;
  {
    std::lock_guard lock(FLock);
    FCurrent = nullptr;
    wake = FWaiters > 0;
  }
  if (wake) FLeft.notify_all();
}

void TORB_ReportThread::Failed(TSessionItem* session, const std::string& className,
                               const std::string& what) {
  bool removed = false;
  if (session != nullptr) {
    std::lock_guard lock(FLock);
    // An exception from an announced session is only logged and never shown.
    removed = session == FRemovedSession;
  }
  if (removed) {
    Log(".Execute session removed -> ignore Exception " + what);
    return;
  }
  TMessageItem item;
  item.MsgType = mtError;
  item.Code = msgInternalException;
  item.ViaThread = true;
  if (session != nullptr) {
    Log(std::string(session->SessionType() == 0 ? ".GetQMReport" : ".GetSensorReport") +
        " failed: " + session->ToString() + " " + what);
    item.sIndex = session->Index();
    item.sColor = session->Color();
    item.Text = "Internal Exception GetReport(" + className + "): " + what;
  } else {
    item.Text = "Internal Exception ReportThread(" + className + "): " + what;
  }
  // A failure that repeats at every pass is shown once.
  std::string failure = std::to_string(item.sIndex) + " " + item.Text;
  if (failure == FLastFailure) return;
  FLastFailure = std::move(failure);
  if (FServices.OnMsg) FServices.OnMsg(std::move(item));
}

bool TORB_ReportThread::IsOlderSerialCounter(const TSessionItem& session) const {
  // Only a type-0 session on a serial line that is not an ESP counter selects the short 10 ms
  // wait.
  if (session.SessionType() != 0 || session.ConnectionType() != ctSerial) return false;
  const auto* counter = dynamic_cast<const TQMSessionItem*>(&session);
  return counter != nullptr && !counter->IsESP();
}

void TORB_ReportThread::Log(const std::string& text) const {
  if (FServices.Debug != nullptr) FServices.Debug->Info(dcReportThread, FDbgTag + text);
}

}  // namespace orb
