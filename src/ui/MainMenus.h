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
    QActionGroup* Modes = nullptr;
    QActionGroup* Rates = nullptr;
  };

  MainMenus(MainWindow& window, bool professional);

  // Builds the session parts of the menus again from the session list.
  void Rebuild();
  // Check marks for mode and interval from the sessions' current state.
  void UpdateChecks();
  // The counter of session `index` synchronised again: its "Sync Enable"
  // loses its check mark.
  void SetReSync(int index);
  // "Clear Messages" and "Save Messages" serve the active message window.
  void SetMessageActionsEnabled(bool enabled);

  QMenu& SourceMenu() const { return *FSource; }
  QMenu& ActionMenu() const { return *FAction; }
  QMenu& WindowMenu() const { return *FWindows; }
  const std::vector<TSessionActions>& Sessions() const { return FSessions; }

 signals:
  // The session list or a session's connection changed.
  void Rebuilt();

 private:
  QAction* AddAction(QMenu* menu, const QString& caption, const std::string& name, int index);
  // The items of the sensor sessions, in submenus when `grouped`.
  void AddSensorItems(bool grouped);
  void AddSourceItems(QMenu* menu, TQMSessionItem& session, TSessionActions& actions);
  void AddDeviceActions(QMenu* menu, int index);
  // "Decimal separator window", "Decimal separator log files", "Temperature unit".
  void AddOptionChoices(QMenu* options);
  void SendCommand(int index, const std::string& command, const std::string& caption);

  MainWindow& FMain;
  bool FProfessional;
  QMenu* FSource;
  QMenu* FAction;
  QMenu* FWindows;
  QMenu* FHelp;
  QAction* FNewSource;
  QAction* FClearMessages = nullptr;
  QAction* FSaveMessages = nullptr;
  std::vector<TSessionActions> FSessions;
};

}  // namespace orb
