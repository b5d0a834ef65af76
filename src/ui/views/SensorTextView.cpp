/*
 * Shows, for a sensor session, each shown channel's newest value in column 1 and its unit in
 * column 2. The base is built with no counter session, so the view binds the sensor session
 * itself, and SensorSession casts it back, giving null for any other kind of session.
 * UpdateDisplay maps the rows, rewrites the units, formats the values through FRows with the
 * window's decimal separator and passes the widest value to the fitting. UpdateSession and
 * DataReset clear that formatting state so the widths start anew.
 */
#include "ui/views/SensorTextView.h"

#include <QPainter>
#include <algorithm>

#include "debuglog/LogUnit.h"
#include "display/TextFitting.h"
#include "sensors/SensorDataManagement.h"
#include "sensors/SensorDevice.h"
#include "sensors/SensorSession.h"
#include "ui/views/TextGridParts.h"
#include "ui/widgets/ChannelGrid.h"
#include "ui/widgets/StringGrid.h"

namespace orb {
namespace {

constexpr int kCellMargin = 3;
constexpr const char* kValueCaption = "Value";
constexpr const char* kUnitCaption = "Unit";
constexpr const char* kDefaultTitle = "Text: Sensor";

}  // namespace

SensorTextView::SensorTextView(TSensorSessionItem* session, const NumberFormat& windowFormat,
                               const TUiSeams& seams, QWidget* parent)
    : ChannelTextView(vkSensorText, nullptr, seams, kDefaultTitle, {kValueCaption, kUnitCaption}, parent),
      FWindowFormat(windowFormat) {
  // UpdateSession finds the session through AnySession(1), so the binding has to come before it.
  BindSession(1, session);
  if (session != nullptr) {
    FLogId = session->LogId();
    ShowEmpty(session->OpenString() == "none");
    UpdateSession(1);
  }
}

TSensorSessionItem* SensorTextView::SensorSession() const {
  return dynamic_cast<TSensorSessionItem*>(AnySession(1));
}

void SensorTextView::LayOutRows(int count) {
  // Units are rewritten here only when UpdateRows returns true.
  if (UpdateRows(count)) WriteUnits();
}

void SensorTextView::WriteUnits() {
  const TSensorSessionItem* session = SensorSession();
  const TORB_BaseSensorDevice* device = session != nullptr ? session->Device() : nullptr;
  for (int row = 1; row < FGrid->RowCount(); ++row) {
    const int channel = FChannelRows.RowChannel[static_cast<size_t>(row)];
    if (channel < 1) continue;
    const std::string unit = device != nullptr ? device->GetChannelUnitName(channel) : std::string();
    // SetCell returns whether the text changed, so the grid repaints only for a new unit.
    if (FGrid->SetCell(2, row, QString::fromStdString(unit))) FGrid->update();
  }
}

void SensorTextView::UpdateDisplay() {
  TSensorSessionItem* session = SensorSession();
  if (InSessionChange(1) || session == nullptr || FNoConnection) return;
  const TORB_SensorDM& dm = session->SensorDM();
  const int count = std::min(dm.ChannelCount(), TQM_ChannelData::kChannels);
  if (count < 1) return;
  LayOutRows(count);
  // The device may switch a unit (temperature scale) at any time.
  WriteUnits();
  const std::array<double, kMaxDataChannels> values = dm.GetTextValues();
  std::vector<int> shown;
  for (int row = 1; row < FGrid->RowCount(); ++row) {
    const int channel = FChannelRows.RowChannel[static_cast<size_t>(row)];
    if (channel >= 1) shown.push_back(channel);
  }
  // Only the first count values are passed, and rows[i] is written to the row of shown[i], which
  // lists the channels in grid row order.
  const std::vector<TSensorTextRow> rows =
      FRows.Rows(std::span<const double>(values.data(), static_cast<size_t>(count)), shown, {}, FWindowFormat);
  bool changed = false;
  for (size_t i = 0; i < rows.size() && i < shown.size(); ++i) {
    changed = FGrid->SetCell(1, RowOf(shown[i]), QString::fromStdString(rows[i].Value)) || changed;
  }
  // The integer part, the separator and two decimals.
  const size_t length = FRows.IntegerWidth() + 3;
  // Like the raw view, the recorded length only grows until DataReset or UpdateSession clears it;
  // an integer width of 4 gives 7, which becomes a sample of eight zeros.
  if (length > FMaxTextLength) {
    FMaxTextLength = length;
    FSizeChanged = true;
  }
  if (changed) FGrid->update();
  DoSizeChanged({std::string(FMaxTextLength + 1, '0'), kUnitCaption}, {kValueCaption, kUnitCaption});
}

void SensorTextView::PaintValue(QPainter& painter, const QRect& rect, int column, int /*row*/,
                                const QString& text) const {
  QFont font = FGrid->font();
  font.setPixelSize(FFontSize);
  painter.setFont(font);
  painter.setPen(Qt::black);
  // Column 2 holds the unit, centred; values are right-aligned one margin in from the right edge.
  if (column == 2) {
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, text);
  } else {
    painter.drawText(rect.adjusted(0, 0, -kCellMargin, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                     text);
  }
}

void SensorTextView::DataReset() {
  FRows.Reset();
  FMaxTextLength = 0;
  // Setting FSizeChanged forces a new fit at the next DoSizeChanged even though no text grew.
  FSizeChanged = true;
}

void SensorTextView::UpdateSession(int base) {
  if (base != 1) {
    ViewBase::UpdateSession(base);
    return;
  }
  TSensorSessionItem* session = SensorSession();
  // Any session that is not a sensor session makes the view close its frame; the close is queued,
  // so it runs after this call returns.
  if (session == nullptr) {
    LogDebug(FLogId, "TTextSensorChild.UpdateSession: not a Sensor -> close text window");
    QMetaObject::invokeMethod(Frame(), &QWidget::close, Qt::QueuedConnection);
    return;
  }
  if (session->OpenString() == "none") {
    ShowEmpty(true);
  } else {
    FNoConnection = false;
  }
  ViewBase::UpdateSession(1);
  FRows.Reset();
  FMaxTextLength = 0;
  FRowsInitialized = false;
  LayOutRows(session->SensorDM().ChannelCount());
  FGrid->update();
}

}  // namespace orb
