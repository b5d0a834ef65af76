#pragma once
// "Sensor Warnings" of a sensor session: per channel its signal, the range
// Min..Max (with the unit) and whether leaving it warns, and the repeat
// count, idle time and log switch of the supervision. "Ok" takes the cells
// only when all of them read back, else it names the first bad one.

#include <QDialog>
#include <string>
#include <vector>

#include "platform/NumberFormat.h"
#include "sensors/SensorAlarm.h"
#include "ui/dialogs/UiSeams.h"

class QCheckBox;
class QLineEdit;
class QTableWidget;

namespace orb {

struct TSensorWarningChannel {
  int Channel = 0;
  std::string SignalName;
  std::string Unit;
  int32_t Color = 0;  // $00BBGGRR
  TSensorRangeInfo Range;
};

class SensorWarnings : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kVisibleRows = 12;
  enum TColumn { colChannel, colSignal, colMin, colMax, colWarn, colCount };

  SensorWarnings(QWidget* parent, const TUiSeams& seams, const std::string& letter, int32_t sessionColor,
                 const std::vector<TSensorWarningChannel>& channels, const TSensorAlarm& alarm,
                 const NumberFormat& format);

  void accept() override;

  // After "Ok": the channels with their new ranges, and the alarm settings.
  const std::vector<TSensorWarningChannel>& Channels() const { return FChannels; }
  const TSensorAlarm& Alarm() const { return FAlarm; }

  QTableWidget& Grid() const { return *FGrid; }
  QLineEdit& RepeatCount() const { return *FRepeat; }
  QLineEdit& IdleTime() const { return *FIdle; }
  QCheckBox& LogAlarm() const { return *FLog; }

 private:
  TUiSeams FSeams;
  std::vector<TSensorWarningChannel> FChannels;
  TSensorAlarm FAlarm;
  const NumberFormat FFormat;
  QTableWidget* FGrid;
  QLineEdit* FRepeat;
  QLineEdit* FIdle;
  QCheckBox* FLog;
};

}  // namespace orb
