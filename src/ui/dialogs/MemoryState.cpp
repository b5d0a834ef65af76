/*
 * Builds a window of eight allocator figures, each with a value, minimum and maximum label, filled
 * from the read callback. Refresh turns one TMemoryStats reading into the eight values, feeds each
 * to its entry in the static FStatistics and colours the labels from the result. Refresh runs on
 * construction, on the button and, once an interval is chosen, on every timer tick.
 */
#include "ui/dialogs/MemoryState.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orb {
namespace {

// Each group holds an allocated and a reserved figure: figure = group*2 + row, so group 2, row 1
// is figure 5, the large reserved value in Refresh's order.
constexpr std::array<const char*, 4> kGroups = {" Small blocks: ", " Medium blocks: ", " Large blocks: ",
                                                " All blocks: "};
// Indexed item for item by the refresh combo; 0 means manual.
constexpr std::array<int, 5> kIntervalsMs = {0, 60000, 600000, 1800000, 3600000};
constexpr const char* kRed = "color: #FF0000";
constexpr const char* kGreen = "color: #00FF00";

}  // namespace

// Shared by every MemoryState window, so a newly opened one continues the minima and maxima of
// earlier ones.
std::array<TMemoryStatistic, MemoryState::kFigures> MemoryState::FStatistics{};

MemoryState::MemoryState(QWidget* parent, std::function<TMemoryStats()> read, NumberFormat format)
    : QDialog(parent), FRead(std::move(read)), FFormat(format), FRefreshBox(new QComboBox), FRefresh(new QPushButton(QStringLiteral("Refresh"))) {
  setWindowTitle(QStringLiteral("Memory State"));
  auto* layout = new QVBoxLayout(this);
  for (size_t group = 0; group < kGroups.size(); ++group) {
    auto* box = new QGroupBox(QString::fromLatin1(kGroups[group]));
    auto* grid = new QGridLayout(box);
    for (int row = 0; row < 2; ++row) {
      const size_t figure = group * 2 + static_cast<size_t>(row);
      grid->addWidget(new QLabel(row == 0 ? QStringLiteral(" Allocated: ") : QStringLiteral(" Reserved: ")), row * 2, 0);
      for (size_t part = 0; part < 3; ++part) FLabels[figure][part] = new QLabel;
      grid->addWidget(FLabels[figure][0], row * 2, 1, 1, 4);
      grid->addWidget(new QLabel(QStringLiteral("Min:")), row * 2 + 1, 1);
      grid->addWidget(FLabels[figure][1], row * 2 + 1, 2);
      grid->addWidget(new QLabel(QStringLiteral("Max:")), row * 2 + 1, 3);
      grid->addWidget(FLabels[figure][2], row * 2 + 1, 4);
    }
    layout->addWidget(box);
  }
  auto* bottom = new QHBoxLayout;
  FRefreshBox->addItems({QStringLiteral("manual"), QStringLiteral("every minute"), QStringLiteral("every 10 minutes"),
                         QStringLiteral("every 30 minutes"), QStringLiteral("every hour")});
  bottom->addWidget(FRefreshBox);
  bottom->addWidget(FRefresh);
  layout->addLayout(bottom);
  connect(FRefresh, &QPushButton::clicked, this, &MemoryState::Refresh);
  connect(FRefreshBox, &QComboBox::currentIndexChanged, this, &MemoryState::IntervalChosen);
  connect(&FTimer, &QTimer::timeout, this, &MemoryState::Refresh);
  // Filling the labels at once also feeds this reading to the shared statistics.
  Refresh();
}

void MemoryState::IntervalChosen(int index) {
  const int ms = kIntervalsMs[static_cast<size_t>(index)];
  // The button works only in manual mode; any other choice restarts the timer with that period.
  FRefresh->setEnabled(ms == 0);
  if (ms == 0) {
    FTimer.stop();
  } else {
    FTimer.start(ms);
  }
}

void MemoryState::Refresh() {
  const TMemoryStats stats = FRead();
  // The last two figures sum small, medium and large blocks.
  const std::array<uint64_t, kFigures> values = {
      stats.SmallAllocated,  stats.SmallReserved, stats.MediumAllocated, stats.MediumReserved,
      stats.LargeAllocated,  stats.LargeReserved,
      stats.SmallAllocated + stats.MediumAllocated + stats.LargeAllocated,
      stats.SmallReserved + stats.MediumReserved + stats.LargeReserved};
  for (size_t figure = 0; figure < values.size(); ++figure) {
    TMemoryStatistic& statistic = FStatistics[figure];
    statistic.Update(values[figure]);
    const auto& labels = FLabels[figure];
    labels[0]->setText(QString::fromStdString(FormatMemoryValue(statistic.Value, FFormat)));
    // Direction above 0 colours the value red, below 0 green, and 0 clears the colour.
    labels[0]->setStyleSheet(statistic.Direction > 0   ? QString::fromLatin1(kRed)
                             : statistic.Direction < 0 ? QString::fromLatin1(kGreen)
                                                       : QString());
    labels[1]->setText(QString::fromStdString(FormatMemoryValue(statistic.Min, FFormat)));
    labels[1]->setStyleSheet(statistic.NewMin ? QString::fromLatin1(kRed) : QString());
    labels[2]->setText(QString::fromStdString(FormatMemoryValue(statistic.Max, FFormat)));
    labels[2]->setStyleSheet(statistic.NewMax ? QString::fromLatin1(kRed) : QString());
  }
}

}  // namespace orb
