#pragma once
// "ORC High Resolution Channels": per counter channel the nominal and the
// LO frequency with the factor they give; a click on a row header switches
// the channel on or off. Typed "." and "," become the window's decimal
// separator. "Ok" checks every row (a lone frequency of a switched-off
// channel is dropped) and keeps the dialog open on a refusal; the settings
// handed back are cleared after "Cancel".

#include <QDialog>
#include <string>

#include "platform/NumberFormat.h"
#include "protocol/QM_CommonTypes.h"
#include "ui/dialogs/UiSeams.h"

class QTableWidget;

namespace orb {

class HighResolutionChannels : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kNominalColumn = 1;
  static constexpr int kLOColumn = 2;
  static constexpr int kFactorColumn = 3;

  // `caption`: "[A: name]" or "[A]"; `logId` for the refusals.
  HighResolutionChannels(QWidget* parent, IPrompts* prompts, const std::string& caption, int32_t sessionColor,
                         int channelCount, const TOHRSettings& settings, const NumberFormat& format, int logId);

  QTableWidget& Grid() const { return *FGrid; }
  // After "Ok" the checked settings, after "Cancel" cleared ones.
  const TOHRSettings& Settings() const { return FSettings; }
  void ToggleChannel(int row);

 public slots:
  void accept() override;
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowRow(int row);
  // An edited frequency cell read back; a text that is no number restores it.
  void CellChanged(int row, int column);

  IPrompts* FPrompts;
  NumberFormat FFormat;
  int FLogId;
  TOHRSettings FSettings;
  QTableWidget* FGrid;
  bool FShowing = false;
};

}  // namespace orb
