/*
 * A text view with a grid: column 0 holds channel boxes, row 0 holds captions, and there is one
 * more column for each enabled kind. FKinds is the kinds argument clamped to 1..kMaxKinds, and
 * only that many flags of FColumnEnabled count. Grid clicks go through ClickKindTextCell, whose
 * result decides the next step. Cells are drawn through PaintCell, and PaintFixedCell draws the
 * captions and channel boxes.
 */
#include "ui/views/KindTextView.h"

#include <algorithm>

#include "ui/widgets/ChannelGrid.h"
#include "ui/widgets/StringGrid.h"

namespace orb {

// Example: kinds 0 becomes 1, so the view always has at least one kind.
KindTextView::KindTextView(int viewKind, int kinds, TQMSessionItem* session, const TUiSeams& seams, QWidget* parent)
    : ViewBase(viewKind, session, seams, parent),
      FKinds(std::clamp(kinds, 1, kMaxKinds)),
      FColorPanel(new QWidget(this)),
      FGrid(new StringGrid(this)),
      FBottom(new QWidget(this)),
      FChannelSelection(new ChannelGrid(FBottom, seams.Beeper)),
      FMeasurer(FGrid->font()) {
  FColumnEnabled.fill(true);
  setMinimumSize(kMinWidth, kMinHeight);
  LayOutTextView(*this, *FColorPanel, *FGrid, *FBottom, *FChannelSelection);
  SetBaseControls(1, FColorPanel, FChannelSelection);
  SetBottomPanel(FBottom);
  FGrid->SetCellPainter([this](QPainter& painter, const QRect& rect, int column, int row) {
    PaintCell(painter, rect, column, row);
  });
  connect(FGrid, &StringGrid::cellClicked, this, &KindTextView::CellClicked);
  SetRowHeaderHints(*FGrid, FChannelRows, *FChannelSelection);
  connect(FGrid, &StringGrid::resized, this, [this] { GridResized(); });
  // A channel change marks the rows for a fresh start and rebuilds them for the selection's
  // MaxChannels.
  connect(FChannelSelection, &ChannelGrid::channelEnabled, this, [this] {
    FRowsInitialized = false;
    UpdateRows(FChannelSelection->Data().MaxChannels());
  });
  FGrid->SetCell(0, 0, QStringLiteral("+"));
}

// Returns a copy of the first FKinds flags.
std::vector<bool> KindTextView::ColumnEnabled() const {
  return std::vector<bool>(FColumnEnabled.begin(), FColumnEnabled.begin() + FKinds);
}

// Entries missing from `enabled` become false. Example: FKinds 3 and {true} give {true, false,
// false}.
void KindTextView::SetColumnEnabled(const std::vector<bool>& enabled) {
  for (size_t kind = 0; kind < static_cast<size_t>(FKinds); ++kind) {
    FColumnEnabled[kind] = kind < enabled.size() && enabled[kind];
  }
  ColumnsChanged();
}

// The column count is set before the caption and size are updated.
void KindTextView::ColumnsChanged() {
  SetColumnCount();
  UpdateCaption();
  DoSizeChanged();
}

void KindTextView::ChannelEnable(int channel, bool value) { FChannelSelection->SetChannelEnabled(channel, value); }

int KindTextView::EnabledKinds() const {
  return static_cast<int>(std::count(FColumnEnabled.begin(), FColumnEnabled.begin() + FKinds, true));
}

// A hidden column only sets FUpdateColumns and updates the caption here; the grid itself is not
// resized in this call.
void KindTextView::CellClicked(int column, int row) {
  const std::span<bool> kinds(FColumnEnabled.data(), static_cast<size_t>(FKinds));
  switch (ClickKindTextCell(kinds, FColumnKind, *FChannelSelection, FChannelRows, column, row)) {
    case TKindClick::Selection:
      RequestSelection();
      break;
    case TKindClick::Refused:
      Beep();
      break;
    case TKindClick::ColumnHidden:
      FUpdateColumns = true;
      UpdateCaption();
      break;
    case TKindClick::None:
      break;
  }
}

// Row 0 is drawn as a caption. Column 0 is a channel box in the row's colour, or fixedColor past
// FChannelRows, drawn at 0.5 scale for virtual channels and 0.75 otherwise. Any other cell returns
// false, so the caller draws it.
bool KindTextView::PaintFixedCell(QPainter& painter, const QRect& rect, int column, int row,
                                  int32_t fixedColor) const {
  const QString& text = FGrid->Cell(column, row);
  if (row == 0) {
    PaintCaptionCell(painter, rect, text, FGrid->font(), FCaptionFontSize);
    return true;
  }
  if (column != 0) return false;
  const size_t r = static_cast<size_t>(row);
  const int32_t color = r < FChannelRows.RowColor.size() ? FChannelRows.RowColor[r] : fixedColor;
  PaintChannelBox(painter, rect, text, color, FGrid->font(), FFontSize, VirtualChannels() ? 0.5 : 0.75);
  return true;
}

// The grid needs EnabledKinds() + 1 columns: the channel column plus one per enabled kind.
void KindTextView::DataReset() {
  if (FGrid->ColumnCount() != EnabledKinds() + 1) SetColumnCount();
}

// Only sets a flag; the resize work happens later.
void KindTextView::resizeEvent(QResizeEvent* event) {
  ViewBase::resizeEvent(event);
  FSizeChanged = true;
}

}  // namespace orb
