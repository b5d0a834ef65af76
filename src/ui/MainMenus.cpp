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
#include "session/ORB_Sessions.h"
#include "ui/MainWindow.h"
#include "ui/dialogs/MemoryState.h"
#include "ui/views/ViewBase.h"

namespace orb {
namespace {

constexpr std::array<const char*, MainMenus::kModesProfessional> kModeCaptions = {
    "Phase",           "Phase Average",       "Frequency", "Frequency Average",
    "Phase Difference", "Phase Avg Difference", "Raw Data",  "Raw Data Average"};

// The device commands of "&Action": caption, template name, command byte.
struct TDeviceAction {
  const char* Caption;
  const char* Name;
  char Command;
};
constexpr const char* kSyncEnableName = "ActionSyncEnable";
constexpr std::array<TDeviceAction, 4> kDeviceActions = {{{"Sync Enable", "ActionSyncEnable", '\x0F'},
                                                          {"Diff Reset", "ActionDiffReset", '\x0A'},
                                                          {"Clear Buffer", "ActionClearBuffer", '\x80'},
                                                          {"Version", "ActionVersion", '\x01'}}};

QString SessionCaption(const TSessionItem& session) {
  const std::string name = session.FriendlyName().empty() ? session.Letter() : session.Letter() + ": " + session.FriendlyName();
  return QString::fromStdString(name);
}

}  // namespace

MainMenus::MainMenus(MainWindow& window, bool professional)
    : QObject(&window),
      FMain(window),
      FProfessional(professional),
      FSource(window.menuBar()->addMenu(QStringLiteral("&Source"))),
      FAction(nullptr),
      FWindows(window.menuBar()->addMenu(QStringLiteral("&Window"))),
      FHelp(nullptr),
      FNewSource(new QAction(QStringLiteral("&New Source..."), this)) {
  FAction = window.menuBar()->addMenu(QStringLiteral("&Action"));
  QMenu* logging = window.menuBar()->addMenu(QStringLiteral("&Logging"));
  QMenu* options = window.menuBar()->addMenu(QStringLiteral("&Options"));
  FHelp = window.menuBar()->addMenu(QStringLiteral("&Help"));
  const struct {
    const char* Caption;
    const char* Name;
    void (MainWindow::*Execute)();
  } optionActions[] = {{"Email Notifications...", "ActionEmailNotifications", &MainWindow::EmailNotificationsExecute},
                       {"Config Email Server...", "ActionConfigEmailServer", &MainWindow::ConfigEmailServerExecute},
                       {"Popup Message Notifications...", "ActionPopupNotifications",
                        &MainWindow::PopupNotificationsExecute}};
  AddOptionChoices(options);
  for (const auto& option : optionActions) {
    QAction* action = options->addAction(QString::fromLatin1(option.Caption));
    action->setObjectName(QString::fromLatin1(option.Name));
    connect(action, &QAction::triggered, &FMain, option.Execute);
  }
  QAction* root = logging->addAction(QStringLiteral("Root Folder..."));
  root->setObjectName(QStringLiteral("ActionLogRootFolder"));
  root->setToolTip(QStringLiteral("Select root folder for debug and logging files"));
  connect(root, &QAction::triggered, &window, [this] { FMain.LogRootFolderExecute(); });
  // The menu bar's order: "&Source", "&Window", "&Action", "&Logging", "&Help".
  window.menuBar()->insertMenu(FAction->menuAction(), FWindows);
  FNewSource->setObjectName(QStringLiteral("ActionNewSource"));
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
  QAction* odi = FWindows->addAction(QStringLiteral("New Digital Inputs Window"));
  odi->setObjectName(QStringLiteral("ActionNewODI"));
  connect(odi, &QAction::triggered, &window, [this] { FMain.NewSessionViewExecute(vkODI); });
  if (professional) {
    QAction* heartbeat = FWindows->addAction(QStringLiteral("New Heartbeat Window"));
    heartbeat->setObjectName(QStringLiteral("ActionNewHeartbeat"));
    connect(heartbeat, &QAction::triggered, &window, [this] { FMain.NewSessionViewExecute(vkDebug); });
  }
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
  for (const bool german : {false, true}) {
    QAction* action = manual->addAction(german ? QStringLiteral("German") : QStringLiteral("English"));
    action->setObjectName(german ? QStringLiteral("ActionManualGerman") : QStringLiteral("ActionManualEnglish"));
    connect(action, &QAction::triggered, &window, [this, german] { FMain.ManualExecute(german); });
  }
  FHelp->addSeparator();
  if (professional) {
    QAction* memory = FHelp->addAction(QStringLiteral("Memory State"));
    memory->setObjectName(QStringLiteral("ActionMemoryState"));
    connect(memory, &QAction::triggered, &window, [this] {
      const QString point = QLocale::system().decimalPoint();
      auto* state = new MemoryState(&FMain, ReadMemoryStats,
                                    NumberFormat::WithDecimalSeparator(point.isEmpty() ? '.' : point[0].toLatin1()));
      state->setAttribute(Qt::WA_DeleteOnClose);
      state->show();
    });
  }
  connect(FSource, &QMenu::aboutToShow, this, &MainMenus::UpdateChecks);
  Rebuild();
}

void MainMenus::SetMessageActionsEnabled(bool enabled) {
  FClearMessages->setEnabled(enabled);
  FSaveMessages->setEnabled(enabled);
}

QAction* MainMenus::AddAction(QMenu* menu, const QString& caption, const std::string& name, int index) {
  QAction* action = menu->addAction(caption);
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
  const auto addGroup = [this, options](const QString& caption, std::vector<TChoice> choices,
                                        std::function<int()> current, std::function<void(int)> choose) {
    QMenu* menu = options->addMenu(caption);
    auto* group = new QActionGroup(menu);
    for (const TChoice& choice : choices) {
      QAction* action = menu->addAction(QString::fromUtf8(choice.Caption));
      action->setObjectName(QString::fromLatin1(choice.Name));
      action->setCheckable(true);
      group->addAction(action);
      connect(action, &QAction::triggered, this, [choose, value = choice.Value] { choose(value); });
    }
    connect(options, &QMenu::aboutToShow, this, [group, choices, current] {
      const int value = current();
      const QList<QAction*> actions = group->actions();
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

void MainMenus::SendCommand(int index, const std::string& command, const std::string& caption) {
  FMain.Core().WithSession(index, [&](TQMSessionItem& session) { session.SetCommand(command, caption); });
}

void MainMenus::AddSourceItems(QMenu* menu, TQMSessionItem& session, TSessionActions& actions) {
  const int index = session.Index();
  QMenu* modes = menu->addMenu(QStringLiteral("&Mode"));
  actions.Modes = new QActionGroup(modes);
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
  QMenu* rates = menu->addMenu(QStringLiteral("&Interval"));
  actions.Rates = new QActionGroup(rates);
  const TRange& range = session.RangeInterval();
  for (int rate = std::max(range.minI, 0); rate <= std::min(range.maxI, kIntervalCount - 1); ++rate) {
    const std::string_view caption = IntervalIndexToText(rate);
    QAction* action = AddAction(rates, QString::fromLatin1(caption.data(), static_cast<int>(caption.size())),
                                "ActionRate" + IntToText(rate), index);
    action->setCheckable(true);
    action->setData(rate);
    actions.Rates->addAction(action);
    connect(action, &QAction::triggered, this, [this, index, rate] {
      FMain.Core().WithSession(index, [rate](TQMSessionItem& s) { s.SetRateCommand(rate); });
    });
  }
  menu->addSeparator();
  connect(AddAction(menu, QStringLiteral("Clock Warnings..."), "ActionClockWarnings", index), &QAction::triggered,
          this, [this, index] { FMain.ClockWarningsExecute(index); });
  menu->addSeparator();
  connect(AddAction(menu, QStringLiteral("&Change Source..."), "ActionChangeSource", index), &QAction::triggered, this,
          [this, index] { FMain.ChangeSourceExecute(index); });
  connect(AddAction(menu, QStringLiteral("Re-Open Source"), "ActionReOpenSource", index), &QAction::triggered, this,
          [this, index] { FMain.ReopenSourceExecute(index); });
  connect(AddAction(menu, QStringLiteral("Remove Source"), "ActionRemoveSource", index), &QAction::triggered, this,
          [this, index] { FMain.RemoveSourceExecute(index); });
}

void MainMenus::AddSensorItems(bool grouped) {
  for (int index = 0; index < FMain.Core().SessionCount(); ++index) {
    if (FMain.Core().SensorSession(index) == nullptr) continue;
    QMenu* source = FSource;
    if (grouped) {
      source = FSource->addMenu(SessionCaption(*FMain.Core().SensorSession(index)));
      source->setObjectName(QString::fromStdString("SourceMenu_" + IntToText(index)));
    }
    connect(AddAction(source, QStringLiteral("Sensor Warnings..."), "ActionSensorWarnings", index),
            &QAction::triggered, this, [this, index] { FMain.SensorWarningsExecute(index); });
  }
}

void MainMenus::AddDeviceActions(QMenu* menu, int index) {
  for (const TDeviceAction& device : kDeviceActions) {
    const std::string command(1, device.Command);
    const std::string caption = device.Caption;
    QAction* action = AddAction(menu, QString::fromLatin1(device.Caption), device.Name, index);
    // "Sync Enable" is checked when used, until the counter syncs again.
    const bool sync = std::string_view(device.Name) == kSyncEnableName;
    action->setCheckable(sync);
    connect(action, &QAction::triggered, this, [this, index, command, caption, action, sync] {
      if (sync) action->setChecked(true);
      SendCommand(index, command, caption);
    });
  }
}

void MainMenus::SetReSync(int index) {
  const std::string name = index > 0 ? std::string(kSyncEnableName) + "_" + IntToText(index) : kSyncEnableName;
  QAction* action = FMain.findChild<QAction*>(QString::fromStdString(name));
  if (action == nullptr) {
    LogDebug(FMain.Core().LogId(), "TMainForm.SetReSync[" + IntToText(index) + "]: ActionSyncEnable not found");
    return;
  }
  action->setChecked(false);
}

void MainMenus::Rebuild() {
  FSource->clear();
  FAction->clear();
  FSessions.clear();
  std::vector<TQMSessionItem*> sessions;
  for (int index = 0; index < FMain.Core().SessionCount(); ++index) {
    if (TQMSessionItem* session = FMain.Core().Session(index)) sessions.push_back(session);
  }
  size_t sensorCount = 0;
  for (int index = 0; index < FMain.Core().SessionCount(); ++index) {
    sensorCount += FMain.Core().SensorSession(index) != nullptr ? 1 : 0;
  }
  const bool grouped = sessions.size() + sensorCount > 1;
  for (TQMSessionItem* session : sessions) {
    TSessionActions actions;
    actions.Index = session->Index();
    QMenu* source = FSource;
    QMenu* action = FAction;
    if (grouped) {
      source = FSource->addMenu(SessionCaption(*session));
      source->setObjectName(QString::fromStdString("SourceMenu_" + IntToText(session->Index())));
      action = FAction->addMenu(SessionCaption(*session));
    }
    AddSourceItems(source, *session, actions);
    AddDeviceActions(action, session->Index());
    FSessions.push_back(actions);
  }
  AddSensorItems(grouped);
  FSource->addSeparator();
  FSource->addAction(FNewSource);
  UpdateChecks();
  emit Rebuilt();
}

void MainMenus::UpdateChecks() {
  for (const TSessionActions& actions : FSessions) {
    const TQMSessionItem* session = FMain.Core().Session(actions.Index);
    if (session == nullptr) continue;
    const QList<QAction*> modes = actions.Modes->actions();
    if (session->Mode() < modes.size()) modes[session->Mode()]->setChecked(true);
    for (QAction* rate : actions.Rates->actions()) {
      if (rate->data().toInt() == session->IntervalIndex()) rate->setChecked(true);
    }
  }
}

}  // namespace orb
