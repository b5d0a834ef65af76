#pragma once
// The session information window's controls for the counter's state: mode,
// interval (cut to the session's interval range) and the PPI output with its
// offset. A choice counts only when the user made it (the combo had the
// focus; a wheel turn over an unfocused combo is ignored); it turns the
// panel's label red and runs the session's action. The device's confirmed
// state comes back through SetMode / SetRateIndex, which select without
// running actions and restore the label.
//
// The controls stand in numbered panels (display/InfoPanels.h); a panel's
// "  X  " hides it, "Show all" / "Show less" shows or hides every panel the
// session has.

#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "display/InfoPanels.h"
#include "ui/dialogs/UiSeams.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QGridLayout;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace orb {

struct TInfoActions {
  std::function<void(int mode)> Mode;
  std::function<void(int rateIndex)> Rate;
  // PPI on with the offset in ms, or off.
  std::function<void(bool use, int offsetMs)> PPI;
  std::function<void()> SyncEnable;
  std::function<void()> DiffReset;
  // 0 "Off", 1 "Auto", 2 "Trim".
  std::function<void(int scrambler)> Scrambler;
  // Opens or closes the file of log definition dIndex.
  std::function<void(int dIndex, bool open)> LogFile;
  // The professional switches of the session's debug files.
  std::function<void(bool debug, bool stream, bool testReports)> DebugSwitches;
  std::function<void()> AllanRestart;
  std::function<void()> AllanClear;
  // A panel was shown or hidden by the user (its "Show in Info Box" mark).
  std::function<void(int panel, bool visible)> PanelShown;
};

class InfoChild : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPPIOffsetLimit = 20000;
  static constexpr const char* kInvalidPPIOffset = "Invalid input PPI offset: ";

  // `minRate`..`maxRate`: the session's interval indices.
  InfoChild(const TUiSeams& seams, TInfoActions actions, bool professional, int minRate, int maxRate,
            QWidget* parent = nullptr);

  // The panels and buttons the session has; its panels keep their
  // visibility, panels it does not have are hidden.
  void SetPanelSet(const TInfoPanelSet& set);
  bool HasPanel(int panel) const;
  bool PanelVisible(int panel) const;
  // Hides or shows a panel the session has; others stay hidden.
  void ShowPanel(int panel, bool visible);
  // "Show all" runs when not every panel shows, else "Show less".
  void ShowAllOrLess();
  // The visible panels top to bottom.
  std::vector<int> PanelOrder() const;
  // "Panel_1".."Panel_7" under `prefix`; False for panels the session lacks.
  void ReadSettings(TAppSettings& settings, const std::string& prefix);
  void SaveSettings(TAppSettings& settings, const std::string& prefix) const;

  void SetMode(int mode);
  void SetRateIndex(int rateIndex);
  // 0..2 check "Off", "Auto", "Trim"; 3: the scrambler is in use elsewhere.
  void SetScramblerIndex(int scrambler);
  // One box per definition: its slot and whether its file is open.
  struct TLogEntry {
    int DefIndex = 0;
    bool Enabled = false;
  };
  void UpdateLogDefinitions(const std::vector<TLogEntry>& entries);
  // Shows the switches without running their action.
  void UpdateDebugLog(bool debug, bool stream, bool testReports);
  // -1: no LTV data yet.
  void SetLTVChannels(int count);
  int GetPPIoffset() const { return FPPIoffset; }

  QComboBox& ModeBox() const { return *FMode; }
  QComboBox& RateBox() const { return *FRate; }
  QLabel& ModeLabel() const { return *FModeLabel; }
  QLabel& RateLabel() const { return *FRateLabel; }
  QCheckBox& PPIBox() const { return *FPPI; }
  QLineEdit& PPIOffsetEdit() const { return *FPPIOffset; }
  QPushButton& ShowAllButton() const { return *FShowAll; }
  QPushButton& SyncButton() const { return *FSync; }
  QLabel& ScramblerLabel() const { return *FScramblerLabel; }
  QRadioButton& ScramblerButton(int scrambler) const { return *FScrambler[static_cast<size_t>(scrambler)]; }
  // The log boxes in definition order ("Log " + number).
  std::vector<QCheckBox*> LogBoxes() const { return FLogBoxes; }
  QCheckBox& DebugBox() const { return *FDebug; }
  QLabel& LTVLabel() const { return *FLTV; }
  QPushButton& AllanRestartButton() const { return *FAllanRestart; }
  QPushButton& AllanClearButton() const { return *FAllanClear; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Chosen(QComboBox* box, int index);
  QWidget* NewScramblerPanel();
  QWidget* NewLogPanel(bool professional);
  QWidget* NewAllanPanel();
  void SendDebugSwitches();
  bool TakePPIOffset();
  void StepPPIOffset(int delta);
  // A panel frame with its title row: caption (or `title`) and "  X  ".
  QWidget* NewPanel(int panel, QLabel* title, QWidget* body);
  void ArrangePanels();

  TUiSeams FSeams;
  TInfoActions FActions;
  int FRateOffset;
  int FModeIndex = -1;
  int FRateIndex = -1;
  int FPPIoffset = 0;
  QLabel* FModeLabel;
  QComboBox* FMode;
  QLabel* FRateLabel;
  QComboBox* FRate;
  QCheckBox* FPPI;
  QLineEdit* FPPIOffset;
  QLabel* FScramblerLabel;
  std::array<QRadioButton*, 3> FScrambler{};
  QGridLayout* FLogGrid = nullptr;
  std::vector<QCheckBox*> FLogBoxes;
  QLabel* FNoLogs = nullptr;
  QCheckBox* FDebug = nullptr;
  QCheckBox* FStream = nullptr;
  QCheckBox* FTestReports = nullptr;
  QLabel* FLTV;
  QPushButton* FAllanRestart = nullptr;
  QPushButton* FAllanClear = nullptr;
  QPushButton* FSync;
  QPushButton* FDiff;
  QPushButton* FShowAll;
  QVBoxLayout* FPanelLayout;
  std::array<QWidget*, kInfoPanels + 1> FPanels{};  // built panels
  TInfoPanelSet FSet;
  // What the user chose for each panel; shown when the session has it.
  std::array<bool, kInfoPanels + 1> FShown{};
};

}  // namespace orb
