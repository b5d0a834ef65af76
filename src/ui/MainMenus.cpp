/*
 * Builds the main window's menu bar and keeps its session-dependent parts matched to the sessions.
 * The constructor adds the fixed items once. Rebuild clears Source, Action, Devices and Logging
 * and refills them from the session slots, giving each session its own submenu when more than one
 * exists. For each session, the actions whose marks follow the device are kept in FSessions, so
 * UpdateChecks can set them from session state whenever Source or Logging opens. Object names
 * carry "_" plus the index for indices above 0, and SetReSync finds its action by that name;
 * Rebuild ends by emitting Rebuilt.
 */
#include "ui/MainMenus.h"

#include <QAction>
#include <QActionGroup>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <array>
#include <functional>
#include <string_view>

#include "debuglog/LogUnit.h"
#include "platform/NumberFormat.h"
#include "protocol/QM_Commands.h"
#include "logging/LogDefinitionRules.h"
#include "logging/ORB_MultiSampler.h"
#include "session/ORB_Sessions.h"
#include "ui/InfoWindows.h"
#include "ui/MainWindow.h"
#include "ui/dialogs/MemoryState.h"
#include "ui/views/ViewBase.h"

namespace orb {
namespace {

// Sized for the professional mode count; outside professional mode only the first kModes captions
// are used.
constexpr std::array<const char*, MainMenus::kModesProfessional> kModeCaptions = {
    "Phase",           "Phase Average",       "Frequency", "Frequency Average",
    "Phase Difference", "Phase Avg Difference", "Raw Data",  "Raw Data Average"};

// The device commands of "&Action": caption, template name, command byte.
struct TDeviceAction {
  const char* Caption;
  const char* Name;
  // Sent as a one-character command string.
  char Command;
};
// Must equal the Name of the Sync Enable entry below, because AddDeviceActions and SetReSync
// recognise that action by it.
constexpr const char* kSyncEnableName = "ActionSyncEnable";
// The panels of the information window the "Show in Info Box" items show.
constexpr int kScramblerPanel = 3;
constexpr int kLogPanel = 4;
constexpr int kAllanPanel = 6;
constexpr int kPPIPanel = 7;
constexpr std::array<TDeviceAction, 4> kDeviceActions = {{{"Sync Enable", "ActionSyncEnable", kCmdSyncEnable},
                                                          {"Diff Reset", "ActionDiffReset", kCmdDiffReset},
                                                          {"Clear Buffer", "ActionClearBuffer", kCmdClearBuffer},
                                                          {"Version", "ActionVersion", kCmdVersion}}};

QString SessionCaption(const TSessionItem& session) {
  // The letter alone when there is no friendly name, such as "A"; otherwise "A: Name".
  const std::string name = session.FriendlyName().empty() ? session.Letter() : session.Letter() + ": " + session.FriendlyName();
  return QString::fromStdString(name);
}

// QMenu::clear keeps the submenus alive. They go later, not now, since the
// rebuild may come from one of their own items while it is being triggered;
// without their names they are no longer found meanwhile.
void ClearMenu(QMenu& menu) {
  for (QAction* action : menu.actions()) {
    if (QMenu* submenu = action->menu()) {
      submenu->setObjectName(QString());
      submenu->deleteLater();
    }
  }
  // Removes all actions; the submenus themselves go through the deleteLater calls above.
  menu.clear();
}

}  // namespace

// Builds every fixed menu and item once; the session-dependent menus are filled by Rebuild at the
// end.
MainMenus::MainMenus(MainWindow& window, bool professional)
    : QObject(&window),
      FMain(window),
      FProfessional(professional),
      FSource(window.menuBar()->addMenu(QStringLiteral("&Source"))),
      FAction(nullptr),
      FWindows(window.menuBar()->addMenu(QStringLiteral("&Window"))),
      FHelp(nullptr),
      FNewSource(new QAction(QStringLiteral("&New Source..."), this)) {
  // Source and Window are created in the member initialisers; the remaining menus are appended
  // here in menu-bar order.
  FAction = window.menuBar()->addMenu(QStringLiteral("&Action"));
  FLogging = window.menuBar()->addMenu(QStringLiteral("&Logging"));
  FDevices = window.menuBar()->addMenu(QStringLiteral("&Devices"));
  QMenu* options = window.menuBar()->addMenu(QStringLiteral("&Options"));
  FHelp = window.menuBar()->addMenu(QStringLiteral("&Help"));
  // The dialog items of Options, bound to MainWindow members through member pointers.
  const struct {
    const char* Caption;
    const char* Name;
    void (MainWindow::*Execute)();
  } optionActions[] = {{"Email Notifications...", "ActionEmailNotifications", &MainWindow::EmailNotificationsExecute},
                       {"Config Email Server...", "ActionConfigEmailServer", &MainWindow::ConfigEmailServerExecute},
                       {"Popup Message Notifications...", "ActionPopupNotifications",
                        &MainWindow::PopupNotificationsExecute}};
  // The choice submenus come before the dialog items.
  AddOptionChoices(options);
  for (const auto& option : optionActions) {
    QAction* action = options->addAction(QString::fromLatin1(option.Caption));
    action->setObjectName(QString::fromLatin1(option.Name));
    connect(action, &QAction::triggered, &FMain, option.Execute);
  }
  options->addSeparator();
  QAction* save = options->addAction(QStringLiteral("Save Settings"));
  save->setObjectName(QStringLiteral("ActionSaveSettings"));
  connect(save, &QAction::triggered, &FMain, [this] { FMain.SaveSettingsExecute(); });
  // The menu bar's order: "&Source", "&Window", "&Action", "&Logging", "&Help".
  window.menuBar()->insertMenu(FAction->menuAction(), FWindows);
  FNewSource->setObjectName(QStringLiteral("ActionNewSource"));
  // FNewSource is not placed in a menu here; Rebuild appends it to Source after each clear.
  connect(FNewSource, &QAction::triggered, &window, [this] { FMain.NewSourceExecute(); });

  QAction* newText = FWindows->addAction(QStringLiteral("New Text Window..."));
  newText->setObjectName(QStringLiteral("ActionNewText"));
  connect(newText, &QAction::triggered, &window, [this] { FMain.ViewTextExecute(nullptr); });
  QAction* newGraphic = FWindows->addAction(QStringLiteral("New Graphic Window..."));
  newGraphic->setObjectName(QStringLiteral("ActionNewGraphic"));
  connect(newGraphic, &QAction::triggered, &window, [this] { FMain.ViewGraphicExecute(nullptr); });
  QAction* raw = FWindows->addAction(QStringLiteral("New Raw Data Window"));
  raw->setObjectName(QStringLiteral("ActionNewRaw"));
  connect(raw, &QAction::triggered, &window, [this] { FMain.NewSessionViewExecute(vkRaw); });
  FNewDigitalInputs = FWindows->addAction(QStringLiteral("New Digital Inputs Window..."));
  FNewDigitalInputs->setObjectName(QStringLiteral("ActionNewODI"));
  // Its enabled state is set each time Window opens, not here.
  connect(FNewDigitalInputs, &QAction::triggered, &window, [this] { FMain.NewDigitalInputsExecute(); });
  // Only counters with digital-input cards have something to show.
  connect(FWindows, &QMenu::aboutToShow, this,
          [this] { FNewDigitalInputs->setEnabled(!FMain.DigitalInputSources().empty()); });
  // Heartbeat, Memory State and the Intern menu exist only in professional mode.
  if (professional) {
    QAction* heartbeat = FWindows->addAction(QStringLiteral("New Heartbeat Window"));
    heartbeat->setObjectName(QStringLiteral("ActionNewHeartbeat"));
    connect(heartbeat, &QAction::triggered, &window, [this] { FMain.NewSessionViewExecute(vkDebug); });
  }
  FChangeWindow = FWindows->addAction(QStringLiteral("Change Window Settings..."));
  FChangeWindow->setObjectName(QStringLiteral("ActionChangeWindowSettings"));
  connect(FChangeWindow, &QAction::triggered, &window, [this] { FMain.ChangeWindowSettingsExecute(); });
  FWindows->addSeparator();
  FCenterValues = FWindows->addAction(QStringLiteral("Center values..."));
  FCenterValues->setObjectName(QStringLiteral("ActionCenterValues"));
  connect(FCenterValues, &QAction::triggered, &window, [this] { FMain.CenterValuesExecute(); });
  // The view and message items start disabled until these setters are called with other values.
  SetViewActionsEnabled(false, false);
  FWindows->addSeparator();
  QAction* messages = FWindows->addAction(QStringLiteral("&Messages"));
  messages->setObjectName(QStringLiteral("ActionMessages"));
  connect(messages, &QAction::triggered, &window, [this] { FMain.ShowMessagesExecute(); });
  FClearMessages = FWindows->addAction(QStringLiteral("Clear Messages"));
  FClearMessages->setObjectName(QStringLiteral("ActionClearMessages"));
  connect(FClearMessages, &QAction::triggered, &window, [this] { FMain.ClearMessagesExecute(); });
  FSaveMessages = FWindows->addAction(QStringLiteral("Save Messages"));
  FSaveMessages->setObjectName(QStringLiteral("ActionSaveMessages"));
  connect(FSaveMessages, &QAction::triggered, &window, [this] { FMain.SaveMessagesExecute(); });
  SetMessageActionsEnabled(false);
  QMenu* manual = FHelp->addMenu(QStringLiteral("User Manual"));
  // English comes first, then German; the flag chooses the manual.
  for (const bool german : {false, true}) {
    QAction* action = manual->addAction(german ? QStringLiteral("German") : QStringLiteral("English"));
    action->setObjectName(german ? QStringLiteral("ActionManualGerman") : QStringLiteral("ActionManualEnglish"));
    connect(action, &QAction::triggered, &window, [this, german] { FMain.ManualExecute(german); });
  }
  FHelp->addSeparator();
  QAction* about = FHelp->addAction(QStringLiteral("&Info..."));
  about->setObjectName(QStringLiteral("ActionAbout"));
  connect(about, &QAction::triggered, &window, [this] { FMain.AboutExecute(); });
  if (professional) {
    QAction* memory = FHelp->addAction(QStringLiteral("Memory State"));
    memory->setObjectName(QStringLiteral("ActionMemoryState"));
    connect(memory, &QAction::triggered, &window, [this] {
      // Uses the first character of the system decimal point, or '.' if the locale gives none.
      const QString point = QLocale::system().decimalPoint();
      auto* state = new MemoryState(&FMain, ReadMemoryStats,
                                    NumberFormat::WithDecimalSeparator(point.isEmpty() ? '.' : point[0].toLatin1()));
      // The dialog frees itself when it is closed.
      state->setAttribute(Qt::WA_DeleteOnClose);
      state->show();
    });
  }
  if (professional) {
    QMenu* intern = window.menuBar()->addMenu(QStringLiteral("Intern"));
    // FInternTest is set only here; Rebuild enables it when any counter session exists.
    FInternTest = intern->addAction(QStringLiteral("Intern: Test"));
    FInternTest->setObjectName(QStringLiteral("ActionInternTest"));
    connect(FInternTest, &QAction::triggered, &window, [this] { FMain.InternTestExecute(); });
    QAction* send = intern->addAction(QStringLiteral("Send Command"));
    send->setObjectName(QStringLiteral("ActionSendCommand"));
    connect(send, &QAction::triggered, &window, [this] { FMain.RawCommandExecute(); });
  }
  // Check marks are refreshed from session state each time these menus open.
  connect(FSource, &QMenu::aboutToShow, this, &MainMenus::UpdateChecks);
  connect(FLogging, &QMenu::aboutToShow, this, &MainMenus::UpdateChecks);
  // Runs last, after every fixed menu and FNewSource exist.
  Rebuild();
}

void MainMenus::SetViewActionsEnabled(bool change, bool center) {
  FChangeWindow->setEnabled(change);
  FCenterValues->setEnabled(center);
}

void MainMenus::SetMessageActionsEnabled(bool enabled) {
  FClearMessages->setEnabled(enabled);
  FSaveMessages->setEnabled(enabled);
}

QAction* MainMenus::AddAction(QMenu* menu, const QString& caption, const std::string& name, int index) {
  QAction* action = menu->addAction(caption);
  // Index 0 keeps the bare name, such as "ActionMode3"; index 2 gives "ActionMode3_2".
  action->setObjectName(QString::fromStdString(index > 0 ? name + "_" + IntToText(index) : name));
  return action;
}

void MainMenus::AddOptionChoices(QMenu* options) {
  // One exclusive group per option; the marks follow the settings each time the menu opens.
  struct TChoice {
    const char* Caption;
    const char* Name;
    int Value;
  };
  // Each group becomes a checkable submenu. The choices and the getter are copied into the Options
  // aboutToShow handler, so they outlive this call.
  const auto addGroup = [this, options](const QString& caption, std::vector<TChoice> choices,
                                        std::function<int()> current, std::function<void(int)> choose) {
    QMenu* menu = options->addMenu(caption);
    auto* group = new QActionGroup(menu);
    for (const TChoice& choice : choices) {
      QAction* action = menu->addAction(QString::fromUtf8(choice.Caption));
      action->setObjectName(QString::fromLatin1(choice.Name));
      action->setCheckable(true);
      group->addAction(action);
      // The choice's value is captured, so the handler receives '.' or ',' as a character code, or
      // 0 or 1 for the unit.
      connect(action, &QAction::triggered, this, [choose, value = choice.Value] { choose(value); });
    }
    connect(options, &QMenu::aboutToShow, this, [group, choices, current] {
      const int value = current();
      const QList<QAction*> actions = group->actions();
      // The group lists its actions in the order the choices were added, so position i matches
      // choices[i] and only the matching action is checked.
      for (qsizetype i = 0; i < actions.size(); ++i) actions[i]->setChecked(choices[static_cast<size_t>(i)].Value == value);
    });
  };
  TORBSettings& settings = FMain.Core().Settings();
  addGroup(QStringLiteral("Decimal separator window"),
           {{"point", "ActionDecSepWinPoint", '.'}, {"comma", "ActionDecSepWinComma", ','}},
           [&settings] { return int{settings.FormatSettingsWin().DecimalSeparator}; },
           [this](int value) { FMain.SetDecSepWinExecute(static_cast<char>(value)); });
  addGroup(QStringLiteral("Decimal separator log files"),
           {{"point", "ActionDecSepLogPoint", '.'}, {"comma", "ActionDecSepLogComma", ','}},
           [&settings] { return int{settings.FormatSettingsLog().DecimalSeparator}; },
           [this](int value) { FMain.SetDecSepLogExecute(static_cast<char>(value)); });
  addGroup(QStringLiteral("Temperature unit"), {{"°C", "ActionTempUnitC", 0}, {"°F", "ActionTempUnitF", 1}},
           [&settings] { return static_cast<int>(settings.TempUnit()); },
           [this](int value) { FMain.SetTempUnitExecute(value); });
}

// Shared by the scrambler and device actions: it runs the command inside WithSession for the
// counter at index.
void MainMenus::SendCommand(int index, const std::string& command, const std::string& caption) {
  FMain.Core().WithSession(index, [&](TQMSessionItem& session) { session.SetCommand(command, caption); });
}

void MainMenus::AddSourceItems(QMenu* menu, TQMSessionItem& session, TSessionActions& actions) {
  // Builds one counter session's items into menu and records the stateful actions in actions.
  const int index = session.Index();
  QMenu* modes = menu->addMenu(QStringLiteral("&Mode"));
  actions.Modes = new QActionGroup(modes);
  // Professional mode offers all eight mode captions; otherwise only the first kModes.
  const int modeCount = FProfessional ? kModesProfessional : kModes;
  for (int mode = 0; mode < modeCount; ++mode) {
    QAction* action = AddAction(modes, QString::fromLatin1(kModeCaptions[static_cast<size_t>(mode)]),
                                "ActionMode" + IntToText(mode), index);
    action->setCheckable(true);
    actions.Modes->addAction(action);
    connect(action, &QAction::triggered, this, [this, index, mode] {
      FMain.Core().WithSession(index, [mode](TQMSessionItem& s) { s.SetModeCommand(mode); });
    });
  }
  AddRateItems(menu, index, session.RangeInterval().minI, session.RangeInterval().maxI, actions, false);
  QMenu* scrambler = menu->addMenu(QStringLiteral("&Scrambler"));
  actions.Scrambler = new QActionGroup(scrambler);
  // The disabled "in use" entry is first in the group. UpdateChecks checks it when the device
  // reports scrambler value 3, which the user cannot choose.
  QAction* inUse = AddAction(scrambler, QStringLiteral("in use"), "ActionScramblerInUse", index);
  inUse->setCheckable(true);
  inUse->setEnabled(false);
  actions.Scrambler->addAction(inUse);
  constexpr std::array<const char*, 3> kScramblerCaptions = {"Off", "Auto", "Trim"};
  for (size_t choice = 0; choice < kScramblerCaptions.size(); ++choice) {
    QAction* action = AddAction(scrambler, QString::fromLatin1(kScramblerCaptions[choice]),
                                "ActionScrambler" + std::string(kScramblerCaptions[choice]), index);
    action->setCheckable(true);
    actions.Scrambler->addAction(action);
    // choice indexes kCmdScrambler in the same order as the captions: Off, Auto, Trim.
    const std::string command(1, kCmdScrambler[choice]);
    const std::string caption = kScramblerCaptions[choice];
    connect(action, &QAction::triggered, this, [this, index, command, caption] { SendCommand(index, command, caption); });
  }
  scrambler->addSeparator();
  AddInfoMark(scrambler, index, kScramblerPanel, "ActionScramblerInfo", actions);
  QMenu* ppi = menu->addMenu(QStringLiteral("&PPI"));
  actions.UsePPI = AddAction(ppi, QStringLiteral("Use PPI"), "ActionUsePPI", index);
  actions.UsePPI->setCheckable(true);
  // triggered passes the new check state, so the command follows the mark.
  connect(actions.UsePPI, &QAction::triggered, this, [this, index](bool use) {
    FMain.Core().WithSession(index, [use](TQMSessionItem& s) { s.SendPPICommand(use); });
  });
  ppi->addSeparator();
  AddInfoMark(ppi, index, kPPIPanel, "ActionPPIInfo", actions);
  menu->addSeparator();
  actions.LocalServer = AddAction(menu, QStringLiteral("Run Local Server ..."), "ActionLocalServer", index);
  actions.LocalServer->setCheckable(true);
  // The check mark shows the server's state, which only the dialog changes.
  connect(actions.LocalServer, &QAction::triggered, this, [this, index] {
    // Qt has already flipped the mark on click; UpdateChecks then resets it to the server's real
    // state.
    FMain.LocalServerExecute(index);
    UpdateChecks();
  });
  menu->addSeparator();
  AddChannelColorsItem(menu, index);
  // Counter items unless the device delivers LTV data only, LTV items unless
  // it delivers counter data only.
  const bool counter = !session.LTVonly();
  // A session flagged neither way gets both sets of items.
  const bool ltv = !session.ORConly();
  const auto addItem = [this, menu, index](const char* caption, const char* name, std::function<void()> execute) {
    connect(AddAction(menu, QString::fromLatin1(caption), name, index), &QAction::triggered, this, std::move(execute));
  };
  if (counter) {
    addItem("Clock Warnings...", "ActionClockWarnings", [this, index] { FMain.ClockWarningsExecute(index); });
    addItem("Digital-Input Names...", "ActionDigitalInputNames",
            [this, index] { FMain.DigitalInputNamesExecute(index); });
    addItem("Nominal Frequencies...", "ActionNominalFrequencies",
            [this, index] { FMain.NominalFrequenciesExecute(index); });
    addItem("ORC High Resolution Channels...", "ActionHighResolution",
            [this, index] { FMain.HighResolutionExecute(index); });
  }
  if (ltv) addItem("LTV Calibration...", "ActionLtvCalibration", [this, index] { FMain.LtvCalibrationExecute(index); });
  if (counter) {
    QMenu* allan = menu->addMenu(QStringLiteral("&Allan Deviation"));
    connect(AddAction(allan, QStringLiteral("Restart Calculation"), "ActionAllanRestart", index), &QAction::triggered,
            this, [this, index] { FMain.Core().WithSession(index, [](TQMSessionItem& s) { s.ORC_DM().ResetAllan(); }); });
    connect(AddAction(allan, QStringLiteral("Clear Min-/Max Values"), "ActionAllanClear", index), &QAction::triggered,
            this, [this, index] {
              FMain.Core().WithSession(index, [](TQMSessionItem& s) { s.ORC_DM().ResetAllanPersist(-1); });
            });
    connect(AddAction(allan, QStringLiteral("Configuration..."), "ActionAllanConfiguration", index),
            &QAction::triggered, this, [this, index] { FMain.AllanConfigurationExecute(index); });
    allan->addSeparator();
    AddInfoMark(allan, index, kAllanPanel, "ActionAllanInfo", actions);
    connect(AddAction(menu, QStringLiteral("Virtual ORC Channels..."), "ActionVirtualORC", index), &QAction::triggered,
            this, [this, index] { FMain.VirtualChannelsExecute(index, false); });
  }
  if (ltv) {
    connect(AddAction(menu, QStringLiteral("Virtual LTV Channels..."), "ActionVirtualLTV", index), &QAction::triggered,
            this, [this, index] { FMain.VirtualChannelsExecute(index, true); });
  }
  menu->addSeparator();
  AddConnectionItems(menu, index);
}

void MainMenus::AddRateItems(QMenu* menu, int index, int lowest, int highest, TSessionActions& actions, bool sensor) {
  QMenu* rates = menu->addMenu(QStringLiteral("&Interval"));
  actions.Rates = new QActionGroup(rates);
  // The device's range is clamped to the known intervals, so lowest -1 and highest 100 give 0 to
  // kIntervalCount - 1.
  for (int rate = std::max(lowest, 0); rate <= std::min(highest, kIntervalCount - 1); ++rate) {
    const std::string_view caption = IntervalIndexToText(rate);
    QAction* action = AddAction(rates, QString::fromLatin1(caption.data(), static_cast<int>(caption.size())),
                                "ActionRate" + IntToText(rate), index);
    action->setCheckable(true);
    // The rate is stored as data because the first action need not be interval 0; UpdateChecks
    // matches actions by it.
    action->setData(rate);
    actions.Rates->addAction(action);
    // sensor decides which kind of session receives the command.
    connect(action, &QAction::triggered, this, [this, index, rate, sensor] {
      if (sensor) FMain.Core().WithSensorSession(index, [rate](TSensorSessionBase& s) { s.SetRateCommand(rate); });
      else FMain.Core().WithSession(index, [rate](TQMSessionItem& s) { s.SetRateCommand(rate); });
    });
  }
}

QAction* MainMenus::AddInfoMark(QMenu* menu, int index, int panel, const std::string& name, TSessionActions& actions) {
  QAction* mark = AddAction(menu, QStringLiteral("Show in Info Box"), name, index);
  mark->setCheckable(true);
  connect(mark, &QAction::triggered, this, [this, index, panel](bool shown) { FMain.Infos().ShowPanel(index, panel, shown); });
  // Recorded with its panel so UpdateChecks can enable and check it from the session's information
  // window.
  actions.InfoMarks.emplace_back(panel, mark);
  return mark;
}

void MainMenus::AddChannelColorsItem(QMenu* menu, int index) {
  connect(AddAction(menu, QStringLiteral("Channel Colors/Names..."), "ActionChannelColors", index), &QAction::triggered,
          this, [this, index] { FMain.ChannelColorsExecute(index); });
}

void MainMenus::AddConnectionItems(QMenu* menu, int index) {
  connect(AddAction(menu, QStringLiteral("&Change Source..."), "ActionChangeSource", index), &QAction::triggered, this,
          [this, index] { FMain.ChangeSourceExecute(index); });
  connect(AddAction(menu, QStringLiteral("Re-Open Source"), "ActionReOpenSource", index), &QAction::triggered, this,
          [this, index] { FMain.ReopenSourceExecute(index); });
  connect(AddAction(menu, QStringLiteral("Remove Source"), "ActionRemoveSource", index), &QAction::triggered, this,
          [this, index] { FMain.RemoveSourceExecute(index); });
}

void MainMenus::AddSensorItems(QMenu* menu, int index, TSessionActions& actions) {
  // Called only for slots where Session is null and AnySession is not, so the sensor session is
  // dereferenced unchecked.
  const TRange& range = FMain.Core().SensorSession(index)->RangeInterval();
  AddRateItems(menu, index, range.minI, range.maxI, actions, true);
  menu->addSeparator();
  AddChannelColorsItem(menu, index);
  connect(AddAction(menu, QStringLiteral("Sensor Warnings..."), "ActionSensorWarnings", index), &QAction::triggered,
          this, [this, index] { FMain.SensorWarningsExecute(index); });
  menu->addSeparator();
  AddConnectionItems(menu, index);
}

void MainMenus::AddDeviceActions(QMenu* menu, int index) {
  // Each action sends its command byte as a one-character string, along with its caption.
  for (const TDeviceAction& device : kDeviceActions) {
    const std::string command(1, device.Command);
    const std::string caption = device.Caption;
    QAction* action = AddAction(menu, QString::fromLatin1(device.Caption), device.Name, index);
    // "Sync Enable" is checked when used, until the counter syncs again.
    const bool sync = std::string_view(device.Name) == kSyncEnableName;
    action->setCheckable(sync);
    connect(action, &QAction::triggered, this, [this, index, command, caption, action, sync] {
      // The mark is set before the command is sent and is cleared by SetReSync.
      if (sync) action->setChecked(true);
      SendCommand(index, command, caption);
    });
  }
}

void MainMenus::SetReSync(int index) {
  // Uses the same naming as AddAction: "ActionSyncEnable" for index 0, "ActionSyncEnable_2" for
  // index 2.
  const std::string name = index > 0 ? std::string(kSyncEnableName) + "_" + IntToText(index) : kSyncEnableName;
  // findChild searches all descendants of the main window, so the action is found inside
  // per-session submenus too.
  QAction* action = FMain.findChild<QAction*>(QString::fromStdString(name));
  if (action == nullptr) {
    LogDebug(FMain.Core().LogId(), "TMainForm.SetReSync[" + IntToText(index) + "]: ActionSyncEnable not found");
    return;
  }
  action->setChecked(false);
}

void MainMenus::Rebuild() {
  ClearMenu(*FSource);
  ClearMenu(*FAction);
  // The stored actions belonged to the menus just cleared.
  FSessions.clear();
  TAppCore& core = FMain.Core();
  int sessionCount = 0;
  // Counts only occupied slots; with more than one, each session gets its own submenu.
  for (int index = 0; index < core.SessionCount(); ++index) sessionCount += core.AnySession(index) != nullptr ? 1 : 0;
  const bool grouped = sessionCount > 1;
  for (int index = 0; index < core.SessionCount(); ++index) {
    const TSessionItem* any = core.AnySession(index);
    if (any == nullptr) continue;
    TSessionActions actions;
    actions.Index = index;
    QMenu* source = FSource;
    if (grouped) {
      source = FSource->addMenu(SessionCaption(*any));
      // The submenu is named "SourceMenu_" plus the index.
      source->setObjectName(QString::fromStdString("SourceMenu_" + IntToText(index)));
    }
    if (TQMSessionItem* session = core.Session(index)) {
      AddSourceItems(source, *session, actions);
      // Device commands exist for counter sessions only.
      AddDeviceActions(grouped ? FAction->addMenu(SessionCaption(*session)) : FAction, index);
    } else {
      actions.Sensor = true;
      AddSensorItems(source, index, actions);
    }
    FSessions.push_back(std::move(actions));
  }
  FSource->addSeparator();
  // Re-added after every clear; QMenu::clear does not delete it because this object owns it.
  FSource->addAction(FNewSource);
  if (FInternTest != nullptr) {
    bool anyCounter = false;
    // Intern: Test is enabled only when at least one counter session exists.
    for (int index = 0; index < core.SessionCount(); ++index) anyCounter = anyCounter || core.Session(index) != nullptr;
    FInternTest->setEnabled(anyCounter);
  }
  // RebuildLogging adds the log marks to FSessions, so it must run before UpdateChecks.
  RebuildDevices(grouped);
  RebuildLogging();
  UpdateChecks();
  // InfoWindows::Sync runs on this signal, after the marks were set. Marks for a window created
  // there get their state when a menu next opens.
  emit Rebuilt();
}

void MainMenus::RebuildDevices(bool grouped) {
  ClearMenu(*FDevices);
  TAppCore& core = FMain.Core();
  for (int index = 0; index < core.SessionCount(); ++index) {
    TQMSessionItem* session = core.Session(index);
    if (session == nullptr) continue;
    // Only counter sessions get device items.
    QMenu* menu = grouped ? FDevices->addMenu(SessionCaption(*session)) : FDevices;
    QAction* config = AddAction(menu, QStringLiteral("Config Device..."), "ActionConfigDevice", index);
    connect(config, &QAction::triggered, &FMain, [this, index] { FMain.ConfigDeviceExecute(index); });
    QAction* info = AddAction(menu, QStringLiteral("Devices Info..."), "ActionDevicesInfo", index);
    connect(info, &QAction::triggered, &FMain, [this, index] { FMain.DevicesInfoExecute(index); });
  }
}

void MainMenus::RebuildLogging() {
  ClearMenu(*FLogging);
  QAction* add = FLogging->addAction(QStringLiteral("New Log Configuration..."));
  add->setObjectName(QStringLiteral("ActionNewLogConfiguration"));
  connect(add, &QAction::triggered, &FMain, [this] { FMain.NewLogConfigurationExecute(); });
  QMenu* marks = FLogging->addMenu(QStringLiteral("Show in Info Box"));
  TAppCore& core = FMain.Core();
  for (TSessionActions& actions : FSessions) {
    // The marks of the menu just cleared are gone with it.
    std::erase_if(actions.InfoMarks, [](const auto& mark) { return mark.first == kLogPanel; });
    const TSessionItem* session = core.AnySession(actions.Index);
    if (session == nullptr) continue;
    QAction* mark = AddInfoMark(marks, actions.Index, kLogPanel, "ActionLogInfo", actions);
    // In this submenu each mark shows the session caption instead of "Show in Info Box".
    mark->setText(SessionCaption(*session));
  }
  QAction* root = FLogging->addAction(QStringLiteral("Root Folder..."));
  root->setObjectName(QStringLiteral("ActionLogRootFolder"));
  root->setToolTip(QStringLiteral("Select root folder for debug and logging files"));
  connect(root, &QAction::triggered, &FMain, [this] { FMain.LogRootFolderExecute(); });
  QAction* time = FLogging->addAction(QStringLiteral("Time settings..."));
  time->setObjectName(QStringLiteral("ActionLogTimeSettings"));
  connect(time, &QAction::triggered, &FMain, [this] { FMain.LogTimeSettingsExecute(); });
  QAction* debug = FLogging->addAction(QStringLiteral("Debug Files..."));
  debug->setObjectName(QStringLiteral("ActionDebugFiles"));
  connect(debug, &QAction::triggered, &FMain, [this] { FMain.DebugFilesExecute(); });
  FLogging->addSeparator();
  const TORB_MultiSampler& sampler = core.Sampler();
  for (int dIndex = 0; dIndex < sampler.SlotCount(); ++dIndex) {
    const std::unique_ptr<TLogDefinition> definition = sampler.CopyDefinition(dIndex);
    if (definition == nullptr) continue;
    // Slot 0 is shown as entry 1; the caption is built from the definition's file name and the
    // executable path.
    QMenu* entry = FLogging->addMenu(
        QString::fromStdString(LogMenuCaption(dIndex + 1, definition->FileName(), core.Settings().ExePath())));
    // Slot 0 gives "LogMenu_1".
    entry->setObjectName(QString::fromStdString("LogMenu_" + IntToText(dIndex + 1)));
    entry->menuAction()->setCheckable(true);
    entry->menuAction()->setChecked(definition->Enabled());
    // The state is fixed when the menu is built: the item switches to the opposite of the state
    // shown then, so the menu must be rebuilt after the log opens or closes.
    const bool open = definition->Enabled();
    QAction* toggle = entry->addAction(open ? QStringLiteral("Close Log File") : QStringLiteral("Open Log File"));
    connect(toggle, &QAction::triggered, &FMain, [this, dIndex, open] { FMain.SetLogFileOpenExecute(dIndex, !open); });
    connect(entry->addAction(QStringLiteral("Change Log Configuration...")), &QAction::triggered, &FMain,
            [this, dIndex] { FMain.ChangeLogConfigurationExecute(dIndex); });
    connect(entry->addAction(QStringLiteral("Remove Log Configuration")), &QAction::triggered, &FMain,
            [this, dIndex] { FMain.RemoveLogConfigurationExecute(dIndex); });
  }
}

void MainMenus::UpdateChecks() {
  TAppCore& core = FMain.Core();
  for (const TSessionActions& actions : FSessions) {
    // -1 matches no interval action, so a slot holding neither session kind keeps its marks.
    int rate = -1;
    if (const TQMSessionItem* session = core.Session(actions.Index)) {
      const QList<QAction*> modes = actions.Modes->actions();
      // A mode outside the listed actions, such as a professional mode outside professional mode,
      // leaves the group unchanged.
      if (session->Mode() < modes.size()) modes[session->Mode()]->setChecked(true);
      rate = session->IntervalIndex();
      // "in use" stands first, before "Off", "Auto", "Trim".
      const QList<QAction*> scrambler = actions.Scrambler->actions();
      // Device value 3 maps to "in use" at position 0; values 0, 1 and 2 map to Off, Auto and Trim
      // at positions 1 to 3.
      const int scramblerIndex = session->ScramblerIndex() == 3 ? 0 : session->ScramblerIndex() + 1;
      if (scramblerIndex < scrambler.size()) scrambler[scramblerIndex]->setChecked(true);
      // PPI index 1 checks Use PPI, and index 3 disables it.
      actions.UsePPI->setChecked(session->PPIIndex() == 1);
      actions.UsePPI->setEnabled(session->PPIIndex() != 3);
      actions.LocalServer->setChecked(session->LocalTcpServerRunning());
    } else if (TSensorSessionBase* sensor = core.SensorSession(actions.Index)) {
      rate = sensor->RateIndex();
    }
    for (QAction* action : actions.Rates->actions()) {
      // The group is exclusive, so checking the matching action clears the others.
      if (action->data().toInt() == rate) action->setChecked(true);
    }
    const InfoChild* info = FMain.Infos().Child(actions.Index);
    for (const auto& [panel, mark] : actions.InfoMarks) {
      // A mark is usable only while the session's information window exists and has that panel.
      mark->setEnabled(info != nullptr && info->HasPanel(panel));
      mark->setChecked(info != nullptr && info->PanelVisible(panel));
    }
  }
}

}  // namespace orb
