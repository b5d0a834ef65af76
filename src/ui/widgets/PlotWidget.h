#pragma once
// The strip chart of the graphic view: values arrive as pixel offsets from
// the centre line and are drawn column by column at a write position that
// wraps to the left edge. The background (frame, grid, axis labels) is
// drawn once; the image shown is a copy of it with the measurements drawn
// over it, and erasing columns copies the background's columns back, so a
// tick touches only the columns it writes. A new background asks the owner,
// who keeps the data, to draw them again. A plot without data columns
// (narrower than its width step) draws nothing.

#include <QImage>
#include <QRegion>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display/PlotScale.h"

namespace orb {

class PlotWidget : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kInitialWidth = 250;
  static constexpr int kInitialHeight = 320;
  static constexpr int kChannels = 26;
  static constexpr int32_t kCursorColor = 0x800080;
  static constexpr int32_t kGridColor = 0xC0C0C0;
  static constexpr int32_t kErrorColor = 0x0000FF;

  struct TYInfo {
    int32_t Color = 0xFFFFFF;
    double UnitsPerDiv = 0;
    std::string UnitText;
    TUnitPrefix Prefix;
    TAxisScale Scale;
    int TextPixel = 0;
    std::array<int, kChannels + 1> OldY{};
    std::array<bool, kChannels + 1> ResetYOld{};
  };

  // `tallestScreen`: height of the tallest monitor, the origin of
  // persistence images.
  explicit PlotWidget(int tallestScreen, QWidget* parent = nullptr);

  void SetFormatSettings(const NumberFormat& format);
  void SetIntervalMs(int ms);
  void SetAdjustWidth(int columns);
  void SetUseY2(bool value);
  int MeasCount() const { return FGeometry.MeasCount(); }
  const TPlotGeometry& Geometry() const { return FGeometry; }
  void SetOnDrawMeasurement(std::function<void()> onDraw) { FOnDrawMeasurement = std::move(onDraw); }

  // Axis 1 (left) or 2 (right); other numbers are ignored.
  const TYInfo* Axis(int axis) const;
  void SetUnitsPerDiv(int axis, double unitsPerDiv);
  void SetUnitColor(int axis, int32_t color);
  void SetUnitText(int axis, const std::string& text);
  void SetENotation(int axis, bool value);
  void SetAbsNotation(int axis, bool value, double avgValue);

  void ClearBitmaps();
  void ClearRange(int startX, int length);
  void DrawCursor(int startX);
  // Values in pixels above the centre line (NaN: none) from data position
  // startX on, for channel 1..26.
  void DrawMeasurement(int axis, const std::vector<double>& values, int32_t color, int channel, int startX);
  // Per plot column (from 0) a list of words; bit b of word k is y = Mitte - half the
  // tallest screen + 32 k + b.
  void DrawPersist(int axis, const std::vector<std::vector<uint32_t>>& persist, int32_t color, int count,
                   int startX);
  void DrawErrorText(int axis, const std::string& text);
  void ResetYOld();
  void DrawBitmaps();
  // The image shown into `target` at height offset y (image export).
  void DrawToImage(QImage& target, int y) const;
  const QImage& Composite() const { return FImage; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  TYInfo* MutableAxis(int axis);
  void EnsureLayers();
  void CreateLayers();
  void DrawBackground();
  void DrawAxis(QPainter& painter, int axis);
  void DrawTimeAxis(QPainter& painter);
  // The background anew, the owner's data drawn over it.
  void RedrawAll();
  int ColumnX(int startX) const;
  void ClearColumns(int x, int count);
  void MarkDirty(int x, int count);
  // `count` plot columns from column x on, across the wrap.
  void MarkColumns(int x, int count);

  NumberFormat FFormat;
  int FIntervalMs = 1;
  int FAdjustWidth = 0;
  bool FUseY2 = false;
  int FMittePersist;
  bool FFirstGrid = true;
  std::array<TYInfo, 2> FAxes;
  TPlotGeometry FGeometry;
  QImage FBackground;
  // The background with the measurements drawn over it: the image shown.
  QImage FImage;
  // Changed in FImage and not yet shown.
  QRegion FDirty;
  std::function<void()> FOnDrawMeasurement;
};

}  // namespace orb
