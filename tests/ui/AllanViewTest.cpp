// The Allan view: the deviations it plots for a replayed recording are
// those "orb-cli adev" computes from the recording's column; the manual
// scale; "Save" with its table and without overwriting; its settings; the
// plot draws a refresh only when a point or band moved.

#include <QSpinBox>
#include <cmath>
#include <sstream>

#include "app/AdevAnalysis.h"
#include "data/NbsReference.h"
#include "data/ORCTestSupport.h"
#include "session/ORB_Sessions.h"
#include "settings/App_Settings.h"
#include "ui/views/AllanView.h"
#include "ui/widgets/AllanPlot.h"
#include "ui/widgets/ChannelGrid.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

class AllanViewTest : public TWindowHarness {
 protected:
  // A session without connection whose store the test fills itself.
  std::unique_ptr<MainWindow> Started() {
    dialogs.Script = {{"none", 0, "", 0xFFFF00}};
    auto window = NewWindow();
    EXPECT_TRUE(window->LosGehts());
    window->show();
    return window;
  }
  // Mode 8 opens the view in frequency mode and 9 in phase mode (see amFreq and amPhaseRes below),
  // with every channel enabled. The view is looked up among the window's children; when none is
  // found, a failure is added and the call throws, since it has no reference to return.
  AllanView& NewAllan(MainWindow& window, int mode = 8) {
    TGraphicViewChoice choice;
    choice.Session = window.Core().Session(0);
    choice.Mode = mode;
    for (int k = 1; k <= TQM_ChannelData::kChannels; ++k) choice.Channels.SetChannelEnabled(k, true);
    dialogs.GraphicChoice = choice;
    window.ViewGraphicExecute(nullptr);
    for (const auto& child : window.Children()) {
      if (auto* view = dynamic_cast<AllanView*>(child.View)) return *view;
    }
    ADD_FAILURE() << "no Allan view";
    throw std::runtime_error("no Allan view");
  }
  // Relative frequencies of 1 s reports as phases of a 10 MHz channel, two
  // leading reports to start the store.
  static void Replay(TORC_DataManagement& store, const std::vector<double>& relative) {
    // Only channel 1 gets a nominal frequency and phases, so only that channel has data.
    store.SetNomFreq(1, 10e6);
    Phase phase = P(123456789, 0.5);
    // Each step adds one second at 10e6 * (1 + y) cycles, so consecutive reports differ by a
    // relative frequency of y; y = 0.3 adds 13e6 cycles.
    const auto next = [&](double y) {
      Phase step;
      step.FromDouble(10e6 * (1 + y));
      phase = Phase::Add(phase, step);
    };
    ASSERT_TRUE(store.ExtractReport(PhaseReport(kPhase1s, {phase})));
    // This 0.3 step only starts the store and is not part of the recording.
    next(0.3);
    ASSERT_TRUE(store.ExtractReport(PhaseReport(kPhase1s, {phase})));
    for (const double y : relative) {
      next(y);
      ASSERT_TRUE(store.ExtractReport(PhaseReport(kPhase1s, {phase})));
    }
  }
  static Phase P(int64_t whole, double fraction = 0) { return Phase{whole, fraction}; }
};

TEST_F(AllanViewTest, AReplayedRecordingPlotsTheDeviationsOfOrbCliAdev) {
  auto window = Started();
  AllanView& view = NewAllan(*window);
  EXPECT_EQ(view.AllanMode(), amFreq);
  EXPECT_NE(view.windowTitle().toStdString().find("ADEV[Freq]"), std::string::npos);
  const std::vector<double> recording = Nbs1000();
  Replay(window->Core().Session(0)->ORC_DM(), recording);
  window->Tick();
  view.UpdateDisplay();
  const std::vector<double>& plotted = view.Plotted(1);
  ASSERT_FALSE(plotted.empty());

  // The recording's column through "orb-cli adev".
  std::stringstream column;
  // The same relative frequencies as a single column are what "orb-cli adev" reads.
  for (const double y : recording) column << FloatToText(y) << "\n";
  std::stringstream table;
  std::stringstream errors;
  ASSERT_EQ(cli::RunAdev(column, table, errors, cli::TAdevOptions{}), 0) << errors.str();
  std::string line;
  int compared = 0;
  while (std::getline(table, line)) {
    if (line.starts_with("#")) continue;
    std::istringstream fields(line);
    double tau = 0;
    int64_t factor = 0;
    int64_t estimates = 0;
    double adev = 0;
    // Table lines hold tau, averaging factor, number of estimates and deviation; lines starting
    // with "#" are skipped.
    fields >> tau >> factor >> estimates >> adev;
    int index = 0;
    while (index < kAllanTaus && AllanFactor(index) != factor) ++index;
    // Rows the plot does not show, past its data or past LastTau, are not compared.
    if (index >= static_cast<int>(plotted.size()) || index > view.Plot().LastTau()) continue;
    // The plot holds log10 of each deviation, so the tolerance is in decades.
    EXPECT_NEAR(plotted[static_cast<size_t>(index)], std::log10(adev), 1e-5) << "factor " << factor;
    ++compared;
  }
  EXPECT_GE(compared, 6);
  // The auto scale holds the curve: about 10^-0.5 .. 10^-1.5.
  EXPECT_LE(view.Plot().Shown().PowerMin, -2);
  EXPECT_GE(view.Plot().Shown().PowerMax, 0);
}

TEST_F(AllanViewTest, ManualScaleTakesTheAutoPowersAndKeepsTopAboveBottom) {
  auto window = Started();
  AllanView& view = NewAllan(*window);
  Replay(window->Core().Session(0)->ORC_DM(), Nbs1000());
  view.UpdateDisplay();
  const TAllanScale autoScale = view.Plot().Shown();
  ASSERT_TRUE(autoScale.HasDecades());
  // Switching to manual copies the shown auto powers as its first manual scale.
  view.SetManual(true);
  EXPECT_EQ(view.Plot().Manual().PowerMin, autoScale.PowerMin);
  EXPECT_EQ(view.Plot().Manual().PowerMax, autoScale.PowerMax);
  // A top at the bottom's power is refused with one beep; a top two powers higher is taken and
  // shown, and a bottom up there is refused.
  EXPECT_FALSE(view.SetTop(autoScale.PowerMin));
  EXPECT_EQ(beeper.Beeps, 1);
  EXPECT_TRUE(view.SetTop(autoScale.PowerMax + 2));
  EXPECT_EQ(view.Plot().Shown().PowerMax, autoScale.PowerMax + 2);
  EXPECT_FALSE(view.SetBottom(autoScale.PowerMax + 2));
}

TEST_F(AllanViewTest, SaveWritesThePictureAndTheTableWithoutOverwriting) {
  auto window = Started();
  AllanView& view = NewAllan(*window);
  Replay(window->Core().Session(0)->ORC_DM(), kNbs9);
  view.ChannelSelection().SetChannelEnabled(2, false);
  view.UpdateDisplay();
  const std::string first = view.Save(folder.Path().string(), "261213_101010");
  // A second save with the same stamp gets "_2" rather than overwriting the first.
  const std::string second = view.Save(folder.Path().string(), "261213_101010");
  EXPECT_TRUE(first.ends_with("ADEV_A_261213_101010"));
  EXPECT_TRUE(second.ends_with("ADEV_A_261213_101010_2"));
  std::string text;
  std::string error;
  ASSERT_TRUE(ReadWholeFile(first + ".txt", text, error)) << error;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  EXPECT_TRUE(line.starts_with("Channel/Tau")) << line;
  std::getline(lines, line);
  EXPECT_TRUE(line.starts_with("Channel  1:")) << line;
  const int lastTau = window->Core().Session(0)->ORC_DM().GetAllanLastTau(amFreq);
  // Each row is an 11-character label plus 11 characters for each tau from 0 to lastTau; lastTau 3
  // gives 11 + 44 = 55.
  EXPECT_EQ(static_cast<int>(line.size()), 11 + 11 * (lastTau + 1)) << line;
  // Channel 2 is disabled and the other channels have no data, so channel 1 has the only row.
  EXPECT_FALSE(std::getline(lines, line));  // one channel only
  std::string jpeg;
  ASSERT_TRUE(ReadWholeFile(second + ".jpg", jpeg, error));
  EXPECT_TRUE(jpeg.starts_with("\xFF\xD8\xFF"));
}

TEST_F(AllanViewTest, ModeAndManualScaleSurviveSaveAndRestore) {
  {
    auto window = Started();
    AllanView& view = NewAllan(*window, 9);
    EXPECT_EQ(view.AllanMode(), amPhaseRes);
    view.SetManual(true);
    view.SetBottom(-14);
    view.SetTop(-9);
    window->close();
  }
  const std::string ini = Ini();
  // The phase mode is stored as 1, and the manual bottom as -14.
  EXPECT_NE(ini.find("_AllanMode=1\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("_ScaleMin=-14\n"), std::string::npos) << ini;
  // The new window gets no view choice; the Allan view comes back from the settings.
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  AllanView* view = nullptr;
  for (const auto& child : window->Children()) {
    if (auto* allan = dynamic_cast<AllanView*>(child.View)) view = allan;
  }
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->AllanMode(), amPhaseRes);
  EXPECT_EQ(view->Plot().ScaleType(), AllanPlot::stManual);
  EXPECT_EQ(view->Plot().Shown().PowerMin, -14);
  EXPECT_EQ(view->Plot().Shown().PowerMax, -9);
}

TEST(AllanPlotTest, ARefreshDrawsOnlyWhenAPointMovesAndThenShowsTheNewPoints) {
  TestApp();
  AllanPlot plot;
  plot.resize(400, 300);
  // Runs a full scale-and-draw cycle with a single measurement whose first point is first.
  const auto refresh = [&](double first) {
    plot.BeginMinMax();
    plot.SetMinMax({2, -12, -8});
    plot.EndMinMax();
    plot.BeginDraw();
    plot.DrawMeasurement({first, -10.5, -11}, 0x0000FF);
    plot.EndDraw();
  };
  // Counts the pixels in the 9x9 square around (x, y) whose red exceeds their green by more than
  // 60.
  const auto redAround = [&](int x, int y) {
    int count = 0;
    for (int dx = -4; dx <= 4; ++dx) {
      for (int dy = -4; dy <= 4; ++dy) {
        const QColor pixel = plot.Image().pixelColor(x + dx, y + dy);
        count += pixel.red() - pixel.green() > 60 ? 1 : 0;  // red, also where smoothed
      }
    }
    return count;
  };
  refresh(-10);
  ASSERT_FALSE(plot.Image().isNull());
  EXPECT_GT(redAround(plot.X(0), plot.Y(-10)), 4);
  // A QImage's cacheKey changes when the image is modified, so an equal key means nothing was
  // drawn.
  const qint64 drawn = plot.Image().cacheKey();
  // One ten-thousandth of a decade still lands on the same pixels, so no redraw is expected.
  refresh(-10.0001);  // the same pixels
  EXPECT_EQ(plot.Image().cacheKey(), drawn);
  refresh(-9);
  EXPECT_NE(plot.Image().cacheKey(), drawn);
  EXPECT_GT(redAround(plot.X(0), plot.Y(-9)), 4);
  EXPECT_EQ(redAround(plot.X(0), plot.Y(-10)), 0);  // the old point is gone
  // The error text replaces the plot, and the point drawn before it is gone.
  plot.DrawErrorText("no connection");
  EXPECT_EQ(redAround(plot.X(0), plot.Y(-9)), 0);
}

}  // namespace
}  // namespace orb::test
