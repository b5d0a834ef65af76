/*
 * Draws a strip chart into two images: FBackground holds frame, grid and axis labels, and FImage
 * is a copy of it with the data drawn over. Setters change axis or geometry state and set
 * FFirstGrid, and DrawBitmaps then rebuilds both through RedrawAll, which calls FOnDrawMeasurement
 * so the owner draws its data again. Data calls write pixels at a column derived from startX
 * modulo MeasCount, wrapping from Rechts to kLeft, and add those columns to FDirty; nothing is
 * shown until DrawBitmaps or a paint schedules the dirty region.
 */
#include "ui/widgets/PlotWidget.h"

#include <QPaintEvent>
#include <QPainter>
#include <bit>
#include <cmath>

#include "display/ContrastColor.h"
#include "ui/widgets/Colors.h"

namespace orb {
namespace {

constexpr int kLeft = TPlotGeometry::kLeft;
constexpr int kTop = TPlotGeometry::kTop;
// Pixels between vertical grid lines; horizontal ones are kDivision / Step apart.
constexpr int kDivision = 100;
constexpr int kTimeAxisGap = 6;
constexpr int kLabelInset = 8;
constexpr int kUnitInset = 12;
constexpr int kErrorInset = 18;
constexpr int kWordBits = 32;

QPen DottedPen() {
  QPen pen(ToQColor(PlotWidget::kGridColor));
  pen.setStyle(Qt::DotLine);
  pen.setWidth(0);
  return pen;
}

// An opaque pixel of the image shown.
uint32_t OpaquePixel(int32_t color) {
  const QColor pen = ToQColor(color);
  // qRgb sets full alpha, as the pixels are written straight into the RGB32 images.
  return qRgb(pen.red(), pen.green(), pen.blue());
}

}  // namespace

PlotWidget::PlotWidget(int tallestScreen, QWidget* parent) : QWidget(parent), FMittePersist(tallestScreen / 2) {
  for (TYInfo& axis : FAxes) {
    // -1 marks no previous point, and the reset flags make each channel's first value a lone dot.
    axis.OldY.fill(-1);
    axis.ResetYOld.fill(true);
  }
  resize(kInitialWidth, kInitialHeight);
  CreateLayers();
}

const PlotWidget::TYInfo* PlotWidget::Axis(int axis) const {
  return axis == 1 || axis == 2 ? &FAxes[static_cast<size_t>(axis - 1)] : nullptr;
}

PlotWidget::TYInfo* PlotWidget::MutableAxis(int axis) {
  return axis == 1 || axis == 2 ? &FAxes[static_cast<size_t>(axis - 1)] : nullptr;
}

void PlotWidget::SetFormatSettings(const NumberFormat& format) {
  FFormat = format;
  ClearBitmaps();
}

void PlotWidget::SetIntervalMs(int ms) {
  // Negative intervals become 1; the time labels change, so the background is redrawn.
  ms = ms < 0 ? 1 : ms;
  if (ms == FIntervalMs) return;
  FIntervalMs = ms;
  FFirstGrid = true;
  DrawBitmaps();
}

void PlotWidget::SetAdjustWidth(int columns) {
  // EnsureLayers first so the images match the widget before the geometry is recomputed from its
  // size.
  EnsureLayers();
  FAdjustWidth = columns;
  FGeometry = PlotGeometry(width(), height(), FAdjustWidth, FUseY2);
  ClearBitmaps();
}

void PlotWidget::SetUseY2(bool value) {
  EnsureLayers();
  FUseY2 = value;
  FGeometry = PlotGeometry(width(), height(), FAdjustWidth, FUseY2);
  ClearBitmaps();
}

void PlotWidget::SetUnitsPerDiv(int axis, double unitsPerDiv) {
  TYInfo* info = MutableAxis(axis);
  if (info == nullptr || info->UnitsPerDiv == unitsPerDiv) return;
  info->UnitsPerDiv = unitsPerDiv;
  // The prefix and the scale's factor and digits are derived again from the new value.
  info->Prefix = UnitPrefixFor(unitsPerDiv, info->Scale.ENotation);
  info->Scale.UnitsPerDiv = unitsPerDiv;
  info->Scale.UnitsFactor = info->Prefix.UnitsFactor;
  info->Scale.Digits = LabelDigits(unitsPerDiv, info->Scale.AvgValue);
  FFirstGrid = true;
  DrawBitmaps();
}

void PlotWidget::SetUnitColor(int axis, int32_t color) {
  TYInfo* info = MutableAxis(axis);
  if (info == nullptr || info->Color == color) return;
  info->Color = color;
  FFirstGrid = true;
  DrawBitmaps();
}

void PlotWidget::SetUnitText(int axis, const std::string& text) {
  TYInfo* info = MutableAxis(axis);
  if (info == nullptr || info->UnitText == text) return;
  info->UnitText = text;
  FFirstGrid = true;
  DrawBitmaps();
}

void PlotWidget::SetENotation(int axis, bool value) {
  TYInfo* info = MutableAxis(axis);
  if (info == nullptr || info->Scale.ENotation == value) return;
  info->Scale.ENotation = value;
  // The prefix depends on the notation, so it and its factor are chosen again.
  info->Prefix = UnitPrefixFor(info->UnitsPerDiv, value);
  info->Scale.UnitsFactor = info->Prefix.UnitsFactor;
  FFirstGrid = true;
  DrawBitmaps();
}

void PlotWidget::SetAbsNotation(int axis, bool value, double avgValue) {
  TYInfo* info = MutableAxis(axis);
  // Skipped only when both the notation and the average are unchanged.
  if (info == nullptr || (info->Scale.AbsNotation == value && info->Scale.AvgValue == avgValue)) return;
  info->Scale.AbsNotation = value;
  info->Scale.AvgValue = avgValue;
  info->Scale.Digits = LabelDigits(info->UnitsPerDiv, avgValue);
  FFirstGrid = true;
  DrawBitmaps();
}

void PlotWidget::CreateLayers() {
  // At least 1 x 1 so the images exist even for an unsized widget.
  const QSize size(std::max(1, width()), std::max(1, height()));
  FBackground = QImage(size, QImage::Format_RGB32);
  FImage = QImage(size, QImage::Format_RGB32);
  FGeometry = PlotGeometry(width(), height(), FAdjustWidth, FUseY2);
  // Old points belonged to the old geometry; -1 makes a following run start from the centre line.
  for (TYInfo& axis : FAxes) axis.OldY.fill(-1);
  FFirstGrid = true;
}

void PlotWidget::EnsureLayers() {
  // A hidden widget hears of a new size only when it is shown.
  if (FBackground.size() == size()) return;
  CreateLayers();
  ClearBitmaps();
}

void PlotWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  CreateLayers();
  ClearBitmaps();
}

void PlotWidget::ClearBitmaps() {
  // Label widths are measured anew, so the label boxes can shrink again.
  for (TYInfo& axis : FAxes) axis.TextPixel = 0;
  RedrawAll();
  DrawBitmaps();
}

void PlotWidget::RedrawAll() {
  DrawBackground();
  FImage = FBackground.copy();
  FDirty = QRect(QPoint(0, 0), FImage.size());
  // The whole image is dirty; the callback lets the owner draw its data over the fresh copy.
  if (FOnDrawMeasurement) FOnDrawMeasurement();
}

void PlotWidget::DrawBackground() {
  // Cleared first, so a DrawBitmaps from the owner's callback during RedrawAll does not start
  // another redraw.
  FFirstGrid = false;
  FBackground.fill(Qt::white);
  QPainter painter(&FBackground);
  painter.setRenderHint(QPainter::Antialiasing, false);
  const TPlotGeometry& g = FGeometry;
  // No room for a frame: the background stays plain white.
  if (g.Rechts > g.RechtsGrid || g.Unten <= kTop) return;
  // The strip between the last data column and the grid's right edge is grey.
  painter.fillRect(QRect(QPoint(g.Rechts, kTop + 1), QPoint(g.RechtsGrid - 1, g.Unten - 1)), ToQColor(kGridColor));
  painter.setPen(DottedPen());
  const TGridLines lines = HorizontalGridLines(g.Mitte);
  for (int k = -lines.Count; k <= lines.Count; ++k) {
    // Lines k divisions of 100 / Step pixels from the centre: with Step 2 they are 50 px apart,
    // drawn only strictly inside the frame.
    const int y = g.Mitte - k * kDivision / lines.Step;
    if (y > kTop && y < g.Unten) painter.drawLine(kLeft + 1, y, g.RechtsGrid - 1, y);
  }
  for (int x = kLeft + kDivision; x < g.RechtsGrid; x += kDivision) painter.drawLine(x, kTop + 1, x, g.Unten - 1);
  painter.setPen(Qt::black);
  painter.drawLine(kLeft, kTop, g.RechtsGrid, kTop);
  painter.drawLine(kLeft, g.Unten, g.RechtsGrid, g.Unten);
  painter.drawLine(kLeft, kTop, kLeft, g.Unten);
  painter.drawLine(g.RechtsGrid, kTop, g.RechtsGrid, g.Unten);
  DrawAxis(painter, 1);
  if (FUseY2) DrawAxis(painter, 2);
  DrawTimeAxis(painter);
}

void PlotWidget::DrawAxis(QPainter& painter, int axis) {
  TYInfo& info = FAxes[static_cast<size_t>(axis - 1)];
  const TPlotGeometry& g = FGeometry;
  const TGridLines lines = HorizontalGridLines(g.Mitte);
  const QFontMetrics metrics = painter.fontMetrics();
  const int half = metrics.height() / 2;
  const int flags = axis == 1 ? Qt::AlignLeft : Qt::AlignRight;
  // Absolute notation shows the bare unit, else the prefix goes before it.
  const std::string unit = info.Scale.AbsNotation ? info.UnitText : info.Prefix.UnitSize + info.UnitText;
  const QString unitText = QString::fromStdString(unit);
  const int unitWidth = unit.empty() ? 0 : metrics.horizontalAdvance(unitText) + 4;
  for (int k = -lines.Count; k <= lines.Count; ++k) {
    const int y = g.Mitte - k * kDivision / lines.Step;
    const QString label = QString::fromStdString(VerticalLabel(k, lines.Step, info.Scale, FFormat));
    const int width = metrics.horizontalAdvance(label);
    // The outermost lines carry the unit's box: their labels go beside it
    // instead of under it.
    const int beside = unitWidth > 0 && (k == -lines.Count || k == lines.Count)
                           ? kUnitInset - kLabelInset + unitWidth + 2
                           : 0;
    // With a 30-pixel unit box the outer labels move 12 - 8 + 30 + 2 = 36 pixels inward.
    const int x = axis == 1 ? kLabelInset + beside
                            : g.RechtsGrid - kLabelInset - beside - std::max(width, info.TextPixel);
    // A narrower label over a wider earlier one first whitens the wider box, and TextPixel keeps
    // the widest width seen since ClearBitmaps.
    if (width < info.TextPixel) painter.fillRect(x, y - half, info.TextPixel, metrics.height(), Qt::white);
    info.TextPixel = std::max(info.TextPixel, width);
    painter.setPen(Qt::black);
    painter.drawText(QRect(x, y - half, std::max(width, info.TextPixel), metrics.height()), flags | Qt::AlignVCenter,
                     label);
  }
  if (unit.empty()) return;
  // A unit box at the top and bottom outermost grid lines, in the axis colour with contrasting
  // text.
  for (const int y : {g.Mitte - lines.Count * kDivision / lines.Step, g.Mitte + lines.Count * kDivision / lines.Step}) {
    const int x = axis == 1 ? kUnitInset : g.RechtsGrid - kLabelInset - unitWidth;
    const QRect box(x, y - half, unitWidth, metrics.height());
    painter.fillRect(box, ToQColor(info.Color));
    painter.setPen(ToQColor(ContrastTextColor(info.Color)));
    painter.drawText(box, Qt::AlignCenter, unitText);
  }
}

void PlotWidget::DrawTimeAxis(QPainter& painter) {
  const TPlotGeometry& g = FGeometry;
  painter.fillRect(QRect(0, g.Unten + 1, width(), height() - g.Unten - 1), Qt::white);
  painter.setPen(Qt::black);
  const QFontMetrics metrics = painter.fontMetrics();
  for (int i = 0; kLeft + kDivision * i <= g.RechtsGrid; ++i) {
    const int x = kLeft + kDivision * i;
    const QString label = QString::fromStdString(TimeAxisLabel(i, FIntervalMs, FFormat));
    const int width = metrics.horizontalAdvance(label);
    // The first label starts at the frame, the others are centred on their line.
    const int left = i == 0 ? kLeft : x - width / 2;
    painter.drawText(QRect(left, g.Unten + kTimeAxisGap, width + 1, metrics.height()), Qt::AlignLeft, label);
  }
}

int PlotWidget::ColumnX(int startX) const {
  const int count = MeasCount();
  // Wraps any startX, negative too, into the data columns: with 300 columns, -1 gives kLeft + 299.
  // Callers check MeasCount() > 0 first.
  return kLeft + ((startX % count) + count) % count;
}

void PlotWidget::ClearRange(int startX, int length) {
  EnsureLayers();
  if (MeasCount() <= 0 || length <= 0) return;
  const TPlotGeometry& g = FGeometry;
  const int x = ColumnX(startX);
  // Split at the wrap: with 20 columns left before Rechts and length 50, 20 are cleared here and
  // 30 from kLeft.
  const int firstPart = std::min(length, g.Rechts - x);
  ClearColumns(x, firstPart);
  if (length > firstPart) ClearColumns(kLeft, std::min(length - firstPart, MeasCount()));
}

void PlotWidget::ClearColumns(int x, int count) {
  const TPlotGeometry& g = FGeometry;
  // Clamped to the image; only rows strictly inside the frame are restored.
  x = std::max(x, 0);
  count = std::min(count, FImage.width() - x);
  const int top = kTop + 1;
  const int bottom = std::min(g.Unten - 1, FImage.height() - 1);
  if (count <= 0 || bottom < top) return;
  // The background's pixels again.
  for (int y = top; y <= bottom; ++y) {
    const auto* from = reinterpret_cast<const uint32_t*>(FBackground.constScanLine(y));
    auto* line = reinterpret_cast<uint32_t*>(FImage.scanLine(y));
    std::copy(from + x, from + x + count, line + x);
  }
  MarkDirty(x, count);
}

void PlotWidget::MarkDirty(int x, int count) { FDirty += QRect(x, 0, count, FImage.height()); }

void PlotWidget::DrawCursor(int startX) {
  EnsureLayers();
  if (MeasCount() <= 0) return;
  const int x = ColumnX(startX);
  if (x >= FImage.width()) return;
  const uint32_t argb = OpaquePixel(kCursorColor);
  for (int y = kTop + 1; y <= std::min(FGeometry.Unten - 1, FImage.height() - 1); ++y) {
    // One column in the cursor colour, between the frame lines.
    reinterpret_cast<uint32_t*>(FImage.scanLine(y))[x] = argb;
  }
  MarkDirty(x, 1);
}

void PlotWidget::DrawMeasurement(int axis, const std::vector<double>& values, int32_t color, int channel,
                                 int startX) {
  EnsureLayers();
  TYInfo* info = MutableAxis(axis);
  // Channels 0..kChannels index OldY and ResetYOld; anything else, or no data columns, draws
  // nothing.
  if (info == nullptr || MeasCount() <= 0 || values.empty() || channel < 0 || channel > kChannels) return;
  const TPlotGeometry& g = FGeometry;
  // Opaque pixels written straight into the image: a tick draws thousands
  // of short runs, which a painter per call makes slow.
  const uint32_t argb = OpaquePixel(color);
  auto* bits = reinterpret_cast<uint32_t*>(FImage.bits());
  const qsizetype stride = FImage.bytesPerLine() / 4;
  const int height = FImage.height();
  const int width = FImage.width();
  const auto run = [&](int x, int y0, int y1) {
    if (x < 0 || x >= width) return;
    if (y0 > y1) std::swap(y0, y1);
    y0 = std::max(y0, 0);
    y1 = std::min(y1, height - 1);
    for (int y = y0; y <= y1; ++y) bits[y * stride + x] = argb;
  };
  int& oldY = info->OldY[static_cast<size_t>(channel)];
  bool& reset = info->ResetYOld[static_cast<size_t>(channel)];
  int x = ColumnX(startX);
  // The columns are marked before drawing; showing them waits for DrawBitmaps or a paint.
  MarkColumns(x, static_cast<int>(values.size()));
  // Each value touches only its own column (a vertical run from the previous
  // point), so drawing a range again gives the same pixels as drawing it
  // tick by tick.
  for (const double value : values) {
    int y;
    // Values beyond the frame stick at a row offset by the channel number inside the top or bottom
    // line, so clipped channels stay apart; NaN counts as above.
    if (std::isnan(value) || value >= g.Mitte - kTop) {
      y = kTop + channel;
    } else if (value < g.Mitte - g.Unten) {
      y = g.Unten - channel;
    } else {
      y = g.Mitte - static_cast<int>(std::lround(value));
    }
    // After a reset or at the left edge the point is a lone dot; otherwise a run joins it to the
    // previous point, or to the centre line when there is none.
    if (reset || x == kLeft) {
      reset = false;
      run(x, y, y);
    } else {
      run(x, oldY < 0 ? g.Mitte : oldY, y);
    }
    oldY = y;
    // Advances one column, wrapping from Rechts back to kLeft.
    x = x + 1 >= g.Rechts ? kLeft : x + 1;
  }
}

void PlotWidget::DrawPersist(int axis, const std::vector<std::vector<uint32_t>>& persist, int32_t color, int count,
                             int startX) {
  EnsureLayers();
  if (Axis(axis) == nullptr || MeasCount() <= 0) return;
  const TPlotGeometry& g = FGeometry;
  const uint32_t argb = OpaquePixel(color);
  auto* bits = reinterpret_cast<uint32_t*>(FImage.bits());
  const qsizetype stride = FImage.bytesPerLine() / 4;
  // Row of bit 0 of word 0: half the tallest screen above the centre line.
  const int origin = g.Mitte - FMittePersist;
  // Rows strictly inside the frame.
  const int firstY = kTop + 1;
  const int lastY = std::min(g.Unten - 1, FImage.height() - 1);
  int x = ColumnX(startX);
  const int columns = std::min(count, MeasCount());
  MarkColumns(x, columns);
  for (int column = 0; column < columns; ++column, x = x + 1 >= g.Rechts ? kLeft : x + 1) {
    // The data hold one entry per plot column.
    const size_t index = static_cast<size_t>(x - kLeft);
    // Entries are found by plot column, not by startX; columns without data are skipped.
    if (index >= persist.size() || x >= FImage.width()) continue;
    const std::vector<uint32_t>& words = persist[index];
    for (size_t k = 0; k < words.size(); ++k) {
      uint32_t word = words[k];
      if (word == 0) continue;
      // Word k covers rows top..top+31: with origin -340, word 17 covers rows 204 to 235; words
      // wholly outside the frame are skipped.
      const int top = origin + kWordBits * static_cast<int>(k);
      if (top + kWordBits <= firstY || top > lastY) continue;
      while (word != 0) {
        const int bit = std::countr_zero(word);
        // countr_zero finds the lowest set bit and word &= word - 1 clears it, so only set bits
        // are visited.
        word &= word - 1;
        const int y = top + bit;
        if (y >= firstY && y <= lastY) bits[y * stride + x] = argb;
      }
    }
  }
}

void PlotWidget::MarkColumns(int x, int count) {
  const TPlotGeometry& g = FGeometry;
  count = std::min(count, MeasCount());
  if (count <= 0) return;
  // Split at the wrap as ClearRange does, capped at MeasCount columns.
  const int firstPart = std::min(count, g.Rechts - x);
  MarkDirty(x, firstPart);
  if (count > firstPart) MarkDirty(kLeft, count - firstPart);
}

void PlotWidget::DrawErrorText(int axis, const std::string& text) {
  if (Axis(axis) == nullptr) return;
  EnsureLayers();
  QPainter painter(&FImage);
  painter.setPen(ToQColor(kErrorColor));
  const QString label = QString::fromStdString(text);
  const QFontMetrics metrics = painter.fontMetrics();
  const int width = metrics.horizontalAdvance(label);
  // Axis 1 text starts near the left, axis 2 text ends 10 pixels left of Rechts, both centred on
  // the centre line. It goes into FImage only, so clearing those columns erases it.
  const int x = axis == 1 ? kErrorInset : FGeometry.Rechts - 10 - width;
  const QRect box(x, FGeometry.Mitte - metrics.height() / 2, width + 1, metrics.height());
  painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, label);
  FDirty += box;
}

void PlotWidget::ResetYOld() {
  // The next value of each channel on both axes starts as a lone dot.
  for (TYInfo& axis : FAxes) axis.ResetYOld.fill(true);
}

void PlotWidget::DrawBitmaps() {
  EnsureLayers();
  // A new background: the owner draws its data over it again.
  if (FFirstGrid) RedrawAll();
  if (FDirty.isEmpty()) return;
  update(FDirty);
  FDirty = QRegion();
}

void PlotWidget::DrawToImage(QImage& target, int y) const {
  QPainter painter(&target);
  painter.drawImage(0, y, FImage);
}

void PlotWidget::paintEvent(QPaintEvent* event) {
  // Layers rebuilt without a DrawBitmaps, as after construction, are redrawn here.
  if (FFirstGrid) RedrawAll();
  // What changed outside this paint is shown by the next one.
  FDirty -= event->region();
  if (!FDirty.isEmpty()) update(FDirty);
  FDirty = QRegion();
  QPainter painter(this);
  for (const QRect& rect : event->region()) painter.drawImage(rect.topLeft(), FImage, rect);
}

}  // namespace orb
