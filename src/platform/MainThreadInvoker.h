#pragma once
// Calls from worker threads into the main thread. A worker posts a call
// (Post) or posts it and waits until the main thread has run it
// (PostAndWait); the main thread runs what is queued when it serves the
// queue. The windowing toolkit wakes the main thread through `wake` after
// every post; a main thread that waits for a worker to end keeps serving
// (RunServing), so a worker blocked in PostAndWait cannot dead-lock the wait.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace orb {

class TMainThreadInvoker {
 public:
  // Created on the main thread. `wake` is called after each post from the
  // posting thread, under the invoker's lock, so it must only queue an event
  // (the toolkit queues a Serve on its event loop) and never call back.
  explicit TMainThreadInvoker(std::function<void()> wake = {});
  // Closes; calls still queued are dropped.
  ~TMainThreadInvoker();
  TMainThreadInvoker(const TMainThreadInvoker&) = delete;
  TMainThreadInvoker& operator=(const TMainThreadInvoker&) = delete;

  // Any thread. Dropped once the invoker is closed.
  void Post(std::function<void()> work);
  // Any thread: runs `work` on the main thread and returns when it ran
  // (on the main thread at once). False when the invoker was closed before
  // it ran.
  bool PostAndWait(std::function<void()> work);

  // Main thread: runs the calls queued now; returns how many ran.
  size_t Serve();
  // Main thread: runs `blocking` (a join, say) on a helper thread and serves
  // the queue until it returned.
  void RunServing(const std::function<void()>& blocking);
  // Main thread: no call runs any more; waiting posters are released.
  void Close();

  bool IsMainThread() const { return std::this_thread::get_id() == FMainThread; }

 private:
  struct TCall {
    std::function<void()> Work;
    bool* Done = nullptr;  // set under the lock when a waiting poster's call ran
  };

  const std::thread::id FMainThread;
  const std::function<void()> FWake;
  std::mutex FLock;  // lock rank 42
  std::condition_variable FChanged;
  std::deque<TCall> FCalls;
  bool FClosed = false;
  bool FHelperDone = false;
};

}  // namespace orb
