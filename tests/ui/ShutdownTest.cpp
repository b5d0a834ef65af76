// Closing the main window while the report thread is busy with a counter at
// 1 ms and a worker waits for calls on the main thread: the thread is joined
// before the devices close, the waiting worker is served meanwhile, and
// nothing is freed under either (run under AddressSanitizer and
// ThreadSanitizer).

#include <atomic>

#include "platform/WorkerThread.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

using ShutdownTest = TWindowHarness;

TEST_F(ShutdownTest, ClosingWhileTheReportThreadIsBusyAt1ms) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  window->Core().WithSession(0, [](TQMSessionItem& session) {
    session.SetCommand(std::string(1, static_cast<char>(0x20)), "Interval 1 ms");
  });
  for (int tick = 0; tick < 10; ++tick) Step(*window, 100);

  std::atomic<int> served{0};
  TWorkerThread worker;
  worker.Start("test-poster", [&](std::stop_token) {
    while (window->Invoker().PostAndWait([&] { ++served; })) {
    }
  });
  while (served == 0) window->Invoker().Serve();
  // Two seconds of reports at 1 ms wait for the report thread.
  clock.Advance(2000);
  factory->WaitGenerated();
  window->close();
  worker.Join();
  window.reset();
  EXPECT_NE(Ini().find("SessionCount=1"), std::string::npos);
}

}  // namespace
}  // namespace orb::test
