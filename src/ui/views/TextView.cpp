/*
 * Shows a counter session's text values in a grid, with one column per enabled value kind and one
 * row per shown channel, or per virtual channel when those are selected. UpdateCaption marks the
 * columns stale when the title changes, and SetVirtualChannels marks both rows and columns stale.
 * UpdateDisplay then rebuilds the column layout, copies each cell's text under the store's lock,
 * aligns the values at the window's decimal separator and refits font and widths when something
 * grew. Columns whose kind is not delivered are painted grey, and the settings hold the enabled
 * kinds as a string of '1' and '0'.
 */
#include "ui/views/TextView.h"

#include <QPainter>

#include "display/TextFitting.h"
#include "settings/LogOptions.h"
#include "session/ORB_Sessions.h"
#include "settings/App_Settings.h"
#include "ui/views/TextGridParts.h"
#include "ui/widgets/ChannelGrid.h"
#include "ui/widgets/Colors.h"
#include "ui/widgets/StringGrid.h"

namespace orb {
namespace {

constexpr int kCellMargin = 3;
constexpr int kOHRStrip = 5;
constexpr const char* kNotDelivered = " (-)";
constexpr const char* kNoConnection = " no connection";
constexpr const char* kNoData = " no data";

// Kind indices are cast straight to the store's text mode enum, so the column order follows that
// enum.
TTextModeORC KindOf(int kind) { return static_cast<TTextModeORC>(kind); }

}  // namespace

TextView::TextView(TQMSessionItem* session, const NumberFormat& windowFormat, const TUiSeams& seams,
                   QWidget* parent)
    : KindTextView(vkText, kKinds, session, seams, parent), FWindowFormat(windowFormat) {
  if (session != nullptr) {
    // Before any data arrives, the first data cell reads either no connection or no data.
    FNoConnection = session->OpenString() == "none";
    FGrid->SetCell(0, 1, QStringLiteral("1"));
    FGrid->SetCell(1, 1, QString::fromLatin1(FNoConnection ? kNoConnection : kNoData));
    UpdateSession(1);
  }
  FGrid->SetColumnWidth(0, TextHeaderWidth(0));
}

std::vector<bool> TextView::StdColumnFreqAbs() {
  std::vector<bool> columns(kKinds, false);
  columns[tmFreqAbs] = true;
  return columns;
}

std::string TextView::ColumnCaption(int kind) const {
  const TQMSessionItem* session = Session();
  if (session == nullptr) return {};
  const TORC_DataManagement& dm = session->ORC_DM();
  std::string caption(VirtualChannels() ? dm.GetTextModeVirtualCaption(KindOf(kind))
                                        : dm.GetTextModeCaption(KindOf(kind)));
  // SetColumnCount and DoSizeChanged look for the " (-)" suffix to spot a kind the store does not
  // deliver and grey its column.
  if (!dm.IsTextModeEnabled(KindOf(kind))) caption += kNotDelivered;
  return caption;
}

void TextView::UpdateRows(int count) {
  if (count < 1 || count > TQM_ChannelData::kChannels) return;
  FChannelSelection->SetMaxChannels(count);
  const TQM_ChannelData& channels = FChannelSelection->Data();
  const int shown = TChannelRows::Shown(channels, count);
  // The mapping is kept while the row count still matches the shown channels. Clearing
  // FRowsInitialized forces a remap, as after a session change or a switch to virtual channels.
  if (FGrid->RowCount() == shown + 1 && FRowsInitialized) return;
  FRowsInitialized = true;
  FSizeChanged = true;
  FGrid->SetRowCount(shown + 1);
  FChannelRows.Map(*FGrid, channels, count, kFixedColor);
}

void TextView::SetColumnCount() {
  // All alignment spans start over, so widths are measured afresh for the new column set.
  FSpans.fill({});
  FGrid->SetColumnCount(EnabledKinds() + 1);
  FSizeChanged = true;
  FGrid->SetCell(0, 0, QStringLiteral("+"));
  FCheckModeEnabled = false;
  // Index 0 of FColumnKind and FColumnGrey stands for the header column, so column c holds kind
  // FColumnKind[c]; disabled kinds get FColumnIndex 0.
  FColumnKind.assign(1, -1);
  FColumnGrey.assign(1, false);
  for (int kind = 0; kind < kKinds; ++kind) {
    if (!FColumnEnabled[static_cast<size_t>(kind)]) {
      FColumnIndex[static_cast<size_t>(kind)] = 0;
      continue;
    }
    const std::string caption = ColumnCaption(kind);
    const bool grey = caption.ends_with(kNotDelivered);
    // A greyed caption sets FCheckModeEnabled, which makes the next UpdateDisplay force one more
    // fit.
    FCheckModeEnabled = FCheckModeEnabled || grey;
    FColumnIndex[static_cast<size_t>(kind)] = static_cast<int>(FColumnKind.size());
    FGrid->SetCell(static_cast<int>(FColumnKind.size()), 0, QString::fromStdString(caption));
    FColumnKind.push_back(kind);
    FColumnGrey.push_back(grey);
  }
  FUpdateColumns = false;
}

void TextView::UpdateOptions(int what) {
  // Only a change of the window's decimal separator needs a redraw here.
  if ((what & ocDecSepWin) != 0) UpdateDisplay();
}

void TextView::UpdateDisplay() {
  TQMSessionItem* session = Session();
  if (InSessionChange(1) || session == nullptr) return;
  const TORC_DataManagement& dm = session->ORC_DM();
  const bool virtualChannels = VirtualChannels();
  // Virtual channels have their own count, and UpdateRows ignores counts outside 1..kChannels.
  const int count = virtualChannels ? dm.VirtualChannelCount() : dm.ChannelCount();
  UpdateRows(count);
  if (FUpdateColumns) {
    SetColumnCount();
    DoSizeChanged();
  }
  const TQM_ChannelData& channels = FChannelSelection->Data();
  const char separator = FWindowFormat.DecimalSeparator;
  // The store's texts are copied under its lock, once for the whole view;
  // aligning (which measures text) and writing the cells happen after it,
  // so the report thread waits only for the copies.
  size_t cells = 0;
  {
    const auto lock = dm.Lock();
    for (int channel = 1; channel <= count; ++channel) {
      if (!channels.ChannelEnabled(channel)) continue;
      const int row = FChannelRows.RowIndex[static_cast<size_t>(channel)];
      // Rows rise with channel order, so the loop stops at the first enabled channel with no valid
      // row instead of skipping it.
      if (row <= 0 || row >= FGrid->RowCount()) break;
      for (int kind = 0; kind < kKinds; ++kind) {
        if (!FColumnEnabled[static_cast<size_t>(kind)]) continue;
        // FCells is reused across calls and only grows; `cells` counts the entries filled this
        // time.
        if (cells == FCells.size()) FCells.emplace_back();
        TCellText& cell = FCells[cells++];
        cell.Row = row;
        cell.Kind = kind;
        cell.Prefix = ' ';
        if (virtualChannels) {
          cell.Value = dm.GetTextModeVirtualString(KindOf(kind), channel);
        } else {
          cell.Value = dm.GetTextModeString(KindOf(kind), channel);
          // The 'A' prefix marks a clock alarm, and only on the frequency kinds of real channels.
          // PaintCell draws such text in the alarm colour and strips the first character.
          if ((kind == tmFreqAbs || kind == tmFreqRel) && dm.HasClockAlarm(channel)) cell.Prefix = 'A';
        }
      }
    }
  }
  for (size_t n = 0; n < cells; ++n) {
    const TCellText& cell = FCells[n];
    const size_t kind = static_cast<size_t>(cell.Kind);
    // AlignCell gets the kind's span state, and a Wider result asks for a refit.
    const TAlignedCell aligned = AlignCell(cell.Value, cell.Prefix, separator, FSpans[kind], FMeasurer, FFontSize);
    FSizeChanged = FSizeChanged || aligned.Wider;
    FGrid->SetCell(FColumnIndex[kind], cell.Row, QString::fromStdString(aligned.Text));
  }
  // A not-delivered caption seen while building the columns forces exactly one extra fit.
  if (FCheckModeEnabled) {
    FCheckModeEnabled = false;
    FSizeChanged = true;
  }
  DoSizeChanged();
}

void TextView::DoSizeChanged() {
  if (!FSizeChanged) return;
  FSizeChanged = false;
  TTextFitInput input = TextFitInput(*FGrid, FFontSize);
  for (size_t column = 1; column < FColumnKind.size(); ++column) {
    const int kind = FColumnKind[column];
    const std::string caption = ColumnCaption(kind);
    const bool grey = caption.ends_with(kNotDelivered);
    FCheckModeEnabled = FCheckModeEnabled || grey;
    FColumnGrey[column] = grey;
    FGrid->SetCell(static_cast<int>(column), 0, QString::fromStdString(caption));
    // Each sample is MaxTextLength+1 zeros, so a span of 6 characters gives "0000000".
    input.Samples.emplace_back(static_cast<size_t>(FSpans[static_cast<size_t>(kind)].MaxTextLength + 1), '0');
    input.Captions.push_back(caption);
  }
  const TTextFit fit = FitTextColumns(input, FMeasurer);
  // When no font fits, the old font sizes and widths stay as they are.
  if (!fit.Fitted) return;
  FFontSize = fit.FontSize;
  FCaptionFontSize = fit.CaptionFontSize;
  ApplyTextFit(*FGrid, fit);
}

void TextView::PaintCell(QPainter& painter, const QRect& rect, int column, int row) const {
  // When PaintFixedCell reports that it drew the cell, nothing more is painted.
  if (PaintFixedCell(painter, rect, column, row, kFixedColor)) return;
  const QString& text = FGrid->Cell(column, row);
  QFont font = FGrid->font();
  const size_t r = static_cast<size_t>(row);
  painter.fillRect(rect, Qt::white);
  const size_t c = static_cast<size_t>(column);
  if (c < FColumnGrey.size() && FColumnGrey[c]) painter.fillRect(rect, ToQColor(kGreyColor));
  // The OHR strip marks column 1 of a real channel whose OHR entry is enabled. OHRChannels is
  // 0-based, so channel n reads entry n-1.
  if (column == 1 && !VirtualChannels() && r < FChannelRows.RowChannel.size() && Session() != nullptr) {
    const int channel = FChannelRows.RowChannel[r];
    const auto& ohr = Session()->OHRSettings().OHRChannels;
    if (channel >= 1 && channel <= static_cast<int>(ohr.size()) && ohr[static_cast<size_t>(channel - 1)].enabled) {
      painter.fillRect(QRect(rect.x(), rect.y(), kOHRStrip, rect.height()), ToQColor(kOHRColor));
    }
  }
  if (text.isEmpty()) return;
  font.setPixelSize(FFontSize);
  painter.setFont(font);
  painter.setPen(text.front() == QLatin1Char('A') ? ToQColor(kAlarmColor) : QColor(Qt::black));
  // The first character is the prefix (' ' or 'A') and is not drawn, so "A12.5" shows 12.5 in the
  // alarm colour.
  painter.drawText(rect.adjusted(0, 0, -kCellMargin, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                   text.mid(1));
}

void TextView::OHRDataChanged(int base) { UpdateSession(base); }

void TextView::UpdateSession(int base) {
  if (base != 1) {
    ViewBase::UpdateSession(base);
    return;
  }
  TQMSessionItem* session = Session();
  if (session == nullptr) {
    // Without a counter session the frame is closed, and the close is queued so it happens after
    // this call.
    QMetaObject::invokeMethod(Frame(), &QWidget::close, Qt::QueuedConnection);
    return;
  }
  // A session where LTVonly() holds, or virtual mode with no virtual channels, also closes the
  // view.
  if (session->LTVonly() || (VirtualChannels() && session->ORC_DM().VirtualChannelCount() == 0)) {
    QMetaObject::invokeMethod(Frame(), &QWidget::close, Qt::QueuedConnection);
    return;
  }
  FNoConnection = session->OpenString() == "none";
  if (FNoConnection) {
    // Without a connection every data cell is cleared, and only the first one shows the notice.
    for (int row = 1; row < FGrid->RowCount(); ++row) {
      for (int column = 1; column < FGrid->ColumnCount(); ++column) FGrid->SetCell(column, row, {});
    }
    FGrid->SetCell(1, 1, QString::fromLatin1(kNoConnection));
  }
  ViewBase::UpdateSession(1);
  FRowsInitialized = false;
  UpdateRows(session->ORC_DM().ChannelCount());
  FGrid->update();
}

void TextView::UpdateCaption() {
  const TQMSessionItem* session = Session();
  if (session == nullptr) return;
  std::string title = "Text: ";
  if (VirtualChannels()) title += session->VirtualDescription() + " ";
  const TORC_DataManagement& dm = session->ORC_DM();
  for (int kind = 0; kind < kKinds; ++kind) {
    if (!FColumnEnabled[static_cast<size_t>(kind)]) continue;
    title += std::string(VirtualChannels() ? dm.GetTextModeVirtualCaption(KindOf(kind))
                                           : dm.GetTextModeCaption(KindOf(kind))) +
             " ";
  }
  const QString before = windowTitle();
  SetDefaultTitle(title);
  ViewBase::UpdateCaption();
  // A changed title may carry changed captions, so the columns are rebuilt on the next
  // UpdateDisplay.
  if (windowTitle() != before) FUpdateColumns = true;
}

void TextView::SetVirtualChannels(bool value) {
  ViewBase::SetVirtualChannels(value);
  FRowsInitialized = false;
  FUpdateColumns = true;
}

void TextView::ReadSettings(TAppSettings& settings, const std::string& prefix) {
  ViewBase::ReadSettings(settings, prefix);
  // Newer formats keep one '1' or '0' character per kind under Columns, and a shorter string
  // leaves the missing kinds off: "101" turns kinds 0 and 2 on and all others off. Older formats
  // store one boolean per kind under Column_1, Column_2, and so on.
  if (settings.VersionFormat() > 4) {
    const std::string columns = settings.GetValue(prefix + "Columns", "111111");
    for (size_t kind = 0; kind < kKinds; ++kind) {
      FColumnEnabled[kind] = kind < columns.size() && columns[kind] == '1';
    }
  } else {
    for (size_t kind = 0; kind < kKinds; ++kind) {
      FColumnEnabled[kind] =
          settings.GetValue(prefix + "Column_" + IntToText(static_cast<int64_t>(kind + 1)), FColumnEnabled[kind]);
    }
  }
  ColumnsChanged();
}

void TextView::SaveSettings(TAppSettings& settings, const std::string& prefix) const {
  ViewBase::SaveSettings(settings, prefix);
  std::string columns;
  // Always written in the newer one-string form, whichever format was read.
  for (const bool enabled : ColumnEnabled()) columns += enabled ? '1' : '0';
  settings.SetValue(prefix + "Columns", columns);
}

}  // namespace orb
