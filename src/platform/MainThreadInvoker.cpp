/*
 * Runs calls posted by workers on the main thread, from one queue guarded by FLock. Post and
 * PostAndWait append to the queue and call `wake`. Serve drains the queue, RunServing keeps
 * serving while a helper thread blocks, and Close empties the queue and releases waiters.
 */
#include "platform/MainThreadInvoker.h"

#include <utility>

#include "platform/WorkerThread.h"

namespace orb {

TMainThreadInvoker::TMainThreadInvoker(std::function<void()> wake)
    : FMainThread(std::this_thread::get_id()), FWake(std::move(wake)) {}

TMainThreadInvoker::~TMainThreadInvoker() { Close(); }

void TMainThreadInvoker::Post(std::function<void()> work) {
  {
    std::lock_guard lock(FLock);
    if (FClosed) return;
    FCalls.push_back({std::move(work), nullptr});
    // Under the lock, so no wake reaches the toolkit after Close.
    if (FWake) FWake();
  }
  FChanged.notify_all();
}

bool TMainThreadInvoker::PostAndWait(std::function<void()> work) {
  // On the main thread the call runs at once, because queueing it would wait for a Serve that only
  // this thread can do.
  if (IsMainThread()) {
    work();
    return true;
  }
  bool done = false;
  std::unique_lock lock(FLock);
  if (FClosed) return false;
  // `done` lives in this stack frame; Serve sets it under the lock, and this thread reads it only
  // under the lock.
  FCalls.push_back({std::move(work), &done});
  if (FWake) FWake();
  lock.unlock();
  FChanged.notify_all();
  lock.lock();
  FChanged.wait(lock, [&] { return done || FClosed; });
  return done;
}

size_t TMainThreadInvoker::Serve() {
  std::deque<TCall> calls;
  {
    std::lock_guard lock(FLock);
    // Calls run outside the lock, so a call may post again; such posts wait for the next Serve.
    calls.swap(FCalls);
  }
  for (TCall& call : calls) {
    call.Work();
    if (call.Done != nullptr) {
      std::lock_guard lock(FLock);
      *call.Done = true;
    }
  }
  if (!calls.empty()) FChanged.notify_all();
  return calls.size();
}

void TMainThreadInvoker::RunServing(const std::function<void()>& blocking) {
  {
    std::lock_guard lock(FLock);
    FHelperDone = false;
  }
  TWorkerThread helper;
  helper.Start("orb-join", [&](std::stop_token) {
    blocking();
    {
      std::lock_guard lock(FLock);
      FHelperDone = true;
    }
    FChanged.notify_all();
  });
  for (;;) {
    Serve();
    std::unique_lock lock(FLock);
    FChanged.wait(lock, [&] { return FHelperDone || !FCalls.empty(); });
    // The loop stops only once the helper has finished and nothing is queued, so calls posted just
    // before the helper ended still run.
    if (FHelperDone && FCalls.empty()) break;
  }
  helper.Join();
}

void TMainThreadInvoker::Close() {
  {
    std::lock_guard lock(FLock);
    FClosed = true;
    FCalls.clear();
  }
  FChanged.notify_all();
}

}  // namespace orb
