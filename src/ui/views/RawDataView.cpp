/*
 * Fills one text column of a counter session's channel grid with each shown channel's raw-data
 * string, trimmed of spaces and read from the data store under its lock. The constructor sets a
 * monospace font and measurer. UpdateSession resets the row mapping and the longest-text record.
 * Each UpdateDisplay refreshes the cells and hands the longest text, written as zeros, to the
 * fitting.
 */
#include "ui/views/RawDataView.h"

#include <QPainter>

#include "data/ORC_DataManagement.h"
#include "session/ORB_Sessions.h"
#include "ui/widgets/StringGrid.h"

namespace orb {
namespace {

constexpr int kCellMargin = 3;
constexpr const char* kDefaultTitle = "Text: Raw Data";

// Strips leading and trailing spaces only, so "  12 3 " gives "12 3"; an empty or all-space string
// gives an empty string.
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

RawDataView::RawDataView(TQMSessionItem* session, const TUiSeams& seams, QWidget* parent)
    : ChannelTextView(vkRaw, session, seams, kDefaultTitle, {TORC_DataManagement::GetTextRawDataCaption().data()},
                      parent) {
  QFont mono(QStringLiteral("monospace"));
  mono.setStyleHint(QFont::Monospace);
  FGrid->setFont(mono);
  FMeasurer = TQtTextMeasurer(mono);
  // The row headers carry the colour box only.
  FRowIds = false;
  if (session != nullptr) UpdateSession(1);
}

void RawDataView::UpdateDisplay() {
  TQMSessionItem* session = Session(1);
  if (InSessionChange(1) || session == nullptr || FNoConnection) return;
  const TORC_DataManagement& dm = session->ORC_DM();
  const int count = std::min(dm.ChannelCount(), TQM_ChannelData::kChannels);
  if (count < 1) return;
  UpdateRows(count);
  bool changed = false;
  {
    const auto lock = dm.Lock();
    // Row 0 is the caption row, and rows whose channel is 0 have no channel mapped, so both are
    // skipped.
    for (int row = 1; row < FGrid->RowCount(); ++row) {
      const int channel = FChannelRows.RowChannel[static_cast<size_t>(row)];
      if (channel < 1) continue;
      const std::string text = Trimmed(dm.GetTextRawDataString(channel));
      // FMaxTextLength only grows, so the column does not shrink back while a session stays;
      // UpdateSession sets it to 0 again.
      if (text.size() > FMaxTextLength) {
        FMaxTextLength = text.size();
        FSizeChanged = true;
      }
      changed = FGrid->SetCell(1, row, QString::fromStdString(text)) || changed;
    }
  }
  if (changed) FGrid->update();
  // The sample is one character longer than the longest text, so a 7-character text gives eight
  // zeros; the caption sample gets a trailing space.
  DoSizeChanged({std::string(FMaxTextLength + 1, '0')}, {std::string(TORC_DataManagement::GetTextRawDataCaption()) + " "});
}

void RawDataView::PaintValue(QPainter& painter, const QRect& rect, int /*column*/, int /*row*/,
                             const QString& text) const {
  QFont font = FGrid->font();
  font.setPixelSize(FFontSize);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(rect.adjusted(kCellMargin, 0, -kCellMargin, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
}

void RawDataView::UpdateSession(int base) {
  ViewBase::UpdateSession(base);
  TQMSessionItem* session = Session(1);
  if (base != 1 || session == nullptr) return;
  ShowEmpty(session->OpenString() == "none");
  FRowsInitialized = false;
  FMaxTextLength = 0;
  UpdateRows(session->ORC_DM().ChannelCount());
  FGrid->update();
}

}  // namespace orb
