#pragma once
// The raw data view: a counter's raw-data text per shown channel in one
// column, font and widths fitted to the window; the corner cell shows and
// hides the channel grid.

#include "ui/views/ChannelTextView.h"

namespace orb {

class RawDataView : public ChannelTextView {
  Q_OBJECT

 public:
  RawDataView(TQMSessionItem* session, const TUiSeams& seams, QWidget* parent = nullptr);

  void UpdateDisplay() override;
  void UpdateSession(int base) override;

 protected:
  void PaintValue(QPainter& painter, const QRect& rect, int column, int row, const QString& text) const override;
};

}  // namespace orb
