// The menus: flat and grouped session items, independent radio groups per
// session, the mode and interval items, and actions that reach the device.

#include <QAction>
#include <QActionGroup>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <typeinfo>

#include "logging/LogDefinitionRules.h"
#include "logging/ORB_MultiSampler.h"
#include "sensors/SensorSession.h"
#include "session/ORB_Sessions.h"
#include "ui/InfoWindows.h"
#include "ui/dialogs/ChannelColorName.h"
#include "ui/dialogs/LocalServerSettings.h"
#include "ui/dialogs/LogTimeFormat.h"
#include "ui/views/InfoChild.h"
#include "session/ORB_Sync.h"
#include "ui/MainMenus.h"
#include "ui/views/TextView.h"
#include "ui/widgets/StringGrid.h"
#include "ui/views/ViewBase.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

using MainMenusTest = TWindowHarness;

// Turns a menu into a list of its item texts, with each separator written as "-", so a whole menu
// layout can be compared with one QStringList.
QStringList Captions(const QMenu& menu) {
  QStringList captions;
  for (const QAction* action : menu.actions()) captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
  return captions;
}

// Looks up an action by object name anywhere under the window. It returns null when no action has
// that name, so callers that dereference the result directly take it for granted that the item
// exists.
QAction* Find(const MainWindow& window, const char* name) {
  return window.findChild<QAction*>(QString::fromLatin1(name));
}

// With one session, the source items stand directly in the Source menu. A second session turns
// them into one submenu per session letter, and removing that session brings the flat layout back.
TEST_F(MainMenusTest, SessionItemsStandFlatForOneAndInSubmenusForMore) {
  // The scripted dialog answers the first-start source question with one demo source.
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  // LosGehts returns false when start-up ends without a session, and the rest of the test needs a
  // running window.
  ASSERT_TRUE(window->LosGehts());
  const QMenu& source = window->Menus().SourceMenu();
  // The layout expected for a single demo counter session: its per-session items, then the
  // settings dialogs, then source management, and New Source last.
  const QStringList flat = {QStringLiteral("&Mode"), QStringLiteral("&Interval"), QStringLiteral("&Scrambler"),
                            QStringLiteral("&PPI"), QStringLiteral("-"), QStringLiteral("Run Local Server ..."),
                            QStringLiteral("-"), QStringLiteral("Channel Colors/Names..."),
                            QStringLiteral("Clock Warnings..."), QStringLiteral("Digital-Input Names..."),
                            QStringLiteral("Nominal Frequencies..."), QStringLiteral("ORC High Resolution Channels..."),
                            QStringLiteral("LTV Calibration..."), QStringLiteral("&Allan Deviation"),
                            QStringLiteral("Virtual ORC Channels..."), QStringLiteral("Virtual LTV Channels..."),
                            QStringLiteral("-"), QStringLiteral("&Change Source..."),
                            QStringLiteral("Re-Open Source"), QStringLiteral("Remove Source"), QStringLiteral("-"),
                            QStringLiteral("&New Source...")};
  // The comparison covers texts and separators together, so an inserted, missing or reordered item
  // fails it.
  EXPECT_EQ(Captions(source), flat);
  // Sessions() keeps one entry per session with its own mode and rate action groups. The demo
  // session offers kModes modes and 14 intervals.
  EXPECT_EQ(window->Menus().Sessions().at(0).Modes->actions().size(), MainMenus::kModes);
  EXPECT_EQ(window->Menus().Sessions().at(0).Rates->actions().size(), 14);

  // The next scripted answer supplies the second source, with another colour, for New Source.
  dialogs.Script = {TScriptedDialogs::Demo(0xFF00FF)};
  Find(*window, "ActionNewSource")->trigger();
  // Two dialogs have been asked in all: the first-start one and the one for New Source.
  EXPECT_EQ(dialogs.Asked.size(), 2u);
  // With two sessions, the Source menu keeps only one submenu per session letter, A and B,
  // followed by New Source.
  EXPECT_EQ(Captions(source), QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("-"),
                                           QStringLiteral("&New Source...")}));
  // The action menu switches to letter submenus in the same way.
  EXPECT_EQ(Captions(window->Menus().ActionMenu()), QStringList({QStringLiteral("A"), QStringLiteral("B")}));
  // The new session got its text view.
  int views = 0;
  // Counts the children whose view belongs to session 1. Children without a view are skipped.
  for (const MainWindow::TChildItem& child : window->Children()) views += child.View != nullptr && child.View->SessionIndex(1) == 1;
  EXPECT_EQ(views, 1);

  // Radio groups of the two sessions are independent.
  Find(*window, "ActionMode2")->setChecked(true);
  // The second session's object names carry a _1 suffix while the first session's carry none.
  // Checking an item of session 1 must leave session 0's checked item alone, which shows that each
  // session has its own radio group.
  Find(*window, "ActionMode0_1")->setChecked(true);
  EXPECT_TRUE(Find(*window, "ActionMode2")->isChecked());
  EXPECT_TRUE(Find(*window, "ActionMode0_1")->isChecked());

  // Removing session 1 leaves a null slot in the core instead of shifting the indexes, and the
  // menu falls back to the flat layout.
  Find(*window, "ActionRemoveSource_1")->trigger();
  EXPECT_EQ(window->Core().Session(1), nullptr);
  EXPECT_EQ(Captions(source), flat);
  // No view may remain tied to the removed session.
  for (const MainWindow::TChildItem& child : window->Children()) {
    EXPECT_TRUE(child.View == nullptr || child.View->SessionIndex(1) != 1);
  }
}

// "Run Local Server ...": the dialog shows and reads the port ("auto" is 0),
// its choice starts the session's server, the item is checked while it
// runs, a new port is refused while it runs, and the address switch is kept.
TEST_F(MainMenusTest, LocalServerRunsFromItsDialogAndKeepsItsPortWhileRunning) {
  // The dialog is built on its own with port 0 as the middle value of the settings triple. The
  // port field shows that value as "auto".
  LocalServerSettings dialog(nullptr, 0xFFFF00, "127.0.0.1", {false, 0, false});
  EXPECT_EQ(dialog.PortEdit().text(), QStringLiteral("auto"));
  // Only 8123 reads back as a number. The texts 70000, -1 and 12a all read back as 0, the same as
  // "auto".
  for (const auto& [text, port] : {std::pair{"8123", 8123}, {"auto", 0}, {"70000", 0}, {"-1", 0}, {"12a", 0}}) {
    dialog.PortEdit().setText(QString::fromLatin1(text));
    EXPECT_EQ(dialog.Choice().Port, port) << text;
  }

  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  QAction* item = Find(*window, "ActionLocalServer");
  ASSERT_NE(item, nullptr);
  const TQMSessionItem& session = *window->Core().Session(0);
  // The triple asks to run, with an automatic port, and to allow other addresses. An automatic
  // port ends up as a nonzero actual port.
  EXPECT_TRUE(window->ApplyLocalServer(0, {true, 0, true}));
  EXPECT_TRUE(session.LocalTcpServerRunning());
  EXPECT_NE(session.LocalTcpServerActualPort(), 0);
  // The check marks are not live. UpdateChecks has to copy the session state onto the items before
  // the marks are read.
  window->Menus().UpdateChecks();
  EXPECT_TRUE(item->isChecked());
  // Asking for port 1 while the server runs is refused: the call returns false and an information
  // prompt appears.
  EXPECT_FALSE(window->ApplyLocalServer(0, {true, 1, true}));
  ASSERT_FALSE(prompts.Informed.empty());
  EXPECT_EQ(prompts.Informed.back(), "Changing port number denied - server is running");
  // The address switch from the earlier call reaches both the data servers and the stored
  // settings.
  EXPECT_TRUE(dataServers.AllowOtherDataAddresses());
  EXPECT_TRUE(window->Core().Settings().TcpServerAllowOtherAddresses());
  // Stopping is accepted with port 0 and turns the mark off again.
  EXPECT_TRUE(window->ApplyLocalServer(0, {false, 0, false}));
  EXPECT_FALSE(session.LocalTcpServerRunning());
  window->Menus().UpdateChecks();
  EXPECT_FALSE(item->isChecked());
}

// The session reports a mode or interval choice back only after the device has answered, which
// takes some display ticks.
TEST_F(MainMenusTest, ModeAndIntervalActionsReachTheDevice) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  // One step first lets the demo connection start before the items are triggered.
  Step(*window, 100);
  Find(*window, "ActionMode2")->trigger();
  Find(*window, "ActionRate6")->trigger();
  const TQMSessionItem& session = *window->Core().Session(0);
  // Polls for at most 40 steps until both values come back, so a slow answer fails the
  // expectations below instead of hanging the test.
  for (int tick = 0; tick < 40 && (session.Mode() != 2 || session.IntervalIndex() != 6); ++tick) Step(*window, 100);
  EXPECT_EQ(session.Mode(), 2);
  EXPECT_EQ(session.IntervalIndex(), 6);
  window->Menus().UpdateChecks();
  EXPECT_TRUE(Find(*window, "ActionMode2")->isChecked());
  EXPECT_TRUE(Find(*window, "ActionRate6")->isChecked());
}

// The scrambler item reaches the device, and the info window's buttons and panels are kept in step
// with the menu marks.
TEST_F(MainMenusTest, ScramblerReachesTheDeviceAndInfoBoxMarksFollowThePanels) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  Step(*window, 100);
  // Trim is the scrambler item with index 2, as the checks below show.
  Find(*window, "ActionScramblerTrim")->trigger();
  const TQMSessionItem& session = *window->Core().Session(0);
  // The information window learns the device's answer on a display tick
  // after the report thread took it.
  const auto shown = [&] { return window->Infos().Child(0)->ScramblerButton(2).isChecked(); };
  // Waits for both the session value and the window's button, because the button is updated on a
  // later tick than the session.
  for (int tick = 0; tick < 40 && (session.ScramblerIndex() != 2 || !shown()); ++tick) Step(*window, 100);
  ASSERT_EQ(session.ScramblerIndex(), 2);
  window->Menus().UpdateChecks();
  EXPECT_TRUE(Find(*window, "ActionScramblerTrim")->isChecked());
  EXPECT_TRUE(shown());

  // "Show in Info Box" hides and shows the panel, and its mark follows a
  // panel the user closed in the window.
  QAction* mark = Find(*window, "ActionScramblerInfo");
  window->Menus().UpdateChecks();
  EXPECT_TRUE(mark->isChecked());
  // Triggering the mark hides panel 3 of the info window.
  mark->trigger();
  EXPECT_FALSE(window->Infos().Child(0)->PanelVisible(3));
  // ShowAllOrLess brings the panel back from the window side, and the next UpdateChecks shows the
  // mark checked again.
  window->Infos().Child(0)->ShowAllOrLess();
  window->Menus().UpdateChecks();
  EXPECT_TRUE(mark->isChecked());
  // The simulator has no PPI output: its panel and mark are not there.
  EXPECT_FALSE(Find(*window, "ActionPPIInfo")->isEnabled());
}

// A log definition created from the Logging menu gets a numbered submenu and a check box in the
// info window. Both go away when the definition is removed.
TEST_F(MainMenusTest, LogDefinitionsComeAndGoThroughTheLoggingMenuAndTheInfoWindow) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  InfoChild& info = *window->Infos().Child(0);
  EXPECT_TRUE(info.LogBoxes().empty());
  // The log request below expects the source to report HasORC, which becomes true only after some
  // ticks.
  for (int tick = 0; tick < 40 && !window->Core().Session(0)->HasORC(); ++tick) Step(*window, 100);
  // LogChoice is what the scripted log dialog returns: a phase and frequency definition on session
  // 0 that writes PF.txt in the test folder.
  dialogs.LogChoice = PhaseAndFrequencyDefinition({0}, (folder.Path() / "PF.txt").string());
  Find(*window, "ActionNewLogConfiguration")->trigger();
  // Exactly one request reached the dialog, with one source and slot number 1.
  ASSERT_EQ(dialogs.LogRequests.size(), 1u);
  ASSERT_EQ(dialogs.LogRequests[0].Sources.size(), 1u);
  EXPECT_TRUE(dialogs.LogRequests[0].Sources[0].HasORC);
  EXPECT_EQ(dialogs.LogRequests[0].Number, 1);
  // Looks the submenu up each time by its slot name, because it is rebuilt and is finally deleted.
  const auto entry = [&window] { return window->findChild<QMenu*>(QStringLiteral("LogMenu_1")); };
  ASSERT_NE(entry(), nullptr);
  // The title is the accelerator digit, then "Log", then the file name without its folder.
  EXPECT_EQ(entry()->title(), QStringLiteral("&1 Log PF.txt"));
  EXPECT_TRUE(entry()->menuAction()->isChecked());
  ASSERT_EQ(info.LogBoxes().size(), 1u);
  EXPECT_EQ(info.LogBoxes()[0]->text(), QStringLiteral("Log 1"));
  EXPECT_TRUE(info.LogBoxes()[0]->isChecked());

  // Closing the file from the information window.
  info.LogBoxes()[0]->click();
  // Unchecking the info box closes the log file. The menu entry then loses its check, and its
  // first item becomes Open Log File.
  EXPECT_FALSE(window->Core().Sampler().LogFileActive());
  EXPECT_FALSE(entry()->menuAction()->isChecked());
  EXPECT_EQ(Captions(*entry()).at(0), QStringLiteral("Open Log File"));

  // A change keeps the slot; removing empties the menu and the panel.
  dialogs.LogChoice->SetFileName((folder.Path() / "other.txt").string());
  // Item 1 changes the definition: the dialog is asked again for the same slot number, and the
  // title picks up the new file name.
  entry()->actions().at(1)->trigger();
  ASSERT_EQ(dialogs.LogRequests.size(), 2u);
  EXPECT_EQ(dialogs.LogRequests[1].Number, 1);
  EXPECT_EQ(entry()->title(), QStringLiteral("&1 Log other.txt"));
  // Item 2 removes the definition. This deletes the submenu and the info box and leaves the
  // sampler with no definitions.
  entry()->actions().at(2)->trigger();
  EXPECT_EQ(entry(), nullptr);
  EXPECT_TRUE(info.LogBoxes().empty());
  EXPECT_EQ(window->Core().Sampler().DefinitionCount(), 0);
}

TEST_F(MainMenusTest, ASensorSessionHasItsIntervalsAndConnectionItems) {
  // A scripted source given as open string, connection type, friendly name and colour, here a demo
  // sensor.
  dialogs.Script = {{"DemoSensor", 8, "", 0x0000FF}};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  // A sensor session has no mode, scrambler or PPI items, and it has a warnings item of its own.
  EXPECT_EQ(Captions(window->Menus().SourceMenu()),
            QStringList({QStringLiteral("&Interval"), QStringLiteral("-"), QStringLiteral("Channel Colors/Names..."),
                         QStringLiteral("Sensor Warnings..."),
                         QStringLiteral("-"), QStringLiteral("&Change Source..."), QStringLiteral("Re-Open Source"),
                         QStringLiteral("Remove Source"), QStringLiteral("-"), QStringLiteral("&New Source...")}));
  // There are eight rate items for the sensor, and they are named by rate index, not by menu
  // position.
  EXPECT_EQ(window->Menus().Sessions().at(0).Rates->actions().size(), 8);  // 100 ms .. 20 s
  // Triggering a rate item sets the sensor's rate index directly, without waiting for ticks.
  Find(*window, "ActionRate11")->trigger();
  EXPECT_EQ(window->Core().SensorSession(0)->RateIndex(), 11);
  window->Menus().UpdateChecks();
  EXPECT_TRUE(Find(*window, "ActionRate11")->isChecked());

  // Its information window: interval and log files only, the interval
  // choice reaches the device.
  InfoChild* info = window->Infos().Child(0);
  ASSERT_NE(info, nullptr);
  // The sensor's info window shows only panels 2 and 4, in that order, and hides the sync button.
  EXPECT_EQ(info->PanelOrder(), (std::vector<int>{2, 4}));
  EXPECT_TRUE(info->SyncButton().isHidden());
  // The frame title puts three spaces in front of the session letter.
  EXPECT_EQ(window->Infos().Frame(0)->windowTitle(), QStringLiteral("   Info[A]"));
  // Emitting activated acts as a user choice of entry 0, which maps to rate index 6.
  emit info->RateBox().activated(0);
  EXPECT_EQ(window->Core().SensorSession(0)->RateIndex(), 6);
  // The device's confirmation selects the entry and restores the label.
  EXPECT_FALSE(info->RateLabel().styleSheet().isEmpty());
  for (int tick = 0; tick < 40 && !info->RateLabel().styleSheet().isEmpty(); ++tick) Step(*window, 100);
  EXPECT_TRUE(info->RateLabel().styleSheet().isEmpty());
  EXPECT_EQ(info->RateBox().currentText(), QStringLiteral("100ms"));
}

// "Save Settings" writes what closing would write: sessions, their views
// and their log definitions under consecutive numbers, while the running
// sessions keep theirs.
TEST_F(MainMenusTest, SaveSettingsNumbersLikeClosingWithoutRenumberingTheRun) {
  // Three scripted sources are used, one for the first start and one for each New Source.
  dialogs.Script = {TScriptedDialogs::Demo(), TScriptedDialogs::Demo(0xFF00FF), TScriptedDialogs::Demo(0x00FF00)};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  window->NewSourceExecute();
  window->NewSourceExecute();
  // Sessions 0, 1 and 2 exist, and removing 1 leaves a gap at index 1.
  window->RemoveSourceExecute(1);
  // The log definition uses session 2, whose saved number becomes 1.
  dialogs.LogChoice = PhaseAndFrequencyDefinition({2}, (folder.Path() / "C.txt").string());
  window->NewLogConfigurationExecute();
  Find(*window, "ActionSaveSettings")->trigger();
  const std::string ini = Ini();
  // The saved numbering closes the gap: two sessions, the former session 2 saved as Session_1 with
  // colour 0x00FF00 (65280 in decimal), and the log's source saved as index 1.
  for (const char* line : {"SessionCount=2", "Session_1_Color=65280", "Log_1_Simple1_SessionIndex=1"}) {
    EXPECT_NE(ini.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << ini;
  }
  // No key is written for a third session.
  EXPECT_EQ(ini.find("Session_2_"), std::string::npos);
  // The running core is not renumbered: session 2 keeps index 2, and the live log definition still
  // points at source 2.
  ASSERT_NE(window->Core().Session(2), nullptr);
  EXPECT_EQ(window->Core().Session(2)->Index(), 2);
  const std::unique_ptr<TLogDefinition> live = window->Core().Sampler().CopyDefinition(0);
  EXPECT_EQ(live->GetDefinition(0)->Source(), 2);
}

TEST_F(MainMenusTest, LogTimeSettingsAreShownStoredAndHandedToTheWorkers) {
  // The dialog's setters and getters round-trip without any window.
  LogTimeFormat dialog(nullptr);
  dialog.SetTimeFormat("YYMMDD HHNNSS");
  dialog.SetTimeZoneUTC(true);
  dialog.SetTimeSourceORC(false);
  EXPECT_EQ(dialog.GetTimeFormat(), "YYMMDD HHNNSS");
  EXPECT_TRUE(dialog.GetTimeZoneUTC());
  EXPECT_FALSE(dialog.GetTimeSourceORC());

  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  ASSERT_NE(Find(*window, "ActionLogTimeSettings"), nullptr);
  // The arguments are format, UTC and ORC time source, in the dialog's order. UTC true is stored
  // inverted, as LogTimeZoneSystem false.
  window->SetLogTime("YYMMDD HHNNSS", true, true);
  TORBSettings& settings = window->Core().Settings();
  EXPECT_EQ(settings.LogTimeFormat(), "YYMMDD HHNNSS");
  EXPECT_FALSE(settings.LogTimeZoneSystem());
  EXPECT_TRUE(settings.LogTimeSourceORC());
  // LogOptions().Current() is the snapshot handed to the logging workers, and it carries the same
  // three values.
  const auto options = settings.LogOptions().Current();
  EXPECT_EQ(options->LogTimeFormat, "YYMMDD HHNNSS");
  EXPECT_TRUE(options->LogTimeSourceORC);
  EXPECT_FALSE(options->LogTimeZoneSystem);
}

TEST_F(MainMenusTest, ChannelNamesAndColoursGoIntoTheSessionAndItsLTVCopy) {
  // The request is for session A, with four counter rows named with the prefix "ORC " and two LTV
  // rows.
  TChannelNameRequest request;
  request.Letter = "A";
  request.First.SetNames("ORC ");
  request.FirstRows = 4;
  request.Second = TQM_ChannelData(ckLTV);
  request.SecondRows = 2;
  ChannelColorName dialog(nullptr, request);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("[A] Channel Color and Name"));
  EXPECT_EQ(dialog.Grid(1).rowCount(), 4);
  EXPECT_EQ(dialog.Grid(2).rowCount(), 2);
  // Selects channel 2 in the LTV grid, and the colour label then names that channel.
  dialog.SelectChannel(2, 2);
  EXPECT_EQ(dialog.ColorLabel().text(), QStringLiteral("Select color for LTV channel 2"));
  emit dialog.ColorBox().cellClicked(0, 3);  // the fourth default colour
  // LikeORC fills the LTV grid from the counter grid, so LTV channel 2 takes the name "ORC 2" and
  // a colour taken from the counter's default channel data.
  ASSERT_NE(dialog.LikeORC(), nullptr);
  dialog.LikeORC()->click();
  // Row 0, column 1 of grid 1 holds the name of channel 1. accept stores it and marks the names as
  // changed.
  dialog.Grid(1).item(0, 1)->setText(QStringLiteral("Maser"));
  dialog.accept();
  EXPECT_TRUE(dialog.ChannelNameChanged());
  EXPECT_EQ(dialog.First().ChannelName(1), "Maser");
  EXPECT_EQ(dialog.Second()->ChannelName(2), "ORC 2");
  EXPECT_EQ(dialog.Second()->ChannelColor(2), TQM_ChannelData(ckCounter).ChannelColor(4));

  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  // Hands the dialog's result to session 0, and both its counter data and its LTV copy take the
  // names.
  window->SetChannelNames(0, dialog.First(), dialog.Second(), false, true);
  TQMSessionItem& session = *window->Core().Session(0);
  EXPECT_EQ(session.ChannelData().ChannelName(1), "Maser");
  EXPECT_EQ(session.LTVChannelData().ChannelName(2), "ORC 2");
}

TEST_F(MainMenusTest, SyncEnableStaysCheckedUntilTheCounterSyncsAgain) {
  // A "none" source gives a session with no open device.
  dialogs.Script = {{"none", 0, "", 0xFFFF00}};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  std::string error;
  // AddSession returns the new index. The menu is then rebuilt by hand so that the second
  // session's items exist.
  ASSERT_EQ(window->Core().AddSession("none", ctUnknown, error), 1);
  window->Menus().Rebuild();
  QAction* first = Find(*window, "ActionSyncEnable");
  QAction* second = Find(*window, "ActionSyncEnable_1");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  for (int use = 0; use < 2; ++use) first->trigger();  // used twice: still checked
  second->trigger();
  EXPECT_TRUE(first->isChecked());
  EXPECT_TRUE(second->isChecked());
  // A re-sync record for session 1 is handled on the next tick and clears only that session's
  // mark.
  window->Core().Queue().AddSync({swReSync, 0, 0, "", window->Core().Session(1)->Ref()});
  window->Tick();
  EXPECT_TRUE(first->isChecked());
  EXPECT_FALSE(second->isChecked());
}

TEST_F(MainMenusTest, SaveMessagesWritesOneLinePerMessageAndNothingWithoutMessages) {
  // A "none" session starts with an empty message list, so the first save finds nothing to write.
  dialogs.Script = {{"none", 0, "", 0xFFFF00}};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  const auto file = folder / "Messages.txt";
  dialogs.SaveFile = file.string();
  ASSERT_EQ(window->Core().Messages().Count(), 0u);
  window->ShowMessagesExecute();  // the action serves the active message window
  // With no messages, the action only informs the user and creates no file.
  Find(*window, "ActionSaveMessages")->trigger();
  EXPECT_EQ(prompts.Informed, std::vector<std::string>{MainWindow::kNoMessageToSave});
  EXPECT_FALSE(std::filesystem::exists(file));
  for (const char* text : {"first", "second"}) {
    TMessageItem item;
    item.Text = text;
    window->Core().Messages().Add(std::move(item));
  }
  Find(*window, "ActionSaveMessages")->trigger();
  const std::string saved = ReadFile(file);
  // The file has one newline per message, so its line count equals the message count.
  EXPECT_EQ(std::count(saved.begin(), saved.end(), '\n'), static_cast<long>(window->Core().Messages().Count()));
  EXPECT_NE(saved.find("second"), std::string::npos);
}

// The interval items carry their rate index, so the check mark follows the
// index and not the position in the menu.
TEST_F(MainMenusTest, IntervalItemsCoverTheSessionsRangeByRateIndex) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  const TRange& range = window->Core().Session(0)->RangeInterval();
  const QList<QAction*> rates = window->Menus().Sessions().at(0).Rates->actions();
  // The range is inclusive, so for example minI 3 and maxI 5 would give three items.
  ASSERT_EQ(rates.size(), range.maxI - range.minI + 1);
  for (int position = 0; position < rates.size(); ++position) {
    // Each action's data and object name carry its rate index, so position 0 holds minI and each
    // later position adds one.
    EXPECT_EQ(rates[position]->data().toInt(), range.minI + position);
    EXPECT_EQ(rates[position]->objectName(), QStringLiteral("ActionRate%1").arg(range.minI + position));
  }
}

// "&Change Source..." keeps the session object and its views: a new name and
// colour are taken as they are, another connection closes the old one and
// opens the new one, and a closed device is opened again.
TEST_F(MainMenusTest, ChangeSourceTakesTheDialogsConnectionIntoTheSameSession) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  Step(*window, 100);
  TQMSessionItem* session = window->Core().Session(0);
  ASSERT_TRUE(session->IsRunning());

  // No ChangeTo is set yet, so the dialog is cancelled. Changed records the index of the session
  // the dialog was opened for.
  Find(*window, "ActionChangeSource")->trigger();  // cancelled
  EXPECT_EQ(dialogs.Changed, std::vector<int>{0});
  EXPECT_EQ(session->FriendlyName(), "");
  EXPECT_TRUE(session->IsRunning());

  // Each step applies a source and states whether the session should be running afterwards. "none"
  // opens no device, so that step ends stopped and the next step reopens it.
  const struct {
    TNewSource Source;
    bool Running;
  } steps[] = {{{"DemoData", ctDemoNone, "Bench", 0x00FF00}, true},
               {{"none", ctDemoNone, "Bench", 0x00FF00}, false},
               {{"DemoData", ctDemoNone, "Rack", 0x0000FF}, true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Source.OpenString + " " + step.Source.FriendlyName);
    dialogs.ChangeTo = step.Source;
    Find(*window, "ActionChangeSource")->trigger();
    // The same session object is kept, so pointers to it stay valid across the changes.
    ASSERT_EQ(window->Core().Session(0), session);
    EXPECT_EQ(session->OpenString(), step.Source.OpenString);
    EXPECT_EQ(session->FriendlyName(), step.Source.FriendlyName);
    EXPECT_EQ(session->Color(), step.Source.Color);
    EXPECT_EQ(session->IsRunning(), step.Running);
  }
  // The session still has exactly one view after all three changes.
  int views = 0;
  for (const MainWindow::TChildItem& child : window->Children()) views += child.View != nullptr && child.View->SessionIndex(1) == 0;
  EXPECT_EQ(views, 1);
}

// "&Change Source..." to another kind of session: a sensor takes the
// counter's index with a sensor's views, its menu items and a running
// device, and the same way back; the other sessions keep their places.
TEST_F(MainMenusTest, ChangeSourceToAnotherKindReplacesTheSessionAtItsIndex) {
  dialogs.Script = {TScriptedDialogs::Demo(), TScriptedDialogs::Demo(0x00FFFF)};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  window->NewSourceExecute();
  TQMSessionItem* second = window->Core().Session(1);
  ASSERT_NE(second, nullptr);
  // Collects the dynamic type names of the views bound to a session index, so that the view sets
  // of different session kinds can be compared.
  const auto viewsOf = [&](int index) {
    std::vector<std::string> kinds;
    for (const MainWindow::TChildItem& child : window->Children()) {
      if (child.View != nullptr && child.View->SessionIndex(1) == index) kinds.push_back(typeid(*child.View).name());
    }
    return kinds;
  };
  const std::vector<std::string> counterViews = viewsOf(0);

  // The fifth field selects the session type: a sensor here, and 0 for a counter further below.
  dialogs.ChangeTo = TNewSource{"DemoSensor", 8, "Climate", 0x0000FF, TSensorSessionItem::kSessionType};
  Find(*window, "ActionChangeSource")->trigger();
  // The counter slot at 0 becomes empty while SensorSession(0) holds the replacement. Session 1
  // keeps its object.
  EXPECT_EQ(window->Core().Session(0), nullptr);
  const TSensorSessionBase* sensor = window->Core().SensorSession(0);
  ASSERT_NE(sensor, nullptr);
  EXPECT_TRUE(sensor->IsRunning());
  EXPECT_EQ(sensor->FriendlyName(), "Climate");
  EXPECT_EQ(sensor->Color(), 0x0000FF);
  EXPECT_NE(viewsOf(0), counterViews);
  EXPECT_FALSE(viewsOf(0).empty());
  // A sensor-only item appears in the menus.
  EXPECT_NE(window->findChild<QAction*>(QStringLiteral("ActionSensorWarnings")), nullptr);
  EXPECT_EQ(window->Core().Session(1), second);

  dialogs.ChangeTo = TNewSource{"DemoData", ctDemoNone, "Bench", 0x00FF00, 0};
  Find(*window, "ActionChangeSource")->trigger();
  ASSERT_NE(window->Core().Session(0), nullptr);
  EXPECT_EQ(window->Core().SensorSession(0), nullptr);
  EXPECT_TRUE(window->Core().Session(0)->IsRunning());
  // Back to a counter, the session's views are of the same kinds as before the change.
  EXPECT_EQ(viewsOf(0), counterViews);
}

// The option items store the choice, mark it when the menu opens, and tell
// the views: the text view shows the new window separator at once.
TEST_F(MainMenusTest, OptionItemsStoreTheChoiceAndRedrawTheViews) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  TextView* view = nullptr;
  for (const MainWindow::TChildItem& child : window->Children()) {
    // If several text views exist, the last one found is used.
    if (auto* text = dynamic_cast<TextView*>(child.View)) view = text;
  }
  ASSERT_NE(view, nullptr);
  // Reads the absolute frequency cell of channel row 1.
  const auto value = [&] { return view->Grid().Cell(view->ColumnOf(tmFreqAbs), view->RowOf(1)); };
  // Waits at most 60 steps for a decimal value, because a separator can only be seen in a number.
  for (int tick = 0; tick < 60 && !value().contains(QLatin1Char('.')); ++tick) Step(*window, 100);
  ASSERT_TRUE(value().contains(QLatin1Char('.'))) << value().toStdString();

  TORBSettings& settings = window->Core().Settings();
  // The window separator changes the setting and the stored DecSepWin key, and the text view is
  // redrawn without waiting for a tick.
  Find(*window, "ActionDecSepWinComma")->trigger();
  EXPECT_EQ(settings.FormatSettingsWin().DecimalSeparator, ',');
  EXPECT_EQ(settings.GetValue("DecSepWin", std::string()), ",");
  EXPECT_TRUE(value().contains(QLatin1Char(','))) << value().toStdString();

  Find(*window, "ActionTempUnitF")->trigger();
  EXPECT_EQ(settings.TempUnit(), 1);
  // Picks whichever log separator is not the current one, so the trigger always changes it,
  // whatever the stored default is.
  const char other = settings.FormatSettingsLog().DecimalSeparator == '.' ? ',' : '.';
  Find(*window, other == '.' ? "ActionDecSepLogPoint" : "ActionDecSepLogComma")->trigger();
  EXPECT_EQ(settings.FormatSettingsLog().DecimalSeparator, other);

  QMenu* options = nullptr;
  for (QAction* menu : window->menuBar()->actions()) {
    if (menu->text() == QStringLiteral("&Options")) options = menu->menu();
  }
  ASSERT_NE(options, nullptr);
  // The marks are set only when the Options menu is about to show. Emitting the signal does this
  // without opening the menu.
  emit options->aboutToShow();
  EXPECT_TRUE(Find(*window, "ActionDecSepWinComma")->isChecked());
  EXPECT_FALSE(Find(*window, "ActionDecSepWinPoint")->isChecked());
  EXPECT_TRUE(Find(*window, "ActionTempUnitF")->isChecked());
  EXPECT_TRUE(Find(*window, other == '.' ? "ActionDecSepLogPoint" : "ActionDecSepLogComma")->isChecked());
}

// The manuals come from the program's folder: a missing one is named, one
// that no viewer takes is named with the reason.
TEST_F(MainMenusTest, ManualsOpenFromTheProgramFolderOrSayWhyNot) {
  dialogs.Script = {{"none", 0, "", 0xFFFF00}};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  // Both manuals are looked for in the test folder under fixed file names.
  const std::string english = (folder / "ORB Manual.pdf").string();
  const std::string german = (folder / "ORB Handbuch.pdf").string();
  // With no file, the prompt names the missing path and nothing is opened.
  Find(*window, "ActionManualEnglish")->trigger();
  EXPECT_EQ(prompts.Informed, std::vector<std::string>{"File " + english + " not found"});
  EXPECT_TRUE(opener.Opened.empty());

  // Only the German manual is written, so the English one stays missing.
  test::WriteFile(folder / "ORB Handbuch.pdf", "%PDF-1.4\n");
  prompts.Informed.clear();
  Find(*window, "ActionManualGerman")->trigger();
  EXPECT_EQ(opener.Opened, std::vector<std::string>{german});
  EXPECT_TRUE(prompts.Informed.empty());
  // With Works false the opener fails. The prompt then joins the path, CR LF and kNoViewer.
  opener.Works = false;
  Find(*window, "ActionManualGerman")->trigger();
  EXPECT_EQ(prompts.Informed,
            std::vector<std::string>{"Can not open the document " + german + "\r\n" + MainWindow::kNoViewer});
}

}  // namespace
}  // namespace orb::test
