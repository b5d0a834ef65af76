#pragma once
// The base of the small text views with one row per shown channel (the
// sensor text view, the raw data view): colour strip, grid with the
// caption row and the channel boxes, the hidden channel grid that the
// corner cell shows, the rows of the enabled channels, and the fitting.

#include <string>
#include <vector>

#include "ui/views/TextGridParts.h"
#include "ui/views/ViewBase.h"
#include "ui/widgets/QtTextMeasurer.h"

namespace orb {

class StringGrid;

class ChannelTextView : public ViewBase {
  Q_OBJECT

 public:
  static constexpr int kMinWidth = 160;
  static constexpr int kMinHeight = 81;
  static constexpr int kStartFontSize = 13;

  StringGrid& Grid() const { return *FGrid; }
  ChannelGrid& ChannelSelection() const { return *FChannelSelection; }
  int FontSize() const { return FFontSize; }
  int RowOf(int channel) const { return FChannelRows.RowIndex[static_cast<size_t>(channel)]; }
  void CellClicked(int column, int row);
  void UpdateCaption() override;

 protected:
  // `captions`: the grid's caption row after the corner.
  ChannelTextView(int kind, TQMSessionItem* session, const TUiSeams& seams, const char* defaultTitle,
                  const std::vector<const char*>& captions, QWidget* parent);
  void resizeEvent(QResizeEvent* event) override;
  // Lays the rows out for the enabled channels of 1..count; true when they
  // were laid out anew (their value cells are then empty).
  bool UpdateRows(int count);
  // "no data" or "no connection" in the first value cell.
  void ShowEmpty(bool noConnection);
  // Fits font and columns to the samples when a size changed.
  void DoSizeChanged(const std::vector<std::string>& samples, const std::vector<std::string>& captions);
  // A value cell of the grid (already white).
  virtual void PaintValue(QPainter& painter, const QRect& rect, int column, int row, const QString& text) const = 0;

  QWidget* FColorPanel;
  StringGrid* FGrid;
  QWidget* FBottom;
  ChannelGrid* FChannelSelection;
  TQtTextMeasurer FMeasurer;
  TChannelRows FChannelRows;
  size_t FMaxTextLength = 0;
  int FFontSize = kStartFontSize;
  int FCaptionFontSize = 8;
  bool FSizeChanged = true;
  bool FRowsInitialized = false;
  bool FNoConnection = false;
  bool FRowIds = true;  // the row headers show the channel ids

 private:
  const char* FTitle;
};

}  // namespace orb
