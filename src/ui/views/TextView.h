#pragma once
// The text view: the current values of a counter session as a table, one
// row per shown channel and one column per chosen value kind, with the
// decimal separators of a column lined up, clock alarms in red, and the
// font and column widths fitted to the window.

#include <array>
#include <vector>

#include "display/DecimalAlignment.h"
#include "platform/NumberFormat.h"
#include "session/ORB_ChannelData.h"
#include "ui/views/TextGridParts.h"
#include "ui/views/ViewBase.h"
#include "ui/widgets/QtTextMeasurer.h"

namespace orb {

class StringGrid;

class TextView : public ViewBase {
  Q_OBJECT

 public:
  static constexpr int kKinds = 6;
  static constexpr int kMinWidth = 220;
  static constexpr int kMinHeight = 81;
  static constexpr int kStartFontSize = 13;
  static constexpr int32_t kFixedColor = 0xC0C0C0;
  static constexpr int32_t kGreyColor = 0x808080;
  static constexpr int32_t kAlarmColor = 0x0000FF;
  static constexpr int32_t kOHRColor = 0x20A5DA;

  // `windowFormat` gives the window decimal separator and outlives the view.
  TextView(TQMSessionItem* session, const NumberFormat& windowFormat, const TUiSeams& seams,
           QWidget* parent = nullptr);

  // Only the absolute frequency, for ready-made views.
  static std::vector<bool> StdColumnFreqAbs();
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

  void UpdateDisplay() override;
  // The window's decimal separator changed: the rows are drawn again.
  void UpdateOptions(int what) override;
  void DataReset() override;
  void OHRDataChanged(int base) override;
  void UpdateSession(int base) override;
  void UpdateCaption() override;
  void SetVirtualChannels(bool value) override;
  void ReadSettings(TAppSettings& settings, const std::string& prefix) override;
  void SaveSettings(TAppSettings& settings, const std::string& prefix) const override;

 signals:
  // Cell (0,0) was clicked: the selection dialog opens for this view.
  void selectionRequested(TextView* view);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void UpdateRows(int count);
  void SetColumnCount();
  void DoSizeChanged();
  std::string ColumnCaption(int kind) const;
  void PaintCell(QPainter& painter, const QRect& rect, int column, int row) const;
  void CellClicked(int column, int row);
  int EnabledKinds() const;

  const NumberFormat& FWindowFormat;
  QWidget* FColorPanel;
  StringGrid* FGrid;
  QWidget* FBottom;
  ChannelGrid* FChannelSelection;
  TQtTextMeasurer FMeasurer;
  std::array<bool, kKinds> FColumnEnabled{};
  std::array<int, kKinds> FColumnIndex{};
  std::array<TColumnSpan, kKinds> FSpans{};
  std::vector<int> FColumnKind;   // by grid column; -1 for column 0
  std::vector<bool> FColumnGrey;  // by grid column: the mode does not deliver the kind
  TChannelRows FChannelRows;
  // The store's texts of one tick, copied under its lock; kept for their
  // capacity.
  struct TCellText {
    int Row = 0;
    int Kind = 0;
    char Prefix = ' ';
    std::string Value;
  };
  std::vector<TCellText> FCells;
  bool FUpdateColumns = true;
  bool FSizeChanged = true;
  bool FCheckModeEnabled = false;
  bool FRowsInitialized = false;
  int FFontSize = kStartFontSize;
  int FCaptionFontSize = 8;
  bool FNoConnection = false;
};

}  // namespace orb
