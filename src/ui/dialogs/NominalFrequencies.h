#pragma once
// "Nominal Frequencies": a counter session's nominal frequency per channel
// beside the frequency the store calculated, which a click on the row's
// arrow cell (or on the arrow's header: every row) takes over; "Apply to all
// channels" copies the selected row. Rows of enabled high-resolution
// channels stay as they are. "Ok" reads every row back and keeps the dialog
// open with a message when one is refused.

#include <QDialog>
#include <string>
#include <vector>

#include "platform/NumberFormat.h"
#include "ui/dialogs/UiSeams.h"

class QPushButton;
class QTableWidget;

namespace orb {

struct TNomFreqRow {
  double Nominal = 0;
  double Current = 0;  // calculated by the store
  std::string Name;
  int32_t Color = 0xFFFFFF;
  bool HighResolution = false;  // not editable here
};

class NominalFrequencies : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kNominalColumn = 1;
  static constexpr int kTakeOverColumn = 2;
  static constexpr int kCurrentColumn = 3;

  // `caption`: "[A: name]" or "[A]".
  NominalFrequencies(QWidget* parent, IPrompts* prompts, const std::string& caption, int32_t sessionColor,
                     const std::vector<TNomFreqRow>& rows, const NumberFormat& format);

  QTableWidget& Grid() const { return *FGrid; }
  QPushButton& ApplyToAll() const { return *FApplyAll; }
  // The values read back by "Ok" (one per row).
  const std::vector<double>& Values() const { return FValues; }
  // Copies the current value of `row` (-1: every row) into the value column.
  void TakeOver(int row);
  void ApplyToAllChannels();

 public slots:
  void accept() override;

 private:
  IPrompts* FPrompts;
  NumberFormat FFormat;
  std::vector<TNomFreqRow> FRows;
  std::vector<double> FValues;
  QTableWidget* FGrid;
  QPushButton* FApplyAll;
};

}  // namespace orb
