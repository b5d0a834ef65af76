/*
 * Helpers shared by the text grid views: laying out the strip, the grid and a hidden bottom panel,
 * turning a grid into fitting input and applying the result, painting caption cells and coloured
 * channel boxes, and mapping enabled channels to grid rows. TChannelRows::Map has to run again
 * whenever the row count or the enabled channels change. The paint, hint and click helpers index
 * its vectors by grid row, and they fall back to a default when a row lies outside them.
 */
#include "ui/views/TextGridParts.h"

#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "display/ContrastColor.h"
#include "ui/widgets/ChannelGrid.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/StringGrid.h"

namespace orb {
namespace {

constexpr int kStripHeight = 8;
constexpr int kBottomHeight = 36;

int Round(double value) { return static_cast<int>(std::lround(value)); }

}  // namespace

void LayOutTextView(QWidget& view, QWidget& strip, StringGrid& grid, QWidget& bottom,
                    ChannelGrid& channels) {
  strip.setFixedHeight(kStripHeight);
  bottom.setFixedHeight(kBottomHeight);
  // The bottom panel starts hidden, and the corner cell toggles it through ClickFixedTextCell.
  bottom.hide();
  channels.SetFixedShape(12, 2);
  channels.SetChannelFontSize(8);
  channels.move(2, 2);
  channels.resize(channels.sizeHint());
  auto* layout = new QVBoxLayout(&view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(&strip);
  // Stretch factor 1 gives the grid all the height that the fixed strip and bottom panel leave.
  layout->addWidget(&grid, 1);
  layout->addWidget(&bottom);
}

TTextFitInput TextFitInput(const StringGrid& grid, int fontSize) {
  TTextFitInput input;
  input.ClientWidth = grid.width();
  input.OuterWidth = grid.width();
  input.ClientHeight = grid.height();
  // Rows counts data rows only, leaving out the caption row.
  input.Rows = grid.RowCount() - 1;
  input.LineWidth = StringGrid::kLineWidth;
  input.StartFontSize = fontSize;
  return input;
}

void ApplyTextFit(StringGrid& grid, const TTextFit& fit) {
  // Row 0 (captions) and column 0 (headers) get their own sizes, and fit.ColumnWidths[k] goes to
  // grid column k+1.
  for (int row = 1; row < grid.RowCount(); ++row) grid.SetRowHeight(row, fit.RowHeight);
  grid.SetRowHeight(0, fit.CaptionRowHeight);
  grid.SetColumnWidth(0, fit.HeaderWidth);
  for (size_t k = 0; k < fit.ColumnWidths.size(); ++k) {
    grid.SetColumnWidth(static_cast<int>(k + 1), fit.ColumnWidths[k]);
  }
  grid.update();
}

void PaintCaptionCell(QPainter& painter, const QRect& rect, const QString& text, QFont font,
                      int fontSize) {
  painter.fillRect(rect, ToQColor(kTextCaptionColor));
  font.setPixelSize(fontSize);
  painter.setFont(font);
  painter.setPen(ToQColor(ContrastTextColor(kTextCaptionColor)));
  painter.drawText(rect, Qt::AlignCenter, text);
}

void PaintChannelBox(QPainter& painter, const QRect& rect, const QString& text, int32_t color,
                     QFont font, int fontSize, double scale) {
  painter.fillRect(rect, Qt::white);
  // The box is inset by 20% of the height, split over both sides. A 20-pixel row gives inset 4 and
  // half 2, so the box starts at y+3 and is 16 pixels high.
  const int inset = Round(0.2 * rect.height());
  const int half = Round(inset / 2.0);
  const QRect box(rect.x() + half + 1, rect.y() + half + 1, rect.width() - inset,
                  rect.height() - inset);
  painter.fillRect(box, ToQColor(color));
  int size = Round(fontSize * scale);
  // Keeps the box text at least one pixel smaller than the cell font. fontSize 4 at scale 0.75
  // rounds to 3; fontSize 2 rounds 1.5 up to 2, which equals it, so the size drops to 1.
  if (size == fontSize) --size;
  font.setPixelSize(std::max(1, size));
  painter.setFont(font);
  painter.setPen(ToQColor(ContrastTextColor(color)));
  painter.drawText(box, Qt::AlignCenter, text);
}

int TChannelRows::Shown(const TQM_ChannelData& channels, int count) {
  int shown = 0;
  for (int channel = 1; channel <= count; ++channel)
    shown += channels.ChannelEnabled(channel) ? 1 : 0;
  return shown;
}

void TChannelRows::Map(StringGrid& grid, const TQM_ChannelData& channels, int count,
                       int32_t fixedColor) {
  // Both vectors are sized to the grid's row count, so the grid must already have its final row
  // count. Rows beyond the shown channels keep channel 0 and the fixed colour.
  RowChannel.assign(static_cast<size_t>(grid.RowCount()), 0);
  RowColor.assign(static_cast<size_t>(grid.RowCount()), fixedColor);
  int row = 0;
  for (int channel = 1; channel <= TQM_ChannelData::kChannels; ++channel) {
    // Channels past count, and disabled ones, get RowIndex 0. Shown channels take rows 1, 2, ...
    // in channel order, so with channel 2 disabled, channel 3 lands in row 2.
    if (channel > count || !channels.ChannelEnabled(channel)) {
      RowIndex[static_cast<size_t>(channel)] = 0;
      continue;
    }
    RowIndex[static_cast<size_t>(channel)] = ++row;
    RowChannel[static_cast<size_t>(row)] = channel;
    RowColor[static_cast<size_t>(row)] = channels.ChannelColor(channel);
    grid.SetCell(0, row, QString::fromStdString(channels.ChannelId(channel)));
  }
}

}  // namespace orb

namespace orb {

bool PaintFixedTextCell(QPainter& painter, const QRect& rect, const StringGrid& grid, const TChannelRows& rows,
                        int column, int row, int captionFontSize, int fontSize) {
  const QString& text = grid.Cell(column, row);
  const QFont font = grid.font();
  if (row == 0) {
    PaintCaptionCell(painter, rect, text, font, captionFontSize);
    return false;
  }
  const size_t r = static_cast<size_t>(row);
  // Only a header cell whose row has a mapped channel gets a box; other header cells fall through
  // to plain white.
  if (column == 0 && r < rows.RowChannel.size() && rows.RowChannel[r] >= 1) {
    PaintChannelBox(painter, rect, text, rows.RowColor[r], font, fontSize, 0.75);
    return false;
  }
  painter.fillRect(rect, Qt::white);
  // True tells the caller that it must still draw the text of this non-empty data cell.
  return column != 0 && !text.isEmpty();
}

void SetRowHeaderHints(StringGrid& grid, const TChannelRows& rows, const ChannelGrid& channels) {
  // The lambda keeps references, so rows and channels must outlive the grid's hint provider.
  grid.SetHintProvider([&rows, &channels](int column, int row) {
    if (column != 0 || row <= 0 || static_cast<size_t>(row) >= rows.RowChannel.size()) return QString();
    return QString::fromStdString(channels.Data().ChannelName(rows.RowChannel[static_cast<size_t>(row)]));
  });
}

void ClickFixedTextCell(StringGrid& grid, QWidget& panel, ChannelGrid& channels, const TChannelRows& rows, int column,
                        int row) {
  if (column == 0 && row == 0) {
    // isHidden is read before the toggle, so a hidden panel is shown and the corner then reads
    // "-".
    const bool show = panel.isHidden();
    panel.setVisible(show);
    grid.SetCell(0, 0, show ? QStringLiteral("-") : QStringLiteral("+"));
    grid.update();
  } else if (column == 0 && row > 0 && static_cast<size_t>(row) < rows.RowChannel.size() &&
             rows.RowChannel[static_cast<size_t>(row)] >= 1) {
    channels.SetChannelEnabled(rows.RowChannel[static_cast<size_t>(row)], false);
  }
}

TKindClick ClickKindTextCell(std::span<bool> kindEnabled, const std::vector<int>& columnKind, ChannelGrid& channels,
                             const TChannelRows& rows, int column, int row) {
  if (column == 0 && row == 0) return TKindClick::Selection;
  if (row == 0) {
    if (column <= 0 || static_cast<size_t>(column) >= columnKind.size()) return TKindClick::None;
    // Hiding is refused while at most one kind is enabled, so the last shown kind keeps its
    // column.
    if (std::count(kindEnabled.begin(), kindEnabled.end(), true) <= 1) return TKindClick::Refused;
    kindEnabled[static_cast<size_t>(columnKind[static_cast<size_t>(column)])] = false;
    return TKindClick::ColumnHidden;
  }
  if (column == 0 && static_cast<size_t>(row) < rows.RowChannel.size()) {
    channels.SetChannelEnabled(rows.RowChannel[static_cast<size_t>(row)], false);
  }
  return TKindClick::None;
}

}  // namespace orb
