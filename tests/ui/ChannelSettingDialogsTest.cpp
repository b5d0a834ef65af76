// The channel setting dialogs: the calibration table with its reference
// channel and the session's range check; virtual channel definitions added,
// applied, deleted and checked; high-resolution rows typed, toggled and
// refused; the session menu's items reaching the session; the "Intern" menu.

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "display/GraphicRules.h"
#include "display/VirtualChannelRules.h"
#include "protocol/QM_Commands.h"
#include "session/ORB_Sessions.h"
#include "ui/MainMenus.h"
#include "ui/dialogs/AllanConfiguration.h"
#include "ui/dialogs/HighResolutionChannels.h"
#include "ui/dialogs/NominalFrequencies.h"
#include "ui/dialogs/VirtualChannels.h"
#include "ui/views/GraphicView.h"
#include "ui/WindowHarness.h"

namespace orb::test {
namespace {

using ChannelSettingDialogsTest = TWindowHarness;

// The calibration form of the nominal-frequency dialog. Row 0 is the reference: it shows 0, is not
// editable and keeps 0 through TakeOver and ApplyToAllChannels. On accept, values pass through the
// CheckCalibration callback, and a refusal keeps the dialog open with an information prompt.
TEST_F(ChannelSettingDialogsTest, CalibrationTableKeepsChannelOneAndAsksTheSessionsRange) {
  // Row 1 shows 12.5 at first and 13.125 after TakeOver, so the second number of each row is what
  // TakeOver brings into the nominal column.
  std::vector<TNomFreqRow> rows(3);
  rows[0] = {0, 0.25, "Ref", 0x00FF00, false};
  rows[1] = {12.5, 13.125, "B", 0x0000FF, false};
  rows[2] = {-4, 7, "C", 0xFF0000, false};
  TNomFreqOptions options;
  options.Calibration = true;
  options.CalibrationEnabled = true;
  options.CalibrationWritable = true;
  std::vector<double> checked;
  // The callback records every value it is asked about and accepts only values below 1000, so the
  // 2000 applied later is refused.
  options.CheckCalibration = [&checked](double& value) {
    checked.push_back(value);
    return value < 1000;
  };
  NominalFrequencies dialog(nullptr, &prompts, "[A]", 0xFFFF00, rows, NumberFormat::WithDecimalSeparator('.'), options);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("[A] Calibration Values"));
  EXPECT_EQ(dialog.Grid().horizontalHeaderItem(NominalFrequencies::kNominalColumn)->text(),
            QStringLiteral("Calibration [ns]"));
  QTableWidget& grid = dialog.Grid();
  const auto value = [&](int row) { return grid.item(row, NominalFrequencies::kNominalColumn)->text().toStdString(); };
  EXPECT_EQ(value(0), "0");
  // With '.' as separator a non-reference value is shown with three decimals (12.5 gives
  // "12.500"), while the reference row shows a bare "0".
  EXPECT_EQ(value(1), "12.500");
  EXPECT_FALSE(grid.item(0, NominalFrequencies::kNominalColumn)->flags() & Qt::ItemIsEditable);
  EXPECT_TRUE(grid.item(1, NominalFrequencies::kNominalColumn)->flags() & Qt::ItemIsEditable);

  // Row 0 keeps "0" and row 1 moves from "12.500" to "13.125".
  dialog.TakeOver(-1);
  EXPECT_EQ(value(0), "0");  // the reference is never taken over
  EXPECT_EQ(value(1), "13.125");
  // The current cell decides whose value ApplyToAllChannels spreads: here row 2, into which 2000
  // is typed next.
  grid.setCurrentCell(2, NominalFrequencies::kNominalColumn);
  grid.item(2, NominalFrequencies::kNominalColumn)->setText(QStringLiteral("2000"));
  // Row 2's 2000 is copied into every row but the reference, so row 1 now reads "2000" and row 0
  // still "0".
  dialog.ApplyToAllChannels();
  EXPECT_EQ(value(0), "0");
  EXPECT_EQ(value(1), "2000");
  // The check rejects 2000 because it is not below 1000, so the dialog stays Rejected and exactly
  // one information names the value.
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  ASSERT_EQ(prompts.Informed.size(), 1u);
  EXPECT_EQ(prompts.Informed[0], "Calibration value 2000 out of range");

  // Without calibration the neutral table applies and nothing is editable.
  dialog.Option()->setChecked(false);
  // Unchecking takes effect at once, before any accept: row 1 already reads "0" and the
  // apply-to-all button is disabled.
  EXPECT_EQ(value(1), "0");
  EXPECT_FALSE(grid.item(1, NominalFrequencies::kNominalColumn)->flags() & Qt::ItemIsEditable);
  EXPECT_FALSE(dialog.ApplyToAll().isEnabled());
  dialog.accept();
  // With the option off, accept succeeds and Values reports zeros for all three rows, not the 2000
  // typed before.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Values(), (std::vector<double>{0, 0, 0}));
  EXPECT_FALSE(dialog.OptionChecked());
}

// Add opens a new definition and disables Ok until Apply completes it. Apply refuses incomplete
// factors, and only the last definition, when selected, can be deleted.
TEST_F(ChannelSettingDialogsTest, VirtualChannelsAreAppliedWholeAndOnlyTheLastDeleted) {
  TVirtualChannelsRequest request;
  request.RealChannelCount = 3;
  request.DefaultColors = {0x111111, 0x222222, 0x333333, 0x444444};
  VirtualChannels dialog(nullptr, &prompts, request, NumberFormat::WithDecimalSeparator(','));
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Virtual ORC Channels"));
  EXPECT_EQ(dialog.Description(), "Virtual ORC Channels");
  // The factor grid has one column per real channel: RealChannelCount 3 gives three columns.
  EXPECT_EQ(dialog.FactorGrid().columnCount(), 3);

  // Each call adds a definition, fills the factors of real channels 1 and 3 only, leaves column 1
  // untouched, then applies.
  const auto define = [&](const char* name, const char* factor1, const char* factor3) {
    dialog.Add();
    EXPECT_FALSE(dialog.OkButton().isEnabled());  // until "Apply"
    dialog.NameEdit().setText(QString::fromLatin1(name));
    dialog.FactorGrid().setItem(0, 0, new QTableWidgetItem(QString::fromLatin1(factor1)));
    dialog.FactorGrid().setItem(0, 2, new QTableWidgetItem(QString::fromLatin1(factor3)));
    dialog.Apply();
  };
  // Empty factors make Apply refuse with "Missing Factors", so the definition stays open and Ok
  // stays disabled.
  define("Sum", "", "");
  EXPECT_EQ(prompts.Informed, std::vector<std::string>{"Missing Factors"});
  EXPECT_FALSE(dialog.OkButton().isEnabled());
  // Filling the same row and applying again completes the first definition and enables Ok.
  dialog.FactorGrid().setItem(0, 0, new QTableWidgetItem(QStringLiteral("1")));
  dialog.FactorGrid().setItem(0, 2, new QTableWidgetItem(QStringLiteral("-0,5")));
  dialog.Apply();
  EXPECT_TRUE(dialog.OkButton().isEnabled());
  // Factors are listed with a ';' after each, the untouched middle channel as 0, and the window's
  // comma kept: "1;0;-0,5;".
  EXPECT_EQ(dialog.DefinitionGrid().item(0, 3)->text(), QStringLiteral("1;0;-0,5;"));
  // "x" cannot be read as a number; the definition is still applied, with that factor stored as 0.
  define("Diff", "2", "x");
  define("Third", "1", "1");
  ASSERT_EQ(dialog.Definitions().size(), 3u);
  // Ids follow the order of definition, so the second is "V2", and it takes the second default
  // color, 0x222222.
  EXPECT_EQ(dialog.Definitions()[1].Id, "V2");
  EXPECT_EQ(dialog.Definitions()[1].Color, 0x222222);
  EXPECT_EQ(dialog.Definitions()[1].Factors[2], 0);  // unreadable: 0

  // With row 1 selected the delete button is disabled and DeleteLast leaves all three; selecting
  // the last row enables it and removes one.
  dialog.Select(1);
  EXPECT_FALSE(dialog.DeleteButton().isEnabled());
  dialog.DeleteLast();
  EXPECT_EQ(dialog.Definitions().size(), 3u);
  dialog.Select(2);
  EXPECT_TRUE(dialog.DeleteButton().isEnabled());
  dialog.DeleteLast();
  EXPECT_EQ(dialog.Definitions().size(), 2u);

  // An empty description makes accept refuse with "Missing Description"; any text lets it through.
  dialog.DescriptionEdit().clear();
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(prompts.Informed.back(), "Missing Description");
  dialog.DescriptionEdit().setText(QStringLiteral("Lab sums"));
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  // A second dialog starts from the two remaining definitions and names its kind "LTV", which
  // appears in its title.
  VirtualChannels cleared(nullptr, &prompts, {true, 2, dialog.Definitions(), "LTV", {}},
                          NumberFormat::WithDecimalSeparator('.'));
  EXPECT_EQ(cleared.windowTitle(), QStringLiteral("Virtual LTV Channels"));
  // DeleteAll ends the dialog as Accepted by itself and reports DeletedAll, with no definitions
  // and an empty description.
  cleared.DeleteAll();
  EXPECT_EQ(cleared.result(), QDialog::Accepted);
  EXPECT_TRUE(cleared.DeletedAll());
  EXPECT_TRUE(cleared.Definitions().empty());
  EXPECT_EQ(cleared.Description(), "");
}

// One row per channel (4 here), shown with the window's separator. A row is enabled by
// ToggleChannel or a click on its vertical header, and accept checks each row.
TEST_F(ChannelSettingDialogsTest, HighResolutionRowsAreTypedToggledAndCheckedOnOk) {
  TOHRSettings settings;
  // Channel 0 starts enabled with nominal 10e6, LO 9.99e6 and factor 1000; channels 1 to 3 keep
  // their defaults.
  settings.OHRChannels[0] = {10e6, 9.99e6, 1000, true};
  HighResolutionChannels dialog(nullptr, &prompts, "[A: Lab]", 0xFFFF00, 4, settings,
                                NumberFormat::WithDecimalSeparator(','), -1);
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("[A: Lab] ORC High Resolution Channels"));
  QTableWidget& grid = dialog.Grid();
  EXPECT_EQ(grid.rowCount(), 4);
  // With ',' as decimal separator, thousands are grouped with '.' and twelve decimals follow: 10e6
  // shows as "10.000.000,000000000000". A channel with no nominal value shows an empty cell.
  EXPECT_EQ(grid.item(0, HighResolutionChannels::kNominalColumn)->text(), QStringLiteral("10.000.000,000000000000"));
  EXPECT_EQ(grid.item(1, HighResolutionChannels::kNominalColumn)->text(), QString());
  EXPECT_EQ(grid.item(0, HighResolutionChannels::kFactorColumn)->text(), QStringLiteral("1000"));

  // A typed "." becomes the window's separator; letters are dropped.
  grid.setCurrentCell(1, HighResolutionChannels::kLOColumn);
  // Typing goes through the grid's own line editor, so the dialog's key filter sees each key.
  grid.editItem(grid.item(1, HighResolutionChannels::kLOColumn));
  auto* editor = grid.findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  // 'a' is dropped and '.' becomes ','; the 5.5 entered is then shown with twelve decimals.
  QTest::keyClicks(editor, QStringLiteral("5a.5"));
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();  // the edit ends queued
  EXPECT_EQ(grid.item(1, HighResolutionChannels::kLOColumn)->text(), QStringLiteral("5,500000000000"));

  // A lone LO frequency on an enabled channel is refused, on a disabled one dropped.
  dialog.ToggleChannel(1);
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(prompts.Informed, std::vector<std::string>{"Nominal Frequency missing"});
  // Emitting the header's click toggles row 1 the same way ToggleChannel does.
  emit grid.verticalHeader()->sectionClicked(1);  // off again
  // Row 2 is not enabled, yet an LO equal to its nominal frequency is still refused on accept.
  grid.item(2, HighResolutionChannels::kNominalColumn)->setText(QStringLiteral("10000000"));
  grid.item(2, HighResolutionChannels::kLOColumn)->setText(QStringLiteral("10000000"));
  dialog.accept();
  EXPECT_EQ(prompts.Informed.back(), "LO Frequency too large");
  // With row 2's LO cleared, accept succeeds. The disabled rows come back with zero LO and nominal
  // values, and channel 0 stays enabled.
  grid.item(2, HighResolutionChannels::kLOColumn)->setText(QString());
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Settings().OHRChannels[1].LOFreq, 0);
  EXPECT_EQ(dialog.Settings().OHRChannels[2].NomFreq, 0);
  EXPECT_TRUE(dialog.Settings().OHRChannels[0].enabled);

  // A cancelled dialog reports channel 0's nominal as 0, not the 10e6 it was given, so callers
  // should read Settings only after accept.
  HighResolutionChannels cancelled(nullptr, &prompts, "[A]", 0, 4, settings, NumberFormat(), -1);
  cancelled.reject();
  EXPECT_EQ(cancelled.Settings().OHRChannels[0].NomFreq, 0);
}

// Keys that would take the decay out of range are swallowed, some with a beep, and accept rejects
// an out-of-range value with another beep.
TEST_F(ChannelSettingDialogsTest, AllanDecayStaysWithinItsRange) {
  AllanConfiguration dialog(nullptr, &beeper, 98);
  dialog.show();
  QLineEdit& edit = dialog.DecayEdit();
  EXPECT_EQ(edit.text(), QStringLiteral("98"));
  QTest::keyClick(&edit, Qt::Key_5);  // 985 would leave the range
  EXPECT_EQ(edit.text(), QStringLiteral("98"));
  // A minus sign is refused with a beep.
  QTest::keyClick(&edit, Qt::Key_Minus);
  EXPECT_EQ(beeper.Beeps, 1);
  edit.setText(QStringLiteral("100"));
  // 100 is refused with a second beep, while 0 is accepted, so the accepted range includes 0 and
  // excludes 100.
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Rejected);
  EXPECT_EQ(beeper.Beeps, 2);
  edit.setText(QStringLiteral("0"));
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.Decay(), 0);
}

// Runs `script` on the modal dialog of type T that `action` opens.
template <typename T, typename Script>
void OnDialog(QAction* action, Script script) {
  ASSERT_NE(action, nullptr);
  bool seen = false;
  // A zero-delay timer fires only once an event loop runs; here that loop is the modal exec that
  // trigger starts, so the script sees the open dialog.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
    seen = dialog != nullptr;
    // Any other modal widget is closed so that trigger can return; seen then fails the check
    // below.
    if (dialog != nullptr) script(*dialog);
    else if (QApplication::activeModalWidget() != nullptr) QApplication::activeModalWidget()->close();
  });
  action->trigger();
  // seen stays false when trigger opened no modal dialog of type T.
  EXPECT_TRUE(seen);
}

// Menu actions open their dialogs through the main window, and what is accepted there reaches
// session A of the demo counter.
TEST_F(ChannelSettingDialogsTest, SessionMenuItemsReachTheSession) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  TQMSessionItem& session = *window->Core().Session(0);
  // Steps the window up to 50 times until the demo counter reports its channels; the virtual
  // definition below needs at least two.
  for (int tick = 0; tick < 50 && session.ORC_DM().ChannelCount() == 0; ++tick) Step(*window, 1000);
  ASSERT_GT(session.ORC_DM().ChannelCount(), 1);

  // Defines "A-B" as 1 times real channel 1 plus -1 times real channel 2.
  OnDialog<VirtualChannels>(window->findChild<QAction*>(QStringLiteral("ActionVirtualORC")),
                            [](VirtualChannels& dialog) {
                              dialog.Add();
                              dialog.NameEdit().setText(QStringLiteral("A-B"));
                              dialog.FactorGrid().setItem(0, 0, new QTableWidgetItem(QStringLiteral("1")));
                              dialog.FactorGrid().setItem(0, 1, new QTableWidgetItem(QStringLiteral("-1")));
                              dialog.Apply();
                              dialog.accept();
                            });
  // The single virtual channel is number 1, and its factor at index 1 is the -1 typed into grid
  // column 1.
  EXPECT_EQ(session.ORC_DM().VirtualChannelCount(), 1);
  EXPECT_EQ(session.ORC_DM().VirtualFactors(1)[1], -1);
  EXPECT_EQ(session.VirtualChannelData().ChannelName(1), "A-B");
  // The description was left untouched, so the session gets the default text.
  EXPECT_EQ(session.VirtualDescription(), "Virtual ORC Channels");

  OnDialog<AllanConfiguration>(window->findChild<QAction*>(QStringLiteral("ActionAllanConfiguration")),
                               [](AllanConfiguration& dialog) {
                                 dialog.DecayEdit().setText(QStringLiteral("42"));
                                 dialog.accept();
                               });
  // The 42 typed into the Allan dialog reaches the session's decay.
  EXPECT_EQ(session.ORC_DM().AllanDecay(), 42);

  // The simulated counter keeps its settings in non-volatile storage: no
  // question, once its version report told so.
  for (int tick = 0; tick < 50 && (session.HardFeature() & kHardFeatureFlash) == 0; ++tick) Step(*window, 1000);
  ASSERT_NE(session.HardFeature() & kHardFeatureFlash, 0u);
  OnDialog<HighResolutionChannels>(window->findChild<QAction*>(QStringLiteral("ActionHighResolution")),
                                   [](HighResolutionChannels& dialog) {
                                     QTableWidget& grid = dialog.Grid();
                                     grid.item(1, HighResolutionChannels::kNominalColumn)->setText(QStringLiteral("10000000"));
                                     grid.item(1, HighResolutionChannels::kLOColumn)->setText(QStringLiteral("9990000"));
                                     dialog.ToggleChannel(1);
                                     dialog.accept();
                                   });
  // Neither a question nor an information came up, so every dialog here was accepted without
  // refusal.
  EXPECT_TRUE(prompts.Asked.empty());
  EXPECT_TRUE(prompts.Informed.empty());
}

// In professional mode the nominal-frequency dialog offers a program-wide option. Checking it
// stores the values in the program's settings, and the session reads them from there too.
TEST_F(ChannelSettingDialogsTest, NominalFrequenciesForAllDevicesGoIntoTheProgramsSettings) {
  professional = true;
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  OnDialog<NominalFrequencies>(window->findChild<QAction*>(QStringLiteral("ActionNominalFrequencies")),
                               [](NominalFrequencies& dialog) {
                                 ASSERT_NE(dialog.Option(), nullptr);
                                 EXPECT_EQ(dialog.Option()->text(), QStringLiteral("Use definitions for all devices"));
                                 dialog.Option()->setChecked(true);
                                 dialog.Grid().item(1, NominalFrequencies::kNominalColumn)->setText(QStringLiteral("5000000"));
                                 dialog.accept();
                               });
  EXPECT_TRUE(window->Core().Settings().GlobalNomFrequ());
  // Grid row 1 is channel 2: the 5000000 typed there reads back as GetNomFreq(2) = 5e6, both
  // globally and in session A.
  EXPECT_EQ(window->Core().Settings().GetNomFreq(2), 5e6);
  EXPECT_EQ(window->Core().Session(0)->GetNomFreq(2), 5e6);
}

TEST_F(ChannelSettingDialogsTest, AGraphicOfVirtualChannelsClosesWhenTheyAreAllDeleted) {
  dialogs.Script = {TScriptedDialogs::Demo()};
  auto window = NewWindow();
  ASSERT_TRUE(window->LosGehts());
  window->show();
  TQMSessionItem& session = *window->Core().Session(0);
  for (int tick = 0; tick < 50 && session.ORC_DM().ChannelCount() == 0; ++tick) Step(*window, 1000);
  TChannelFactors factors{};
  factors[0] = 1;
  factors[1] = -1;
  // The change goes through WithSession; it makes virtual channel 1 the difference of real
  // channels 1 and 2.
  window->Core().WithSession(0, [&](TQMSessionItem& s) { s.ORC_DM().SetVirtualFactors(1, factors); });
  TGraphicViewChoice choice;
  choice.Session = &session;
  choice.Mode = gmPhase;
  choice.VirtualChannels = true;
  choice.Channels.SetChannelEnabled(1, true);
  // The scripted dialogs answer ViewGraphicExecute's question with this choice: a phase graphic of
  // virtual channel 1 in session A.
  dialogs.GraphicChoice = choice;
  window->ViewGraphicExecute(nullptr);
  const auto graphics = [&] {
    int count = 0;
    // Counts the window's children whose view is a GraphicView.
    for (const auto& child : window->Children()) count += dynamic_cast<GraphicView*>(child.View) != nullptr;
    return count;
  };
  ASSERT_EQ(graphics(), 1);

  OnDialog<VirtualChannels>(window->findChild<QAction*>(QStringLiteral("ActionVirtualORC")),
                            [](VirtualChannels& dialog) { dialog.DeleteAll(); });
  EXPECT_EQ(session.ORC_DM().VirtualChannelCount(), 0);
  // The view may close through deferred deletion, so posted events and deferred deletes are
  // flushed up to five times.
  for (int n = 0; n < 5 && graphics() > 0; ++n) {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_EQ(graphics(), 0);
}

// The Intern menu exists only in professional mode, is the last entry of the menu bar, and its
// test item is enabled only once a counter is open.
TEST_F(ChannelSettingDialogsTest, TheInternMenuIsForProfessionalModeAndNeedsACounter) {
  auto plain = NewWindow();
  EXPECT_EQ(plain->findChild<QAction*>(QStringLiteral("ActionInternTest")), nullptr);
  // The first window is built before professional is set and has no Intern items.
  plain.reset();
  professional = true;
  auto window = NewWindow();
  QAction* test = window->findChild<QAction*>(QStringLiteral("ActionInternTest"));
  ASSERT_NE(test, nullptr);
  EXPECT_EQ(window->menuBar()->actions().back()->text(), QStringLiteral("Intern"));
  EXPECT_NE(window->findChild<QAction*>(QStringLiteral("ActionSendCommand")), nullptr);
  // Disabled until LosGehts opens the demo counter.
  EXPECT_FALSE(test->isEnabled());
  dialogs.Script = {TScriptedDialogs::Demo()};
  ASSERT_TRUE(window->LosGehts());
  EXPECT_TRUE(test->isEnabled());
  test->trigger();  // the simulator refuses a reset; the refusal is only logged
}

}  // namespace
}  // namespace orb::test
