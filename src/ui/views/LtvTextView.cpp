/*
 * Shows the current LTV values of a session as a grid, one row per shown channel and one column
 * per chosen kind. UpdateDisplay drives each tick: it refreshes the rows for real channels,
 * rebuilds the columns when FUpdateColumns is set, copies the store's texts into FCells under the
 * store's lock, then writes them to the grid and calls DoSizeChanged. DoSizeChanged fits the font
 * and column widths to the longest text seen per kind, capped by FMaxFontSize, which
 * CalculateMaxFontSize derives from the grid height. UpdateSession(1) binds the real or virtual
 * channel group and closes the frame when there is nothing to show.
 */
#include "ui/views/LtvTextView.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "data/LTV_DataManagement.h"
#include "debuglog/LogUnit.h"
#include "display/TextFitting.h"
#include "session/ORB_Sessions.h"
#include "settings/App_Settings.h"
#include "ui/widgets/ChannelGrid.h"
#include "ui/widgets/StringGrid.h"

namespace orb {
namespace {

// Pixels kept free between right-aligned text and the right edge of a data cell.
constexpr int kCellMargin = 3;
// Appended to a caption whose kind the store reports as not enabled.
constexpr const char* kNotDelivered = " (-)";
constexpr const char* kNoConnection = "no connection";
constexpr const char* kLog = "TLtvChild";

// The kind index is passed unchanged as the store's text mode.
TTextModeLTV KindOf(int kind) { return static_cast<TTextModeLTV>(kind); }

// Strips spaces only, not other whitespace; an empty or all-space text gives an empty string.
// Example: "  12.5 " has first 2 and last 5, so the length is 4 and the result is "12.5".
std::string Trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

}  // namespace

// The session is bound only when one is given; column 0 holds the channel headers and gets its
// width at once.
LtvTextView::LtvTextView(TQMSessionItem* session, const TUiSeams& seams, QWidget* parent)
    : KindTextView(vkLTV, kKinds, session, seams, parent) {
  if (session != nullptr) UpdateSession(1);
  FGrid->SetColumnWidth(0, TextHeaderWidth(0));
}

// The base version only marks the size as changed; a new height can also change the largest font
// at which all rows fit.
void LtvTextView::GridResized() {
  FSizeChanged = true;
  CalculateMaxFontSize();
}

// One flag per kind index, so kinds 0 and 1 are shown.
std::vector<bool> LtvTextView::StdColumnLTV() { return {true, true, false, false}; }

int LtvTextView::LogId() const { return Session() != nullptr ? Session()->LogId() : 0; }

TLTV_DataManagement* LtvTextView::Store() const { return Session() != nullptr ? &Session()->LTV_DM() : nullptr; }

TQM_ChannelData* LtvTextView::ChannelGroup() const {
  TQMSessionItem* session = Session();
  if (session == nullptr) return nullptr;
  return VirtualChannels() ? &session->VirtualLTVChannelData() : &session->LTVChannelData();
}

int LtvTextView::ChannelCountOf() const {
  const TLTV_DataManagement* store = Store();
  if (store == nullptr) return 0;
  return VirtualChannels() ? store->VirtualChannelCount() : store->ChannelCount();
}

// The same text is written to the caption row and compared against it in UpdateDisplay, so a
// change in what the store delivers triggers a refit.
std::string LtvTextView::ColumnCaption(int kind) const {
  const TLTV_DataManagement* store = Store();
  std::string caption(TLTV_DataManagement::GetTextModeCaption(KindOf(kind)));
  if (store != nullptr && !store->IsTextModeEnabled(KindOf(kind))) caption += kNotDelivered;
  return caption;
}

void LtvTextView::UpdateRows(int count) {
  // Counts outside 1..kChannels are ignored and leave the grid unchanged.
  if (count < 1 || count > TQM_ChannelData::kChannels) return;
  if (count != FChannelSelection->Data().MaxChannels()) {
    LogDebug(LogId(), std::string(kLog) + ".SetChannelCount=" + IntToText(count));
  }
  FChannelSelection->SetMaxChannels(count);
  const TQM_ChannelData& channels = FChannelSelection->Data();
  const int shown = TChannelRows::Shown(channels, count);
  if (shown == 0) {
    // The rows stay as they are: a view without rows could not be clicked.
    LogDebug(LogId(), std::string(kLog) + ".SetChannelCount " + IntToText(count) + ": alle Kanäle disabled!");
    return;
  }
  // Only the number of rows is compared here, so callers reset FRowsInitialized to force the
  // channels to be mapped again.
  if (FGrid->RowCount() == shown + 1 && FRowsInitialized) return;
  FRowsInitialized = true;
  FSizeChanged = true;
  FGrid->SetRowCount(shown + 1);
  // FChannelRows.RowIndex, which UpdateDisplay reads, is filled here.
  FChannelRows.Map(*FGrid, channels, count, kFixedColor);
  // The data cells are emptied so that values from the old layout do not stay under another
  // channel's row.
  for (int row = 1; row < FGrid->RowCount(); ++row) {
    for (int column = 1; column < FGrid->ColumnCount(); ++column) FGrid->SetCell(column, row, {});
  }
  CalculateMaxFontSize();
}

// The caption row's height is subtracted and the rest is divided by the data rows and by 1.6, with
// a floor of 1. Example: 400 px minus a 20 px caption row leaves 380; 10 rows give 38 px each, and
// 38 / 1.6 rounds to 24.
void LtvTextView::CalculateMaxFontSize() {
  const int rows = FGrid->RowCount() - 1;
  // No data rows: no limit from the height (and nothing to divide by).
  if (rows <= 0) return;
  const int height = FGrid->height() - TextRowHeight(FCaptionFontSize);
  const int size = std::max(1, static_cast<int>(std::lround(static_cast<double>(height) / rows / 1.6)));
  if (size == FMaxFontSize) return;
  LogDebug(LogId(), std::string(kLog) + ".CalculateMaxFontSize Old=" + IntToText(FMaxFontSize) + ", new=" +
                        IntToText(size) + " max RowHeight=" + IntToText(height / rows) +
                        ", VisibleRows=" + IntToText(rows));
  FMaxFontSize = size;
  FSizeChanged = true;
}

// The column layout is rebuilt from scratch: column 0 holds the channels and maps to -1, and each
// enabled kind takes the next column in kind order. Example: enabled {1,0,1,0} gives FColumnKind
// {-1,0,2} and FColumnIndex {1,0,2,0}. Cell (0,0) shows "+" while the bottom panel is hidden, else
// "-".
void LtvTextView::SetColumnCount() {
  FGrid->SetColumnCount(EnabledKinds() + 1);
  LogDebug(LogId(), std::string(kLog) + ".SetColumnCount=" + IntToText(EnabledKinds()));
  FSizeChanged = true;
  FGrid->SetCell(0, 0, FBottom->isHidden() ? QStringLiteral("+") : QStringLiteral("-"));
  FColumnKind.assign(1, -1);
  for (int kind = 0; kind < kKinds; ++kind) {
    if (!FColumnEnabled[static_cast<size_t>(kind)]) {
      FColumnIndex[static_cast<size_t>(kind)] = 0;
      continue;
    }
    const int column = static_cast<int>(FColumnKind.size());
    const std::string caption = ColumnCaption(kind);
    LogDebug(LogId(), std::string(kLog) + ".SetColumnCount[" + IntToText(kind + 1) + "->" + IntToText(column) +
                          "]: " + caption);
    FColumnIndex[static_cast<size_t>(kind)] = column;
    FGrid->SetCell(column, 0, QString::fromStdString(caption));
    FColumnKind.push_back(kind);
  }
  FUpdateColumns = false;
}

void LtvTextView::UpdateDisplay() {
  TLTV_DataManagement* store = Store();
  // Nothing is drawn during a session change or without a store.
  if (InSessionChange(1) || store == nullptr) return;
  const bool virtualChannels = VirtualChannels();
  const int count = ChannelCountOf();
  // Rows follow the real channels; a virtual group keeps its own count.
  if (!virtualChannels) UpdateRows(count);
  if (FUpdateColumns) {
    SetColumnCount();
    DoSizeChanged();
  }
  // A kind the store stops or starts delivering changes its caption.
  for (size_t column = 1; column < FColumnKind.size(); ++column) {
    if (FGrid->Cell(static_cast<int>(column), 0).toStdString() != ColumnCaption(FColumnKind[column])) FSizeChanged = true;
  }
  const TQM_ChannelData& channels = FChannelSelection->Data();
  // FCells only grows and is reused every tick; only the first `cells` entries belong to this
  // tick.
  size_t cells = 0;
  {
    // The lock is held only while the strings are copied; the grid is written after it is
    // released.
    const auto lock = store->Lock();
    for (int channel = 1; channel <= std::min(count, TQM_ChannelData::kChannels); ++channel) {
      if (!channels.ChannelEnabled(channel)) continue;
      const int row = FChannelRows.RowIndex[static_cast<size_t>(channel)];
      // Channels without a row, or with a row beyond the current grid, are skipped.
      if (row <= 0 || row >= FGrid->RowCount()) continue;
      for (int kind = 0; kind < kKinds; ++kind) {
        if (!FColumnEnabled[static_cast<size_t>(kind)]) continue;
        if (cells == FCells.size()) FCells.emplace_back();
        TCellText& cell = FCells[cells++];
        cell.Row = row;
        cell.Kind = kind;
        cell.Value = virtualChannels ? store->GetTextModeVirtualString(KindOf(kind), channel)
                                     : store->GetTextModeString(KindOf(kind), channel);
      }
    }
  }
  for (size_t n = 0; n < cells; ++n) {
    const TCellText& cell = FCells[n];
    const size_t kind = static_cast<size_t>(cell.Kind);
    const std::string text = Trimmed(cell.Value);
    // FMaxTextLength only grows, so the columns do not narrow when values get shorter; a longer
    // text forces a refit.
    if (text.size() > FMaxTextLength[kind]) {
      FMaxTextLength[kind] = text.size();
      FSizeChanged = true;
    }
    FGrid->SetCell(FColumnIndex[kind], cell.Row, QString::fromStdString(text));
  }
  DoSizeChanged();
}

// Until some text length is known, the refit is postponed and FSizeChanged stays set. The starting
// font is FFontSize capped by FMaxFontSize, but never below kMinFontSize. Example: FFontSize 13
// with FMaxFontSize 5 or 0 starts at 8.
void LtvTextView::DoSizeChanged() {
  if (!FSizeChanged) return;
  const bool known = std::any_of(FMaxTextLength.begin(), FMaxTextLength.end(), [](size_t n) { return n > 0; });
  if (!known) return;
  FSizeChanged = false;
  TTextFitInput input = TextFitInput(*FGrid, std::min(FFontSize, std::max(kMinFontSize, FMaxFontSize)));
  for (size_t column = 1; column < FColumnKind.size(); ++column) {
    const int kind = FColumnKind[column];
    const std::string caption = ColumnCaption(kind);
    FGrid->SetCell(static_cast<int>(column), 0, QString::fromStdString(caption));
    // Each column is measured with a run of zeros one longer than its longest text, and with its
    // caption plus a space.
    input.Samples.emplace_back(FMaxTextLength[static_cast<size_t>(kind)] + 1, '0');
    input.Captions.push_back(caption + " ");
  }
  const TTextFit fit = FitTextColumns(input, FMeasurer);
  // A failed fit leaves the fonts as they were, and FSizeChanged is already cleared.
  if (!fit.Fitted) {
    LogDebug(LogId(), std::string(kLog) + ".DoSizeChanged failed");
    return;
  }
  TTextFit limited = fit;
  // Never larger than the font at which every row fits, never below the floor.
  if (FMaxFontSize > 0 && limited.FontSize > FMaxFontSize) {
    LogDebug(LogId(), std::string(kLog) + ".DoSizeChanged fontSize bgrenzen auf " + IntToText(FMaxFontSize));
    // Capping also keeps the floor, and the row height is recomputed for the lower font.
    limited.FontSize = std::max(kMinFontSize, FMaxFontSize);
    limited.RowHeight = TextRowHeight(limited.FontSize);
  }
  limited.FontSize = std::max(kMinFontSize, limited.FontSize);
  FFontSize = limited.FontSize;
  FCaptionFontSize = limited.CaptionFontSize;
  ApplyTextFit(*FGrid, limited);
}

void LtvTextView::PaintCell(QPainter& painter, const QRect& rect, int column, int row) const {
  // The caption row and the row headers are painted by the base class; data cells get a white
  // background and black, right-aligned text.
  if (PaintFixedCell(painter, rect, column, row, kFixedColor)) return;
  const QString& text = FGrid->Cell(column, row);
  QFont font = FGrid->font();
  painter.fillRect(rect, Qt::white);
  if (text.isEmpty()) return;
  font.setPixelSize(FFontSize);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(rect.adjusted(0, 0, -kCellMargin, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                   text);
}

void LtvTextView::ChannelCount() {
  // Only real channels with a known count refresh the caption, which may in turn request new
  // columns.
  if (!VirtualChannels() && ChannelCountOf() > 0) UpdateCaption();
}

// Only base 1 is handled here. The close is queued, so the frame closes from the event loop after
// this call has returned.
void LtvTextView::UpdateSession(int base) {
  if (base != 1) {
    ViewBase::UpdateSession(base);
    return;
  }
  TQMSessionItem* session = Session();
  const auto close = [this](const std::string& why) {
    LogDebug(LogId(), std::string(kLog) + ".UpdateSession: " + why);
    QMetaObject::invokeMethod(Frame(), &QWidget::close, Qt::QueuedConnection);
  };
  if (session == nullptr) {
    close("not a QMSession -> close text window");
    return;
  }
  if (session->ORConly()) {
    close("ORC only -> close LTV window");
    return;
  }
  // An open string of "none" means no connection: the data cells are emptied and a notice goes
  // into cell (1,1), but the session is still bound.
  FNoConnection = session->OpenString() == "none";
  if (FNoConnection) {
    LogDebug(LogId(), std::string(kLog) + ".UpdateSession: no connection");
    for (int row = 1; row < FGrid->RowCount(); ++row) {
      for (int column = 1; column < FGrid->ColumnCount(); ++column) FGrid->SetCell(column, row, {});
    }
    FGrid->SetCell(1, 1, QString::fromLatin1(kNoConnection));
  }
  if (VirtualChannels() && session->LTV_DM().VirtualChannelCount() == 0) {
    close("no more virtual channels -> close LTV text window");
    return;
  }
  ViewBase::UpdateSession(1);
  // The LTV channels, not the counter's.
  if (TQM_ChannelData* group = ChannelGroup()) {
    // The selection is fed from the LTV group (real or virtual), with at least one channel.
    FChannelSelection->InitChannels(*group);
    FChannelSelection->SetMaxChannels(std::max(1, group->MaxChannels()));
  }
  // This forces UpdateRows to remap the rows even if their number stays the same.
  FRowsInitialized = false;
  const int count = ChannelCountOf();
  // With no channel count from the store yet, the selection's channel count sizes the rows.
  UpdateRows(count > 0 ? count : FChannelSelection->Data().MaxChannels());
  UpdateCaption();
  FGrid->update();
}

// The title is "Text: ", then the virtual group's description if there is one, then each enabled
// kind's caption followed by a space. A changed window title makes the next UpdateDisplay rebuild
// the columns.
void LtvTextView::UpdateCaption() {
  const TQMSessionItem* session = Session();
  if (session == nullptr) return;
  std::string title = "Text: ";
  if (VirtualChannels()) title += session->VirtualLTVDescription() + " ";
  for (int kind = 0; kind < kKinds; ++kind) {
    if (FColumnEnabled[static_cast<size_t>(kind)]) {
      title += std::string(TLTV_DataManagement::GetTextModeCaption(KindOf(kind))) + " ";
    }
  }
  const QString before = windowTitle();
  SetDefaultTitle(title);
  ViewBase::UpdateCaption();
  LogDebug(LogId(), std::string(kLog) + ".UpdateCaption=" + windowTitle().toStdString());
  if (windowTitle() != before) FUpdateColumns = true;
}

void LtvTextView::SetVirtualChannels(bool value) {
  if (value == VirtualChannels()) return;
  LogDebug(LogId(), std::string(kLog) + ".SetVirtualChannels=" + (value ? "True" : "False"));
  ViewBase::SetVirtualChannels(value);
  FRowsInitialized = false;
  FUpdateColumns = true;
  // UpdateDisplay never sizes the rows for virtual channels, so that is done here when switching
  // to them.
  if (value && Store() != nullptr) UpdateRows(Store()->VirtualChannelCount());
}

void LtvTextView::ReadSettings(TAppSettings& settings, const std::string& prefix) {
  ViewBase::ReadSettings(settings, prefix);
  // Four items "1" or "0", each followed by ", "; a missing item is off.
  // A missing key (never written empty) keeps the defaults.
  const std::string columns = settings.GetValue(prefix + "Columns", "");
  if (!columns.empty()) {
    // Example: "1, 0, 1, " gives the items "1", "0", "1" and "", so kinds 0 and 2 are on. Items
    // after the fourth are ignored.
    size_t at = 0;
    for (size_t kind = 0; kind < kKinds; ++kind) {
      const size_t end = columns.find(',', at);
      const std::string item = Trimmed(columns.substr(at, end == std::string::npos ? std::string::npos : end - at));
      FColumnEnabled[kind] = item == "1";
      at = end == std::string::npos ? columns.size() : end + 1;
    }
  }
  // This runs even when the key is missing, so the defaults are laid out too.
  ColumnsChanged();
}

void LtvTextView::SaveSettings(TAppSettings& settings, const std::string& prefix) const {
  ViewBase::SaveSettings(settings, prefix);
  std::string columns;
  // Every flag is followed by ", ", including the last, which matches what ReadSettings parses.
  for (const bool enabled : ColumnEnabled()) columns += enabled ? "1, " : "0, ";
  settings.SetValue(prefix + "Columns", columns);
}

}  // namespace orb
