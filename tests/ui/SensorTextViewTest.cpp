// The sensor text view: values lined up with the window separator beside
// their units, rows that follow the channel choice, "no connection", and
// the view in the main window from first start to restore.

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "sensors/SensorSession.h"
#include "ui/dialogs/TextViewSelection.h"
#include "ui/views/SensorTextView.h"
#include "ui/widgets/ChannelGrid.h"
#include "ui/widgets/StringGrid.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

const std::string kCelsius = "\xC2\xB0" "C";

class SensorTextViewTest : public TWindowHarness {
 protected:
  SensorTextViewTest() {
    session = NewSensorSession();
    windowFormat.DecimalSeparator = ',';
  }
  ~SensorTextViewTest() override {
    view.reset();
    session->CloseDevice(true);
  }

  // A demo sensor whose values the test sets itself: its clock never moves,
  // so the device takes no sample of its own.
  SensorTextView& Open(const std::string& openString = "DemoSensor") {
    session->SetOpenParams(openString, ctUnknown, "", 0xFF0000);
    std::string error;
    if (openString != "none") {
      EXPECT_TRUE(session->OpenDevice(error)) << error;
    }
    view = std::make_unique<SensorTextView>(session.get(), windowFormat, TUiSeams{&prompts, &beeper, &dialogs});
    view->resize(300, 240);
    return *view;
  }
  void Values(std::vector<double> values) {
    session->SensorDM().AddValues(values, 0);
    view->UpdateDisplay();
  }
  std::string Cell(int column, int row) const { return view->Grid().Cell(column, row).toStdString(); }

  NumberFormat windowFormat;
  std::unique_ptr<TSensorSessionItem> session;
  std::unique_ptr<SensorTextView> view;
};

TEST_F(SensorTextViewTest, ValuesLineUpAtTheWindowSeparatorBesideTheirUnits) {
  SensorTextView& shown = Open();
  EXPECT_EQ(Cell(1, 0), "Value");
  EXPECT_EQ(Cell(2, 0), "Unit");
  EXPECT_EQ(Cell(1, 1), "no data");
  Values({21.5, 101.25, 20.004, 50, -3.256, 7});
  ASSERT_EQ(shown.Grid().RowCount(), 7);
  // The demo device maps channels 1..6 to voltage, voltage, temperature,
  // humidity, temperature, humidity.
  struct TRow {
    int Channel;
    std::string Value;
    std::string Unit;
  };
  const TRow rows[] = {{1, " 21,50", "V"},      {2, "101,25", "V"},     {3, " 20,00", kCelsius},
                       {4, " 50,00", "%"},      {5, " -3,26", kCelsius}, {6, "  7,00", "%"}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Channel);
    EXPECT_EQ(shown.RowOf(row.Channel), row.Channel);
    EXPECT_EQ(Cell(1, row.Channel), row.Value);
    EXPECT_EQ(Cell(2, row.Channel), row.Unit);
  }
  // The widest integer part stays until the session changes.
  Values({1, 2, 3, 4, 5, 6});
  EXPECT_EQ(Cell(1, 1), "  1,00");
  shown.UpdateSession(1);
  Values({1, 2, 3, 4, 5, 6});
  EXPECT_EQ(Cell(1, 1), "1,00");
}

TEST_F(SensorTextViewTest, CornerTogglesTheChannelGridAndARowHeaderHidesItsChannel) {
  SensorTextView& shown = Open();
  shown.show();
  Values({1.5, 2.5, 21, 40, 22, 41});
  const QRect corner = shown.Grid().CellRect(0, 0);
  QTest::mouseClick(&shown.Grid(), Qt::LeftButton, {}, corner.center());
  EXPECT_EQ(Cell(0, 0), "-");
  EXPECT_TRUE(shown.ChannelSelection().isVisible());
  QTest::mouseClick(&shown.Grid(), Qt::LeftButton, {}, corner.center());
  EXPECT_EQ(Cell(0, 0), "+");
  EXPECT_FALSE(shown.ChannelSelection().isVisible());

  // Hiding channel 1 moves every later channel up a row, value and unit.
  QTest::mouseClick(&shown.Grid(), Qt::LeftButton, {}, shown.Grid().CellRect(0, 1).center());
  EXPECT_FALSE(shown.ChannelSelection().Data().ChannelEnabled(1));
  Values({1.5, 2.5, 21, 40, 22, 41});
  ASSERT_EQ(shown.Grid().RowCount(), 6);
  EXPECT_EQ(shown.RowOf(1), 0);
  EXPECT_EQ(shown.RowOf(3), 2);
  EXPECT_EQ(Cell(1, 2), "21,00");
  EXPECT_EQ(Cell(2, 2), kCelsius);
  EXPECT_EQ(Cell(2, 3), "%");
}

TEST_F(SensorTextViewTest, WithoutConnectionOrSessionTheViewSaysSoOrCloses) {
  SensorTextView& shown = Open("none");
  EXPECT_EQ(Cell(1, 1), "no connection");
  shown.UpdateDisplay();
  EXPECT_EQ(Cell(1, 1), "no connection");
  EXPECT_EQ(Cell(2, 1), "");

  // The session went away: the view's window closes.
  QWidget frame;
  view->setParent(&frame);
  frame.show();
  view->SessionChanged(nullptr, 0);
  view->UpdateSession(1);
  QApplication::processEvents();
  EXPECT_FALSE(frame.isVisible());
  view->setParent(nullptr);
}

std::vector<SensorTextView*> SensorViews(const MainWindow& window) {
  std::vector<SensorTextView*> views;
  for (const MainWindow::TChildItem& child : window.Children()) {
    if (auto* view = dynamic_cast<SensorTextView*>(child.View)) views.push_back(view);
  }
  return views;
}

TEST_F(SensorTextViewTest, ADemoSensorSessionGetsTheViewWhichIsSavedAndRestored) {
  dialogs.Script = {{"DemoSensor", 8, "", 0x0000FF}};
  {
    auto window = NewWindow();
    ASSERT_TRUE(window->LosGehts());
    ASSERT_EQ(SensorViews(*window).size(), 1u);
    SensorTextView& shown = *SensorViews(*window)[0];
    EXPECT_EQ(shown.windowTitle().toStdString(), "[A] Text: Sensor");
    shown.ChannelSelection().SetChannelEnabled(2, false);
    // The device samples every second on the window's clock.
    const auto filled = [&] { return shown.Grid().RowCount() == 6 && !shown.Grid().Cell(1, 1).isEmpty(); };
    for (int tick = 0; tick < 60 && !filled(); ++tick) Step(*window, 250);
    EXPECT_TRUE(filled());
    EXPECT_TRUE(shown.Grid().Cell(1, 1).contains(QLatin1Char('.'))) << shown.Grid().Cell(1, 1).toStdString();
    EXPECT_EQ(shown.Grid().Cell(2, 2).toStdString(), kCelsius);
  }
  const std::string ini = Ini();
  EXPECT_NE(ini.find("View_1_Id=7\n"), std::string::npos) << ini;
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  ASSERT_EQ(SensorViews(*window).size(), 1u);
  EXPECT_FALSE(SensorViews(*window)[0]->ChannelSelection().Data().ChannelEnabled(2));
}

// "New Text Window..." offers sensor sessions after the counters; a sensor
// needs no columns and gets its sensor text view.
TEST_F(SensorTextViewTest, NewTextWindowOffersSensorSessions) {
  dialogs.Script = {{"DemoSensor", 8, "", 0x0000FF}};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  dialogs.Script = {TScriptedDialogs::Demo()};
  window->NewSourceExecute();
  TTextViewRequest request;
  request.Sessions = {window->Core().Session(1)};
  request.Sensors = {window->Core().SensorSession(0)};
  TextViewSelection dialog(nullptr, &beeper);
  dialog.Open(request);
  ASSERT_EQ(dialog.SessionBox().count(), 2);
  EXPECT_EQ(dialog.SessionBox().itemText(1), QStringLiteral("A"));
  dialog.SessionBox().setCurrentIndex(1);
  EXPECT_TRUE(dialog.OkButton().isEnabled());
  EXPECT_FALSE(dialog.ColumnBox(0).isVisibleTo(&dialog));
  EXPECT_EQ(dialog.Choice().Sensor, window->Core().SensorSession(0));
  EXPECT_EQ(dialog.Choice().Session, nullptr);

  const size_t before = SensorViews(*window).size();
  dialogs.TextChoice = dialog.Choice();
  window->ViewTextExecute(nullptr);
  ASSERT_EQ(dialogs.TextRequests.size(), 1u);
  EXPECT_EQ(dialogs.TextRequests[0].Sensors.size(), 1u);
  EXPECT_EQ(SensorViews(*window).size(), before + 1);
}

}  // namespace
}  // namespace orb::test
