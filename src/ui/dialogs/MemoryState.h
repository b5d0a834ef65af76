#pragma once
// The memory state window: eight figures of the allocator with their lowest
// and highest values, refreshed by hand or by a timer. A rising figure is
// red, a falling one green; a lowest or highest value just set is red.

#include <QDialog>
#include <QTimer>
#include <array>
#include <functional>

#include "display/MemoryFigures.h"
#include "platform/MemoryStats.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace orb {

class MemoryState : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kFigures = 8;

  // `read` gives the allocator's figures (ReadMemoryStats in the program).
  MemoryState(QWidget* parent, std::function<TMemoryStats()> read, NumberFormat format);

  void Refresh();
  QLabel& ValueLabel(int figure) const { return *FLabels[static_cast<size_t>(figure)][0]; }
  QComboBox& RefreshBox() const { return *FRefreshBox; }
  QPushButton& RefreshButton() const { return *FRefresh; }
  const QTimer& Timer() const { return FTimer; }

 private:
  void IntervalChosen(int index);

  std::function<TMemoryStats()> FRead;
  NumberFormat FFormat;
  // Kept for the life of the process, like the allocator they describe.
  static std::array<TMemoryStatistic, kFigures> FStatistics;
  std::array<std::array<QLabel*, 3>, kFigures> FLabels{};
  QComboBox* FRefreshBox;
  QPushButton* FRefresh;
  QTimer FTimer;
};

}  // namespace orb
