/*
 * Keeps a table of strings with a width per column and a height per row, and each cell has a
 * one-pixel grid line to its right and below. CellRect and CellAt convert between cells and pixels
 * by summing those sizes. SetCell repaints only the changed cell, and paintEvent redraws only the
 * cells the update region touches, through the owner's cell painter when one is set. An optional
 * hint provider drives tooltips that follow the mouse from cell to cell, and clicks and resizes go
 * out as signals.
 */
#include "ui/widgets/StringGrid.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

namespace orb {

StringGrid::StringGrid(QWidget* parent) : QWidget(parent) {
  // paintEvent fills the whole update region itself, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Columns come first so the two rows created next already have two cells each.
  SetColumnCount(2);
  SetRowCount(2);
}

void StringGrid::SetColumnCount(int count) {
  // Negative counts become zero; new columns take the default width current at the time of the
  // call, and every existing row is resized to match.
  FWidths.resize(static_cast<size_t>(std::max(0, count)), FDefaultWidth);
  for (auto& cells : FCells) cells.resize(FWidths.size());
  update();
}

void StringGrid::SetRowCount(int count) {
  FHeights.resize(static_cast<size_t>(std::max(0, count)), FDefaultHeight);
  // New rows get as many empty cells as there are columns.
  FCells.resize(FHeights.size(), std::vector<QString>(FWidths.size()));
  update();
}

void StringGrid::SetColumnWidth(int column, int width) {
  if (column < 0 || column >= ColumnCount() || FWidths[static_cast<size_t>(column)] == width) return;
  FWidths[static_cast<size_t>(column)] = width;
  update();
}

void StringGrid::SetRowHeight(int row, int height) {
  if (row < 0 || row >= RowCount() || FHeights[static_cast<size_t>(row)] == height) return;
  FHeights[static_cast<size_t>(row)] = height;
  update();
}

const QString& StringGrid::Cell(int column, int row) const {
  // Out-of-range reads return a reference to this one empty string instead of failing.
  static const QString kNone;
  if (column < 0 || row < 0 || column >= ColumnCount() || row >= RowCount()) return kNone;
  return FCells[static_cast<size_t>(row)][static_cast<size_t>(column)];
}

bool StringGrid::SetCell(int column, int row, const QString& text) {
  if (column < 0 || row < 0 || column >= ColumnCount() || row >= RowCount()) return false;
  QString& cell = FCells[static_cast<size_t>(row)][static_cast<size_t>(column)];
  if (cell == text) return false;
  cell = text;
  // Only the cell's own rectangle is invalidated, and paintEvent then skips every cell outside it.
  update(CellRect(column, row));
  return true;
}

QRect StringGrid::CellRect(int column, int row) const {
  int x = 0;
  // No bounds check, so column and row must be valid. Example: with widths 180 and 180, column 1
  // starts at x = 181.
  for (int c = 0; c < column; ++c) x += FWidths[static_cast<size_t>(c)] + kLineWidth;
  int y = 0;
  for (int r = 0; r < row; ++r) y += FHeights[static_cast<size_t>(r)] + kLineWidth;
  return {x, y, FWidths[static_cast<size_t>(column)], FHeights[static_cast<size_t>(row)]};
}

bool StringGrid::CellAt(const QPoint& point, int& column, int& row) const {
  int x = 0;
  column = -1;
  // Each cell owns the grid line after it: with a first column 180 wide, x = 180 (the line) is
  // still column 0 and x = 181 is column 1. A point past the last column leaves -1.
  for (int c = 0; c < ColumnCount(); ++c) {
    x += FWidths[static_cast<size_t>(c)] + kLineWidth;
    if (point.x() < x) {
      column = c;
      break;
    }
  }
  int y = 0;
  row = -1;
  for (int r = 0; r < RowCount(); ++r) {
    y += FHeights[static_cast<size_t>(r)] + kLineWidth;
    if (point.y() < y) {
      row = r;
      break;
    }
  }
  // The loops would put a negative coordinate in the first column or row, hence the explicit sign
  // checks.
  return point.x() >= 0 && point.y() >= 0 && column >= 0 && row >= 0;
}

void StringGrid::SetHintProvider(THintProvider provider) {
  FHints = std::move(provider);
  // Mouse tracking, needed to see moves without a pressed button, is on only while a provider is
  // set.
  setMouseTracking(static_cast<bool>(FHints));
}

QString StringGrid::HintAt(const QPoint& point) const {
  int column = 0;
  int row = 0;
  if (!FHints || !CellAt(point, column, row)) return {};
  return FHints(column, row);
}

bool StringGrid::event(QEvent* event) {
  // Tooltip events are handled here only when a provider is set; everything else goes to QWidget.
  if (event->type() != QEvent::ToolTip || !FHints) return QWidget::event(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  FHint = HintAt(help->pos());
  if (FHint.isEmpty()) {
    QToolTip::hideText();
    // An empty hint hides any tooltip; true is still returned so QWidget does not also handle the
    // event.
    event->ignore();
  } else {
    QToolTip::showText(help->globalPos(), FHint, this);
  }
  return true;
}

void StringGrid::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  if (!FHints) return;
  const QString hint = HintAt(event->position().toPoint());
  if (hint == FHint) return;
  // Another cell, another hint: the old one goes at once, the new one
  // shows without waiting for the next pause when a hint is up.
  const bool shown = QToolTip::isVisible();
  FHint = hint;
  QToolTip::hideText();
  if (shown && !hint.isEmpty()) QToolTip::showText(event->globalPosition().toPoint(), hint, this);
}

void StringGrid::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // Clearing the hint makes a return to the same cell count as a change in mouseMoveEvent.
  FHint.clear();
}

void StringGrid::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // The background is filled here because the widget paints opaquely.
  painter.fillRect(event->rect(), palette().color(QPalette::Window));
  for (int row = 0; row < RowCount(); ++row) {
    for (int column = 0; column < ColumnCount(); ++column) {
      const QRect rect = CellRect(column, row);
      // Only the cells that changed: the region, not its bounding box.
      if (!event->region().intersects(rect.adjusted(0, 0, kLineWidth, kLineWidth))) continue;
      // The grid lines right of and below the cell.
      painter.fillRect(rect.right() + 1, rect.top(), kLineWidth, rect.height() + kLineWidth, Qt::gray);
      painter.fillRect(rect.left(), rect.bottom() + 1, rect.width(), kLineWidth, Qt::gray);
      // save and restore keep the clip, and any pen or font the cell painter sets, from reaching
      // the next cell.
      painter.save();
      painter.setClipRect(rect);
      if (FPainter) {
        FPainter(painter, rect, column, row);
      } else {
        painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter, Cell(column, row));
      }
      painter.restore();
    }
  }
}

void StringGrid::mouseReleaseEvent(QMouseEvent* event) {
  int column = 0;
  int row = 0;
  // Clicks are reported on release of the left button, and only inside a cell.
  if (event->button() == Qt::LeftButton && CellAt(event->position().toPoint(), column, row)) {
    emit cellClicked(column, row);
  }
}

void StringGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Emitted after the base handler, once the new size is in place.
  emit resized();
}

}  // namespace orb
