/*
 * Shows one row per channel with its editable value, a take-over arrow and the current reading, in
 * nominal frequency or calibration mode. Editable decides per row which value cells may change,
 * and UpdateValueColumn applies it, running again when the calibration box toggles. The arrow
 * column and Apply to all channels copy text between cells; accept parses every value cell and
 * fills FValues only when all rows read.
 */
#include "ui/dialogs/NominalFrequencies.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "display/NominalFrequencyRules.h"
#include "ui/dialogs/DialogButtons.h"
#include "ui/widgets/Colors.h"

namespace orb {
namespace {

constexpr const char* kTakeOver = "\xE2\x86\x90";  // "←"
// Background of value cells that cannot be edited.
constexpr int32_t kLockedColor = 0xC0C0C0;

}  // namespace

NominalFrequencies::NominalFrequencies(QWidget* parent, IPrompts* prompts, const std::string& caption,
                                       int32_t sessionColor, const std::vector<TNomFreqRow>& rows,
                                       const NumberFormat& format, TNomFreqOptions options)
    : QDialog(parent),
      FPrompts(prompts),
      FFormat(format),
      FRows(rows),
      FOptions(std::move(options)),
      FGrid(new QTableWidget(static_cast<int>(rows.size()), 4, this)),
      FApplyAll(new QPushButton(QStringLiteral("Apply to all channels"))) {
  // Calibration mode changes the title, headers, text formatting, parsing and which rows can be
  // edited.
  const bool calibration = FOptions.Calibration;
  setWindowTitle(QString::fromStdString(caption + (calibration ? " Calibration Values" : " Nominal Frequencies")));
  auto* layout = new QVBoxLayout(this);
  AddColorBar(*layout, sessionColor);
  FGrid->setHorizontalHeaderLabels(
      {QStringLiteral("Ch"),
       calibration ? QStringLiteral("Calibration [ns]") : QStringLiteral("Nominal Frequency [Hz]"),
       QString::fromUtf8(kTakeOver),
       calibration ? QStringLiteral("Current Offset [ns]") : QStringLiteral("Current Frequency Avg. [Hz]")});
  FGrid->verticalHeader()->hide();
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    const TNomFreqRow& entry = rows[static_cast<size_t>(row)];
    auto* channel = new QTableWidgetItem(QString::number(row + 1));
    // Channel cells are only enabled, so they can be neither selected nor edited.
    channel->setFlags(Qt::ItemIsEnabled);
    channel->setBackground(ToQColor(entry.Color));
    channel->setToolTip(QString::fromStdString(entry.Name));
    FGrid->setItem(row, 0, channel);
    auto* value = new QTableWidgetItem(QString::fromStdString(ValueText(entry.Nominal)));
    value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FGrid->setItem(row, kNominalColumn, value);
    auto* arrow = new QTableWidgetItem(QString::fromUtf8(kTakeOver));
    arrow->setFlags(Qt::ItemIsEnabled);
    arrow->setTextAlignment(Qt::AlignCenter);
    FGrid->setItem(row, kTakeOverColumn, arrow);
    auto* current = new QTableWidgetItem(QString::fromStdString(ValueText(entry.Current)));
    current->setFlags(Qt::ItemIsEnabled);
    current->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FGrid->setItem(row, kCurrentColumn, current);
  }
  // The option box exists only in calibration or Professional mode; otherwise FOption stays null
  // and OptionChecked is false. Only the calibration box is connected here.
  if (calibration) {
    FOption = new QCheckBox(QStringLiteral("Enable Calibration"));
    FOption->setChecked(FOptions.CalibrationEnabled);
    connect(FOption, &QCheckBox::toggled, this, &NominalFrequencies::UpdateValueColumn);
  } else if (FOptions.Professional) {
    FOption = new QCheckBox(QStringLiteral("Use definitions for all devices"));
    FOption->setChecked(FOptions.AllDevices);
  }
  UpdateValueColumn();
  FGrid->resizeColumnsToContents();
  // Both number columns get at least 190 pixels even when their contents are narrower.
  FGrid->setColumnWidth(kNominalColumn, std::max(FGrid->columnWidth(kNominalColumn), 190));
  FGrid->setColumnWidth(kCurrentColumn, std::max(FGrid->columnWidth(kCurrentColumn), 190));
  FGrid->setMinimumWidth(FGrid->horizontalHeader()->length() + 24);
  layout->addWidget(FGrid, 1);
  // An arrow cell takes over its own row; the arrow column's header takes over every editable row.
  connect(FGrid, &QTableWidget::cellClicked, this, [this](int row, int column) {
    if (column == kTakeOverColumn) TakeOver(row);
  });
  connect(FGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    if (column == kTakeOverColumn) TakeOver(-1);
  });
  auto* buttons = new QHBoxLayout;
  if (FOption != nullptr) buttons->addWidget(FOption);
  buttons->addStretch(1);
  buttons->addWidget(FApplyAll);
  layout->addLayout(buttons);
  connect(FApplyAll, &QPushButton::clicked, this, &NominalFrequencies::ApplyToAllChannels);
  auto* ok = new QPushButton(QStringLiteral("Ok"));
  AddOkCancelRow(*this, *layout, ok);
  resize(FGrid->minimumWidth() + 30, 520);
}

std::string NominalFrequencies::ValueText(double value) const {
  return FOptions.Calibration ? CalibrationText(value, FFormat) : NomFreqText(value, FFormat);
}

bool NominalFrequencies::OptionChecked() const { return FOption != nullptr && FOption->isChecked(); }

bool NominalFrequencies::Editable(int row) const {
  // In nominal mode only high-resolution rows are locked.
  if (!FOptions.Calibration) return !FRows[static_cast<size_t>(row)].HighResolution;
  // Channel 1 is the reference of the others' offsets.
  return row > 0 && OptionChecked() && FOptions.CalibrationWritable;
}

void NominalFrequencies::UpdateValueColumn() {
  for (int row = 0; row < FGrid->rowCount(); ++row) {
    QTableWidgetItem* value = FGrid->item(row, kNominalColumn);
    const bool editable = Editable(row);
    value->setFlags(editable ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable : Qt::ItemIsEnabled);
    value->setBackground(editable ? QBrush() : QBrush(ToQColor(kLockedColor)));
    // Without calibration the neutral one applies.
    if (FOptions.Calibration) {
      // Unchecking shows 0 in every row and checking again restores the stored Nominal, so text
      // typed before unchecking is lost.
      value->setText(QString::fromStdString(ValueText(OptionChecked() ? FRows[static_cast<size_t>(row)].Nominal : 0)));
    }
  }
  // In nominal mode the button is always on; in calibration mode it needs the box checked and the
  // values writable.
  FApplyAll->setEnabled(!FOptions.Calibration || (OptionChecked() && FOptions.CalibrationWritable));
}

// Row -1 copies every editable row; any other row copies only itself, and only when editable. The
// text is copied as shown, so Ok parses it like typed input.
void NominalFrequencies::TakeOver(int row) {
  for (int k = 0; k < FGrid->rowCount(); ++k) {
    if ((row >= 0 && k != row) || !Editable(k)) continue;
    FGrid->item(k, kNominalColumn)->setText(FGrid->item(k, kCurrentColumn)->text());
  }
}

// The source row need not be editable; with no current row nothing happens.
void NominalFrequencies::ApplyToAllChannels() {
  const int selected = FGrid->currentRow();
  if (selected < 0) return;
  const QString text = FGrid->item(selected, kNominalColumn)->text();
  for (int k = 0; k < FGrid->rowCount(); ++k) {
    if (Editable(k)) FGrid->item(k, kNominalColumn)->setText(text);
  }
}

void NominalFrequencies::accept() {
  std::vector<double> values;
  for (int k = 0; k < FGrid->rowCount(); ++k) {
    const std::string text = FGrid->item(k, kNominalColumn)->text().toStdString();
    TNomFreqEntry entry = FOptions.Calibration ? ReadCalibrationText(text, FFormat) : ReadNomFreqText(text, FFormat);
    // When a CheckCalibration callback is set, a calibration value that parses can still be
    // rejected as out of range.
    if (entry.Ok && FOptions.Calibration && FOptions.CheckCalibration && !FOptions.CheckCalibration(entry.Value)) {
      entry.Ok = false;
      entry.Error = CalibrationOutOfRange(text);
    }
    // The first failing row becomes the current cell, its error is shown when prompts exist, and
    // the dialog stays open with FValues unchanged.
    if (!entry.Ok) {
      FGrid->setCurrentCell(k, kNominalColumn);
      if (FPrompts != nullptr) FPrompts->Inform(entry.Error);
      return;
    }
    values.push_back(entry.Value);
  }
  FValues = std::move(values);
  QDialog::accept();
}

}  // namespace orb
