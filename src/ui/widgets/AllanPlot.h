#pragma once
// The log-log plot of the Allan view: sigma_y(tau) per channel over six
// decades of averaging factors, with optional min/max bands. The scale is
// automatic (one decade of hysteresis) or manual; the owner gives the
// values as log10 of the deviation.

#include <QImage>
#include <QPoint>
#include <QWidget>
#include <array>
#include <map>
#include <string>
#include <vector>

#include "data/App_CommonTypes.h"
#include "display/AllanRules.h"
#include "platform/NumberFormat.h"

namespace orb {

class AllanPlot : public QWidget {
  Q_OBJECT

 public:
  enum TScaleType { stAuto, stManual };
  static constexpr int kOben = 40;
  static constexpr int kLinks = 60;
  static constexpr int kBottomSpace = 50;

  explicit AllanPlot(QWidget* parent = nullptr);

  void SetFormatSettings(const NumberFormat& format);
  void SetIntervalMs(int ms);
  int IntervalMs() const { return FIntervalMs; }
  int Unten() const { return height() - kBottomSpace; }
  int Rechts() const { return kLinks + ((width() - 90) / 6) * 6; }
  int X(int tauIndex) const;
  int Y(double value) const;

  // Scale pass of a refresh.
  void BeginMinMax();
  void SetMinMax(const TAllanMinMax& value);
  void EndMinMax();
  void SetManualScale(int minPower, int maxPower);
  void SetScaleType(TScaleType type);
  TScaleType ScaleType() const { return FScaleType; }
  const TAllanScale& Shown() const { return FyScale; }
  const TAllanScale& Auto() const { return FyScaleAuto; }
  const TAllanScale& Manual() const { return FyScaleManual; }
  int LastTau() const { return FLastTau; }

  // Drawing pass of a refresh: the strokes are collected and drawn at its
  // end, and only when they differ from the picture's.
  void BeginDraw();
  void DrawPersist(const TPersistArray& values, int32_t color);
  void DrawMeasurement(const std::vector<double>& values, int32_t color);
  void EndDraw();
  void DrawErrorText(const std::string& text);
  const QImage& Image() const { return FImage; }

 signals:
  // A repaint needs the measurements again.
  void drawMeasurement();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void DrawGrid(QPainter& painter);
  void Rescale(TAllanScale& scale) const;
  const QImage& Marker(int32_t color);
  // The grid with the strokes of this refresh.
  void Render();

  enum TStrokeKind { skPoints, skBand };
  // What a refresh draws: a run of points joined by a line, or one border
  // of a min/max band (dashed).
  struct TStroke {
    TStrokeKind Kind = skPoints;
    int32_t Color = 0;
    std::vector<QPoint> Points;
    bool operator==(const TStroke&) const = default;
  };

  NumberFormat FFormat;
  int FIntervalMs = 1000;
  int FLastTau = -1;
  TAllanScale FyScale;
  TAllanScale FyScaleAuto;
  TAllanScale FyScaleManual;
  TScaleType FScaleType = stAuto;
  std::string FErrorText;
  QImage FImage;
  // The grid drawn for FGridScale; one point image per colour.
  QImage FGrid;
  TAllanScale FGridScale;
  std::map<int32_t, QImage> FMarkers;
  std::vector<TStroke> FStrokes;
  // The strokes in FImage.
  std::vector<TStroke> FDrawn;
};

}  // namespace orb
