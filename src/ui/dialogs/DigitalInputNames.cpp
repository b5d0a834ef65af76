/*
 * Keeps the names of 32 inputs for each of four cards in FNames and shows one card at a time in
 * four eight-row grids. The grids only ever hold the card in FCard. KeepEdits copies the grids
 * back into FNames before SelectCard switches cards, and ShowCard refills the grids afterwards.
 * Load fills FNames from the session, and Store writes every card back through Name, which reads
 * the shown card from the grids so edits not yet copied are included.
 */
#include "ui/dialogs/DigitalInputNames.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "session/ORB_Sessions.h"
#include "ui/dialogs/DialogButtons.h"

namespace orb {
namespace {

// Rows per grid; four grids of eight rows cover bits 0..31.
constexpr int kRows = 8;

}  // namespace

DigitalInputNames::DigitalInputNames(QWidget* parent) : QDialog(parent), FCardGroup(new QGroupBox(this)) {
  setWindowTitle(QStringLiteral("Digital Input Names"));
  auto* layout = new QVBoxLayout(this);
  auto* select = new QGroupBox(QStringLiteral(" Select ODI: "), this);
  auto* selectRow = new QHBoxLayout(select);
  auto* group = new QButtonGroup(this);
  for (int card = 1; card <= kCards; ++card) {
    auto* radio = new QRadioButton(QString::number(card));
    group->addButton(radio, card);
    selectRow->addWidget(radio);
    // Card 1 starts checked to match the initial value of FCard.
    if (card == 1) radio->setChecked(true);
  }
  // A click on a radio button passes its id, which is the card number 1..4.
  connect(group, &QButtonGroup::idClicked, this, &DigitalInputNames::SelectCard);
  layout->addWidget(select);
  auto* grids = new QHBoxLayout(FCardGroup);
  for (size_t g = 0; g < FGrids.size(); ++g) {
    auto* grid = new QTableWidget(kRows, 2, FCardGroup);
    grid->setHorizontalHeaderLabels({QStringLiteral("Bit"), QStringLiteral("Name")});
    grid->verticalHeader()->hide();
    grid->setColumnWidth(0, 30);
    for (int row = 0; row < kRows; ++row) {
      // The bit column shows g * 8 + row, e.g. grid 2 row 3 is bit 19; the item is only enabled,
      // so it cannot be edited.
      auto* bit = new QTableWidgetItem(QString::number(static_cast<int>(g) * kRows + row));
      bit->setFlags(Qt::ItemIsEnabled);
      grid->setItem(row, 0, bit);
      grid->setItem(row, 1, new QTableWidgetItem);
    }
    FGrids[g] = grid;
    grids->addWidget(grid);
  }
  layout->addWidget(FCardGroup, 1);
  AddOkCancelRow(*this, *layout, new QPushButton(QStringLiteral("Ok")));
  // Shows card 1's names, which are still empty until Load runs.
  ShowCard();
}

// Picks the grid as bit / 8 after clamping to 0..31, so bit 19 gives grid 2 and out-of-range bits
// fall to grid 0 or 3; callers take the row as bit % 8.
QTableWidget& DigitalInputNames::Grid(int bit) const { return *FGrids[static_cast<size_t>(std::clamp(bit, 0, 31) / kRows)]; }

void DigitalInputNames::Load(const TQMSessionItem& session) {
  for (int card = 1; card <= kCards; ++card) {
    for (int bit = 0; bit < kInputs; ++bit) {
      // Card numbers are 1-based, so card 1 goes to FNames[0].
      FNames[static_cast<size_t>(card - 1)][static_cast<size_t>(bit)] = session.ODISigName(card, bit);
    }
  }
  ShowCard();
}

// Must run while FCard still names the card on screen, since it writes the grid texts into that
// card's slot.
void DigitalInputNames::KeepEdits() {
  for (int bit = 0; bit < kInputs; ++bit) {
    FNames[static_cast<size_t>(FCard - 1)][static_cast<size_t>(bit)] =
        Grid(bit).item(bit % kRows, 1)->text().toStdString();
  }
}

void DigitalInputNames::ShowCard() {
  FCardGroup->setTitle(QStringLiteral(" ODI %1: ").arg(FCard));
  for (int bit = 0; bit < kInputs; ++bit) {
    // Overwrites every name cell, so edits in the grids are lost unless KeepEdits ran first.
    Grid(bit).item(bit % kRows, 1)->setText(
        QString::fromStdString(FNames[static_cast<size_t>(FCard - 1)][static_cast<size_t>(bit)]));
  }
}

void DigitalInputNames::SelectCard(int card) {
  // Invalid cards and the card already shown are ignored, so a repeated click does not rewrite the
  // grids.
  if (card < 1 || card > kCards || card == FCard) return;
  KeepEdits();
  FCard = card;
  ShowCard();
}

std::string DigitalInputNames::Name(int card, int bit) const {
  if (card < 1 || card > kCards || bit < 0 || bit >= kInputs) return {};
  // The shown card's names come from the grids, because edits there reach FNames only on a card
  // switch.
  if (card == FCard) return Grid(bit).item(bit % kRows, 1)->text().toStdString();
  return FNames[static_cast<size_t>(card - 1)][static_cast<size_t>(bit)];
}

void DigitalInputNames::Store(TQMSessionItem& session) const {
  for (int card = 1; card <= kCards; ++card) {
    // Goes through Name so the shown card's current grid texts are stored, not the ones from the
    // last switch.
    for (int bit = 0; bit < kInputs; ++bit) session.SetODISigName(card, bit, Name(card, bit));
  }
}

}  // namespace orb
