/*
 * Holds the machinery shared by the per-channel text views. The constructor lays out the colour
 * panel, string grid, bottom panel and hidden channel grid, and sends cell painting through
 * PaintFixedTextCell to the subclass's PaintValue. UpdateRows maps the enabled channels of
 * 1..count onto grid rows, and ShowEmpty puts a placeholder in the first value cell. DoSizeChanged
 * refits the fonts and column widths only after a resize, a grid resize or a new row layout has
 * set FSizeChanged.
 */
#include "ui/views/ChannelTextView.h"

#include <QPainter>

#include "display/TextFitting.h"
#include "ui/widgets/ChannelGrid.h"
#include "ui/widgets/StringGrid.h"

namespace orb {
namespace {

constexpr const char* kNoConnection = "no connection";
constexpr const char* kNoData = "no data";

}  // namespace

ChannelTextView::ChannelTextView(int kind, TQMSessionItem* session, const TUiSeams& seams, const char* defaultTitle,
                                 const std::vector<const char*>& captions, QWidget* parent)
    : ViewBase(kind, session, seams, parent),
      FColorPanel(new QWidget(this)),
      FGrid(new StringGrid(this)),
      FBottom(new QWidget(this)),
      FChannelSelection(new ChannelGrid(FBottom, seams.Beeper)),
      FMeasurer(FGrid->font()),
      FTitle(defaultTitle) {
  setMinimumSize(kMinWidth, kMinHeight);
  LayOutTextView(*this, *FColorPanel, *FGrid, *FBottom, *FChannelSelection);
  SetBaseControls(1, FColorPanel, FChannelSelection);
  SetBottomPanel(FBottom);
  SetDefaultTitle(defaultTitle);
  FGrid->SetCellPainter([this](QPainter& painter, const QRect& rect, int column, int row) {
    // PaintFixedTextCell handles the caption row and the row headers itself; only when it returns
    // true is the cell a value cell for the subclass.
    if (PaintFixedTextCell(painter, rect, *FGrid, FChannelRows, column, row, FCaptionFontSize, FFontSize)) {
      PaintValue(painter, rect, column, row, FGrid->Cell(column, row));
    }
  });
  connect(FGrid, &StringGrid::cellClicked, this, &ChannelTextView::CellClicked);
  SetRowHeaderHints(*FGrid, FChannelRows, *FChannelSelection);
  connect(FGrid, &StringGrid::resized, this, [this] { FSizeChanged = true; });
  // Toggling a channel forces a new row layout, because the row count may stay the same while the
  // channels shown differ.
  connect(FChannelSelection, &ChannelGrid::channelEnabled, this, [this] {
    FRowsInitialized = false;
    UpdateRows(FChannelSelection->Data().MaxChannels());
  });
  // One column per caption plus the corner column, and two rows: the captions and a first channel
  // row.
  FGrid->SetColumnCount(static_cast<int>(captions.size()) + 1);
  FGrid->SetRowCount(2);
  FGrid->SetCell(0, 0, QStringLiteral("+"));
  for (size_t c = 0; c < captions.size(); ++c) FGrid->SetCell(static_cast<int>(c) + 1, 0, QString::fromLatin1(captions[c]));
  FGrid->SetCell(0, 1, QStringLiteral("1"));
  FGrid->SetColumnWidth(0, TextHeaderWidth(0));
}

bool ChannelTextView::UpdateRows(int count) {
  // Counts outside 1..TQM_ChannelData::kChannels are refused without touching the grid.
  if (count < 1 || count > TQM_ChannelData::kChannels) return false;
  FChannelSelection->SetMaxChannels(count);
  const TQM_ChannelData& channels = FChannelSelection->Data();
  const int shown = TChannelRows::Shown(channels, count);
  // The layout is skipped when the row count already fits and an earlier layout happened;
  // resetting FRowsInitialized forces it.
  if (FGrid->RowCount() == shown + 1 && FRowsInitialized) return false;
  FRowsInitialized = true;
  FSizeChanged = true;
  // A row may now show another channel: its old texts must not stay.
  for (int row = 1; row < FGrid->RowCount(); ++row) {
    for (int column = 1; column < FGrid->ColumnCount(); ++column) FGrid->SetCell(column, row, {});
  }
  // At least one channel row stays even when no channel is shown, so ShowEmpty always finds cell
  // (1, 1).
  FGrid->SetRowCount(std::max(shown, 1) + 1);
  FChannelRows.Map(*FGrid, channels, count, kTextCaptionColor);
  // The row headers are blanked when nothing is shown or when FRowIds is false.
  if (shown == 0 || !FRowIds) {
    for (int row = 1; row < FGrid->RowCount(); ++row) FGrid->SetCell(0, row, {});
  }
  return true;
}

void ChannelTextView::ShowEmpty(bool noConnection) {
  FNoConnection = noConnection;
  for (int row = 1; row < FGrid->RowCount(); ++row) {
    for (int column = 1; column < FGrid->ColumnCount(); ++column) FGrid->SetCell(column, row, {});
  }
  // Column 1 of row 1 holds the placeholder, and every other value cell is emptied.
  FGrid->SetCell(1, 1, QString::fromLatin1(noConnection ? kNoConnection : kNoData));
  FGrid->update();
}

void ChannelTextView::DoSizeChanged(const std::vector<std::string>& samples, const std::vector<std::string>& captions) {
  // Only the first call after a size change fits the text. A failed fit keeps the old font sizes,
  // but the flag is still cleared.
  if (!FSizeChanged) return;
  FSizeChanged = false;
  TTextFitInput input = TextFitInput(*FGrid, FFontSize);
  input.Samples = samples;
  input.Captions = captions;
  const TTextFit fit = FitTextColumns(input, FMeasurer);
  if (!fit.Fitted) return;
  FFontSize = fit.FontSize;
  FCaptionFontSize = fit.CaptionFontSize;
  ApplyTextFit(*FGrid, fit);
}

void ChannelTextView::CellClicked(int column, int row) {
  ClickFixedTextCell(*FGrid, *FBottom, *FChannelSelection, FChannelRows, column, row);
}

void ChannelTextView::UpdateCaption() {
  SetDefaultTitle(FTitle);
  ViewBase::UpdateCaption();
}

void ChannelTextView::resizeEvent(QResizeEvent* event) {
  ViewBase::resizeEvent(event);
  FSizeChanged = true;
}

}  // namespace orb
