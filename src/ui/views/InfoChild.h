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
// session has. Panels 3 to 6 are not built yet: they count as absent.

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
class QPushButton;
class QVBoxLayout;

namespace orb {

struct TInfoActions {
  std::function<void(int mode)> Mode;
  std::function<void(int rateIndex)> Rate;
  // PPI on with the offset in ms, or off.
  std::function<void(bool use, int offsetMs)> PPI;
  std::function<void()> SyncEnable;
  std::function<void()> DiffReset;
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
  int GetPPIoffset() const { return FPPIoffset; }

  QComboBox& ModeBox() const { return *FMode; }
  QComboBox& RateBox() const { return *FRate; }
  QLabel& ModeLabel() const { return *FModeLabel; }
  QLabel& RateLabel() const { return *FRateLabel; }
  QCheckBox& PPIBox() const { return *FPPI; }
  QLineEdit& PPIOffsetEdit() const { return *FPPIOffset; }
  QPushButton& ShowAllButton() const { return *FShowAll; }
  QPushButton& SyncButton() const { return *FSync; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Chosen(QComboBox* box, int index);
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
