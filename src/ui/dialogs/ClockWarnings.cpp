/*
 * Shows the clock warnings of a session's channels, one row per channel. Each row has an editable
 * nominal frequency and margin, plus Yes/No cells that a click toggles; the repeat count, idle
 * time and log option sit below the table. The alarm definitions are held by reference and are
 * written only in accept(), after every field has parsed. A field that fails to parse shows its
 * error through Prompts and keeps the dialog open with the definitions unchanged.
 */
#include "ui/dialogs/ClockWarnings.h"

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
#include "ui/dialogs/DialogButtons.h"
#include "ui/widgets/Colors.h"

namespace orb {

namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }
QString YesNo(bool value) { return value ? QStringLiteral("Yes") : QStringLiteral("No"); }

}  // namespace

ClockWarnings::ClockWarnings(QWidget* parent, const TUiSeams& seams, const std::string& letter, int32_t sessionColor,
                             const std::vector<TClockWarningChannel>& channels, TClockAlarmDefs& definitions,
                             const NumberFormat& format)
    : QDialog(parent),
      FSeams(seams),
      FChannels(channels),
      FDefinitions(definitions),
      FFormat(format),
      FGrid(new QTableWidget(static_cast<int>(channels.size()), colCount)),
      FRepeat(new QLineEdit(QString::number(definitions.RepeatCount()))),
      FIdle(new QLineEdit(QString::number(definitions.IdleTime()))),
      FLog(new QCheckBox(QStringLiteral("Add warnings to log files"))) {
  setWindowTitle(Text("[" + letter + "] Clock Warnings"));
  auto* layout = new QVBoxLayout(this);
  AddColorBar(*layout, sessionColor);

  FGrid->setHorizontalHeaderLabels({QStringLiteral("Ch"), QStringLiteral("Nominal Frequency"), QStringLiteral("Margin"),
                                    QStringLiteral("Warning\nChannel"), QStringLiteral("Warning\nReference clock")});
  FGrid->horizontalHeader()->setFixedHeight(32);
  FGrid->verticalHeader()->hide();
  for (size_t row = 0; row < FChannels.size(); ++row) {
    const TClockWarningChannel& channel = FChannels[row];
    // A channel without a definition shows 0 frequency, 0 margin and No in both columns, and
    // accept() skips it.
    const TClockAlarmItem* item = FDefinitions.GetDefinition(channel.Channel);
    const int r = static_cast<int>(row);
    auto* number = new QTableWidgetItem(QString::number(channel.Channel));
    number->setFlags(Qt::ItemIsEnabled);
    number->setBackground(ToQColor(channel.Color));
    number->setForeground(ToQColor(ContrastTextColor(channel.Color)));
    number->setToolTip(Text(channel.Name));
    FGrid->setItem(r, colChannel, number);
    FGrid->setItem(r, colFrequency, new QTableWidgetItem(Text(NominalFrequencyText(item ? item->Frequence : 0, FFormat))));
    FGrid->setItem(r, colMargin, new QTableWidgetItem(Text(MarginText(item ? item->Epsilon : 0, FFormat))));
    for (const int column : {colAlarm, colRefAlarm}) {
      auto* cell = new QTableWidgetItem(YesNo(item && (column == colAlarm ? item->Alarm : item->RefAlarm)));
      // These cells are not editable; the two warning columns change only through the click
      // handler below.
      cell->setFlags(Qt::ItemIsEnabled);
      cell->setTextAlignment(Qt::AlignCenter);
      FGrid->setItem(r, column, cell);
    }
  }
  connect(FGrid, &QTableWidget::cellClicked, this, [this](int row, int column) {
    if (column != colAlarm && column != colRefAlarm) return;
    QTableWidgetItem* cell = FGrid->item(row, column);
    // Any text other than Yes counts as No, so one click always flips the cell to the other value.
    cell->setText(YesNo(cell->text() != QStringLiteral("Yes")));
  });
  FGrid->resizeColumnsToContents();
  // The frequency column is at least 150 pixels wide, however short its contents are.
  FGrid->setColumnWidth(colFrequency, std::max(FGrid->columnWidth(colFrequency), 150));
  int width = 2 * FGrid->frameWidth();
  for (int column = 0; column < colCount; ++column) width += FGrid->columnWidth(column);
  // Between 1 and kVisibleRows rows of height are reserved, even for an empty channel list.
  const int rows = std::min(kVisibleRows, std::max(1, FGrid->rowCount()));
  // The 32 matches the header height fixed above.
  FGrid->setMinimumSize(width + 20, 32 + rows * FGrid->verticalHeader()->defaultSectionSize() + 2 * FGrid->frameWidth());
  layout->addWidget(FGrid, 1);

  FLog->setChecked(FDefinitions.LogAlarm());
  AddWarningSettingsRows(*layout, FRepeat, FIdle, FLog);
  AddOkCancelRow(*this, *layout, new QPushButton(QStringLiteral("Ok")));
}

void ClockWarnings::accept() {
  struct TRead {
    int Channel;
    double Frequency;
    double Margin;
    bool Alarm;
    bool RefAlarm;
  };
  std::vector<TRead> rows;
  std::string error;
  // Reports the parser's error. Returning its result leaves the dialog open.
  const auto fail = [&] {
    if (FSeams.Prompts != nullptr) FSeams.Prompts->Inform(error);
  };
  for (size_t row = 0; row < FChannels.size(); ++row) {
    const int r = static_cast<int>(row);
    const auto frequency = ReadNominalFrequency(FGrid->item(r, colFrequency)->text().toStdString(), FFormat, error);
    // Every row is parsed before anything is written, so a bad margin in the last row leaves all
    // the definitions as they were.
    if (!frequency) return fail();
    const auto margin = ReadHertz(FGrid->item(r, colMargin)->text().toStdString(), FFormat, error);
    if (!margin) return fail();
    rows.push_back({FChannels[row].Channel, *frequency, *margin,
                    FGrid->item(r, colAlarm)->text() == QStringLiteral("Yes"),
                    FGrid->item(r, colRefAlarm)->text() == QStringLiteral("Yes")});
  }
  // The repeat count and idle time are trimmed before parsing.
  const auto repeat = ReadCount(FRepeat->text().trimmed().toStdString(), error);
  if (!repeat) return fail();
  const auto idle = ReadCount(FIdle->text().trimmed().toStdString(), error);
  if (!idle) return fail();
  for (const TRead& read : rows) {
    TClockAlarmItem* item = FDefinitions.GetDefinition(read.Channel);
    // Rows whose channel has no definition are dropped.
    if (item == nullptr) continue;
    item->Frequence = read.Frequency;
    item->Epsilon = read.Margin;
    item->Alarm = read.Alarm;
    item->RefAlarm = read.RefAlarm;
  }
  // These three are set only after all the rows and both counts have parsed.
  FDefinitions.SetRepeatCount(*repeat);
  FDefinitions.SetIdleTime(*idle);
  FDefinitions.SetLogAlarm(FLog->isChecked());
  QDialog::accept();
}

}  // namespace orb
