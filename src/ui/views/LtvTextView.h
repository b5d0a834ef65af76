#pragma once
// The LTV text view: the current values of a counter's time-interval (LTV)
// channels as a table, one row per shown channel and up to four value
// columns, the store's texts shown as they are. The data font is never
// larger than the one at which all rows fit the window's height.

#include <array>
#include <string>
#include <vector>

#include "ui/views/KindTextView.h"

namespace orb {

class StringGrid;
class TLTV_DataManagement;

class LtvTextView : public KindTextView {
  Q_OBJECT

 public:
  static constexpr int kKinds = 4;
  static constexpr int kMinFontSize = 8;
  static constexpr int32_t kFixedColor = 0xC0C0C0;

  LtvTextView(TQMSessionItem* session, const TUiSeams& seams, QWidget* parent = nullptr);

  // The time interval and its difference, for ready-made views.
  static std::vector<bool> StdColumnLTV();
  // The largest data font at which all rows fit the height.
  int MaxFontSize() const { return FMaxFontSize; }

  void UpdateDisplay() override;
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

 private:
  TLTV_DataManagement* Store() const;
  TQM_ChannelData* ChannelGroup() const;
  int ChannelCountOf() const;
  void UpdateRows(int count) override;
  void SetColumnCount() override;
  void DoSizeChanged() override;
  void PaintCell(QPainter& painter, const QRect& rect, int column, int row) const override;
  void RequestSelection() override { emit selectionRequested(this); }
  void GridResized() override;
  void CalculateMaxFontSize();
  std::string ColumnCaption(int kind) const;
  int LogId() const;

  std::array<size_t, kKinds> FMaxTextLength{};
  // The store's texts of one tick, copied under its lock.
  struct TCellText {
    int Row = 0;
    int Kind = 0;
    std::string Value;
  };
  std::vector<TCellText> FCells;
  int FMaxFontSize = 0;
};

}  // namespace orb
