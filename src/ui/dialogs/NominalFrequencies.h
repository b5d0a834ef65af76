#pragma once
// "Nominal Frequencies": a counter session's nominal frequency per channel
// beside the frequency the store calculated, which a click on the row's
// arrow cell (or on the arrow's header: every row) takes over; "Apply to all
// channels" copies the selected row. Rows of enabled high-resolution
// channels stay as they are. "Ok" reads every row back and keeps the dialog
// open with a message when one is refused.
// The same dialog edits an LTV calibration table ("Calibration Values"):
// editable only with "Enable Calibration" on a device that takes one, and
// never on channel 1, the reference; each value must pass the session's
// range check.

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "platform/NumberFormat.h"
#include "ui/dialogs/UiSeams.h"

class QCheckBox;
class QPushButton;
class QTableWidget;

namespace orb {

struct TNomFreqRow {
  double Nominal = 0;  // calibration use: the device's calibration
  double Current = 0;  // calculated by the store
  std::string Name;
  int32_t Color = 0xFFFFFF;
  bool HighResolution = false;  // not editable here
};

struct TNomFreqOptions {
  bool Calibration = false;
  // Nominal use, professional mode: "Use definitions for all devices".
  bool Professional = false;
  bool AllDevices = false;
  // Calibration use: "Enable Calibration" at opening, and whether the device
  // has sent a calibration and its firmware takes one back.
  bool CalibrationEnabled = false;
  bool CalibrationWritable = false;
  // The session's range check; may bring the value into the device's range.
  std::function<bool(double&)> CheckCalibration;
};

class NominalFrequencies : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kNominalColumn = 1;
  static constexpr int kTakeOverColumn = 2;
  static constexpr int kCurrentColumn = 3;

  // `caption`: "[A: name]" or "[A]".
  NominalFrequencies(QWidget* parent, IPrompts* prompts, const std::string& caption, int32_t sessionColor,
                     const std::vector<TNomFreqRow>& rows, const NumberFormat& format,
                     TNomFreqOptions options = {});

  QTableWidget& Grid() const { return *FGrid; }
  QPushButton& ApplyToAll() const { return *FApplyAll; }
  // "Enable Calibration" (calibration use) or "Use definitions for all
  // devices" (nominal use, professional); null otherwise.
  QCheckBox* Option() const { return FOption; }
  // The values read back by "Ok" (one per row).
  const std::vector<double>& Values() const { return FValues; }
  bool OptionChecked() const;
  // Copies the current value of `row` (-1: every row) into the value column.
  void TakeOver(int row);
  void ApplyToAllChannels();

 public slots:
  void accept() override;

 private:
  // A row whose value the user may change now.
  bool Editable(int row) const;
  std::string ValueText(double value) const;
  // Which rows may be edited; in calibration use also the values, after
  // "Enable Calibration" changed.
  void UpdateValueColumn();

  IPrompts* FPrompts;
  NumberFormat FFormat;
  std::vector<TNomFreqRow> FRows;
  TNomFreqOptions FOptions;
  std::vector<double> FValues;
  QTableWidget* FGrid;
  QPushButton* FApplyAll;
  QCheckBox* FOption = nullptr;
};

}  // namespace orb
