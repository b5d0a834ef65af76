#pragma once
// A grid of strings whose cells its owner draws: row 0 and column 0 are
// ordinary cells, so the owner's click and drawing rules stay simple. Cells
// are repainted only when their text changes.

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

namespace orb {

class StringGrid : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kLineWidth = 1;
  using TCellPainter = std::function<void(QPainter& painter, const QRect& rect, int column, int row)>;
  // The hint of a cell; empty: none.
  using THintProvider = std::function<QString(int column, int row)>;

  explicit StringGrid(QWidget* parent = nullptr);

  int ColumnCount() const { return static_cast<int>(FWidths.size()); }
  int RowCount() const { return static_cast<int>(FHeights.size()); }
  // New cells are empty and take the default sizes.
  void SetColumnCount(int count);
  void SetRowCount(int count);
  int ColumnWidth(int column) const { return FWidths[static_cast<size_t>(column)]; }
  void SetColumnWidth(int column, int width);
  void SetRowHeight(int row, int height);
  void SetDefaultRowHeight(int height) { FDefaultHeight = height; }
  void SetDefaultColumnWidth(int width) { FDefaultWidth = width; }

  const QString& Cell(int column, int row) const;
  // True when the text changed (the cell is then repainted).
  bool SetCell(int column, int row, const QString& text);
  QRect CellRect(int column, int row) const;
  // Column and row under a point; false outside the cells.
  bool CellAt(const QPoint& point, int& column, int& row) const;

  void SetCellPainter(TCellPainter painter) { FPainter = std::move(painter); }
  // Hints follow the mouse: a shown hint is replaced as soon as the cell
  // under the mouse has another one.
  void SetHintProvider(THintProvider provider);
  // The hint shown now, or the one that the next pause of the mouse shows.
  const QString& CurrentHint() const { return FHint; }

 signals:
  void cellClicked(int column, int row);
  void resized();

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString HintAt(const QPoint& point) const;

  std::vector<int> FWidths;
  std::vector<int> FHeights;
  std::vector<std::vector<QString>> FCells;  // [row][column]
  int FDefaultWidth = 180;
  int FDefaultHeight = 16;
  TCellPainter FPainter;
  THintProvider FHints;
  QString FHint;
};

}  // namespace orb
