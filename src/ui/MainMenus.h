#pragma once
// The main window's menu bar. Every session gets its own copies of the
// session actions (mode, interval, device commands, re-open/remove):
// with one session they stand directly in "&Source" and "&Action", with more
// each session has a submenu there. Each session has its own exclusive
// groups for mode and interval, so choosing for one leaves the others alone.
// A copy is named like its template, with "_" + the session index for
// sessions after the first.

#include <QObject>
#include <string>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;

namespace orb {

class MainWindow;
class TQMSessionItem;

class MainMenus : public QObject {
  Q_OBJECT

 public:
  static constexpr int kModesProfessional = 8;
  static constexpr int kModes = 6;

  struct TSessionActions {
    int Index = -1;
    bool Sensor = false;
    QActionGroup* Modes = nullptr;  // counters only
    QActionGroup* Rates = nullptr;
    // "in use", "Off", "Auto", "Trim"; counters only.
    QActionGroup* Scrambler = nullptr;
    QAction* UsePPI = nullptr;
    QAction* LocalServer = nullptr;  // checked while the server runs
    // "Show in Info Box" of "&Scrambler", "&PPI" and "&Allan Deviation", with
    // their panel numbers.
    std::vector<std::pair<int, QAction*>> InfoMarks;
  };

  MainMenus(MainWindow& window, bool professional);

  // Builds the session parts of the menus again from the session list.
  void Rebuild();
  // "&Logging" again from the log definitions and the sessions.
  void RebuildLogging();
  // Check marks for mode, interval, scrambler, PPI and the information
  // windows' panels from the sessions' current state.
  void UpdateChecks();
  // The counter of session `index` synchronised again: its "Sync Enable"
  // loses its check mark.
  void SetReSync(int index);
  // "Clear Messages" and "Save Messages" serve the active message window.
  void SetMessageActionsEnabled(bool enabled);
  // "Change Window Settings..." and "Center values..." for the active view.
  void SetViewActionsEnabled(bool change, bool center);

  QMenu& SourceMenu() const { return *FSource; }
  QMenu& ActionMenu() const { return *FAction; }
  QMenu& WindowMenu() const { return *FWindows; }
  QMenu& LoggingMenu() const { return *FLogging; }
  QMenu& DevicesMenu() const { return *FDevices; }
  const std::vector<TSessionActions>& Sessions() const { return FSessions; }

 signals:
  // The session list or a session's connection changed.
  void Rebuilt();

 private:
  QAction* AddAction(QMenu* menu, const QString& caption, const std::string& name, int index);
  void AddSensorItems(QMenu* menu, int index, TSessionActions& actions);
  void AddSourceItems(QMenu* menu, TQMSessionItem& session, TSessionActions& actions);
  // The interval items of the session's range.
  void AddRateItems(QMenu* menu, int index, int lowest, int highest, TSessionActions& actions, bool sensor);
  void AddChannelColorsItem(QMenu* menu, int index);
  // "&Change Source...", "Re-Open Source", "Remove Source".
  void AddConnectionItems(QMenu* menu, int index);
  // A "Show in Info Box" item for `panel` of the session's information window.
  QAction* AddInfoMark(QMenu* menu, int index, int panel, const std::string& name, TSessionActions& actions);
  void AddDeviceActions(QMenu* menu, int index);
  // "&Devices": "Config Device..." and "Devices Info..." of each counter
  // session.
  void RebuildDevices(bool grouped);
  // "Decimal separator window", "Decimal separator log files", "Temperature unit".
  void AddOptionChoices(QMenu* options);
  void SendCommand(int index, const std::string& command, const std::string& caption);

  MainWindow& FMain;
  bool FProfessional;
  QMenu* FSource;
  QMenu* FAction;
  QMenu* FWindows;
  QMenu* FLogging;
  QMenu* FDevices;
  QMenu* FHelp;
  QAction* FNewSource;
  QAction* FClearMessages = nullptr;
  QAction* FSaveMessages = nullptr;
  QAction* FChangeWindow = nullptr;
  QAction* FCenterValues = nullptr;
  QAction* FInternTest = nullptr;  // professional mode
  QAction* FNewDigitalInputs = nullptr;
  std::vector<TSessionActions> FSessions;
};

}  // namespace orb
