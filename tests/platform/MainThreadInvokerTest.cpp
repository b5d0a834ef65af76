// Calls from worker threads into the main thread.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/MainThreadInvoker.h"
#include "platform/WorkerThread.h"

namespace orb {
namespace {

TEST(MainThreadInvokerTest, CallsRunOnTheMainThreadInOrder) {
  TMainThreadInvoker invoker;
  std::vector<int> order;
  bool ranOnMain = false;
  std::jthread worker([&] {
    invoker.Post([&] { order.push_back(1); });
    invoker.Post([&] {
      order.push_back(2);
      ranOnMain = invoker.IsMainThread();
    });
  });
  worker.join();
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(invoker.Serve(), 2u);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(ranOnMain);
  // On the main thread a waiting call runs at once.
  EXPECT_TRUE(invoker.PostAndWait([&] { order.push_back(3); }));
  EXPECT_EQ(order.back(), 3);
}

// The main thread joins a worker that waits for a call of its own: the join
// serves the queue, so both end.
TEST(MainThreadInvokerTest, JoiningServesAWorkerThatWaits) {
  std::atomic<int> wakes{0};
  TMainThreadInvoker invoker([&] { ++wakes; });
  std::atomic<bool> stop{false};
  int served = 0;
  TWorkerThread worker;
  worker.Start("test-worker", [&](std::stop_token) {
    while (!stop) {
      if (!invoker.PostAndWait([&] { ++served; })) return;
    }
    invoker.PostAndWait([&] { ++served; });
  });
  invoker.RunServing([&] {
    stop = true;
    worker.Join();
  });
  EXPECT_GE(served, 1);
  EXPECT_GE(wakes.load(), served);
}

TEST(MainThreadInvokerTest, ClosingReleasesAWaitingPosterAndDropsLaterCalls) {
  std::promise<void> queued;
  std::atomic<bool> first{true};
  TMainThreadInvoker invoker([&] {
    if (first.exchange(false)) queued.set_value();
  });
  bool ran = false;
  std::future<bool> result = std::async(std::launch::async, [&] {
    return invoker.PostAndWait([&] { ran = true; });
  });
  queued.get_future().wait();
  invoker.Close();
  EXPECT_FALSE(result.get());
  invoker.Post([&] { ran = true; });
  EXPECT_EQ(invoker.Serve(), 0u);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace orb
