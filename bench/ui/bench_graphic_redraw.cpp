// The graphic view's full redraw from the ring: a plot 2000 pixels wide, 24
// channels of a simulated counter at 1 ms, after a sweep has filled every
// column, with and without persistence images. The redraw runs after every
// change of scale, centre, channels or persistence.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "devices/simulator/QM_Simulator.h"
#include "platform/NumberFormat.h"
#include "session/AppCore.h"
#include "ui/BenchWindows.h"
#include "ui/MainWindow.h"
#include "ui/views/GraphicView.h"

namespace orb {
namespace {

using Clock = std::chrono::steady_clock;

void BM_GraphicRedraw(benchmark::State& state) {
  const bool persist = state.range(0) != 0;
  bench::OffscreenApp();
  const auto home = std::filesystem::temp_directory_path() / ("orb-bench-redraw-" + IntToText(getpid()));
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  bench::TOpenDialogs dialogs("DemoData");
  {
    TMainWindowServices services;
    services.Core.Home = home;
    services.Seams.Dialogs = &dialogs;
    auto window = std::make_unique<MainWindow>(services);
    window->resize(2300, 900);
    window->show();  // the views take their sizes from the laid-out window
    window->LosGehts();
    window->Core().WithSession(0, [](TQMSessionItem& session) {
      session.SetCommand(TQM_SimulDevice::ChannelCountCommand(24), "Channels 24");
      session.SetCommand(std::string(1, static_cast<char>(0x20)), "Interval 1 ms");
    });
    auto* view = static_cast<GraphicView*>(window->CreateChildView(vkGraphic, window->Core().Session(0), false));
    view->SetGraphicMode(gmFreqAbs);
    view->parentWidget()->resize(2200, 700);
    QApplication::processEvents();
    if (persist) {
      for (int k = 1; k <= 24; ++k) view->PersistEnable(1, k, true);
    }
    // Fill every column (and the persistence images) once.
    const auto end = Clock::now() + std::chrono::seconds(20);
    int written = 0;
    while (written < view->Columns() + 10 && Clock::now() < end) {
      const int before = view->PlotX();
      window->Tick();
      QApplication::processEvents();
      written += (view->PlotX() - before + view->Columns()) % std::max(1, view->Columns());
      std::this_thread::sleep_for(std::chrono::milliseconds(MainWindow::kTickMs));
    }
    for (auto _ : state) view->Redraw();
    state.counters["columns"] = view->Columns();
    state.counters["channels"] = window->Core().Session(0)->ORC_DM().ChannelCount();
  }
  std::filesystem::remove_all(home);
}
BENCHMARK(BM_GraphicRedraw)->Arg(0)->Arg(1)->ArgName("persist")->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace orb
