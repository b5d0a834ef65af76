// The raw data view (rows per channel, the corner toggling the channel
// grid), the digital inputs view of a demo counter (cards, byte labels, switching
// inputs off, names, settings) and the heartbeat view of a counter: rows as they arrive, the newest kept
// within the limit, columns switched between hexadecimal and decimal, and its
// settings.

#include <QHeaderView>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "data/ORC_DataManagement.h"
#include "session/ORB_Sessions.h"
#include <QLabel>
#include <QTableWidget>

#include "ui/dialogs/DigitalInputNames.h"
#include "ui/views/HeartbeatView.h"
#include "ui/views/ODIView.h"
#include "ui/views/RawDataView.h"
#include "ui/widgets/ChannelGrid.h"
#include "ui/widgets/StringGrid.h"
#include "ui/widgets/SignalPanel.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

class SmallViewsTest : public TWindowHarness {
 protected:
  // One heartbeat of twelve words: word 1 counts up.
  static void Heartbeat(MainWindow& window, int n) {
    std::string line = "HHHH";  // the line header
    for (int word = 1; word <= 12; ++word) line += " " + IntToHex(static_cast<uint64_t>(word == 1 ? n : word), 8);
    window.Core().Session(0)->ORC_DM().AddHeartbeat(line, 1000 * n);
  }
  template <typename View>
  View* Find(MainWindow& window) {
    for (const auto& child : window.Children()) {
      if (auto* view = dynamic_cast<View*>(child.View)) return view;
    }
    return nullptr;
  }
};

TEST_F(SmallViewsTest, HeartbeatRowsStayWithinTheLimitNewestLast) {
  professional = true;
  dialogs.Script = {{"none", 0, "", 0xFFFF00}};
  {
    auto window = NewWindow();
    ASSERT_TRUE(window->LosGehts());
    window->NewSessionViewExecute(vkDebug);
    HeartbeatView* view = Find<HeartbeatView>(*window);
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->windowTitle().toStdString().find("Heartbeat"), std::string::npos);
    for (int n = 1; n <= 6; ++n) {
      Heartbeat(*window, n);
      view->UpdateDisplay();
      view->UpdateDisplay();  // each heartbeat is shown once
    }
    ASSERT_EQ(view->List().topLevelItemCount(), 6);
    view->LimitEdit().setText(QStringLiteral("3"));
    QTest::keyClick(&view->LimitEdit(), Qt::Key_Return);
    ASSERT_EQ(view->List().topLevelItemCount(), 3);
    const QString newest = view->List().topLevelItem(2)->text(0);
    EXPECT_EQ(newest.toStdString(), view->Rows().Rows().back()[0]);
    for (int n = 7; n <= 11; ++n) {
      Heartbeat(*window, n);
      view->UpdateDisplay();
    }
    EXPECT_EQ(view->List().topLevelItemCount(), 3);
    EXPECT_NE(view->List().topLevelItem(2)->text(0), newest);  // newer rows came, older went
    const QString hex = view->List().topLevelItem(0)->text(1);
    emit view->List().header()->sectionClicked(1);
    EXPECT_TRUE(view->Rows().Decimal(1));
    bool ok = false;
    EXPECT_EQ(view->List().topLevelItem(0)->text(1).toLongLong(&ok), hex.toLongLong(nullptr, 16));
    EXPECT_TRUE(ok);
    window->close();
  }
  const std::string ini = Ini();
  EXPECT_NE(ini.find("_Limit=3\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("_ColumnFormat=0100000000000\n"), std::string::npos);
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  HeartbeatView* view = Find<HeartbeatView>(*window);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Rows().Limit(), 3);
  EXPECT_TRUE(view->Rows().Decimal(1));
}

TEST_F(SmallViewsTest, WithoutProfessionalModeNoHeartbeatView) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  window->NewSessionViewExecute(vkDebug);
  EXPECT_EQ(Find<HeartbeatView>(*window), nullptr);
}

TEST_F(SmallViewsTest, DigitalInputsShowTheCardsLevelsAndKeepInputsSwitchedOff) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  {
    auto window = NewWindow();
    ASSERT_TRUE(window->LosGehts());
    window->NewSessionViewExecute(vkODI);
    ODIView* view = Find<ODIView>(*window);
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->windowTitle().toStdString().find("Digital Inputs"), std::string::npos);
    for (int tick = 0; tick < 30 && view->BoardCount() == 0; ++tick) Step(*window, 1000);
    ASSERT_GT(view->BoardCount(), 0);
    EXPECT_FALSE(view->CardShown(view->BoardCount() + 1));
    const uint32_t levels = view->Card(1).Lamps().High();
    EXPECT_EQ(view->ValueLabel(1, 1).text().toStdString(), ByteLabel(levels, 1));
    EXPECT_TRUE(view->ShowAll());
    // A steady lamp switches off and, with the first one, the view shows
    // the active inputs only.
    int steady = 1;
    while (steady < 32 && view->Card(1).Lamps().State(steady) != ssHigh &&
           view->Card(1).Lamps().State(steady) != ssLow) {
      ++steady;
    }
    view->ClickLamp(1, steady);
    EXPECT_EQ(view->Card(1).Lamps().State(steady), ssInactive);
    EXPECT_FALSE(view->ShowAll());
    const std::vector<int> shown = view->Card(1).ShownInputs();
    EXPECT_EQ(std::find(shown.begin(), shown.end(), steady), shown.end());
    EXPECT_EQ(shown.size(), 31u);
    view->SetLowBitFirst(false);
    EXPECT_TRUE(view->ValueLabel(1, 1).isVisibleTo(view));

    // Names: edits of a card survive switching to another one.
    DigitalInputNames names;
    names.Load(*window->Core().Session(0));
    names.Grid(3).item(3, 1)->setText(QStringLiteral("Door"));
    names.SelectCard(2);
    names.Grid(31).item(7, 1)->setText(QStringLiteral("Pump"));
    names.SelectCard(1);
    EXPECT_EQ(names.Grid(3).item(3, 1)->text().toStdString(), "Door");
    names.Store(*window->Core().Session(0));
    EXPECT_EQ(window->Core().Session(0)->ODISigName(1, 3), "Door");
    EXPECT_EQ(window->Core().Session(0)->ODISigName(2, 31), "Pump");
    window->close();
  }
  const std::string ini = Ini();
  EXPECT_NE(ini.find("_Bit0=Right\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("_ODI1_Inactive="), std::string::npos);
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  ODIView* view = Find<ODIView>(*window);
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->LowBitFirst());
  EXPECT_NE(view->Inactive(1), 0u);
  EXPECT_FALSE(view->ShowAll());
  EXPECT_EQ(window->Core().Session(0)->ODISigName(1, 3), "Door");
}

TEST_F(SmallViewsTest, RawDataViewRowsFollowTheChannelsAndTheCornerTogglesTheGrid) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  window->NewSessionViewExecute(vkRaw);
  RawDataView* view = Find<RawDataView>(*window);
  ASSERT_NE(view, nullptr);
  EXPECT_NE(view->windowTitle().toStdString().find("Text: Raw Data"), std::string::npos);
  EXPECT_EQ(view->Grid().Cell(1, 0).toStdString(), "T1   T2   T3");
  // The simulator's first reports may take a few ticks on a loaded machine,
  // and its channel count is set anew once it has started.
  int count = 0;
  for (int tick = 0; tick < 100 && (count == 0 || view->Grid().RowCount() != count + 1); ++tick) {
    Step(*window, 1000);
    count = window->Core().Session(0)->ORC_DM().ChannelCount();
  }
  ASSERT_GT(count, 0);
  EXPECT_EQ(view->Grid().RowCount(), count + 1);
  view->CellClicked(0, 0);
  EXPECT_EQ(view->Grid().Cell(0, 0).toStdString(), "-");
  EXPECT_TRUE(view->ChannelSelection().isVisibleTo(view));
  view->CellClicked(0, 0);
  EXPECT_EQ(view->Grid().Cell(0, 0).toStdString(), "+");
  view->CellClicked(0, 1);  // a row header switches its channel off
  EXPECT_FALSE(view->ChannelSelection().Data().ChannelEnabled(1));
  EXPECT_EQ(view->Grid().RowCount(), count);
}

}  // namespace
}  // namespace orb::test
