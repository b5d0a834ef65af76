// The graphic view on a sensor session: scales and units per signal type
// from the device, values drawn around the centre the user sets, range
// steps kept to one signal type, the "Set center value" dialog, and the
// view closing when its session is no sensor any more; reached through the
// graphic selection dialog, saved and restored.

#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

#include "display/GraphicRules.h"
#include "sensors/SensorSession.h"
#include "settings/App_Settings.h"
#include "ui/dialogs/GraphChannelDialogs.h"
#include "ui/dialogs/GraphicViewSelection.h"
#include "ui/views/GraphicView.h"
#include "ui/widgets/ChannelGrid.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/PlotWidget.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

class SensorGraphicTest : public TWindowHarness {
 protected:
  SensorGraphicTest() { session = NewSensorSession(); }
  ~SensorGraphicTest() override {
    view.reset();
    session->CloseDevice(true);
  }
  // A demo sensor whose clock never moves: the values are the test's.
  GraphicView& Open() {
    session->SetOpenParams("DemoSensor", ctUnknown, "Roof", 0xFF0000);
    std::string error;
    EXPECT_TRUE(session->OpenDevice(error)) << error;
    view = std::make_unique<GraphicView>(nullptr, NumberFormat(), GraphicView::TScreens{800, 600},
                                         TUiSeams{&prompts, &beeper, &dialogs});
    view->SetSensorSession(session.get());
    view->resize(700, 400);
    view->show();
    return *view;
  }
  void Values(std::vector<double> values) {
    session->SensorDM().AddValues(values, 0);
    view->UpdateDisplay();
  }

  std::unique_ptr<TSensorSessionItem> session;
  std::unique_ptr<GraphicView> view;
};

TEST_F(SensorGraphicTest, ScalesFollowTheSignalTypesAndValuesAreDrawnAroundTheCentre) {
  GraphicView& shown = Open();
  EXPECT_EQ(shown.GraphicMode(), gmSensor);
  EXPECT_NE(shown.windowTitle().indexOf(QStringLiteral("Sensor")), -1);
  // Channels 1, 2 measure voltage, 4 and 6 humidity (centre 50 %, 0.2 % per division).
  EXPECT_EQ(shown.Scale(1, 4).UnitName, "%");
  EXPECT_EQ(shown.Scale(1, 4).AvgValue, 50);
  EXPECT_DOUBLE_EQ(shown.Scale(1, 4).UnitsPerDiv, 0.2);
  EXPECT_EQ(shown.Scale(1, 1).UnitName, "V");

  const std::vector<double> set = {12, 12.5, 21, 50.1, 22, 49.9};
  Values(set);  // the start
  for (int n = 0; n < 3; ++n) Values(set);
  EXPECT_EQ(shown.PlotX(), 3);
  EXPECT_EQ(shown.LatestValues(1), set);

  // "Range +" on humidity leaves voltage and temperature as they were.
  shown.SetSelectedChannel(1, 4);
  const TScaleInfo voltage = shown.Scale(1, 1);
  shown.DoRange(1, 0);
  EXPECT_DOUBLE_EQ(shown.Scale(1, 4).UnitsPerDiv, 0.5);
  EXPECT_DOUBLE_EQ(shown.Scale(1, 6).UnitsPerDiv, 0.5);
  EXPECT_EQ(shown.Scale(1, 1).UnitsPerDiv, voltage.UnitsPerDiv);

  // A centre two divisions down for humidity: 51 % on the centre line.
  shown.SetSensorCenter(52, 2);
  EXPECT_DOUBLE_EQ(shown.Scale(1, 6).AvgValue, 51);
  EXPECT_EQ(shown.Scale(1, 1).AvgValue, voltage.AvgValue);
  EXPECT_DOUBLE_EQ(shown.Plot().Axis(1)->UnitsPerDiv, 0.5);
}

// A view restored before its sensor's device opened takes the device's
// scales once the device is there.
TEST_F(SensorGraphicTest, AViewMadeBeforeTheDeviceOpensTakesItsScalesLater) {
  view = std::make_unique<GraphicView>(nullptr, NumberFormat(), GraphicView::TScreens{800, 600},
                                       TUiSeams{&prompts, &beeper, &dialogs});
  session->SetOpenParams("DemoSensor", ctUnknown, "Roof", 0xFF0000);
  view->SetSensorSession(session.get());
  view->resize(700, 400);
  view->show();
  EXPECT_EQ(view->Scale(1, 4).AvgValue, 0);
  std::string error;
  ASSERT_TRUE(session->OpenDevice(error)) << error;
  Values({12, 12.5, 21, 50.1, 22, 49.9});
  EXPECT_EQ(view->Scale(1, 4).AvgValue, 50);
  EXPECT_EQ(view->Scale(1, 4).UnitName, "%");
  EXPECT_EQ(view->Plot().Axis(1)->UnitText, "V") << "channel 1 on the axis";
}

// The bottom panel's chooser names the device's signals; choosing one shows
// exactly its channels and puts the first on the axis.
TEST_F(SensorGraphicTest, SignalChooserShowsTheChannelsOfOneSignalType) {
  GraphicView& shown = Open();
  shown.SetActive(true);
  auto* chooser = shown.findChild<QComboBox*>(QStringLiteral("SignalType"));
  ASSERT_NE(chooser, nullptr);
  EXPECT_TRUE(chooser->isVisibleTo(&shown));
  ASSERT_EQ(chooser->count(), 3);
  EXPECT_EQ(chooser->itemText(0), QStringLiteral("Temperature"));
  EXPECT_EQ(chooser->itemText(2), QStringLiteral("Voltage"));
  EXPECT_EQ(chooser->currentIndex(), 2) << "channel 1, selected at start, measures voltage";

  emit chooser->activated(1);  // humidity: channels 4 and 6
  EXPECT_EQ(shown.SignalIndex(), 2);
  const TQM_ChannelData& channels = shown.ChannelSelection(1).Data();
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(channels.ChannelEnabled(k), k == 4 || k == 6) << k;
  EXPECT_EQ(shown.SelectedChannel(), 4);
  EXPECT_EQ(shown.Plot().Axis(1)->UnitText, "%");
  EXPECT_EQ(chooser->currentIndex(), 1);
  shown.SetSignalIndex(1, 4);  // a type the device does not have
  EXPECT_EQ(shown.SignalIndex(), 2);
}

TEST_F(SensorGraphicTest, CentreDialogFallsBackToItsValueAndKeepsTheOffsetInRange) {
  SensorCenter dialog(nullptr, 0xFF0000, "[B: Roof] Graph: Sensor", NumberFormat::WithDecimalSeparator(','));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Set center value"));
  dialog.SetCenterValue(21.5);
  EXPECT_EQ(dialog.CenterEdit().text(), QStringLiteral("21,5"));
  dialog.SetOffset(7);
  EXPECT_EQ(dialog.GetOffset(), 0);
  dialog.SetOffset(-3);
  EXPECT_EQ(dialog.GetOffset(), -3);
  dialog.CenterEdit().setText(QStringLiteral("abc"));
  EXPECT_EQ(dialog.GetCenterValue(), 21.5);
  EXPECT_EQ(dialog.CenterEdit().text(), QStringLiteral("21,5"));
  dialog.CenterEdit().setText(QStringLiteral("19.25"));
  EXPECT_EQ(dialog.GetCenterValue(), 19.25);

  // From the view: the selected channel's centre and offset, applied on "Ok".
  GraphicView& shown = Open();
  shown.SetSelectedChannel(1, 3);
  QTimer::singleShot(0, [] {
    auto* opened = qobject_cast<SensorCenter*>(QApplication::activeModalWidget());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->GetOffset(), 0);
    opened->CenterEdit().setText(QStringLiteral("23"));
    opened->OffsetSlider().setValue(-1);
    opened->accept();
  });
  shown.DoCenterValues();
  EXPECT_EQ(shown.Scale(1, 5).AvgDisplay, 23);
  EXPECT_EQ(shown.Scale(1, 5).OffsetDiv, -1);
  EXPECT_NE(shown.Scale(1, 4).AvgDisplay, 23);
}

TEST_F(SensorGraphicTest, TheViewClosesWhenItsSessionIsNoSensor) {
  GraphicView& shown = Open();
  QWidget frame;
  shown.setParent(&frame);
  frame.show();
  shown.SessionChanged(nullptr, 0);
  shown.UpdateSession(1);
  QApplication::processEvents();
  EXPECT_FALSE(frame.isVisible());
  shown.setParent(nullptr);
}

TEST_F(SensorGraphicTest, ChosenInTheSelectionDialogAndRestoredFromTheSettings) {
  dialogs.Script = {{"DemoSensor", 8, "", 0x0000FF}};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  TSessionItem& sensor = *window->Core().SensorSession(0);
  for (int tick = 0; tick < 20 && sensor.DataManagement()->ChannelCount() == 0; ++tick) Step(*window, 1000);
  TGraphicViewChoice choice;
  choice.Sensor = &sensor;
  choice.Mode = gmSensor;
  for (int k = 1; k <= TQM_ChannelData::kChannels; ++k) choice.Channels.SetChannelEnabled(k, k == 4);
  dialogs.GraphicChoice = choice;
  window->ViewGraphicExecute(nullptr);
  ASSERT_EQ(dialogs.GraphicRequests.size(), 1u);
  EXPECT_EQ(dialogs.GraphicRequests[0].Sensors.size(), 1u);
  const auto graphicOf = [](const MainWindow& w) -> GraphicView* {
    for (const auto& child : w.Children()) {
      if (auto* graphic = dynamic_cast<GraphicView*>(child.View)) return graphic;
    }
    return nullptr;
  };
  GraphicView* graphic = graphicOf(*window);
  ASSERT_NE(graphic, nullptr);
  EXPECT_EQ(graphic->SensorSession(), window->Core().SensorSession(0));
  EXPECT_TRUE(graphic->ChannelSelection(1).Data().ChannelEnabled(4));
  EXPECT_FALSE(graphic->ChannelSelection(1).Data().ChannelEnabled(1));
  // The scales of every channel the sensor delivers are saved.
  for (int tick = 0; tick < 20 && graphic->PlotX() < 2; ++tick) Step(*window, 1000);
  graphic->SetSelectedChannel(1, 4);
  graphic->SetSensorCenter(48, 1);
  window->SaveSettingsExecute();
  window.reset();

  dialogs.Script.clear();
  auto restored = NewWindow();
  ASSERT_TRUE(restored->LosGehts());
  GraphicView* again = graphicOf(*restored);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->GraphicMode(), gmSensor);
  EXPECT_EQ(again->Scale(1, 4).AvgDisplay, 48);
  EXPECT_EQ(again->Scale(1, 4).OffsetDiv, 1);
}

// A demo sensor beside a demo counter: the selection dialog offers it at the
// right of a double graphic, the right grid holds the device's channels,
// the sensor's values reach the plot on the counter's time grid under an
// axis of their own, and the view comes back after a restart.
TEST_F(SensorGraphicTest, ASensorBesideACounterIsDrawnInADoubleGraphicAndRestored) {
  constexpr int32_t kOwnColor = 0x12AB34;  // no counter channel has it
  const auto graphicOf = [](const MainWindow& w) -> GraphicView* {
    for (const auto& child : w.Children()) {
      if (auto* graphic = dynamic_cast<GraphicView*>(child.View)) return graphic;
    }
    return nullptr;
  };
  // Pixels of the sensor's humidity channel between the plot's axes, away
  // from the unit boxes in the corners, which have the colour too.
  const auto sensorPixels = [](GraphicView& graphic) {
    graphic.Plot().DrawBitmaps();
    const QImage shown = graphic.Plot().Composite();
    const TPlotGeometry& area = graphic.Plot().Geometry();
    int count = 0;
    for (int y = TPlotGeometry::kTop + 16; y < area.Unten - 16; ++y) {
      for (int x = TPlotGeometry::kLeft; x < area.Rechts; ++x) {
        count += shown.pixelColor(x, y) == ToQColor(kOwnColor) ? 1 : 0;
      }
    }
    return count;
  };
  dialogs.Script = {TScriptedDialogs::Demo(), {"DemoSensor", 8, "", 0x0000FF}};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  window->NewSourceExecute();
  window->show();
  TQMSessionItem* counter = window->Core().Session(0);
  auto* sensor = dynamic_cast<TSensorSessionItem*>(window->Core().SensorSession(1));
  ASSERT_NE(counter, nullptr);
  ASSERT_NE(sensor, nullptr);
  ASSERT_NE(sensor->Device(), nullptr);
  sensor->ChannelData().SetChannelColor(4, kOwnColor);

  GraphicViewSelection dialog(nullptr, &beeper);
  TGraphicViewRequest request;
  request.Sessions = {counter};
  request.Sensors = {sensor};
  dialog.Open(request);
  dialog.DoubleGraphic().setChecked(true);
  ASSERT_EQ(dialog.SessionBox(2).count(), 2);
  EXPECT_EQ(dialog.SessionBox(2).itemText(1), QStringLiteral("B"));
  dialog.SessionBox(2).setCurrentIndex(1);
  EXPECT_EQ(dialog.Channels(2).Data().MaxChannels(), 6);
  dialog.ModeButton(gmFreqAbs)->click();
  dialog.Channels(2).SetChannelEnabled(1, false);
  for (int k = 2; k <= 6; ++k) dialog.Channels(2).SetChannelEnabled(k, k == 4);
  ASSERT_TRUE(dialog.OkButton().isEnabled());
  const TGraphicViewChoice choice = dialog.Choice();
  EXPECT_EQ(choice.Session, counter);
  EXPECT_EQ(choice.SecondSession, nullptr);
  EXPECT_EQ(choice.SecondSensor, sensor);
  EXPECT_EQ(choice.ModeRight, gmSensor);
  dialogs.GraphicChoice = choice;
  window->ViewGraphicExecute(nullptr);
  GraphicView* twin = graphicOf(*window);
  ASSERT_NE(twin, nullptr);
  EXPECT_EQ(twin->GraphicMode(1), gmFreqAbs);
  EXPECT_EQ(twin->GraphicMode(2), gmSensor);
  EXPECT_EQ(twin->SensorSession(2), sensor);
  EXPECT_NE(twin->windowTitle().indexOf(QStringLiteral(" + [B] Sensor")), -1) << twin->windowTitle().toStdString();
  EXPECT_FALSE(twin->ChannelSelection(2).isHidden());
  EXPECT_EQ(twin->ChannelSelection(2).Data().MaxChannels(), 6);
  const TQM_ChannelData& right = twin->ChannelSelection(2).Data();
  for (int k = 1; k <= 6; ++k) EXPECT_EQ(right.ChannelEnabled(k), k == 4) << k;
  // Humidity (45.5 .. 50.5 %) on the plot: 2 % per division around 48 %.
  twin->SetActiveBase(2);
  twin->SetSelectedChannel(2, 4);
  twin->DoRange(0, 1);
  twin->SetSensorCenter(48, 0, 2);
  EXPECT_DOUBLE_EQ(twin->Plot().Axis(2)->UnitsPerDiv, 2);
  EXPECT_EQ(twin->Plot().Axis(2)->UnitText, "%");
  EXPECT_EQ(twin->Scale(1, 1).UnitName, "Hz") << "the counter keeps its own scales";

  // The demo counter's first reports settle its mode: drawing starts after them.
  for (int tick = 0; tick < 60 && twin->PlotX() < 5; ++tick) Step(*window, 1000);
  twin->ClearGraph();
  for (int tick = 0; tick < 60 && twin->PlotX() < 30; ++tick) Step(*window, 1000);
  ASSERT_GE(twin->PlotX(), 30);
  EXPECT_GE(sensorPixels(*twin), 30);
  // A redraw from the ring puts the sensor's values where the ticks did.
  const QImage incremental = twin->Plot().Composite().copy();
  twin->Redraw();
  twin->Plot().DrawBitmaps();
  EXPECT_EQ(twin->Plot().Composite(), incremental);
  window->SaveSettingsExecute();
  window.reset();

  dialogs.Script.clear();
  auto restored = NewWindow();
  ASSERT_TRUE(restored->LosGehts());
  restored->show();
  GraphicView* again = graphicOf(*restored);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->SensorSession(2), restored->Core().SensorSession(1));
  EXPECT_EQ(again->GraphicMode(2), gmSensor);
  EXPECT_EQ(again->Scale(2, 4).AvgDisplay, 48);
  EXPECT_DOUBLE_EQ(again->Scale(2, 4).UnitsPerDiv, 2);
  EXPECT_TRUE(again->ChannelSelection(2).Data().ChannelEnabled(4));
  EXPECT_FALSE(again->ChannelSelection(2).Data().ChannelEnabled(1));
  for (int tick = 0; tick < 60 && again->PlotX() < 10; ++tick) Step(*restored, 1000);
  EXPECT_EQ(again->ChannelSelection(2).Data().MaxChannels(), 6);
  // The device opened after the view was restored: its units come, the
  // scales stay as saved.
  EXPECT_EQ(again->Plot().Axis(2)->UnitText, "%");
  EXPECT_EQ(again->Scale(2, 1).UnitName, "V");
  EXPECT_DOUBLE_EQ(again->Scale(2, 4).UnitsPerDiv, 2);
  EXPECT_GE(sensorPixels(*again), 10);
}

}  // namespace
}  // namespace orb::test
