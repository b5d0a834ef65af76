#pragma once
// "Clock Warnings" of a counter session: per channel the nominal frequency,
// the margin and the two switches (warn for the channel, watch it as a
// reference-clock channel), and the repeat count, idle time and log switch.
// It works on a copy of the session's definitions; "Ok" takes the cells
// only when all of them read back, else it names the first bad one.

#include <QDialog>
#include <string>
#include <vector>

#include "notify/ClockAlarmDefs.h"
#include "platform/NumberFormat.h"
#include "ui/dialogs/UiSeams.h"

class QCheckBox;
class QLineEdit;
class QTableWidget;

namespace orb {

struct TClockWarningChannel {
  int Channel = 0;
  std::string Name;
  int32_t Color = 0;  // $00BBGGRR
};

class ClockWarnings : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kVisibleRows = 12;
  enum TColumn { colChannel, colFrequency, colMargin, colAlarm, colRefAlarm, colCount };

  // `definitions` is the copy the dialog changes.
  ClockWarnings(QWidget* parent, const TUiSeams& seams, const std::string& letter, int32_t sessionColor,
                const std::vector<TClockWarningChannel>& channels, TClockAlarmDefs& definitions,
                const NumberFormat& format);

  void accept() override;

  QTableWidget& Grid() const { return *FGrid; }
  QLineEdit& RepeatCount() const { return *FRepeat; }
  QLineEdit& IdleTime() const { return *FIdle; }
  QCheckBox& LogAlarm() const { return *FLog; }

 private:
  TUiSeams FSeams;
  std::vector<TClockWarningChannel> FChannels;
  TClockAlarmDefs& FDefinitions;
  const NumberFormat FFormat;
  QTableWidget* FGrid;
  QLineEdit* FRepeat;
  QLineEdit* FIdle;
  QCheckBox* FLog;
};

}  // namespace orb
