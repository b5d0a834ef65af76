// The small windows: the memory state window's figures, colours and
// refresh; the folder dialog's refusals; the nominal frequencies with their
// take-over, "Apply to all channels" around high-resolution rows and the
// range check on "Ok", reached from the session's menu; the window menu's
// entries for the active view; the new digital inputs window's dialog.

#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QAbstractButton>
#include <QPushButton>

#include "ui/dialogs/AboutBox.h"
#include "session/ORB_Sessions.h"
#include "ui/dialogs/DebugSelection.h"
#include "ui/dialogs/DigitalInputsViewSelection.h"
#include "ui/MainMenus.h"
#include <QMenu>
#include "ui/dialogs/FolderSelection.h"
#include "ui/dialogs/MemoryState.h"
#include "ui/dialogs/NominalFrequencies.h"
#include <QTableWidget>
#include <QTimer>
#include "display/GraphicRules.h"
#include "ui/views/ViewBase.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

using SmallDialogsTest = TWindowHarness;

// The figures are fed by a lambda that reads stats by reference, so changing stats and calling
// Refresh shows new values next to the ones read at construction.
TEST_F(SmallDialogsTest, MemoryStateShowsFiguresWithTheirChangeAndRefreshChoice) {
  TMemoryStats stats;
  stats.SmallAllocated = 1536;
  stats.MediumAllocated = 1048577;
  // Construction takes the first reading: small 1536, medium 1048577.
  MemoryState window(nullptr, [&] { return stats; }, NumberFormat::WithDecimalSeparator(','));
  stats.SmallAllocated = 1000;
  stats.MediumAllocated = 2097152;
  window.Refresh();
  // Small fell from 1536 to 1000 and is shown in #00FF00. With ',' as the decimal separator,
  // thousands are grouped with '.'.
  EXPECT_EQ(window.ValueLabel(0).text(), QStringLiteral("1.000 = 1000 Bytes"));
  EXPECT_EQ(window.ValueLabel(0).styleSheet(), QStringLiteral("color: #00FF00"));
  // Medium rose from 1048577 to 2097152, so it is shown in #FF0000. 2097152 / 1048576 gives "2,00
  // MB".
  EXPECT_EQ(window.ValueLabel(2).text(), QStringLiteral("2.097.152 = 2,00 MB"));
  EXPECT_EQ(window.ValueLabel(2).styleSheet(), QStringLiteral("color: #FF0000"));
  // Label 6 holds the total: 1000 + 2097152 = 2098152.
  EXPECT_EQ(window.ValueLabel(6).text(), QStringLiteral("2.098.152 = 2,00 MB"));

  // Index 1 selects automatic refresh: a 60000 ms timer runs and the manual button is disabled.
  // Index 0 stops the timer and enables the button again.
  window.RefreshBox().setCurrentIndex(1);
  EXPECT_FALSE(window.RefreshButton().isEnabled());
  EXPECT_EQ(window.Timer().interval(), 60000);
  EXPECT_TRUE(window.Timer().isActive());
  window.RefreshBox().setCurrentIndex(0);
  EXPECT_TRUE(window.RefreshButton().isEnabled());
  EXPECT_FALSE(window.Timer().isActive());
}

// A regular file named "plain" is written so that a path below it cannot be created as a folder.
TEST_F(SmallDialogsTest, FolderDialogTakesOnlyFoldersFilesCanBeWrittenTo) {
  WriteFile(folder / "plain", "a file");
  FolderSelection dialog(nullptr, {&prompts, &beeper, &dialogs});
  // Empty, and below a regular file (root may write anywhere else).
  for (const std::string& bad : {std::string(), (folder / "plain" / "logs").string()}) {
    SCOPED_TRACE(bad);
    dialog.SetFolder(bad);
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    ASSERT_FALSE(prompts.Informed.empty());
    // The message starts with kInvalidPath, then the refused path and ": ", with the reason after
    // that.
    EXPECT_TRUE(prompts.Informed.back().starts_with(FolderSelection::kInvalidPath + bad + ": "))
        << prompts.Informed.back();
  }
  // Each refusal beeps once, so two bad paths give two beeps.
  EXPECT_EQ(beeper.Beeps, 2);
  // A missing folder is made.
  const std::string made = (folder / "new" / "logs").string();
  dialog.SetFolder(made);
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_TRUE(std::filesystem::is_directory(made));
  // Accepting creates the whole missing chain of folders, and GetFolder returns the path with a
  // trailing "/".
  EXPECT_EQ(dialog.GetFolder(), made + "/");
}

TEST(AboutBoxTest, NamesVersionPurposeAndTheProgramFolder) {
  // Runs without the window harness, so TestApp() is called before the box is built.
  TestApp();
  AboutBox box(nullptr, "1.2.3", "/opt/orb/");
  const QStringList lines = box.Lines();
  EXPECT_EQ(box.windowTitle(), QStringLiteral("Info"));
  EXPECT_TRUE(lines.contains(QStringLiteral("Version 1.2.3")));
  EXPECT_TRUE(lines.contains(QString::fromLatin1(AboutBox::kDescription)));
  EXPECT_TRUE(lines.contains(QStringLiteral("Settings and log files: /opt/orb/")));
}

// Session A is a counter. Session B, with Counter false, is a sensor, so the dialog gives it Debug
// but no Stream control.
TEST_F(SmallDialogsTest, DebugFilesNeedAUsableRootAndReachTheSessions) {
  TDebugSessionChoice choice;
  choice.Letter = "A";
  choice.FriendlyName = "Lab";
  TDebugSessionChoice sensor;
  sensor.Index = 1;
  sensor.Letter = "B";
  sensor.Counter = false;
  DebugSelection dialog(nullptr, {&prompts, &beeper, &dialogs}, "", false, {choice, sensor});
  ASSERT_NE(dialog.Control("A", "Stream"), nullptr);
  ASSERT_NE(dialog.Control("B", "Debug"), nullptr);
  EXPECT_EQ(dialog.Control("B", "Stream"), nullptr) << "a sensor has no stream file";
  dialog.Control("B", "Debug")->setChecked(true);
  dialog.Control("A", "Debug")->setChecked(true);
  dialog.Control("A", "Stream")->setChecked(true);
  dialog.Control("A", "LowLevel")->setChecked(false);
  std::string error;
  // A regular file is written so that a debug root below it is refused.
  ASSERT_TRUE(WriteFileAtomic(folder.Path() / "plain", "x", error));
  dialog.RootEdit().setText(QString::fromStdString((folder.Path() / "plain" / "debug").string()));
  dialog.accept();
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(beeper.Beeps, 1);
  ASSERT_EQ(prompts.Informed.size(), 1u);
  // rfind with position 0 tests that the message starts with "Invalid path ".
  EXPECT_EQ(prompts.Informed[0].rfind("Invalid path ", 0), 0u);

  const std::string root = (folder.Path() / "debug").string();
  dialog.RootEdit().setText(QString::fromStdString(root));
  dialog.accept();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  // The accepted root gets a trailing "/", and Sessions() returns one entry per choice in the
  // order given, carrying the checkbox states.
  EXPECT_EQ(dialog.Root(), root + "/");
  ASSERT_EQ(dialog.Sessions().size(), 2u);
  EXPECT_TRUE(dialog.Sessions()[0].Debug);
  EXPECT_TRUE(dialog.Sessions()[1].Debug);
  EXPECT_TRUE(dialog.Sessions()[0].Stream);
  EXPECT_FALSE(dialog.Sessions()[0].LowLevel);

  // The script is used in order: the demo counter at start-up, then the demo sensor for
  // NewSourceExecute, which becomes session 1.
  dialogs.Script = {TScriptedDialogs::Demo(), {"DemoSensor", 8, "", 0x0000FF}};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  window->NewSourceExecute();
  // The choices are applied straight to the window's sessions, without opening a dialog.
  window->ApplyDebugChoices(dialog.Root(), dialog.Sessions());
  EXPECT_TRUE(window->Core().WithAnySession(1, [&](TSessionItem& sensorSession) {
    EXPECT_TRUE(sensorSession.DebugLog());
    EXPECT_EQ(sensorSession.DebugPath(), root + "/");
  }));
  bool sensorFile = false;
  // At least one file whose name starts with "Sensor_B" must appear under the root.
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    sensorFile |= entry.path().filename().string().starts_with("Sensor_B");
  }
  EXPECT_TRUE(sensorFile) << "the sensor device writes its own file";
  const TQMSessionItem& session = *window->Core().Session(0);
  EXPECT_TRUE(session.DebugLog());
  EXPECT_TRUE(session.DebugStream());
  EXPECT_FALSE(session.DebugLowLevel());
  EXPECT_EQ(session.DebugPath(), root + "/");
}

// Each row gives the nominal value, a second value that TakeOver copies in, a name, a colour and a
// high-resolution flag; only row 1 is high-resolution.
TEST_F(SmallDialogsTest, NominalFrequenciesTakeOverSkipHighResolutionRowsAndRefuseValuesOutOfRange) {
  std::vector<TNomFreqRow> rows(3);
  rows[0] = {10e6, 10000000.5, "Maser", 0x00FF00, false};
  rows[1] = {0, 5e6, "OHR", 0x0000FF, true};
  rows[2] = {3000, 0, "", 0xFF0000, false};
  NominalFrequencies dialog(nullptr, &prompts, "[A: Lab]", 0xFFFF00, rows, NumberFormat::WithDecimalSeparator('.'));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("[A: Lab] Nominal Frequencies"));
  QTableWidget& grid = dialog.Grid();
  const auto value = [&](int row) { return grid.item(row, NominalFrequencies::kNominalColumn)->text().toStdString(); };
  // With '.' as the decimal separator, the nominal value shows ',' thousands groups and eleven
  // decimals.
  EXPECT_EQ(value(0), "10,000,000.00000000000");
  EXPECT_EQ(value(1), "0");
  EXPECT_EQ(value(2), "----");
  // The high-resolution row shows "0" and cannot be selected.
  EXPECT_FALSE(grid.item(1, NominalFrequencies::kNominalColumn)->flags() & Qt::ItemIsSelectable);

  dialog.TakeOver(-1);  // the arrow's header: every row but the high-resolution one
  // TakeOver copied each row's second value: row 0 gets 10000000.5 and row 2 gets 0, while row 1
  // keeps "0".
  EXPECT_EQ(value(0), "10,000,000.50000000000");
  EXPECT_EQ(value(1), "0");
  EXPECT_EQ(value(2), "0");
  // 3999 lies just below the 4 kHz lower limit.
  grid.item(2, NominalFrequencies::kNominalColumn)->setText(QStringLiteral("3999"));
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);  // still open
  ASSERT_EQ(prompts.Informed.size(), 1u);
  EXPECT_EQ(prompts.Informed[0], "Frequency out of range (4kHz ... 130 MHz)");
  // The refused Ok moves the current row to the offending row 2.
  EXPECT_EQ(grid.currentRow(), 2);

  // "Apply to all channels" copies the current row's value to every other row except the
  // high-resolution one.
  grid.setCurrentCell(0, NominalFrequencies::kNominalColumn);
  dialog.ApplyToAll().click();
  EXPECT_EQ(value(2), value(0));
  EXPECT_EQ(value(1), "0");
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // Values() returns one double per row, in row order, with row 1 still 0.
  EXPECT_EQ(dialog.Values(), (std::vector<double>{10000000.5, 0, 10000000.5}));
}

TEST_F(SmallDialogsTest, NominalFrequenciesFromTheMenuReachTheSession) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  // Steps one simulated second at a time, at most 50 times, until the device has reported
  // channels; before that the dialog would have no rows to edit.
  for (int tick = 0; tick < 50 && window->Core().Session(0)->ORC_DM().ChannelCount() == 0; ++tick) Step(*window, 1000);
  auto* action = window->findChild<QAction*>(QStringLiteral("ActionNominalFrequencies"));
  ASSERT_NE(action, nullptr);
  // ASSERT_NE inside the lambda only returns from the lambda, so a missing dialog leaves the
  // session unchanged and the check below fails.
  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<NominalFrequencies*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    // Grid row 1 is channel 2, and "5,000,000" is read with ',' as the thousands separator.
    dialog->Grid().item(1, NominalFrequencies::kNominalColumn)->setText(QStringLiteral("5,000,000"));
    dialog->accept();
  });
  action->trigger();
  EXPECT_DOUBLE_EQ(window->Core().Session(0)->GetNomFreq(2), 5e6);
}

TEST_F(SmallDialogsTest, TheWindowMenuChangesTheActiveViewAndCentresAGraphicOne) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  window->show();
  auto* change = window->findChild<QAction*>(QStringLiteral("ActionChangeWindowSettings"));
  auto* center = window->findChild<QAction*>(QStringLiteral("ActionCenterValues"));
  ASSERT_NE(change, nullptr);
  ASSERT_NE(center, nullptr);
  TGraphicViewChoice graphic;
  graphic.Session = window->Core().Session(0);
  graphic.Mode = gmFreqAbs;
  // The graphic view is chosen through the scripted dialog with frequency mode and channel 1.
  graphic.Channels.SetChannelEnabled(1, true);
  dialogs.GraphicChoice = graphic;
  window->ViewGraphicExecute(nullptr);
  // Events are processed so the new view becomes the active one before the menu state is read.
  QApplication::processEvents();
  ViewBase* active = window->ActiveView();
  ASSERT_NE(active, nullptr);
  ASSERT_EQ(active->Kind(), vkGraphic);
  EXPECT_TRUE(change->isEnabled());
  EXPECT_TRUE(center->isEnabled());
  dialogs.GraphicRequests.clear();
  change->trigger();
  ASSERT_EQ(dialogs.GraphicRequests.size(), 1u);
  // "Change window settings" reopens the graphic dialog in change mode for the active view.
  EXPECT_TRUE(dialogs.GraphicRequests[0].ChangeMode);

  window->NewSessionViewExecute(vkODI);  // no dialog of its own to change
  QApplication::processEvents();
  ASSERT_NE(window->ActiveView(), active);
  EXPECT_FALSE(change->isEnabled());
  EXPECT_FALSE(center->isEnabled());
}

TEST_F(SmallDialogsTest, NewDigitalInputsWindowOffersTheCountersWithCards) {
  // Two demo counters are opened; the second one is told apart by its colour.
  dialogs.Script = {TScriptedDialogs::Demo(), TScriptedDialogs::Demo(0xFF00FF)};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  window->NewSourceExecute();
  QAction* action = window->findChild<QAction*>(QStringLiteral("ActionNewODI"));
  ASSERT_NE(action, nullptr);
  // aboutToShow is emitted by hand because the menu is never shown, and it is what refreshes the
  // entry's enabled state.
  emit window->Menus().WindowMenu().aboutToShow();
  EXPECT_FALSE(action->isEnabled());  // no cards reported yet
  // Steps until both counters have reported digital input cards, at most 50 times.
  for (int tick = 0; tick < 50 && window->DigitalInputSources().size() < 2; ++tick) Step(*window, 1000);
  emit window->Menus().WindowMenu().aboutToShow();
  EXPECT_TRUE(action->isEnabled());

  QTimer::singleShot(0, [] {
    auto* dialog = qobject_cast<DigitalInputsViewSelection*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("New Digital Inputs Window"));
    ASSERT_EQ(dialog->Source().count(), 2);
    dialog->Source().setCurrentIndex(1);
    dialog->accept();
  });
  action->trigger();
  const ViewBase* active = window->ActiveView();
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(active->Kind(), vkODI);
  // The new view is of kind vkODI, and SessionIndex(1) returns 1, the source index picked in the
  // dialog.
  EXPECT_EQ(active->SessionIndex(1), 1);
}

}  // namespace
}  // namespace orb::test
