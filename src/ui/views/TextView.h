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
#include "ui/views/KindTextView.h"

namespace orb {

class StringGrid;

class TextView : public KindTextView {
  Q_OBJECT

 public:
  static constexpr int kKinds = 6;
  static constexpr int32_t kFixedColor = 0xC0C0C0;
  static constexpr int32_t kGreyColor = 0x808080;
  static constexpr int32_t kAlarmColor = 0x0000FF;
  static constexpr int32_t kOHRColor = 0x20A5DA;

  // `windowFormat` gives the window decimal separator and outlives the view.
  TextView(TQMSessionItem* session, const NumberFormat& windowFormat, const TUiSeams& seams,
           QWidget* parent = nullptr);

  // Only the absolute frequency, for ready-made views.
  static std::vector<bool> StdColumnFreqAbs();

  void UpdateDisplay() override;
  // The window's decimal separator changed: the rows are drawn again.
  void UpdateOptions(int what) override;
  void OHRDataChanged(int base) override;
  void UpdateSession(int base) override;
  void UpdateCaption() override;
  void SetVirtualChannels(bool value) override;
  void ReadSettings(TAppSettings& settings, const std::string& prefix) override;
  void SaveSettings(TAppSettings& settings, const std::string& prefix) const override;

 signals:
  // Cell (0,0) was clicked: the selection dialog opens for this view.
  void selectionRequested(TextView* view);

 private:
  void UpdateRows(int count) override;
  void SetColumnCount() override;
  void DoSizeChanged() override;
  void PaintCell(QPainter& painter, const QRect& rect, int column, int row) const override;
  void RequestSelection() override { emit selectionRequested(this); }
  std::string ColumnCaption(int kind) const;

  const NumberFormat& FWindowFormat;
  std::array<TColumnSpan, kKinds> FSpans{};
  std::vector<bool> FColumnGrey;  // by grid column: the mode does not deliver the kind
  // The store's texts of one tick, copied under its lock; kept for their
  // capacity.
  struct TCellText {
    int Row = 0;
    int Kind = 0;
    char Prefix = ' ';
    std::string Value;
  };
  std::vector<TCellText> FCells;
  bool FCheckModeEnabled = false;
};

}  // namespace orb
