// "Sensor Warnings": the cells show the ranges with their units, "Ok" takes
// them only when all read back, and the menu entry of a sensor session
// hands the result to the session.

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>

#include "sensors/SensorSession.h"
#include "ui/dialogs/SensorWarnings.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

using SensorWarningsTest = TWindowHarness;

// kCelsius must match the unit text the dialog appends to temperature cells, since the checks
// below compare whole cell strings.
const std::string kCelsius = "\xC2\xB0" "C";

// Channel 1 starts at 0..12 V without a warning and channel 3 at 18..25.5 kCelsius with one. The
// alarm starts as {3, 10, false}, and the dialog writes and reads numbers with ',' as the decimal
// separator.
TEST_F(SensorWarningsTest, OkTakesTheCellsOnlyWhenAllReadBack) {
  const std::vector<TSensorWarningChannel> channels = {{1, "Voltage", "V", 0x0000FF, {0, 12, false}},
                                                       {3, "Temperature", kCelsius, 0x00FF00, {18, 25.5, true}}};
  SensorWarnings dialog(nullptr, {&prompts, &beeper, &dialogs}, "B", 0xFF00FF, channels, {3, 10, false},
                        NumberFormat::WithDecimalSeparator(','));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("[B] Sensor Warnings"));
  QTableWidget& grid = dialog.Grid();
  // Cells are addressed by grid row, not by channel number: row 1 holds channel 3.
  const auto cell = [&](int row, int column) { return grid.item(row, column)->text().toStdString(); };
  EXPECT_EQ(cell(1, SensorWarnings::colChannel), "3");
  EXPECT_EQ(cell(1, SensorWarnings::colSignal), "Temperature");
  // The maximum 25.5 shows as "25,5" with the unit after a space, so each cell holds value and
  // unit together, and Ok has to parse both back.
  EXPECT_EQ(cell(1, SensorWarnings::colMax), "25,5 " + kCelsius);
  EXPECT_EQ(cell(0, SensorWarnings::colWarn), "No");
  // The click is emitted as a signal rather than sent as a mouse event, so the dialog need not be
  // shown. Channel 1's "No" flips to "Yes".
  emit grid.cellClicked(0, SensorWarnings::colWarn);
  EXPECT_EQ(cell(0, SensorWarnings::colWarn), "Yes");
  emit grid.cellClicked(0, SensorWarnings::colMin);  // only the warning cell toggles
  EXPECT_EQ(cell(0, SensorWarnings::colMin), "0 V");

  // Each bad entry keeps the dialog open and the old values.
  struct TCase {
    int Row;
    int Column;
    const char* Typed;
    const char* Error;
  };
  // Row -1 marks the idle-time edit rather than a grid cell. "1.5 V" is refused because ',' is the
  // separator here, and "x" is refused as an integer.
  const TCase cases[] = {{1, SensorWarnings::colMax, "17 °C", "Channel 2: Min(18) > Max(17)"},
                         {0, SensorWarnings::colMin, "1.5 V", "Channel 1: Invalid floating point input = 1.5 V"},
                         {-1, 0, "x", "Invalid integer input x"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    prompts.Informed.clear();
    // The old text is kept so each bad entry can be undone after its case; otherwise later cases
    // would also trip on it.
    const QString before = c.Row < 0 ? dialog.IdleTime().text() : grid.item(c.Row, c.Column)->text();
    if (c.Row < 0) {
      dialog.IdleTime().setText(QString::fromUtf8(c.Typed));
    } else {
      grid.item(c.Row, c.Column)->setText(QString::fromUtf8(c.Typed));
    }
    dialog.accept();
    // Each refused Ok informs exactly once and leaves the result unaccepted.
    EXPECT_EQ(prompts.Informed, std::vector<std::string>{c.Error});
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // Channel 1's stored range is still {0, 12, false}, so a refused Ok writes nothing back, not
    // even the toggled warning.
    EXPECT_EQ(dialog.Channels()[0].Range, (TSensorRangeInfo{0, 12, false}));
    if (c.Row < 0) {
      dialog.IdleTime().setText(before);
    } else {
      grid.item(c.Row, c.Column)->setText(before);
    }
  }
  // With ',' as the separator, "-2,5" parses to -2.5, which is below channel 3's maximum of 25.5.
  grid.item(1, SensorWarnings::colMin)->setText(QString::fromStdString("-2,5 " + kCelsius));
  dialog.RepeatCount().setText(QStringLiteral("5"));
  dialog.LogAlarm().setChecked(true);
  prompts.Informed.clear();
  dialog.accept();
  EXPECT_TRUE(prompts.Informed.empty());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Only now does the earlier click take effect, so channel 1's warning becomes true. Channel 3
  // keeps its own true flag and gets the new minimum.
  EXPECT_EQ(dialog.Channels()[0].Range, (TSensorRangeInfo{0, 12, true}));
  EXPECT_EQ(dialog.Channels()[1].Range, (TSensorRangeInfo{-2.5, 25.5, true}));
  // The constructor's {3, 10, false} becomes {5, 10, true}: the typed repeat count and the ticked
  // log box change, while the untouched idle time stays 10.
  EXPECT_EQ(dialog.Alarm(), (TSensorAlarm{5, 10, true}));
}

TEST_F(SensorWarningsTest, TheMenuEntryOfASensorSessionChangesItsRanges) {
  dialogs.Script = {{"DemoSensor", 8, "", 0x0000FF}};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  auto* action = window->findChild<QAction*>(QStringLiteral("ActionSensorWarnings"));
  ASSERT_NE(action, nullptr);
  int rows = 0;
  // trigger() blocks in the modal dialog's event loop, so a zero-delay timer fills the dialog from
  // inside that loop. If no SensorWarnings dialog is modal, the lambda returns, rows stays 0 and
  // the check below fails.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<SensorWarnings*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    rows = dialog->Grid().rowCount();
    // Grid row 2 holds demo channel 3: its maximum becomes 30, its warning is toggled on, and the
    // idle time becomes 2.
    dialog->Grid().item(2, SensorWarnings::colMax)->setText(QStringLiteral("30"));
    emit dialog->Grid().cellClicked(2, SensorWarnings::colWarn);
    dialog->IdleTime().setText(QStringLiteral("2"));
    dialog->accept();
  });
  action->trigger();
  // One row for each of the six demo channels.
  EXPECT_EQ(rows, 6);
  auto* session = dynamic_cast<TSensorSessionItem*>(window->Core().SensorSession(0));
  ASSERT_NE(session, nullptr);
  // The accepted dialog's ranges and alarm land in the session, read back here by channel number
  // 3.
  EXPECT_EQ(session->RangeInfo(3).Max, 30);
  EXPECT_TRUE(session->RangeInfo(3).Warn);
  EXPECT_EQ(session->SensorAlarm().IdleTime, 2);
}

}  // namespace
}  // namespace orb::test
