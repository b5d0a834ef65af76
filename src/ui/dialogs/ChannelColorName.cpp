/*
 * Edits a session's channel names and colours in the copies held in FRequest. Grid 1 shows First,
 * and grid 2 shows Second when it is present. The cell with focus makes its channel the selected
 * one (FSelectedGrid, FSelectedRow), and a click in the colour box writes that default colour to
 * the selected channel at once, after which ShowRows repaints. Names stay in the name cells until
 * accept() copies every one back and records whether any changed.
 */
#include "ui/dialogs/ChannelColorName.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "display/ContrastColor.h"
#include "ui/dialogs/DialogButtons.h"
#include "ui/widgets/Colors.h"

namespace orb {
namespace {

constexpr int kNumberColumn = 0;
constexpr int kNameColumn = 1;
constexpr int kRowHeight = 24;
constexpr int kColorColumns = 6;

// A channel number in its colour, with the contrast colour as text.
QTableWidgetItem* NumberCell(int channel, int32_t color) {
  auto* cell = new QTableWidgetItem(QString::number(channel));
  // Only enabled, so the number cell cannot be selected or edited; it just shows the channel
  // colour.
  cell->setFlags(Qt::ItemIsEnabled);
  cell->setBackground(ToQColor(color));
  cell->setForeground(ToQColor(ContrastTextColor(color)));
  cell->setTextAlignment(Qt::AlignCenter);
  return cell;
}

}  // namespace

ChannelColorName::ChannelColorName(QWidget* parent, TChannelNameRequest request)
    : QDialog(parent),
      FRequest(std::move(request)),
      FOpenedFirst(FRequest.First),
      FGrid1(NewGrid(FRequest.FirstRows)),
      FColors(new QTableWidget(TQM_ChannelData::kChannels / kColorColumns, kColorColumns)),
      FColorLabel(new QLabel) {
  setWindowTitle(QString::fromStdString("[" + FRequest.Letter + "] Channel Color and Name"));
  auto* layout = new QVBoxLayout(this);
  AddColorBar(*layout, FRequest.SessionColor);
  auto* grids = new QGridLayout;
  const bool two = FRequest.Second.has_value();
  if (two) {
    FGrid2 = NewGrid(FRequest.SecondRows);
    grids->addWidget(new QLabel(QStringLiteral("Phase-/Frequency Counter ORC")), 0, 0);
    grids->addWidget(new QLabel(QStringLiteral("Interval Counter LTV")), 0, 1);
    grids->addWidget(FGrid2, 1, 1);
  }
  grids->addWidget(FGrid1, 1, 0);

  // The 24 default colours, numbered like channels.
  const TQM_ChannelData defaults(ckCounter);
  FColors->horizontalHeader()->hide();
  FColors->verticalHeader()->hide();
  FColors->setEditTriggers(QAbstractItemView::NoEditTriggers);
  for (int k = 1; k <= TQM_ChannelData::kChannels; ++k) {
    // Colour k goes to row (k-1)/6, column (k-1)%6; for example, colour 8 sits at row 1, column 1.
    FColors->setItem((k - 1) / kColorColumns, (k - 1) % kColorColumns, NumberCell(k, defaults.ChannelColor(k)));
  }
  for (int column = 0; column < kColorColumns; ++column) FColors->setColumnWidth(column, kRowHeight);
  for (int row = 0; row < FColors->rowCount(); ++row) FColors->setRowHeight(row, kRowHeight);
  FColors->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FColors->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Sized exactly to the cells plus the frame, so the box needs no scroll bars.
  FColors->setFixedSize(FColors->horizontalHeader()->length() + 2 * FColors->frameWidth() + 1,
                        FColors->verticalHeader()->length() + 2 * FColors->frameWidth() + 1);
  auto* colorColumn = new QVBoxLayout;
  FColorLabel->setWordWrap(true);
  colorColumn->addWidget(FColorLabel);
  colorColumn->addWidget(FColors);
  if (two) {
    FLikeORC = new QCheckBox(QStringLiteral("Like ORC"));
    colorColumn->addWidget(FLikeORC);
    connect(FLikeORC, &QCheckBox::clicked, this, [this] {
      for (int row = 1; row <= FGrid2->rowCount(); ++row) {
        // Only the name cells of grid 2 change. The names come from FOpenedFirst, not from any
        // edits made since in grid 1, and they reach the data only on Ok.
        FGrid2->item(row - 1, kNameColumn)->setText(QString::fromStdString(FOpenedFirst.ChannelName(row)));
      }
    });
  }
  colorColumn->addStretch(1);
  grids->addLayout(colorColumn, 1, two ? 2 : 1);
  layout->addLayout(grids, 1);
  AddOkCancelRow(*this, *layout, new QPushButton(QStringLiteral("Ok")));

  for (int grid = 1; grid <= (two ? 2 : 1); ++grid) {
    ShowRows(grid);
    // A row of -1 (no current cell) is ignored; the table's 0-based rows map to 1-based channels.
    connect(&Grid(grid), &QTableWidget::currentCellChanged, this,
            [this, grid](int row, int /*column*/) { if (row >= 0) SelectChannel(grid, row + 1); });
  }
  connect(FColors, &QTableWidget::cellClicked, this, [this](int row, int column) { PickColor(row, column); });
  SelectChannel(1, 1);
  setMinimumWidth(two ? 668 : 439);
}

QTableWidget* ChannelColorName::NewGrid(int rows) {
  // A negative row count is clamped to an empty grid.
  auto* grid = new QTableWidget(std::max(rows, 0), 2);
  grid->setHorizontalHeaderLabels({QStringLiteral("Ch"), QStringLiteral("Name")});
  grid->verticalHeader()->hide();
  grid->setColumnWidth(kNumberColumn, 30);
  grid->setColumnWidth(kNameColumn, 200);
  grid->verticalHeader()->setDefaultSectionSize(kRowHeight);
  grid->setSelectionMode(QAbstractItemView::SingleSelection);
  // At least six rows high, at most as many as there are channels.
  const int shown = std::max(6, std::min(grid->rowCount(), 12));
  grid->setMinimumSize(30 + 200 + 2 * grid->frameWidth() + 18,
                       grid->horizontalHeader()->sizeHint().height() + shown * kRowHeight + 2 * grid->frameWidth());
  return grid;
}

void ChannelColorName::ShowRows(int grid) {
  QTableWidget& table = Grid(grid);
  const TQM_ChannelData& channels = Data(grid);
  const bool selected = grid == FSelectedGrid;
  for (int row = 1; row <= table.rowCount(); ++row) {
    // Number cells are rebuilt on every call so they follow colour changes. Name cells are created
    // only once, so typed names are never overwritten.
    table.setItem(row - 1, kNumberColumn, NumberCell(row, channels.ChannelColor(row)));
    if (table.item(row - 1, kNameColumn) == nullptr) {
      table.setItem(row - 1, kNameColumn, new QTableWidgetItem(QString::fromStdString(channels.ChannelName(row))));
    }
    const bool marked = selected && row == FSelectedRow;
    // Only the selected row of the selected grid gets the highlight colour; every other name cell
    // is white.
    table.item(row - 1, kNameColumn)->setBackground(marked ? palette().color(QPalette::Inactive, QPalette::Highlight)
                                                           : QColor(Qt::white));
  }
}

void ChannelColorName::SelectChannel(int grid, int channel) {
  const int previous = FSelectedGrid;
  // A request for grid 2 falls back to grid 1 when there is no second grid.
  FSelectedGrid = grid == 2 && FGrid2 != nullptr ? 2 : 1;
  FSelectedRow = channel;
  // The previous grid is repainted first so its old mark is cleared, including when it is the same
  // grid.
  ShowRows(previous);
  ShowRows(FSelectedGrid);
  const bool ltv = FSelectedGrid == 2 || FRequest.FirstIsLTV;
  FColorLabel->setText((ltv ? QStringLiteral("Select color for LTV channel ") : QStringLiteral("Select color for ORC channel ")) +
                       QString::number(channel));
}

void ChannelColorName::PickColor(int row, int column) {
  const TQM_ChannelData defaults(ckCounter);
  // Reverses the colour box layout: row 1, column 1 picks default colour 1*6+1+1 = 8.
  Data(FSelectedGrid).SetChannelColor(FSelectedRow, defaults.ChannelColor(row * kColorColumns + column + 1));
  ShowRows(FSelectedGrid);
}

void ChannelColorName::accept() {
  for (int grid = 1; grid <= (FGrid2 != nullptr ? 2 : 1); ++grid) {
    QTableWidget& table = Grid(grid);
    TQM_ChannelData& channels = Data(grid);
    for (int row = 1; row <= table.rowCount(); ++row) {
      const std::string name = table.item(row - 1, kNameColumn)->text().toStdString();
      // One differing name is enough to set FNameChanged, and nothing here clears it.
      if (name != channels.ChannelName(row)) FNameChanged = true;
      channels.SetChannelName(row, name);
    }
  }
  QDialog::accept();
}

}  // namespace orb
