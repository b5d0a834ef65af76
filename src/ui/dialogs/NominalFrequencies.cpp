#include "ui/dialogs/NominalFrequencies.h"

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
constexpr int32_t kHighResolutionColor = 0xC0C0C0;

}  // namespace

NominalFrequencies::NominalFrequencies(QWidget* parent, IPrompts* prompts, const std::string& caption,
                                       int32_t sessionColor, const std::vector<TNomFreqRow>& rows,
                                       const NumberFormat& format)
    : QDialog(parent),
      FPrompts(prompts),
      FFormat(format),
      FRows(rows),
      FGrid(new QTableWidget(static_cast<int>(rows.size()), 4, this)),
      FApplyAll(new QPushButton(QStringLiteral("Apply to all channels"))) {
  setWindowTitle(QString::fromStdString(caption + " Nominal Frequencies"));
  auto* layout = new QVBoxLayout(this);
  AddColorBar(*layout, sessionColor);
  FGrid->setHorizontalHeaderLabels({QStringLiteral("Ch"), QStringLiteral("Nominal Frequency [Hz]"),
                                    QString::fromUtf8(kTakeOver), QStringLiteral("Current Frequency Avg. [Hz]")});
  FGrid->verticalHeader()->hide();
  FGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    const TNomFreqRow& entry = rows[static_cast<size_t>(row)];
    auto* channel = new QTableWidgetItem(QString::number(row + 1));
    channel->setFlags(Qt::ItemIsEnabled);
    channel->setBackground(ToQColor(entry.Color));
    channel->setToolTip(QString::fromStdString(entry.Name));
    FGrid->setItem(row, 0, channel);
    auto* value = new QTableWidgetItem(QString::fromStdString(NomFreqText(entry.Nominal, format)));
    value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A high-resolution channel's nominal frequency belongs to its own settings.
    value->setFlags(entry.HighResolution ? Qt::ItemIsEnabled
                                        : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    if (entry.HighResolution) value->setBackground(ToQColor(kHighResolutionColor));
    FGrid->setItem(row, kNominalColumn, value);
    auto* arrow = new QTableWidgetItem(QString::fromUtf8(kTakeOver));
    arrow->setFlags(Qt::ItemIsEnabled);
    arrow->setTextAlignment(Qt::AlignCenter);
    FGrid->setItem(row, kTakeOverColumn, arrow);
    auto* current = new QTableWidgetItem(QString::fromStdString(NomFreqText(entry.Current, format)));
    current->setFlags(Qt::ItemIsEnabled);
    current->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    FGrid->setItem(row, kCurrentColumn, current);
  }
  FGrid->resizeColumnsToContents();
  FGrid->setColumnWidth(kNominalColumn, std::max(FGrid->columnWidth(kNominalColumn), 190));
  FGrid->setColumnWidth(kCurrentColumn, std::max(FGrid->columnWidth(kCurrentColumn), 190));
  FGrid->setMinimumWidth(FGrid->horizontalHeader()->length() + 24);
  layout->addWidget(FGrid, 1);
  connect(FGrid, &QTableWidget::cellClicked, this, [this](int row, int column) {
    if (column == kTakeOverColumn) TakeOver(row);
  });
  connect(FGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    if (column == kTakeOverColumn) TakeOver(-1);
  });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(FApplyAll);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  connect(FApplyAll, &QPushButton::clicked, this, &NominalFrequencies::ApplyToAllChannels);
  auto* ok = new QPushButton(QStringLiteral("Ok"));
  AddOkCancelRow(*this, *layout, ok);
  resize(FGrid->minimumWidth() + 30, 520);
}

void NominalFrequencies::TakeOver(int row) {
  for (int k = 0; k < FGrid->rowCount(); ++k) {
    if ((row >= 0 && k != row) || FRows[static_cast<size_t>(k)].HighResolution) continue;
    FGrid->item(k, kNominalColumn)->setText(FGrid->item(k, kCurrentColumn)->text());
  }
}

void NominalFrequencies::ApplyToAllChannels() {
  const int selected = FGrid->currentRow();
  if (selected < 0) return;
  const QString text = FGrid->item(selected, kNominalColumn)->text();
  for (int k = 0; k < FGrid->rowCount(); ++k) {
    if (!FRows[static_cast<size_t>(k)].HighResolution) FGrid->item(k, kNominalColumn)->setText(text);
  }
}

void NominalFrequencies::accept() {
  std::vector<double> values;
  for (int k = 0; k < FGrid->rowCount(); ++k) {
    const TNomFreqEntry entry = ReadNomFreqText(FGrid->item(k, kNominalColumn)->text().toStdString(), FFormat);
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
