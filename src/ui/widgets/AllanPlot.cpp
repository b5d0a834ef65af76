/*
 * Draws the Allan deviation plot into cached images and shows them in paintEvent. Each refresh has
 * two passes. BeginMinMax, SetMinMax and EndMinMax settle the y scale. BeginDraw, DrawPersist or
 * DrawMeasurement, and EndDraw collect strokes and render them only when they differ from the last
 * picture. The frame, grid and labels are kept in FGrid and rebuilt only when the size, scale,
 * interval, format or error text change; each render copies that grid and adds the strokes. When
 * the picture is stale, paintEvent emits drawMeasurement to get the strokes again.
 */
#include "ui/widgets/AllanPlot.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "ui/widgets/Colors.h"

namespace orb {
namespace {

constexpr int kPointRadius = 3;
constexpr int kSmallFont = 8;
constexpr int32_t kErrorColor = 0x0000FF;

QPen DottedSilver() {
  QPen pen(QColor(0xC0, 0xC0, 0xC0));
  pen.setStyle(Qt::DotLine);
  return pen;
}

// A one-pixel line from a to b smoothed across the two pixels nearest to it
// (Wu's method), blended into an RGB32 image; pixels outside are skipped.
// Much cheaper than a painter's smoothed line, and a refresh draws hundreds.
void SmoothLine(QImage& image, QPoint a, QPoint b, QRgb color) {
  const int width = image.width();
  const int height = image.height();
  // Coverage 0.75 gives alpha 192, and each channel moves 192/256 of the way to the colour: from 0
  // towards 200 gives 150; coverage 1 gives 256, the full colour.
  const auto plot = [&](int x, int y, double coverage) {
    if (x < 0 || y < 0 || x >= width || y >= height || coverage <= 0) return;
    const int alpha = static_cast<int>(std::lround(coverage * 256));
    QRgb& pixel = reinterpret_cast<QRgb*>(image.scanLine(y))[x];
    const auto mix = [&](int from, int to) { return from + (((to - from) * alpha) >> 8); };
    pixel = qRgb(mix(qRed(pixel), qRed(color)), mix(qGreen(pixel), qGreen(color)), mix(qBlue(pixel), qBlue(color)));
  };
  int x0 = a.x();
  int y0 = a.y();
  int x1 = b.x();
  int y1 = b.y();
  // Steep lines are walked along y by swapping the axes, so each step of the loop advances one
  // pixel on the longer axis and leaves no gaps.
  const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
  if (steep) {
    std::swap(x0, y0);
    std::swap(x1, y1);
  }
  // The loop needs x0 <= x1, so the end points swap when the line runs backwards.
  if (x0 > x1) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  const double gradient = x1 == x0 ? 0 : static_cast<double>(y1 - y0) / (x1 - x0);
  double y = y0;
  for (int x = x0; x <= x1; ++x, y += gradient) {
    const int near = static_cast<int>(std::floor(y));
    // The coverage is split between the two pixels around the exact position: y = 3.25 gives 0.75
    // to pixel 3 and 0.25 to pixel 4.
    const double fraction = y - near;
    if (steep) {
      plot(near, x, 1 - fraction);
      plot(near + 1, x, fraction);
    } else {
      plot(x, near, 1 - fraction);
      plot(x, near + 1, fraction);
    }
  }
}

}  // namespace

AllanPlot::AllanPlot(QWidget* parent) : QWidget(parent) { setMinimumSize(200, 150); }

void AllanPlot::SetFormatSettings(const NumberFormat& format) {
  FFormat = format;
  FGrid = QImage();
}

void AllanPlot::SetIntervalMs(int ms) {
  if (ms <= 0 || ms == FIntervalMs) return;
  FIntervalMs = ms;
  FGrid = QImage();
  update();
}

int AllanPlot::X(int tauIndex) const {
  // Six decades span Rechts - kLinks; at width 690 that is 600 pixels, 100 per decade, so a factor
  // of 100 lands at 60 + 200 = 260.
  return kLinks + static_cast<int>(std::lround(std::log10(static_cast<double>(AllanFactor(tauIndex))) *
                                               (Rechts() - kLinks) / 6.0));
}

int AllanPlot::Y(double value) const {
  // Values are log10 of the deviation measured upwards from the bottom: PowerMin -12, value -10.5
  // and 50 pixels per decade put the point 75 pixels above Unten.
  return Unten() - static_cast<int>(std::lround((value - FyScale.PowerMin) * FyScale.PixelPerDekade));
}

void AllanPlot::Rescale(TAllanScale& scale) const {
  // Keeps the scale's decades and fits the pixels per decade to the new height; a scale without
  // decades stays as it is.
  if (scale.HasDecades()) scale = AllanScale(scale.PowerMin, scale.PowerMax, Unten() - kOben);
}

void AllanPlot::BeginMinMax() {
  FyScaleAuto.Clear();
  FLastTau = -1;
}

void AllanPlot::SetMinMax(const TAllanMinMax& value) {
  // Only in auto mode is a channel with no values skipped; otherwise its range is still merged.
  if (FScaleType == stAuto && value.xLastTau < 0) return;  // a channel without values
  FLastTau = std::max(FLastTau, value.xLastTau);
  FyScaleAuto.PowerMin = std::min(FyScaleAuto.PowerMin, value.yMin);
  FyScaleAuto.PowerMax = std::max(FyScaleAuto.PowerMax, value.yMax);
}

void AllanPlot::EndMinMax() {
  if (FScaleType != stAuto) return;
  // TakeAutoScale decides whether the collected range replaces the shown scale; if not, the shown
  // scale stays.
  if (TakeAutoScale(FyScale, FyScaleAuto.PowerMin, FyScaleAuto.PowerMax)) {
    FyScale = AllanScale(FyScaleAuto.PowerMin, FyScaleAuto.PowerMax, Unten() - kOben);
  }
}

void AllanPlot::SetManualScale(int minPower, int maxPower) {
  FyScaleManual = AllanScale(minPower, maxPower, Unten() - kOben);
  if (FScaleType == stManual) FyScale = FyScaleManual;
}

void AllanPlot::SetScaleType(TScaleType type) {
  FScaleType = type;
  if (type == stManual) {
    // A manual scale that was never set starts from the scale shown now.
    if (!FyScaleManual.HasDecades()) FyScaleManual = FyScale;
    FyScale = FyScaleManual;
  } else if (FyScaleAuto.PowerMax > FyScaleAuto.PowerMin) {
    FyScale = AllanScale(FyScaleAuto.PowerMin, FyScaleAuto.PowerMax, Unten() - kOben);
  }
}

void AllanPlot::resizeEvent(QResizeEvent*) {
  Rescale(FyScale);
  Rescale(FyScaleManual);
  // Both images are dropped, so the next paint redraws the grid and asks for the data again.
  FImage = QImage();
  FGrid = QImage();
}

void AllanPlot::BeginDraw() {
  // The frame, grid and labels change with the scale, the interval and the
  // size only: drawn once, copied for every picture.
  if (FGrid.isNull() || FGrid.size() != size() || !(FGridScale == FyScale)) {
    FGrid = QImage(size(), QImage::Format_RGB32);
    FGrid.fill(Qt::white);
    QPainter painter(&FGrid);
    DrawGrid(painter);
    FGridScale = FyScale;
    FImage = QImage();
  }
  FStrokes.clear();
}

const QImage& AllanPlot::Marker(int32_t color) {
  auto found = FMarkers.find(color);
  if (found != FMarkers.end()) return found->second;
  // A point drawn once per colour: the same pixels at every place.
  constexpr int kCentre = kPointRadius + 2;
  // Holds a circle of radius kPointRadius with a 2-pixel margin: 11 by 11 pixels, transparent
  // outside, so drawImage blends it over the lines.
  QImage marker(2 * kCentre + 1, 2 * kCentre + 1, QImage::Format_ARGB32_Premultiplied);
  marker.fill(Qt::transparent);
  QPainter painter(&marker);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(ToQColor(color), 1));
  painter.drawEllipse(QPoint(kCentre, kCentre), kPointRadius, kPointRadius);
  painter.end();
  return FMarkers.emplace(color, std::move(marker)).first->second;
}

void AllanPlot::DrawGrid(QPainter& painter) {
  const int unten = Unten();
  const int rechts = Rechts();
  painter.setPen(Qt::black);
  painter.drawRect(QRect(QPoint(kLinks, kOben), QPoint(rechts, unten)));
  QFont font = painter.font();
  QFont small = font;
  small.setPointSize(kSmallFont);
  // Y grid: decades solid and labelled, 2 and 5 dotted.
  if (FyScale.HasDecades()) {
    for (int d = 0; d <= FyScale.AnzDekaden; ++d) {
      for (const int m : {1, 2, 5}) {
        // The top decade gets only its solid line, not 2 and 5 lines above the frame.
        if (d == FyScale.AnzDekaden && m != 1) break;
        // With 50 pixels per decade, d = 1 and m = 2 lie 50 x (1 + 0.301) = 65 pixels above the
        // bottom.
        const int y = unten - static_cast<int>(std::lround(FyScale.PixelPerDekade * (std::log10(m) + d)));
        if (m == 1) {
          painter.setPen(Qt::black);
          painter.drawLine(kLinks, y, rechts, y);
          painter.setFont(font);
          painter.drawText(QRect(5, y - 8, kLinks - 8, 16), Qt::AlignLeft | Qt::AlignVCenter,
                           QStringLiteral("1E%1").arg(FyScale.PowerMin + d));
        } else {
          painter.setPen(DottedSilver());
          painter.drawLine(kLinks, y, rechts, y);
          // Labels for 2 and 5 appear only when a decade is at least 40 pixels tall.
          if (FyScale.PixelPerDekade >= 40) {
            painter.setPen(Qt::black);
            painter.setFont(small);
            painter.drawText(QRect(kLinks - 14, y - 7, 12, 14), Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(m));
          }
        }
      }
    }
  } else {
    // Without a scale there are only two placeholder lines, near the bottom and in the middle.
    painter.drawLine(kLinks, unten - 5, rechts, unten - 5);
    painter.drawLine(kLinks, (kOben + unten) / 2, rechts, (kOben + unten) / 2);
  }
  // X grid: six decades of averaging factors.
  int lastRight = -1000;
  for (int i = 0; i < kAllanTaus; ++i) {
    const int x = X(i);
    // Every third factor index starts a decade and gets a solid line and a full-size label lower
    // down.
    const bool decade = i % 3 == 0;
    painter.setPen(decade ? QPen(Qt::black) : DottedSilver());
    painter.drawLine(x, kOben, x, unten);
    const QString label = QString::fromStdString(AllanAxisLabel(i, FIntervalMs, FFormat));
    painter.setFont(decade ? font : small);
    const int width = painter.fontMetrics().horizontalAdvance(label);
    // An in-between label that would overlap the last in-between label is skipped; decade labels
    // are always drawn and sit on their own row, so they do not move lastRight.
    if (!decade && x - width / 2 <= lastRight) continue;
    painter.setPen(Qt::black);
    painter.drawText(QRect(x - width / 2, unten + (decade ? 15 : 2), width + 2, 16), Qt::AlignLeft, label);
    if (!decade) lastRight = x + width / 2;
  }
  QFont title = font;
  title.setPointSize(12);
  title.setBold(true);
  painter.setFont(title);
  painter.drawText(QPoint(5, 3 + painter.fontMetrics().ascent()), QString::fromUtf8("\xCF\x83 (\xCF\x84)"));
  painter.setFont(small);
  painter.drawText(QPoint(15, 13 + painter.fontMetrics().ascent()), QStringLiteral("y"));
  painter.setFont(font);
  painter.drawText(QPoint(5, unten + 11 + painter.fontMetrics().ascent()), QString::fromUtf8("\xCF\x84(s)"));
  if (!FErrorText.empty()) {
    painter.setPen(ToQColor(kErrorColor));
    painter.drawText(QRect(X(1) + 10, (kOben + unten) / 2 - 10, rechts - X(1), 20), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(FErrorText));
  }
}

void AllanPlot::DrawMeasurement(const std::vector<double>& values, int32_t color) {
  if (FLastTau < 0 || !FyScale.HasDecades()) return;
  // Drawing stops at the smallest of the last tau with values, the vector's end and the axis end.
  const int last = std::min({FLastTau, static_cast<int>(values.size()) - 1, kAllanTaus - 1});
  // Each run of points inside the frame is one line with its points.
  TStroke run{skPoints, color, {}};
  const auto endRun = [&] {
    if (!run.Points.empty()) FStrokes.push_back(run);
    run.Points.clear();
  };
  for (int i = 0; i <= last; ++i) {
    const double value = values[static_cast<size_t>(i)];
    // A non-finite value maps to -1, above the frame, so it breaks the run like any point outside.
    const int y = std::isfinite(value) ? Y(value) : -1;
    // A point outside the frame ends the current run: in, out, in gives two separate strokes, so
    // no line crosses the gap.
    if (y < kOben || y > Unten()) {
      endRun();
      continue;
    }
    run.Points.emplace_back(X(i), y);
  }
  endRun();
}

void AllanPlot::DrawPersist(const TPersistArray& values, int32_t color) {
  if (FLastTau < 0 || !FyScale.HasDecades()) return;
  const int last = std::min({FLastTau, static_cast<int>(values.size()) - 1, kAllanTaus - 1});
  // The minima border comes first, then the maxima; this order is part of the comparison with the
  // last picture. Entries without a value are skipped, so a border joins its neighbours across
  // them.
  for (const bool maxima : {false, true}) {
    TStroke band{skBand, color, {}};
    for (int i = 0; i <= last; ++i) {
      const TAllanPersistEntry& entry = values[static_cast<size_t>(i)];
      if (entry.HasValue()) band.Points.emplace_back(X(i), Y(maxima ? entry.Max() : entry.Min()));
    }
    if (!band.Points.empty()) FStrokes.push_back(std::move(band));
  }
}

void AllanPlot::EndDraw() {
  // Most refreshes move no point by a pixel: the picture stays.
  if (!FImage.isNull() && FImage.size() == size() && FStrokes == FDrawn) return;
  Render();
  update();
}

void AllanPlot::Render() {
  // Without a grid of the right size, a blank white image is used instead.
  FImage = FGrid.size() == size() ? FGrid.copy() : QImage(size(), QImage::Format_RGB32);
  if (FGrid.size() != size()) FImage.fill(Qt::white);
  QPainter painter(&FImage);
  for (const TStroke& stroke : FStrokes) {
    if (stroke.Kind == skBand) {
      QPen pen(ToQColor(stroke.Color));
      pen.setStyle(Qt::DashLine);
      painter.setPen(pen);
      // Bands are drawn as dashed, unsmoothed paths through the painter, while runs use SmoothLine
      // below.
      painter.setRenderHint(QPainter::Antialiasing, false);
      QPainterPath path;
      path.moveTo(stroke.Points.front());
      for (size_t i = 1; i < stroke.Points.size(); ++i) path.lineTo(stroke.Points[i]);
      painter.drawPath(path);
      continue;
    }
    const QColor color = ToQColor(stroke.Color);
    for (size_t i = 1; i < stroke.Points.size(); ++i) {
      SmoothLine(FImage, stroke.Points[i - 1], stroke.Points[i], color.rgb());
    }
    const QImage& marker = Marker(stroke.Color);
    const int centre = marker.width() / 2;
    // Markers are drawn after the run's lines, so the points sit on top of them.
    for (const QPoint& point : stroke.Points) painter.drawImage(point.x() - centre, point.y() - centre, marker);
  }
  // Records what FImage now shows, for the comparison in EndDraw.
  FDrawn = FStrokes;
}

void AllanPlot::DrawErrorText(const std::string& text) {
  FErrorText = text;
  // The error text is part of the grid, so the grid is dropped and rebuilt with it; BeginDraw also
  // clears the strokes, so the picture shows only the grid and the text.
  FGrid = QImage();
  BeginDraw();
  EndDraw();
}

void AllanPlot::paintEvent(QPaintEvent*) {
  if (FImage.isNull() || FImage.size() != size()) {
    BeginDraw();
    // A receiver that runs the drawing pass during the emit renders the picture through EndDraw.
    emit drawMeasurement();
    // If nothing rendered during the emit, the picture is built from the strokes collected so far,
    // so there is always an image to show.
    if (FImage.isNull() || FImage.size() != size()) Render();
  }
  QPainter painter(this);
  painter.drawImage(0, 0, FImage);
}

}  // namespace orb
