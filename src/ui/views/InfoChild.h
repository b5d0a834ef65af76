#pragma once
// The session information window's controls for the counter's state: mode,
// interval (cut to the session's interval range) and the PPI output with its
// offset. A choice counts only when the user made it (the combo had the
// focus; a wheel turn over an unfocused combo is ignored); it turns the
// panel's label red and runs the session's action. The device's confirmed
// state comes back through SetMode / SetRateIndex, which select without
// running actions and restore the label.

#include <QWidget>
#include <functional>

#include "ui/dialogs/UiSeams.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orb {

struct TInfoActions {
  std::function<void(int mode)> Mode;
  std::function<void(int rateIndex)> Rate;
  // PPI on with the offset in ms, or off.
  std::function<void(bool use, int offsetMs)> PPI;
  std::function<void()> SyncEnable;
  std::function<void()> DiffReset;
};

class InfoChild : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPPIOffsetLimit = 20000;
  static constexpr const char* kInvalidPPIOffset = "Invalid input PPI offset: ";

  // `minRate`..`maxRate`: the session's interval indices.
  InfoChild(const TUiSeams& seams, TInfoActions actions, bool professional, int minRate, int maxRate,
            QWidget* parent = nullptr);

  void SetMode(int mode);
  void SetRateIndex(int rateIndex);
  int GetPPIoffset() const { return FPPIoffset; }

  QComboBox& ModeBox() const { return *FMode; }
  QComboBox& RateBox() const { return *FRate; }
  QLabel& ModeLabel() const { return *FModeLabel; }
  QLabel& RateLabel() const { return *FRateLabel; }
  QCheckBox& PPIBox() const { return *FPPI; }
  QLineEdit& PPIOffsetEdit() const { return *FPPIOffset; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Chosen(QComboBox* box, int index);
  bool TakePPIOffset();
  void StepPPIOffset(int delta);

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
};

}  // namespace orb
