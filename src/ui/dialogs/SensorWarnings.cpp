/*
 * Edits the warning ranges of a sensor session's channels and its alarm settings. The constructor
 * fills one grid row per channel: channel number and signal are read-only, Min and Max are
 * editable texts, and each click flips the Warning cell between Yes and No. accept reads every row
 * and both counts into copies and keeps them only when all of them read back. Otherwise it informs
 * through the prompts, when there are any, and the dialog stays open.
 */
#include "ui/dialogs/SensorWarnings.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "display/ClockWarningRules.h"
#include "display/ContrastColor.h"
#include "display/SensorWarningRules.h"
#include "ui/dialogs/DialogButtons.h"
#include "ui/widgets/Colors.h"

namespace orb {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }
QString YesNo(bool value) { return value ? QStringLiteral("Yes") : QStringLiteral("No"); }

}  // namespace

SensorWarnings::SensorWarnings(QWidget* parent, const TUiSeams& seams, const std::string& letter,
                               int32_t sessionColor, const std::vector<TSensorWarningChannel>& channels,
                               const TSensorAlarm& alarm, const NumberFormat& format)
    : QDialog(parent),
      FSeams(seams),
      FChannels(channels),
      FAlarm(alarm),
      FFormat(format),
      FGrid(new QTableWidget(static_cast<int>(channels.size()), colCount)),
      FRepeat(new QLineEdit(QString::number(alarm.RepeatCount))),
      FIdle(new QLineEdit(QString::number(alarm.IdleTime))),
      FLog(new QCheckBox(QStringLiteral("Add warnings to log files"))) {
  setWindowTitle(Text("[" + letter + "] Sensor Warnings"));
  auto* layout = new QVBoxLayout(this);
  AddColorBar(*layout, sessionColor);

  FGrid->setHorizontalHeaderLabels({QStringLiteral("Ch"), QStringLiteral("Signal"), QStringLiteral("Min"),
                                    QStringLiteral("Max"), QStringLiteral("Warning")});
  FGrid->verticalHeader()->hide();
  for (size_t row = 0; row < FChannels.size(); ++row) {
    const TSensorWarningChannel& channel = FChannels[row];
    const int r = static_cast<int>(row);
    auto* number = new QTableWidgetItem(QString::number(channel.Channel));
    number->setFlags(Qt::ItemIsEnabled);
    number->setBackground(ToQColor(channel.Color));
    // The text colour is chosen to contrast with the channel's colour.
    number->setForeground(ToQColor(ContrastTextColor(channel.Color)));
    number->setTextAlignment(Qt::AlignCenter);
    FGrid->setItem(r, colChannel, number);
    auto* signal = new QTableWidgetItem(Text(channel.SignalName));
    signal->setFlags(Qt::ItemIsEnabled);
    FGrid->setItem(r, colSignal, signal);
    // Min and Max keep the default flags, so they are the only cells edited by typing;
    // SensorLimitCell writes them with the unit.
    FGrid->setItem(r, colMin, new QTableWidgetItem(Text(SensorLimitCell(channel.Range.Min, channel.Unit, FFormat))));
    FGrid->setItem(r, colMax, new QTableWidgetItem(Text(SensorLimitCell(channel.Range.Max, channel.Unit, FFormat))));
    auto* warn = new QTableWidgetItem(YesNo(channel.Range.Warn));
    warn->setFlags(Qt::ItemIsEnabled);
    warn->setTextAlignment(Qt::AlignCenter);
    FGrid->setItem(r, colWarn, warn);
  }
  connect(FGrid, &QTableWidget::cellClicked, this, [this](int row, int column) {
    if (column != colWarn) return;
    QTableWidgetItem* cell = FGrid->item(row, column);
    // Any text other than Yes becomes Yes, and Yes becomes No.
    cell->setText(YesNo(cell->text() != QStringLiteral("Yes")));
  });
  FGrid->resizeColumnsToContents();
  for (const int column : {colSignal, colMin, colMax}) {
    // Signal, Min and Max are at least 110 pixels wide even when their contents are narrower.
    FGrid->setColumnWidth(column, std::max(FGrid->columnWidth(column), 110));
  }
  int width = 2 * FGrid->frameWidth();
  for (int column = 0; column < colCount; ++column) width += FGrid->columnWidth(column);
  // The grid is between 1 and kVisibleRows rows high: 20 channels give 12 rows and none gives 1;
  // further rows scroll.
  const int rows = std::min(kVisibleRows, std::max(1, FGrid->rowCount()));
  FGrid->setMinimumSize(width + 20, FGrid->horizontalHeader()->sizeHint().height() +
                                        rows * FGrid->verticalHeader()->defaultSectionSize() + 2 * FGrid->frameWidth());
  layout->addWidget(FGrid, 1);

  FLog->setChecked(alarm.LogAlarm);
  AddWarningSettingsRows(*layout, FRepeat, FIdle, FLog);
  AddOkCancelRow(*this, *layout, new QPushButton(QStringLiteral("Ok")));
}

void SensorWarnings::accept() {
  // Reads into a copy, so a refused row leaves Channels unchanged.
  std::vector<TSensorWarningChannel> read = FChannels;
  std::string error;
  const auto fail = [&] {
    // Without prompts, a refused value keeps the dialog open without a message.
    if (FSeams.Prompts != nullptr) FSeams.Prompts->Inform(error);
  };
  for (size_t row = 0; row < read.size(); ++row) {
    const int r = static_cast<int>(row);
    // Channels are numbered from 1 for ReadSensorLimits, and the first row that fails stops the
    // reading with its error.
    const auto limits = ReadSensorLimits(r + 1, FGrid->item(r, colMin)->text().toStdString(),
                                         FGrid->item(r, colMax)->text().toStdString(), FFormat, error);
    if (!limits) return fail();
    read[row].Range = {limits->Min, limits->Max, FGrid->item(r, colWarn)->text() == QStringLiteral("Yes")};
  }
  // Repeat count and idle time are checked only after every row has been read.
  const auto repeat = ReadCount(FRepeat->text().trimmed().toStdString(), error);
  if (!repeat) return fail();
  const auto idle = ReadCount(FIdle->text().trimmed().toStdString(), error);
  if (!idle) return fail();
  FChannels = std::move(read);
  // Once everything has been read, channels and alarm are replaced together, then the dialog
  // closes.
  FAlarm = {*repeat, *idle, FLog->isChecked()};
  QDialog::accept();
}

}  // namespace orb
