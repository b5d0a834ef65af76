/*
 * Edits a group's list of virtual channel definitions, kept in FDefinitions as a copy of the
 * request's list. The table shows one read-only row per definition. Selecting a row loads it into
 * the id, name and colour fields and the one-row factor grid, and Apply validates those fields and
 * writes them back. Add appends a default definition and sets FApplyPending, which disables Ok and
 * Add until an Apply succeeds or DeleteLast runs. Each change ends in Select, which calls
 * UpdateButtons. accept validates the whole list unless Delete All closed the dialog directly.
 */
#include "ui/dialogs/VirtualChannels.h"

#include <QColorDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "data/App_CommonTypes.h"
#include "ui/dialogs/DialogButtons.h"
#include "ui/widgets/Colors.h"

namespace orb {
namespace {

// Also sets the dialog's width in the constructor.
constexpr int kFactorColumnWidth = 46;

// Cells are selectable but not editable; editing happens in the fields below the table.
QTableWidgetItem* FixedItem(const std::string& text) {
  auto* item = new QTableWidgetItem(QString::fromStdString(text));
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return item;
}

}  // namespace

VirtualChannels::VirtualChannels(QWidget* parent, IPrompts* prompts, TVirtualChannelsRequest request,
                                 const NumberFormat& format)
    : QDialog(parent),
      FPrompts(prompts),
      FFormat(format),
      FRequest(std::move(request)),
      FDefinitions(FRequest.Definitions),
      FDescription(new QLineEdit),
      FDefinitionGrid(new QTableWidget(0, 4)),
      FId(new QLineEdit),
      FName(new QLineEdit),
      FColorButton(new QPushButton(QStringLiteral("Color..."))),
      FFactorGrid(new QTableWidget(1, 0)),
      FApply(new QPushButton(QStringLiteral("Apply"))),
      FAdd(new QPushButton(QStringLiteral("Add"))),
      FDelete(new QPushButton(QStringLiteral("Delete"))),
      FDeleteAll(new QPushButton(QStringLiteral("Delete All"))),
      FOk(new QPushButton(QStringLiteral("Ok"))) {
  // Clamped so the factor grid has at least one column; a count of 0 becomes 1.
  FRequest.RealChannelCount = std::clamp(FRequest.RealChannelCount, 1, kMaxDataChannels);
  const QString title = FRequest.Ltv ? QStringLiteral("Virtual LTV Channels") : QStringLiteral("Virtual ORC Channels");
  setWindowTitle(title);
  auto* layout = new QVBoxLayout(this);
  auto* description = new QFormLayout;
  // An empty description is shown as the window title.
  FDescription->setText(FRequest.Description.empty() ? title : QString::fromStdString(FRequest.Description));
  description->addRow(QStringLiteral("Description"), FDescription);
  layout->addLayout(description);

  FDefinitionGrid->setHorizontalHeaderLabels(
      {QStringLiteral("Ch"), QStringLiteral("Id"), QStringLiteral("Name"), QStringLiteral("Real channel factors")});
  FDefinitionGrid->verticalHeader()->hide();
  FDefinitionGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  FDefinitionGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  FDefinitionGrid->horizontalHeader()->setStretchLastSection(true);
  FDefinitionGrid->setMinimumHeight(150);
  layout->addWidget(FDefinitionGrid, 1);
  connect(FDefinitionGrid, &QTableWidget::cellClicked, this, [this](int row, int) { Select(row); });

  auto* single = new QGroupBox(QStringLiteral("Definition"));
  auto* singleLayout = new QVBoxLayout(single);
  auto* fields = new QHBoxLayout;
  FId->setToolTip(QStringLiteral("for channel squares"));
  FId->setMaximumWidth(80);
  FName->setToolTip(QStringLiteral("column caption in log files"));
  fields->addWidget(new QLabel(QStringLiteral("Id")));
  fields->addWidget(FId);
  fields->addWidget(new QLabel(QStringLiteral("Name")));
  fields->addWidget(FName, 1);
  fields->addWidget(FColorButton);
  singleLayout->addLayout(fields);
  FFactorGrid->setColumnCount(FRequest.RealChannelCount);
  QStringList titles;
  for (int k = 1; k <= FRequest.RealChannelCount; ++k) {
    titles << QString::number(k);
    FFactorGrid->setColumnWidth(k - 1, kFactorColumnWidth);
  }
  FFactorGrid->setHorizontalHeaderLabels(titles);
  FFactorGrid->verticalHeader()->hide();
  // The grid's height is fixed to fit its header, its single row and a margin of 22 pixels.
  FFactorGrid->setFixedHeight(FFactorGrid->horizontalHeader()->sizeHint().height() + FFactorGrid->rowHeight(0) + 22);
  singleLayout->addWidget(FFactorGrid);
  auto* editButtons = new QHBoxLayout;
  for (QPushButton* button : {FApply, FAdd, FDelete, FDeleteAll}) editButtons->addWidget(button);
  editButtons->addStretch(1);
  singleLayout->addLayout(editButtons);
  layout->addWidget(single);
  connect(FColorButton, &QPushButton::clicked, this, &VirtualChannels::ChooseColor);
  connect(FApply, &QPushButton::clicked, this, &VirtualChannels::Apply);
  connect(FAdd, &QPushButton::clicked, this, &VirtualChannels::Add);
  connect(FDelete, &QPushButton::clicked, this, &VirtualChannels::DeleteLast);
  connect(FDeleteAll, &QPushButton::clicked, this, &VirtualChannels::DeleteAll);
  AddOkCancelRow(*this, *layout, FOk);

  for (int k = 0; k < static_cast<int>(FDefinitions.size()); ++k) ShowDefinitionRow(k);
  // With no definitions, -1 clears the fields and leaves only Add and Delete All usable.
  Select(FDefinitions.empty() ? -1 : 0);
  // With 24 real channels the width is 46*24+60 = 1164. With 8 channels it is 428, so the minimum
  // of 560 applies.
  resize(std::max(560, kFactorColumnWidth * FRequest.RealChannelCount + 60), 460);
}

std::string VirtualChannels::Description() const { return FDescription->text().toStdString(); }

// Grows the table when the row is new. Column 0 holds the 1-based channel number, painted in the
// definition's colour.
void VirtualChannels::ShowDefinitionRow(int index) {
  if (FDefinitionGrid->rowCount() <= index) FDefinitionGrid->setRowCount(index + 1);
  const TVirtualDefinition& definition = FDefinitions[static_cast<size_t>(index)];
  QTableWidgetItem* channel = FixedItem(IntToText(index + 1));
  channel->setBackground(ToQColor(definition.Color));
  FDefinitionGrid->setItem(index, 0, channel);
  FDefinitionGrid->setItem(index, 1, FixedItem(definition.Id));
  FDefinitionGrid->setItem(index, 2, FixedItem(definition.Name));
  FDefinitionGrid->setItem(index, 3,
                           FixedItem(VirtualFactorsText(definition.Factors, FRequest.RealChannelCount, FFormat)));
}

void VirtualChannels::Select(int index) {
  // Indices past the list are ignored, and -1 shows an empty default definition.
  if (index >= static_cast<int>(FDefinitions.size())) return;
  FSelected = index;
  const TVirtualDefinition shown = index >= 0 ? FDefinitions[static_cast<size_t>(index)] : TVirtualDefinition{};
  FId->setText(QString::fromStdString(shown.Id));
  FName->setText(QString::fromStdString(shown.Name));
  SetColor(shown.Color);
  for (int k = 0; k < FRequest.RealChannelCount; ++k) {
    const double factor = shown.Factors[static_cast<size_t>(k)];
    // A zero factor is shown as an empty cell.
    FFactorGrid->setItem(0, k, new QTableWidgetItem(factor == 0 ? QString() : QString::fromStdString(FloatToText(factor, FFormat))));
  }
  if (index >= 0) FDefinitionGrid->selectRow(index);
  UpdateButtons();
}

// FColor is read by Apply; a new colour reaches FDefinitions only after Apply.
void VirtualChannels::SetColor(int32_t color) {
  FColor = color;
  FColorButton->setStyleSheet(QStringLiteral("background-color: %1").arg(ToQColor(color).name()));
}

void VirtualChannels::ChooseColor() {
  const QColor chosen = QColorDialog::getColor(ToQColor(FColor), this);
  // A cancelled colour dialog returns an invalid colour, which leaves FColor unchanged.
  if (chosen.isValid()) SetColor(FromQColor(chosen));
}

void VirtualChannels::UpdateButtons() {
  const int count = static_cast<int>(FDefinitions.size());
  FApply->setEnabled(FSelected >= 0);
  FAdd->setEnabled(count < kMaxVirtualChannels && !FApplyPending);
  // Only the last definition can be deleted, and only while another remains. With 3 definitions,
  // Delete is enabled just for row 2.
  FDelete->setEnabled(count > 1 && FSelected == count - 1);
  FDeleteAll->setEnabled(count > 0);
  FOk->setEnabled(!FApplyPending);
}

void VirtualChannels::Add() {
  const int count = static_cast<int>(FDefinitions.size());
  if (count >= kMaxVirtualChannels) return;
  TVirtualDefinition added;
  // The new definition gets id "V<count+1>" and colour DefaultColors[count], or 0 when that list
  // is shorter. It is stored unvalidated, so FApplyPending holds Ok back.
  added.Id = "V" + IntToText(count + 1);
  added.Color = count < static_cast<int>(FRequest.DefaultColors.size()) ? FRequest.DefaultColors[static_cast<size_t>(count)] : 0;
  FDefinitions.push_back(added);
  ShowDefinitionRow(count);
  FApplyPending = true;
  Select(count);
}

// A factor cell that was never filled reads as 0. When CheckVirtualDefinition reports an error,
// the stored row is left unchanged and any pending state stays.
void VirtualChannels::Apply() {
  if (FSelected < 0) return;
  TVirtualDefinition edited;
  edited.Id = FId->text().trimmed().toStdString();
  edited.Name = FName->text().trimmed().toStdString();
  edited.Color = FColor;
  for (int k = 0; k < FRequest.RealChannelCount; ++k) {
    const QTableWidgetItem* cell = FFactorGrid->item(0, k);
    edited.Factors[static_cast<size_t>(k)] = cell == nullptr ? 0 : ReadFactorCell(cell->text().toStdString(), FFormat);
  }
  const std::string error = CheckVirtualDefinition(edited);
  if (!error.empty()) {
    if (FPrompts != nullptr) FPrompts->Inform(error);
    return;
  }
  FDefinitions[static_cast<size_t>(FSelected)] = edited;
  ShowDefinitionRow(FSelected);
  // Any successful Apply clears the pending flag, whichever row it stored.
  FApplyPending = false;
  Select(FSelected);
}

void VirtualChannels::DeleteLast() {
  const int count = static_cast<int>(FDefinitions.size());
  if (count <= 1 || FSelected != count - 1) return;
  FDefinitions.pop_back();
  FDefinitionGrid->setRowCount(count - 1);
  // The deleted row may be the unapplied one from Add, so the pending flag is cleared.
  FApplyPending = false;
  Select(count - 2);
}

void VirtualChannels::DeleteAll() {
  FDefinitions.clear();
  FDescription->clear();
  FDeletedAll = true;
  // Calls the base accept directly, skipping the list check in accept; DeletedAll tells the caller
  // the list was emptied.
  QDialog::accept();
}

void VirtualChannels::accept() {
  if (!FDeletedAll) {
    const TVirtualCheck check = CheckVirtualDefinitions(Description(), FDefinitions);
    if (!check.Error.empty()) {
      // A positive Channel is the 1-based definition that failed and is selected. 0 points at the
      // description, which gets the focus.
      if (check.Channel > 0) Select(check.Channel - 1);
      else FDescription->setFocus();
      if (FPrompts != nullptr) FPrompts->Inform(check.Error);
      return;
    }
  }
  QDialog::accept();
}

}  // namespace orb
