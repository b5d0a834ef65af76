#pragma once
// The LTV text view: the current values of a counter's time-interval (LTV)
// channels as a table, one row per shown channel and up to four value
// columns, the store's texts shown as they are. The data font is never
// larger than the one at which all rows fit the window's height.

#include <array>
#include <string>
#include <vector>

#include "ui/views/TextGridParts.h"
#include "ui/views/ViewBase.h"
#include "ui/widgets/QtTextMeasurer.h"

namespace orb {

class StringGrid;
class TLTV_DataManagement;

class LtvTextView : public ViewBase {
  Q_OBJECT

 public:
  static constexpr int kKinds = 4;
  static constexpr int kMinWidth = 220;
  static constexpr int kMinHeight = 81;
  static constexpr int kStartFontSize = 13;
  static constexpr int kMinFontSize = 8;
  static constexpr int32_t kFixedColor = 0xC0C0C0;

  LtvTextView(TQMSessionItem* session, const TUiSeams& seams, QWidget* parent = nullptr);

  // The time interval and its difference, for ready-made views.
  static std::vector<bool> StdColumnLTV();
  std::vector<bool> ColumnEnabled() const;
  void SetColumnEnabled(const std::vector<bool>& enabled);
  void ChannelEnable(int channel, bool value);

  StringGrid& Grid() const { return *FGrid; }
  ChannelGrid& ChannelSelection() const { return *FChannelSelection; }
  int FontSize() const { return FFontSize; }
  // The largest data font at which all rows fit the height.
  int MaxFontSize() const { return FMaxFontSize; }
  int ColumnOf(int kind) const { return FColumnIndex[static_cast<size_t>(kind)]; }
  int RowOf(int channel) const { return FChannelRows.RowIndex[static_cast<size_t>(channel)]; }

  void UpdateDisplay() override;
  void DataReset() override;
  void ChannelCount() override;
  bool IsLTVView(int base) const override { return base == 1; }
  void UpdateSession(int base) override;
  void UpdateCaption() override;
  void SetVirtualChannels(bool value) override;
  void ReadSettings(TAppSettings& settings, const std::string& prefix) override;
  void SaveSettings(TAppSettings& settings, const std::string& prefix) const override;

 signals:
  // Cell (0,0) was clicked: the selection dialog opens for this view.
  void selectionRequested(LtvTextView* view);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  TLTV_DataManagement* Store() const;
  TQM_ChannelData* ChannelGroup() const;
  int ChannelCountOf() const;
  void UpdateRows(int count);
  void CalculateMaxFontSize();
  void SetColumnCount();
  void DoSizeChanged();
  std::string ColumnCaption(int kind) const;
  void PaintCell(QPainter& painter, const QRect& rect, int column, int row) const;
  void CellClicked(int column, int row);
  int EnabledKinds() const;
  int LogId() const;

  QWidget* FColorPanel;
  StringGrid* FGrid;
  QWidget* FBottom;
  ChannelGrid* FChannelSelection;
  TQtTextMeasurer FMeasurer;
  std::array<bool, kKinds> FColumnEnabled{};
  std::array<int, kKinds> FColumnIndex{};
  std::array<size_t, kKinds> FMaxTextLength{};
  std::vector<int> FColumnKind;  // by grid column; -1 for column 0
  TChannelRows FChannelRows;
  // The store's texts of one tick, copied under its lock.
  struct TCellText {
    int Row = 0;
    int Kind = 0;
    std::string Value;
  };
  std::vector<TCellText> FCells;
  bool FUpdateColumns = true;
  bool FSizeChanged = true;
  bool FRowsInitialized = false;
  int FFontSize = kStartFontSize;
  int FCaptionFontSize = 8;
  int FMaxFontSize = 0;
  bool FNoConnection = false;
};

}  // namespace orb
