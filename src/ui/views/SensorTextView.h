#pragma once
// The sensor text view: the newest value and the unit of every shown
// channel of a sensor session, the values lined up at their decimal
// separators, font and column widths fitted to the window.

#include <array>
#include <string>
#include <vector>

#include "display/SensorTextRows.h"
#include "platform/NumberFormat.h"
#include "ui/views/ChannelTextView.h"

namespace orb {

class TSensorSessionItem;

class SensorTextView : public ChannelTextView {
  Q_OBJECT

 public:
  // `windowFormat` gives the window decimal separator and outlives the view.
  SensorTextView(TSensorSessionItem* session, const NumberFormat& windowFormat, const TUiSeams& seams,
                 QWidget* parent = nullptr);

  TSensorSessionItem* SensorSession() const;

  void UpdateDisplay() override;
  void DataReset() override;
  void UpdateSession(int base) override;

 protected:
  void PaintValue(QPainter& painter, const QRect& rect, int column, int row, const QString& text) const override;

 private:
  void LayOutRows(int count);
  void WriteUnits();

  const NumberFormat& FWindowFormat;
  TSensorTextRows FRows;
  int FLogId = 0;  // the session's debug file
};

}  // namespace orb
