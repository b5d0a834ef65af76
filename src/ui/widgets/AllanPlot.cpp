#include "ui/widgets/AllanPlot.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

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

}  // namespace

AllanPlot::AllanPlot(QWidget* parent) : QWidget(parent) { setMinimumSize(200, 150); }

void AllanPlot::SetIntervalMs(int ms) {
  if (ms <= 0 || ms == FIntervalMs) return;
  FIntervalMs = ms;
  update();
}

int AllanPlot::X(int tauIndex) const {
  return kLinks + static_cast<int>(std::lround(std::log10(static_cast<double>(AllanFactor(tauIndex))) *
                                               (Rechts() - kLinks) / 6.0));
}

int AllanPlot::Y(double value) const {
  return Unten() - static_cast<int>(std::lround((value - FyScale.PowerMin) * FyScale.PixelPerDekade));
}

void AllanPlot::Rescale(TAllanScale& scale) const {
  if (scale.HasDecades()) scale = AllanScale(scale.PowerMin, scale.PowerMax, Unten() - kOben);
}

void AllanPlot::BeginMinMax() {
  FyScaleAuto.Clear();
  FLastTau = -1;
}

void AllanPlot::SetMinMax(const TAllanMinMax& value) {
  if (FScaleType == stAuto && value.xLastTau < 0) return;  // a channel without values
  FLastTau = std::max(FLastTau, value.xLastTau);
  FyScaleAuto.PowerMin = std::min(FyScaleAuto.PowerMin, value.yMin);
  FyScaleAuto.PowerMax = std::max(FyScaleAuto.PowerMax, value.yMax);
}

void AllanPlot::EndMinMax() {
  if (FScaleType != stAuto) return;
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
    if (!FyScaleManual.HasDecades()) FyScaleManual = FyScale;
    FyScale = FyScaleManual;
  } else if (FyScaleAuto.PowerMax > FyScaleAuto.PowerMin) {
    FyScale = AllanScale(FyScaleAuto.PowerMin, FyScaleAuto.PowerMax, Unten() - kOben);
  }
}

void AllanPlot::resizeEvent(QResizeEvent*) {
  Rescale(FyScale);
  Rescale(FyScaleManual);
  FImage = QImage();
}

void AllanPlot::BeginDraw() {
  FImage = QImage(size(), QImage::Format_RGB32);
  FImage.fill(Qt::white);
  QPainter painter(&FImage);
  DrawGrid(painter);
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
        if (d == FyScale.AnzDekaden && m != 1) break;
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
    painter.drawLine(kLinks, unten - 5, rechts, unten - 5);
    painter.drawLine(kLinks, (kOben + unten) / 2, rechts, (kOben + unten) / 2);
  }
  // X grid: six decades of averaging factors.
  int lastRight = -1000;
  for (int i = 0; i < kAllanTaus; ++i) {
    const int x = X(i);
    const bool decade = i % 3 == 0;
    painter.setPen(decade ? QPen(Qt::black) : DottedSilver());
    painter.drawLine(x, kOben, x, unten);
    const QString label = QString::fromStdString(AllanAxisLabel(i, FIntervalMs, FFormat));
    painter.setFont(decade ? font : small);
    const int width = painter.fontMetrics().horizontalAdvance(label);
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
  if (FImage.isNull() || FLastTau < 0 || !FyScale.HasDecades()) return;
  QPainter painter(&FImage);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(ToQColor(color), 1));
  const int last = std::min({FLastTau, static_cast<int>(values.size()) - 1, kAllanTaus - 1});
  bool previous = false;
  QPoint before;
  for (int i = 0; i <= last; ++i) {
    const double value = values[static_cast<size_t>(i)];
    const int y = std::isfinite(value) ? Y(value) : -1;
    if (y < kOben || y > Unten()) {
      previous = false;
      continue;
    }
    const QPoint point(X(i), y);
    painter.drawEllipse(point, kPointRadius, kPointRadius);
    if (previous) painter.drawLine(before, point);
    before = point;
    previous = true;
  }
}

void AllanPlot::DrawPersist(const TPersistArray& values, int32_t color) {
  if (FImage.isNull() || FLastTau < 0 || !FyScale.HasDecades()) return;
  QPainter painter(&FImage);
  QPen pen(ToQColor(color));
  pen.setStyle(Qt::DashLine);
  painter.setPen(pen);
  const int last = std::min({FLastTau, static_cast<int>(values.size()) - 1, kAllanTaus - 1});
  for (const bool maxima : {false, true}) {
    QPainterPath path;
    bool started = false;
    for (int i = 0; i <= last; ++i) {
      const TAllanPersistEntry& entry = values[static_cast<size_t>(i)];
      if (!entry.HasValue()) continue;
      const QPointF point(X(i), Y(maxima ? entry.Max() : entry.Min()));
      if (started) {
        path.lineTo(point);
      } else {
        path.moveTo(point);
        started = true;
      }
    }
    painter.drawPath(path);
  }
}

void AllanPlot::EndDraw() { update(); }

void AllanPlot::DrawErrorText(const std::string& text) {
  FErrorText = text;
  BeginDraw();
  update();
}

void AllanPlot::paintEvent(QPaintEvent*) {
  if (FImage.isNull() || FImage.size() != size()) {
    BeginDraw();
    emit drawMeasurement();
  }
  QPainter painter(this);
  painter.drawImage(0, 0, FImage);
}

}  // namespace orb
