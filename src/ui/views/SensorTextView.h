#pragma once
// The sensor text view: the newest value and the unit of every shown
// channel of a sensor session, the values lined up at their decimal
// separators, font and column widths fitted to the window.

#include <array>
#include <string>
#include <vector>

#include "display/SensorTextRows.h"
#include "platform/NumberFormat.h"
#include "session/ORB_ChannelData.h"
#include "ui/views/TextGridParts.h"
#include "ui/views/ViewBase.h"
#include "ui/widgets/QtTextMeasurer.h"

namespace orb {

class StringGrid;
class TSensorSessionItem;

class SensorTextView : public ViewBase {
  Q_OBJECT

 public:
  static constexpr int kMinWidth = 160;
  static constexpr int kMinHeight = 81;
  static constexpr int kStartFontSize = 13;
  static constexpr int32_t kFixedColor = 0xC0C0C0;

  // `windowFormat` gives the window decimal separator and outlives the view.
  SensorTextView(TSensorSessionItem* session, const NumberFormat& windowFormat, const TUiSeams& seams,
                 QWidget* parent = nullptr);

  TSensorSessionItem* SensorSession() const;
  StringGrid& Grid() const { return *FGrid; }
  ChannelGrid& ChannelSelection() const { return *FChannelSelection; }
  int FontSize() const { return FFontSize; }
  int RowOf(int channel) const { return FChannelRows.RowIndex[static_cast<size_t>(channel)]; }

  void UpdateDisplay() override;
  void DataReset() override;
  void UpdateSession(int base) override;
  void UpdateCaption() override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UpdateRows(int count);
  void WriteUnits();
  void DoSizeChanged();
  void PaintCell(QPainter& painter, const QRect& rect, int column, int row) const;
  void CellClicked(int column, int row);
  void ShowNoConnection(bool value);

  const NumberFormat& FWindowFormat;
  QWidget* FColorPanel;
  StringGrid* FGrid;
  QWidget* FBottom;
  ChannelGrid* FChannelSelection;
  TQtTextMeasurer FMeasurer;
  TSensorTextRows FRows;
  TChannelRows FChannelRows;
  size_t FMaxTextLength = 0;
  int FLogId = 0;  // the session's debug file
  int FFontSize = kStartFontSize;
  int FCaptionFontSize = 8;
  bool FSizeChanged = true;
  bool FRowsInitialized = false;
  bool FNoConnection = false;
};

}  // namespace orb
