// The desktop program's display tick: 8 simulated counters with 24 channels
// at 1 ms, 4 text views of every value kind on each (or 4 graphic views and
// an Allan view on each), one tick of the main window timed (p50, p99, max)
// while the report thread runs. And the report
// thread's throughput on a replayed recording with the windows open against
// the core ticking alone, as `orb-cli run` drives it. On a machine shared
// with other work compare "reports_per_avail_s": it leaves out the time the
// report thread waited for a processor that another program held.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QMdiArea>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "devices/simulator/QM_Simulator.h"
#include "platform/NumberFormat.h"
#include "session/AppCore.h"
#include "support/Recordings.h"
#include "ui/BenchWindows.h"
#include "ui/MainWindow.h"
#include "ui/views/AllanView.h"
#include "ui/views/GraphicView.h"
#include "ui/views/ViewBase.h"

namespace orb {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSessions = 8;
constexpr int kViewsPerSession = 4;
constexpr int kTicks = 50;

QApplication& App() { return bench::OffscreenApp(); }
using bench::TOpenDialogs;

std::filesystem::path FreshHome(const std::string& name) {
  const auto home = std::filesystem::temp_directory_path() / (name + "-" + IntToText(getpid()));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  return home;
}

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Ticks the window every 100 ms for `ms` of real time.
void RunFor(MainWindow& window, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    window.Tick();
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(MainWindow::kTickMs));
  }
}

void OpenViews(MainWindow& window, int session, int count) {
  for (int n = 0; n < count; ++n) window.CreateChildView(vkText, window.Core().Session(session), false);
}

// Graphic views of the absolute frequency, 600 pixels wide, and an Allan view.
void OpenGraphicViews(MainWindow& window, int session, int count) {
  for (int n = 0; n < count; ++n) {
    auto* view = static_cast<GraphicView*>(window.CreateChildView(vkGraphic, window.Core().Session(session), false));
    view->SetGraphicMode(gmFreqAbs);
    view->parentWidget()->resize(700, 300);
  }
  window.CreateChildView(vkAllan, window.Core().Session(session), false);
}

// A started main window in `home` whose first source is `dialogs`' one.
std::unique_ptr<MainWindow> StartedWindow(const std::filesystem::path& home, TOpenDialogs& dialogs) {
  App();
  TMainWindowServices services;
  services.Core.Home = home;
  services.Seams.Dialogs = &dialogs;
  auto window = std::make_unique<MainWindow>(services);
  window->resize(1600, 1000);
  window->show();  // the views take their sizes from the laid-out window
  window->LosGehts();
  return window;
}

// 8 counters with 24 channels at 1 ms and `open` views on each.
template <typename Open>
void DisplayTick(benchmark::State& state, const char* name, Open&& open) {
  const auto home = FreshHome(name);
  TOpenDialogs dialogs("DemoData");
  {
    const std::unique_ptr<MainWindow> started = StartedWindow(home, dialogs);
    MainWindow& window = *started;
    std::string error;
    for (int n = 1; n < kSessions; ++n) window.Core().AddSession("DemoData", ctUnknown, error);
    for (int n = 0; n < kSessions; ++n) {
      window.Core().WithSession(n, [](TQMSessionItem& session) {
        session.SetCommand(TQM_SimulDevice::ChannelCountCommand(24), "Channels 24");
        session.SetCommand(std::string(1, static_cast<char>(0x20)), "Interval 1 ms");
      });
      open(window, n);
    }
    RunFor(window, 3000);
    std::vector<double> ms;
    // The painting the tick asked for, done when the events are processed.
    std::vector<double> paintMs;
    // The main thread's processor time for the tick: on a machine shared
    // with other work the figure that leaves out waiting for a processor.
    std::vector<double> cpuMs;
    for (auto _ : state) {
      const double cpuStart = ThreadCpuMs();
      const auto start = Clock::now();
      window.Tick();
      const auto ticked = Clock::now();
      cpuMs.push_back(ThreadCpuMs() - cpuStart);
      const double took = std::chrono::duration<double, std::milli>(ticked - start).count();
      state.SetIterationTime(took / 1000);
      ms.push_back(took);
      QApplication::processEvents();
      paintMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - ticked).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(MainWindow::kTickMs));
    }
    std::sort(ms.begin(), ms.end());
    std::sort(paintMs.begin(), paintMs.end());
    std::sort(cpuMs.begin(), cpuMs.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
    state.counters["max_ms"] = ms.back();
    state.counters["paint_p50_ms"] = paintMs[paintMs.size() / 2];
    state.counters["cpu_p50_ms"] = cpuMs[cpuMs.size() / 2];
    state.counters["cpu_p99_ms"] = cpuMs[std::min(cpuMs.size() - 1, cpuMs.size() * 99 / 100)];
    state.counters["views"] = static_cast<double>(window.Mdi().subWindowList().size());
    state.counters["channels"] = window.Core().Session(kSessions - 1)->ORC_DM().ChannelCount();
  }
  std::filesystem::remove_all(home);
}
void BM_DisplayTick(benchmark::State& state) {
  DisplayTick(state, "orb-bench-display", [](MainWindow& window, int n) { OpenViews(window, n, kViewsPerSession); });
}
BENCHMARK(BM_DisplayTick)->Iterations(kTicks)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DisplayTickGraphic(benchmark::State& state) {
  DisplayTick(state, "orb-bench-display-graphic",
              [](MainWindow& window, int n) { OpenGraphicViews(window, n, kViewsPerSession); });
}
BENCHMARK(BM_DisplayTickGraphic)->Iterations(kTicks)->UseManualTime()->Unit(benchmark::kMillisecond);

// What the scheduler counted for the thread of this process named `name`:
// time on a processor and time it waited, ready to run, for one (its
// schedstat); zeros when unknown.
struct TSchedStat {
  uint64_t RunningNs = 0;
  uint64_t WaitingNs = 0;
};

TSchedStat SchedStatOf(const std::string& name) {
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string taskName;
    if (!std::getline(comm, taskName) || taskName != name) continue;
    std::ifstream stat(task.path() / "schedstat");
    TSchedStat result;
    if (stat >> result.RunningNs >> result.WaitingNs) return result;
  }
  return {};
}

struct TThroughput {
  double PerSecond = 0;
  // Per second of the time the thread was not kept off the processors by
  // other programs: the figure to compare on a shared machine.
  double PerAvailableSecond = 0;
  double RunQueuePercent = 0;
  // Of the available time, the share the thread ran (the rest it slept:
  // waiting for a lock, an event or its next report).
  double RunningPercent = 0;
};

// Passes of the report thread per second over `ms`, one session replaying
// the recording unpaced: each pass takes one report.
template <typename Tick>
TThroughput PassesPerSecond(const TORB_ReportThread& thread, int ms, Tick&& tick) {
  const uint64_t before = thread.PassCount();
  const TSchedStat schedBefore = SchedStatOf("ReportThread");
  const auto start = Clock::now();
  const auto end = start + std::chrono::milliseconds(ms);
  while (Clock::now() < end) {
    tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(MainWindow::kTickMs));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const TSchedStat schedAfter = SchedStatOf("ReportThread");
  const double waited = static_cast<double>(schedAfter.WaitingNs - schedBefore.WaitingNs) / 1e9;
  const double ran = static_cast<double>(schedAfter.RunningNs - schedBefore.RunningNs) / 1e9;
  const double available = std::max(seconds - waited, 1e-3);
  const double passes = static_cast<double>(thread.PassCount() - before);
  return {passes / seconds, passes / available, 100 * waited / seconds, 100 * ran / available};
}

void Report(benchmark::State& state, const TThroughput& throughput) {
  state.counters["reports_per_s"] = throughput.PerSecond;
  state.counters["reports_per_avail_s"] = throughput.PerAvailableSecond;
  state.counters["runqueue_pct"] = throughput.RunQueuePercent;
  state.counters["running_pct"] = throughput.RunningPercent;
}

constexpr int kThroughputMs = 5000;

void BM_ReportThroughputWithWindows(benchmark::State& state) {
  const auto home = FreshHome("orb-bench-throughput-ui");
  TOpenDialogs dialogs(bench::FrequencyRecording24() + " LOOP_FOR_EVER");
  {
    const std::unique_ptr<MainWindow> started = StartedWindow(home, dialogs);
    MainWindow& window = *started;
    OpenViews(window, 0, kViewsPerSession);
    for (auto _ : state) {
      Report(state, PassesPerSecond(*window.Core().ReportThread(), kThroughputMs, [&] {
        window.Tick();
        QApplication::processEvents();
      }));
    }
  }
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_ReportThroughputWithWindows)->Iterations(1)->Unit(benchmark::kSecond);

void BM_ReportThroughputCoreOnly(benchmark::State& state) {
  const auto home = FreshHome("orb-bench-throughput-core");
  {
    TAppCoreServices services;
    services.Home = home;
    TAppCore core(services);
    std::string error;
    core.AddSession(bench::FrequencyRecording24() + " LOOP_FOR_EVER", ctUnknown, error);
    core.StartUp();
    for (auto _ : state) {
      Report(state, PassesPerSecond(*core.ReportThread(), kThroughputMs, [&] { core.Tick(); }));
    }
    core.ShutDown();
  }
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_ReportThroughputCoreOnly)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orb
