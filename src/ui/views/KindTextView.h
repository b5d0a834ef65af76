#pragma once
// The base of the text views with a column per value kind (the counter's
// text view, the LTV text view): colour strip, grid and hidden channel grid,
// the chosen kinds and their grid columns, the rows of the enabled
// channels, and the clicks (corner: selection dialog, caption: hide the
// kind unless it is the last one, row header: switch the channel off).

#include <array>
#include <vector>

#include "ui/views/TextGridParts.h"
#include "ui/views/ViewBase.h"
#include "ui/widgets/QtTextMeasurer.h"

namespace orb {

class StringGrid;

class KindTextView : public ViewBase {
  Q_OBJECT

 public:
  static constexpr int kMaxKinds = 6;
  static constexpr int kMinWidth = 220;
  static constexpr int kMinHeight = 81;
  static constexpr int kStartFontSize = 13;

  std::vector<bool> ColumnEnabled() const;
  void SetColumnEnabled(const std::vector<bool>& enabled);
  void ChannelEnable(int channel, bool value);

  StringGrid& Grid() const { return *FGrid; }
  ChannelGrid& ChannelSelection() const { return *FChannelSelection; }
  int FontSize() const { return FFontSize; }
  int CaptionFontSize() const { return FCaptionFontSize; }
  // Grid column of a value kind (0: not shown) and grid row of a channel.
  int ColumnOf(int kind) const { return FColumnIndex[static_cast<size_t>(kind)]; }
  int RowOf(int channel) const { return FChannelRows.RowIndex[static_cast<size_t>(channel)]; }

  void DataReset() override;

 protected:
  // `kinds` value kinds (at most kMaxKinds), all shown at first.
  KindTextView(int viewKind, int kinds, TQMSessionItem* session, const TUiSeams& seams, QWidget* parent);
  void resizeEvent(QResizeEvent* event) override;
  int EnabledKinds() const;
  // The kinds chosen changed: columns, caption and fitting anew.
  void ColumnsChanged();

  virtual void UpdateRows(int count) = 0;
  virtual void SetColumnCount() = 0;
  virtual void DoSizeChanged() = 0;
  virtual void PaintCell(QPainter& painter, const QRect& rect, int column, int row) const = 0;
  // Cell (0,0) was clicked.
  virtual void RequestSelection() = 0;
  virtual void GridResized() { FSizeChanged = true; }
  // The caption row and the channel boxes of the row headers (0.5 of the
  // font for virtual channels, else 0.75); false for a data cell, which is
  // the caller's.
  bool PaintFixedCell(QPainter& painter, const QRect& rect, int column, int row, int32_t fixedColor) const;

  const int FKinds;
  QWidget* FColorPanel;
  StringGrid* FGrid;
  QWidget* FBottom;
  ChannelGrid* FChannelSelection;
  TQtTextMeasurer FMeasurer;
  std::array<bool, kMaxKinds> FColumnEnabled{};
  std::array<int, kMaxKinds> FColumnIndex{};
  std::vector<int> FColumnKind;  // by grid column; -1 for column 0
  TChannelRows FChannelRows;
  bool FUpdateColumns = true;
  bool FSizeChanged = true;
  bool FRowsInitialized = false;
  bool FNoConnection = false;
  int FFontSize = kStartFontSize;
  int FCaptionFontSize = 8;

 private:
  void CellClicked(int column, int row);
};

}  // namespace orb
